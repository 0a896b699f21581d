/*
 * Cuts a gzip piece's inflated text down to the lines it owns and feeds them to a WindowScanner.
 * PieceLines decides which bytes count and watches them for a carriage return before a line feed
 * and, in piece 0, for a FASTA start. PieceText receives each block from the inflate callback and
 * moves through phases: own lines, the rest of a cut last line, the lead-out, then over.
 * GzipPieceScan::scan wires these together for piece k, and runGzipPieces plans, locates, settles
 * and scans every piece in turn on the calling thread.
 */
#include "engine/GzipPieceScan.h"

#include <algorithm>
#include <cstring>

#include "io/InputShape.h"

namespace gcwindow {

// Only a later piece whose preceding byte is not a line feed starts by seeking. With before 'A',
// the piece begins mid-line, so its bytes up to and including its first '\n' belong to the piece
// before it.
PieceLines::PieceLines(bool first, char before)
    : first_(first), seeking_(!first && before != '\n') {}

std::string_view PieceLines::owned(const char* text, std::size_t size) {
  // Piece 0 copies its first five bytes across blocks until the buffer is full; blocks of 3 and 4
  // bytes copy 3, then 2.
  if (first_ && headBytes_ < CONTENT_BYTES) {
    const std::size_t n = std::min(size, CONTENT_BYTES - headBytes_);
    std::memcpy(head_ + headBytes_, text, n);
    headBytes_ += n;
  }
  if (size > 0) lastOwned_ = text[size - 1];
  std::size_t from = 0;
  if (seeking_) {
    const void* feed = std::memchr(text, '\n', size);
    // With no line feed in this block, all of it is skipped and seeking goes on into the next
    // block.
    if (feed == nullptr) return {};
    from = static_cast<std::size_t>(static_cast<const char*>(feed) - text) + 1;
    seeking_ = false;
  }
  bodyBytes_ += size - from;
  look(text + from, size - from);
  return std::string_view(text + from, size - from);
}

PieceLines::End PieceLines::ownedEnded() const {
  // A body that holds no byte of the piece's own text starts no line.
  if (seeking_ || bodyBytes_ == 0) return End::kNoLines;
  return lastOwned_ == '\n' ? End::kLineEnded : End::kLineCut;
}

std::string_view PieceLines::tail(const char* text, std::size_t size) {
  const void* feed = std::memchr(text, '\n', size);
  // n includes the line feed. Without one, the whole block belongs to the cut line, and tailEnded_
  // stays false so that more text is asked for.
  const std::size_t n =
      feed == nullptr
          ? size
          : static_cast<std::size_t>(static_cast<const char*>(feed) - text) + 1;
  tailEnded_ = feed != nullptr;
  look(text, n);
  return std::string_view(text, n);
}

// Looks for a CR before a line feed in the next bytes of its lines.
void PieceLines::look(const char* text, std::size_t size) {
  if (size == 0) return;
  // A CR that ended the previous block followed by an LF here still counts, so a pair split across
  // blocks is caught.
  if (lastWasCr_ && text[0] == '\n') crlf_ = true;
  const char* at = text;
  const char* const end = text + size;
  // Once a CR before a line feed is found, the search stops, since the piece is in doubt either
  // way.
  while (!crlf_) {
    const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(end - at));
    if (cr == nullptr) break;
    at = static_cast<const char*>(cr) + 1;
    if (at < end && *at == '\n') crlf_ = true;
  }
  lastWasCr_ = text[size - 1] == '\r';
}

const char* PieceLines::doubt() const {
  if (crlf_) return "a carriage return before a line feed";
  // Checked after the CR/LF case, so that reason is reported first.
  if (first_ && !startSettlesText(head_, headBytes_)) {
    return "the text does not start as FASTA";
  }
  return nullptr;
}

namespace {

// The scan of one piece's text, fed block by block as it is inflated: its
// lines, then its lead-out.
class PieceText {
 public:
  PieceText(std::uint64_t fragLen, WindowScanner& scanner, bool first,
            char before, const GzipPieceScan::Progress& progress)
      : scanner_(scanner),
        progress_(progress),
        lines_(first, before),
        leadOutLeft_(fragLen) {}

