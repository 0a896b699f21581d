// GzipPieces inflates one gzip file (one member or a few, not BGZF) in
// pieces that threads work on apart, and checks that the pieces add up to
// exactly the text one inflater would give.
//
// The work comes in units that a scheduler runs on any thread:
//   - the plan (GzipPlan, on the thread that opens the file): the first
//     member's header is read, and the compressed bytes after it are cut
//     into pieces at even byte offsets;
//   - "locate piece k" (GzipPieceLocator, k >= 1): from piece k's cut on,
//     block starts are tried one bit offset after another
//     (findDeflateBlock) and inflated with an unknown window
//     (MarkerInflater) until one reaches a block boundary where the 32 KiB
//     before it are known: piece k's text starts there. Piece 0's starts
//     with the first member's deflate data;
//   - settle() once every piece is located: the pieces whose start was
//     found, in order, each ending where the next one starts;
//   - "inflate piece k" (GzipPieceInflater), for each settled piece: ISA-L
//     inflates from its start with its window, lands exactly on the next
//     piece's start (the text before it is the piece's own), and goes on
//     through as much text after it as the caller's lead-out wants. The CRC
//     and length of its own text, member by member, are kept;
//   - verdict() once every piece is inflated: the pieces' CRCs and lengths,
//     joined, must equal each member's trailer, and the last piece must end
//     exactly at the end of the file.
// Anything that fails or looks doubtful (no block start found near a cut is
// not a doubt: that piece is joined to the one before) makes the attempt
// doubtful: a decode error, a piece that does not land on the next one's
// start, a CRC or length that differs, a truncated file, bytes after the
// last member, a member header not understood, too many members in a piece.
// The caller then drops what the pieces counted and reads the file whole,
// as one thread does.
//
// Memory: GzipPieces holds each piece's start (its 32 KiB window) and
// outcome, about 33 KiB a piece, made at construction for up to
// `maxPieces`. A locator holds a read buffer of READ_BYTES and a
// MarkerInflater (256 KiB); an inflater holds ISA-L's inflate state (85
// KiB), a read buffer of READ_BYTES and a text buffer of 32 KiB +
// TEXT_BYTES. Each is made once per thread and reused. A piece's slots are
// written by the unit that works on it alone; the scheduler orders a unit's
// writes before the reads of the units that follow it.
#ifndef GCWINDOW_IO_GZIPPIECES_H_
#define GCWINDOW_IO_GZIPPIECES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "io/ByteSource.h"
#include "io/MarkerInflater.h"

struct inflate_state;

namespace gcwindow {

// The size of a gzip member header at `data` (which holds `size` bytes):
// magic, deflate, no reserved flag, its optional fields whole and, when it
// has one, a header CRC that matches. 0 when it is not such a header or
// does not end within `size`.
std::size_t gzipHeaderSize(const unsigned char* data, std::size_t size);

// How a file is cut into pieces.
struct GzipPieceSettings {
  // Compressed bytes per piece; 0 chooses from the file's size and the
  // threads (at least MIN_PIECE_BYTES, a few pieces per thread).
  std::uint64_t pieceBytes = 0;
  // How far after its cut a piece's start is looked for.
  std::uint64_t searchBytes = std::uint64_t{4} << 20;
  // Text inflated from a candidate start at most before its window is known:
  // four times what DNA from gzip -6 or -9 takes, and about 55 ms of work.
  std::uint64_t maxMarkerText = std::uint64_t{8} << 20;
};

class GzipPlan {
 public:
  static constexpr std::uint64_t MIN_PIECE_BYTES = std::uint64_t{4} << 20;
  static constexpr unsigned PIECES_PER_THREAD = 4;
  // Bytes read at the start for the first member's header.
  static constexpr std::size_t HEAD_BYTES = 64 * 1024;

  // Plans the file read by `source` (random access) of `fileSize` bytes for
  // `threads` threads, into at most `maxPieces` pieces. Returns false when
  // it is not cut: not gzip, BGZF, a first header not understood, a read
  // refused, or too small for two pieces.
  bool make(const ByteSource& source, std::uint64_t fileSize, unsigned threads,
            std::size_t maxPieces, const GzipPieceSettings& settings);

  std::size_t pieces() const { return pieces_; }
  std::uint64_t fileSize() const { return fileSize_; }
  // The first member's first deflate bit: piece 0's start.
  std::uint64_t firstBit() const { return firstByte_ * 8; }
  // The byte from which piece k's start is looked for (k >= 1).
  std::uint64_t cut(std::size_t k) const;
  const GzipPieceSettings& settings() const { return settings_; }

 private:
  GzipPieceSettings settings_;
  std::uint64_t fileSize_ = 0;
  std::uint64_t firstByte_ = 0;
  std::uint64_t pieceBytes_ = 0;
  std::size_t pieces_ = 0;
};

// Where a piece's text starts, and what finding it took.
struct GzipPieceStart {
  enum class State { kPending, kFound, kNotFound };
  State state = State::kPending;
  // The block boundary where its text starts (the file's bit offset).
  std::uint64_t bit = 0;
  // The 32 KiB of text before it (piece 0 has none).
  unsigned char window[MarkerInflater::WINDOW_BYTES];
  // Offsets tried as starts that turned out false, and text inflated with
  // markers, all candidates counted.
  std::uint64_t falseStarts = 0;
  std::uint64_t markerText = 0;
  // Not found because a start inflated on, valid, to the marker text bound
  // or to its member's end with part of the window still unknown: a stream
  // coded as copies of copies, whose other pieces likely fare alike.
  bool markersStayed = false;
};

// A stretch of a piece's own text that ends a member or the piece.
struct GzipSegment {
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  // The member ends with this stretch; its trailer's CRC and size.
  bool endsMember = false;
  std::uint32_t trailerCrc = 0;
  std::uint32_t trailerSize = 0;
};

// What inflating a piece gave.
struct GzipPieceOutcome {
  static constexpr std::size_t MAX_SEGMENTS = 16;
  bool done = false;
  // Why the piece is in doubt, or null.
  const char* doubt = nullptr;
  GzipSegment segments[MAX_SEGMENTS];
  std::size_t segmentCount = 0;
  // Its own text's length, and whether it read to the end of the file.
  std::uint64_t textBytes = 0;
  bool reachedEnd = false;
};

class GzipPieceLocator {
 public:
  static constexpr std::size_t READ_BYTES = 1 << 20;

