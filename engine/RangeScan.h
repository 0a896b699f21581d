// RangeScan scans one byte range of a plain FASTA text, so that threads can
// scan the ranges of one file apart and add up to the counts of one scan of
// the whole file.
//
// Cut points split the text into ranges. A range owns the lines that start
// inside it: its scan runs from the first line start at or after its first
// byte to the first line start at or after its end, then on through its
// lead-out, the text after its last line up to fragLen sequence characters
// further (line feeds and headers skipped, as the scan skips them). Each
// scan opens, like any file's, with fragLen positions that are not bases, so
// the windows judged at a range's first fragLen sequence characters are never
// counted by it: they are exactly the windows the lead-out of the range
// before counts. Every window is counted once, wherever the cuts fall: inside
// a header, inside a run of N, between a CR and its LF, closer together than
// a line or than fragLen; a range that owns no line scans nothing.
//
// Each range also probes its own lines for CR LF line ends, at the points a
// whole read of the file would (see LineEndProbe), reading on past its
// lead-out when a probe needs it.
//
// Memory: one read buffer, made at construction and reused for every range.
// One thread at a time; the text may be read by several RangeScans at once.
#ifndef GCWINDOW_ENGINE_RANGESCAN_H_
#define GCWINDOW_ENGINE_RANGESCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "io/ByteSource.h"
#include "io/InputFile.h"
#include "io/LineEnds.h"
#include "io/ReadBuffer.h"
#include "scan/WindowScanner.h"

namespace gcwindow {

// A plain text that can be read from any offset: a file read with pread
// (its descriptor is shared, never moved) or bytes in memory. A small value.
class RangeText {
 public:
  // The `size` first bytes of the file `fd`, which must stay open while the
  // text is read.
  static RangeText ofFile(int fd, std::uint64_t size);
  // The `size` bytes at `data`, which must outlive every read.
  static RangeText ofMemory(const void* data, std::size_t size);

  std::uint64_t size() const { return size_; }

  // The bytes from `begin` to the end of the text.
  ByteSource from(std::uint64_t begin) const;

 private:
  int fd_ = -1;
  const unsigned char* memory_ = nullptr;
  std::uint64_t size_ = 0;
};

// Cut point `k` (0 to `ranges`) of `size` bytes split into `ranges` ranges
// (1 or more) whose sizes differ by at most one byte: 0 for k = 0, `size`
// for k = ranges.
std::uint64_t cutPoint(std::uint64_t size, std::uint64_t ranges,
                       std::uint64_t k);

// What became of a range's scan.
struct RangeOutcome {
  // The errno of a read the system refused, which ended the range; 0 when
  // none did.
  int readErrno = 0;
  // A probe point among the range's lines found a CR before its line end.
  bool crlfLineEnds = false;
};

class RangeScan {
 public:
  // Told, after each block, how many bytes of the range's own lines it held.
  using Progress = std::function<void(std::uint64_t bytes)>;

  // Scans for windows of `fragLen` (0 to INT_MAX), reading `readBytes` (1 or
  // more) at a time. Throws std::bad_alloc when the buffer can't be
  // allocated.
  explicit RangeScan(int fragLen,
                     std::size_t readBytes = InputFile::READ_BYTES);
  RangeScan(const RangeScan&) = delete;
  RangeScan& operator=(const RangeScan&) = delete;

  // Scans the range [from, to) of `text` and its lead-out with `scanner`,
  // whose fragment length must be this scan's, as a file of its own (see
  // WindowScanner::startFile), and brings its histogram up to date. A read
  // the system refuses ends the range; what was read before it still counts.
  RangeOutcome scan(const RangeText& text, std::uint64_t from, std::uint64_t to,
                    WindowScanner& scanner, const Progress& progress = nullptr);

 private:
  const std::uint64_t fragLen_;
  ReadBuffer buffer_;
  LineEndProbe lineEnds_{lineEndPeriod(Compression::kNone)};
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_RANGESCAN_H_
