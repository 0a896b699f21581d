// The bound on the lines of the text inputs gcwindow reads line by line (BED
// regions, fragment lists): a line longer than this is refused with its
// file and number, so that a file without line ends (or /dev/zero) can't
// make the memory a run takes grow without bound. Far above any line of
// such files in use.
#ifndef GCWINDOW_IO_LINELIMIT_H_
#define GCWINDOW_IO_LINELIMIT_H_

#include <cstddef>

namespace gcwindow {

// Bytes a line may hold, its line feed aside.
constexpr std::size_t MAX_TEXT_LINE_BYTES = 1 << 20;

}  // namespace gcwindow

#endif  // GCWINDOW_IO_LINELIMIT_H_