  // Takes the next block; returns whether more text after the piece's own
  // is wanted.
  bool take(const char* text, std::size_t size, bool owned) {
    if (owned) {
      const std::string_view body = lines_.owned(text, size);
      if (!body.empty()) {
        scanner_.scanBlock(body.data(), body.size());
        if (progress_) progress_(body.size());
      }
    } else if (size == 0) {
      // A zero-size block that the piece does not own marks the end of the piece's own text.
      ownedEnded();
    } else {
      takeAfter(text, size);
    }
    // Returning false stops the inflating of text past the piece.
    return phase_ != Phase::kOver;
  }

  const char* doubt() const { return lines_.doubt(); }

 private:
  enum class Phase { kLines, kBodyTail, kLeadOut, kOver };

  // The piece's own text has ended: a piece that owns no line start is
  // over; a last line cut by the end goes on to its line feed.
  void ownedEnded() {
    switch (lines_.ownedEnded()) {
      case PieceLines::End::kNoLines:
        phase_ = Phase::kOver;
        return;
      case PieceLines::End::kLineEnded:
        // With fragLen 0 there is no lead-out.
        phase_ = leadOutLeft_ == 0 ? Phase::kOver : Phase::kLeadOut;
        return;
      case PieceLines::End::kLineCut:
        phase_ = Phase::kBodyTail;
        return;
    }
  }

  void takeAfter(const char* text, std::size_t size) {
    std::size_t at = 0;
    if (phase_ == Phase::kBodyTail) {
      const std::string_view line = lines_.tail(text, size);
      if (!line.empty()) scanner_.scanBlock(line.data(), line.size());
      if (!lines_.tailEnded()) return;
      // The lead-out starts after the tail line's feed, so atLineStart_ begins true.
      at = line.size();
      phase_ = leadOutLeft_ == 0 ? Phase::kOver : Phase::kLeadOut;
    }
    if (phase_ != Phase::kLeadOut) return;
    const std::size_t from = at;
    // Only sequence characters use up the lead-out. With 3 left and text "AC\n>x\nGT", A and C
    // take 2, the header is skipped, G takes the last, and "AC\n>x\nG" is scanned.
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
    // Line feeds and headers are passed on with the bases, so the scanner sees the text as it is.
    if (at > from) scanner_.scanBlock(text + from, at - from);
    if (leadOutLeft_ == 0) phase_ = Phase::kOver;
  }

  WindowScanner& scanner_;
  const GzipPieceScan::Progress& progress_;
  PieceLines lines_;
  std::uint64_t leadOutLeft_;
  Phase phase_ = Phase::kLines;
  bool atLineStart_ = true;
  bool inHeader_ = false;
};

}  // namespace

// A negative fragLen is clamped to 0.
GzipPieceScan::GzipPieceScan(int fragLen)
    : fragLen_(fragLen < 0 ? 0 : static_cast<std::uint64_t>(fragLen)) {}

const char* GzipPieceScan::scan(GzipPieces& pieces, std::size_t k,
                                const ByteSource& source,
                                WindowScanner& scanner,
                                const Progress& progress) {
  const GzipPieceStart& start = pieces.start(k);
  // The last byte of piece k's start window is the byte before its text; piece 0 ignores this
  // value.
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
  // A doubt already set while inflating is kept; the lines' doubt only fills an empty one.
  if (outcome.doubt == nullptr) outcome.doubt = text.doubt();
  return outcome.doubt;
}

bool runGzipPieces(const ByteSource& source, std::uint64_t size,
                   unsigned threads, const GzipPieceSettings& settings,
                   GzipPieces& pieces, GzipPieceLocator& locator,
                   GzipPieceScan& scan, WindowScanner& scanner,
                   const char** doubt) {
  if (!pieces.plan(source, size, threads, settings)) return false;
  // Piece 0 begins at the file's start and needs no locate.
  for (std::size_t k = 1; k < pieces.pieces(); ++k) {
    locator.locate(source, pieces.planned(), k, &pieces.start(k));
  }
  pieces.settle();
  for (std::size_t k = 0; k < pieces.pieces(); ++k) {
    // Pieces that are not inflated are skipped; the verdict covers them all afterwards.
    if (pieces.inflated(k)) scan.scan(pieces, k, source, scanner);
  }
  *doubt = pieces.verdict();
  return true;
}

}  // namespace gcwindow
