#include "survey/GzipPieceScan.h"

#include <algorithm>
#include <cstring>

#include "io/Format.h"

namespace gcwindow {
namespace {

// Bytes at the start of the text that piece 0 looks at, as a whole read
// looks at its first block: five settle it for text that does not start
// with '@'.
constexpr std::size_t CONTENT_BYTES = 5;

// The scan of one piece's text, fed block by block as it is inflated.
class PieceText {
 public:
  PieceText(std::uint64_t fragLen, WindowScanner& scanner, bool first,
            char before, const GzipPieceScan::Progress& progress)
      : scanner_(scanner),
        progress_(progress),
        leadOutLeft_(fragLen),
        first_(first),
        phase_(first || before == '\n' ? Phase::kBody : Phase::kSeekLine) {}

  // Takes the next block; returns whether more text after the piece's own
  // is wanted.
  bool take(const char* text, std::size_t size, bool owned) {
    if (owned) {
      takeOwned(text, size);
    } else if (size == 0) {
      ownedEnded();
    } else {
      takeAfter(text, size);
    }
    return phase_ != Phase::kOver;
  }

  // Why the piece's text leaves a whole read's words in doubt, or null.
  const char* doubt() const {
    if (crlf_) return "a carriage return before a line feed";
    if (first_ && (headBytes_ < CONTENT_BYTES || head_[0] == '@' ||
                   detectContent(head_, headBytes_) != Content::kText)) {
      return "the text does not start as FASTA";
    }
    return nullptr;
  }

 private:
  enum class Phase { kSeekLine, kBody, kBodyTail, kLeadOut, kOver };

  void takeOwned(const char* text, std::size_t size) {
    if (first_ && headBytes_ < CONTENT_BYTES) {
      const std::size_t n = std::min(size, CONTENT_BYTES - headBytes_);
      std::memcpy(head_ + headBytes_, text, n);
      headBytes_ += n;
    }
    if (size > 0) lastOwned_ = text[size - 1];
    std::size_t from = 0;
    if (phase_ == Phase::kSeekLine) {
      const void* feed = std::memchr(text, '\n', size);
      if (feed == nullptr) return;
      from =
          static_cast<std::size_t>(static_cast<const char*>(feed) - text) + 1;
      phase_ = Phase::kBody;
    }
    if (phase_ == Phase::kBody && from < size) {
      bodyBytes_ += size - from;
      scanBody(text + from, size - from);
      if (progress_) progress_(size - from);
    }
  }

  // The piece's own text has ended: a piece that owns no line start is
  // over; a last line cut by the end goes on to its line feed.
  void ownedEnded() {
    if (phase_ == Phase::kSeekLine) {
      phase_ = Phase::kOver;
    } else if (phase_ == Phase::kBody) {
      // A body that holds no byte of the piece's own text starts no line.
      phase_ = bodyBytes_ == 0      ? Phase::kOver
               : lastOwned_ == '\n' ? Phase::kLeadOut
                                    : Phase::kBodyTail;
    }
    if (phase_ == Phase::kLeadOut && leadOutLeft_ == 0) phase_ = Phase::kOver;
  }

  void takeAfter(const char* text, std::size_t size) {
    std::size_t at = 0;
    if (phase_ == Phase::kBodyTail) {
      const void* feed = std::memchr(text, '\n', size);
      at = feed == nullptr ? size
                           : static_cast<std::size_t>(
                                 static_cast<const char*>(feed) - text) +
                                 1;
      scanBody(text, at);
      if (feed == nullptr) return;
      phase_ = leadOutLeft_ == 0 ? Phase::kOver : Phase::kLeadOut;
    }
    if (phase_ != Phase::kLeadOut) return;
    const std::size_t from = at;
    while (at < size && leadOutLeft_ > 0) {
      const char c = text[at++];
      if (inHeader_) {
        if (c == '\n') {
          inHeader_ = false;
          atLineStart_ = true;
        }
      } else if (c == '\n') {
        atLineStart_ = true;
      } else if (atLineStart_ && c == '>') {
        inHeader_ = true;
        atLineStart_ = false;
      } else {
        atLineStart_ = false;
        --leadOutLeft_;
      }
    }
    if (at > from) scanner_.scanBlock(text + from, at - from);
    if (leadOutLeft_ == 0) phase_ = Phase::kOver;
  }

  // Scans lines of the piece, looking for a CR before a line feed.
  void scanBody(const char* text, std::size_t size) {
    if (size == 0) return;
    if (lastWasCr_ && text[0] == '\n') crlf_ = true;
    const char* at = text;
    const char* const end = text + size;
    while (!crlf_) {
      const void* cr =
          std::memchr(at, '\r', static_cast<std::size_t>(end - at));
      if (cr == nullptr) break;
      at = static_cast<const char*>(cr) + 1;
      if (at < end && *at == '\n') crlf_ = true;
    }
    lastWasCr_ = text[size - 1] == '\r';
    scanner_.scanBlock(text, size);
  }

  WindowScanner& scanner_;
  const GzipPieceScan::Progress& progress_;
  std::uint64_t leadOutLeft_;
  const bool first_;
  Phase phase_;
  char lastOwned_ = '\0';
  std::uint64_t bodyBytes_ = 0;  // of the piece's own text
  bool lastWasCr_ = false;
  bool crlf_ = false;
  bool atLineStart_ = true;
  bool inHeader_ = false;
  unsigned char head_[CONTENT_BYTES] = {};
  std::size_t headBytes_ = 0;
};

}  // namespace

GzipPieceScan::GzipPieceScan(int fragLen)
    : fragLen_(fragLen < 0 ? 0 : static_cast<std::uint64_t>(fragLen)) {}

const char* GzipPieceScan::scan(GzipPieces& pieces, std::size_t k,
                                const ByteSource& source,
                                WindowScanner& scanner,
                                const Progress& progress) {
  const GzipPieceStart& start = pieces.start(k);
  const char before =
      k == 0
          ? '\0'
          : static_cast<char>(start.window[MarkerInflater::WINDOW_BYTES - 1]);
  PieceText text(fragLen_, scanner, k == 0, before, progress);
  scanner.startFile();
  pieces.inflate(k, source, inflater_,
                 [&text](const char* data, std::size_t size, bool owned) {
                   return text.take(data, size, owned);
                 });
  scanner.finishFile();
  GzipPieceOutcome& outcome = pieces.outcome(k);
  if (outcome.doubt == nullptr) outcome.doubt = text.doubt();
  return outcome.doubt;
}

bool runGzipPieces(const ByteSource& source, std::uint64_t size,
                   unsigned threads, const GzipPieceSettings& settings,
                   GzipPieces& pieces, GzipPieceLocator& locator,
                   GzipPieceScan& scan, WindowScanner& scanner,
                   const char** doubt) {
  if (!pieces.plan(source, size, threads, settings)) return false;
  for (std::size_t k = 1; k < pieces.pieces(); ++k) {
    locator.locate(source, pieces.planned(), k, &pieces.start(k));
  }
  pieces.settle();
  for (std::size_t k = 0; k < pieces.pieces(); ++k) {
    if (pieces.inflated(k)) scan.scan(pieces, k, source, scanner);
  }
  *doubt = pieces.verdict();
  return true;
}

}  // namespace gcwindow