  // Throws std::bad_alloc when its buffers can't be allocated.
  GzipPieceLocator();
  GzipPieceLocator(const GzipPieceLocator&) = delete;
  GzipPieceLocator& operator=(const GzipPieceLocator&) = delete;

  // Looks for piece k's start (k >= 1) in the file `source` planned by
  // `plan`, and sets `start`: kFound with its bit and window, or kNotFound
  // when no start within the plan's search bytes has a window known within
  // its marker text.
  void locate(const ByteSource& source, const GzipPlan& plan, std::size_t k,
              GzipPieceStart* start);

 private:
  bool load(const ByteSource& source, std::uint64_t fileSize,
            std::uint64_t byte);

  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferSize_ = 0;
  MarkerInflater inflater_;
};

class GzipPieceInflater {
 public:
  static constexpr std::size_t READ_BYTES = 1 << 20;
  static constexpr std::size_t TEXT_BYTES = 1 << 20;
  // Marks a piece that runs to the end of the file.
  static constexpr std::uint64_t TO_END = ~std::uint64_t{0};
  // Takes the piece's text in order: its own (`owned`), then the text after
  // it. Returns whether it wants (more) text after the piece's own; it is
  // asked once with no text when the piece's own text ends. Returning false
  // for its own text stops the piece there, in doubt.
  using Sink =
      std::function<bool(const char* text, std::size_t size, bool owned)>;

  // Throws std::bad_alloc when its state or buffers can't be allocated.
  GzipPieceInflater();
  GzipPieceInflater(const GzipPieceInflater&) = delete;
  GzipPieceInflater& operator=(const GzipPieceInflater&) = delete;
  ~GzipPieceInflater();

  // Inflates the text from block boundary `startBit` of the file `source`
  // of `fileSize` bytes, with `window` (WINDOW_BYTES of text before it, or
  // null at a member's start), to `endBit` (a block boundary, or TO_END)
  // and on while `sink` wants more.
  GzipPieceOutcome inflate(const ByteSource& source, std::uint64_t fileSize,
                           std::uint64_t startBit, const unsigned char* window,
                           std::uint64_t endBit, const Sink& sink);

 private:
  bool load(const ByteSource& source, std::uint64_t fileSize,
            std::uint64_t byte);

  std::unique_ptr<inflate_state> state_;
  std::unique_ptr<unsigned char[]> input_;
  std::uint64_t inputStart_ = 0;
  std::size_t inputSize_ = 0;
  std::unique_ptr<unsigned char[]> text_;  // the window, then TEXT_BYTES
};

// The pieces of one file: the plan, each piece's start and outcome.
class GzipPieces {
 public:
  static constexpr std::size_t MAX_PIECES = 256;

  // Makes room for `maxPieces` pieces (2 or more). Throws std::bad_alloc
  // when it can't.
  explicit GzipPieces(std::size_t maxPieces = MAX_PIECES);
  GzipPieces(const GzipPieces&) = delete;
  GzipPieces& operator=(const GzipPieces&) = delete;

  // Plans the file (see GzipPlan::make) and forgets the last one's pieces;
  // piece 0's start is known at once.
  bool plan(const ByteSource& source, std::uint64_t fileSize, unsigned threads,
            const GzipPieceSettings& settings = {});

  const GzipPlan& planned() const { return plan_; }
  std::size_t pieces() const { return plan_.pieces(); }
  GzipPieceStart& start(std::size_t k) { return starts_[k]; }
  const GzipPieceStart& start(std::size_t k) const { return starts_[k]; }
  GzipPieceOutcome& outcome(std::size_t k) { return outcomes_[k]; }

  // Once every start is located: picks the pieces to inflate, those whose
  // start was found after the start of the piece before.
  void settle();
  // Whether piece k is inflated, and where its own text ends (a bit, or
  // GzipPieceInflater::TO_END). Only after settle().
  bool inflated(std::size_t k) const { return ends_[k] != NOT_INFLATED; }
  std::uint64_t endBit(std::size_t k) const { return ends_[k]; }

  // Runs piece k's inflate unit with `inflater`.
  void inflate(std::size_t k, const ByteSource& source,
               GzipPieceInflater& inflater,
               const GzipPieceInflater::Sink& sink);

  // Once every inflated piece is done: null when the pieces' text is the
  // file's text, each member's CRC and length checked; else why not.
  const char* verdict() const;

 private:
  static constexpr std::uint64_t NOT_INFLATED = 0;

  const std::size_t maxPieces_;
  GzipPlan plan_;
  std::unique_ptr<GzipPieceStart[]> starts_;
  std::unique_ptr<GzipPieceOutcome[]> outcomes_;
  std::unique_ptr<std::uint64_t[]> ends_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_GZIPPIECES_H_
