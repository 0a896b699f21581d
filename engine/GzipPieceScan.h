// GzipPieceScan scans the text of one piece of a gzip file (see
// io/GzipPieces) as RangeScan scans a byte range of a plain file, so that
// the pieces' counts add up to those of one scan of the whole text.
//
// A piece owns the lines that start in its own text: its scan runs from its
// first line start (its first byte when the text before it ends a line) to
// the first line start at or after its end, then on through its lead-out,
// the text after its last line up to fragLen sequence characters further
// (line feeds and headers skipped). Each scan opens, like any file's, with
// fragLen positions that are not bases, so every window is counted once.
//
// What a whole read would tell from the text is left to a whole read when a
// piece can't be sure of it, by putting the piece in doubt: a carriage
// return before a line feed in the lines it scans (a whole read may or may
// not probe there), and, for piece 0, a text that does not start as FASTA
// does (fewer than five bytes, a first '@', or a content InputFile
// refuses). A piece whose inflating was in doubt is in doubt too.
//
// runGzipPieces runs every unit of a file in order on the calling thread,
// as a scheduler would on several: for tests, fuzzing and benchmarks.
//
// Memory: a GzipPieceInflater (see io/GzipPieces), made at construction and
// reused for every piece. One thread at a time; several GzipPieceScans may
// work on the pieces of one file at once.
#ifndef GCWINDOW_ENGINE_GZIPPIECESCAN_H_
#define GCWINDOW_ENGINE_GZIPPIECESCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "io/ByteSource.h"
#include "io/GzipPieces.h"
#include "scan/WindowScanner.h"

namespace gcwindow {

// The lines a piece owns, as its text comes: those that start in its own
// text (piece 0's from its first byte, another's from its first line start,
// or its first byte when the text before it ends a line), the last one read
// on into the text after the piece up to its line feed. It looks at them
// for what would put the piece in doubt: a carriage return before a line
// feed, and for piece 0 a text that does not start as FASTA does (fewer than
// five bytes, a first '@', or a content InputFile refuses). A small value.
class PieceLines {
 public:
  // How the piece's own text ended.
  enum class End {
    kNoLines,    // it owns no line, or none with a byte of its own text
    kLineEnded,  // its last line ends with its own text
    kLineCut,    // its last line goes on after it: see tail()
  };

  // For piece 0 (`first`), or a piece whose text follows the byte `before`.
  PieceLines(bool first, char before);

  // Of the next `size` bytes of the piece's own text, the part in lines it
  // owns (empty while it looks for its first line start).
  std::string_view owned(const char* text, std::size_t size);
  // Its own text has ended.
  End ownedEnded() const;
  // Of the next `size` bytes after the piece's own text (while the last
  // line is cut), the part up to and including the line feed that ends it;
  // tailEnded() then says whether that line feed was in them.
  std::string_view tail(const char* text, std::size_t size);
  bool tailEnded() const { return tailEnded_; }

  // Why the lines leave a whole read's words in doubt, or null; once the
  // piece is read (piece 0's start is judged by its first five bytes).
  const char* doubt() const;
  // Whether a CR before a line feed has been seen already: the piece is in
  // doubt, whatever follows.
  bool crlf() const { return crlf_; }

 private:
  static constexpr std::size_t CONTENT_BYTES = 5;
  void look(const char* text, std::size_t size);

  const bool first_;
  bool seeking_;
  char lastOwned_ = '\0';
  std::uint64_t bodyBytes_ = 0;
  bool lastWasCr_ = false;
  bool crlf_ = false;
  bool tailEnded_ = false;
  unsigned char head_[CONTENT_BYTES] = {};
  std::size_t headBytes_ = 0;
};

class GzipPieceScan {
 public:
  // Told, after each block of a piece's own text, how many bytes it held.
  using Progress = std::function<void(std::uint64_t textBytes)>;

  // Scans for windows of `fragLen` (0 to INT_MAX). Throws std::bad_alloc
  // when the inflater can't be allocated.
  explicit GzipPieceScan(int fragLen);
  GzipPieceScan(const GzipPieceScan&) = delete;
  GzipPieceScan& operator=(const GzipPieceScan&) = delete;

  // Inflates piece `k` of `pieces` (settled, and k inflated) from `source`
  // and scans its lines with `scanner`, whose fragment length must be this
  // scan's, as a file of its own. Sets the piece's outcome; returns its
  // doubt, or null.
  const char* scan(GzipPieces& pieces, std::size_t k, const ByteSource& source,
                   WindowScanner& scanner, const Progress& progress = nullptr);

 private:
  const std::uint64_t fragLen_;
  GzipPieceInflater inflater_;
};

// Plans the file `source` of `size` bytes for `threads` threads, locates
// every piece, settles them, and scans every piece in order into `scanner`.
// Returns false when the file is not cut (see GzipPlan::make); else sets
// `*doubt` to the verdict (null when the counts added to the scanner's
// histogram are those of one scan of the file).
bool runGzipPieces(const ByteSource& source, std::uint64_t size,
                   unsigned threads, const GzipPieceSettings& settings,
                   GzipPieces& pieces, GzipPieceLocator& locator,
                   GzipPieceScan& scan, WindowScanner& scanner,
                   const char** doubt);

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_GZIPPIECESCAN_H_
