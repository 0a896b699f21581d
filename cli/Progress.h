// Progress shows, on a terminal, how far a run has got: one line below the
// lines already written, naming the file being read, which of how many it
// is, the share of the run's bytes read (compressed bytes, for gzip), the
// speed in bytes of sequence text (decompressed text, for gzip) and, when the
// size of every file is known, the time left:
//
//   \tchr2.fa.gz  2/24  37% of 3.1 GB  812.0 MB/s  1:05 left
//   \t-  1/1  1.5 MB read  1.0 MB/s                    (a pipe: no size)
//
// The line appears once the run has taken DELAY_SECONDS, is redrawn at most
// every REDRAW_SECONDS, and is erased before any line written above it
// (writeAbove) and at the end of the run, so that what stays on the terminal
// reads exactly as if it had never been there. It never reaches the
// terminal's last column, counting display columns (a wide character takes
// two, a combining mark none), and shows the path through printable(). It
// uses the ANSI sequence ESC [ K to erase, except when TERM is unset or
// "dumb": then it overwrites with spaces. When the stream is not a terminal
// nothing is ever written.
//
// The clock, the terminal's width and whether it takes ANSI sequences are
// handed in, so the unit is tested without a terminal and without waiting.
//
// Threads: add() may be called from several threads at once (for instance
// one worker per file): the byte counts are atomics, and a caller that finds
// a redraw due draws only when no other thread holds the line's mutex. The
// other calls take that mutex; writeAbove lets every other write to the
// stream go through it, so a line and the progress never interleave.
#ifndef GCWINDOW_CLI_PROGRESS_H_
#define GCWINDOW_CLI_PROGRESS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace gcwindow {

class Progress {
 public:
  // Seconds on a clock that never goes back; called from any thread.
  using Clock = std::function<double()>;
  // The width in columns of the terminal `err` shows on, or 0 when `err` is
  // not a terminal.
  using TerminalColumns = std::function<int()>;

  static constexpr double DELAY_SECONDS = 1.0;
  static constexpr double REDRAW_SECONDS = 0.25;
  // The run's size to give startRun() when it is unknown.
  static constexpr std::int64_t UNKNOWN_SIZE = -1;

  // Draws on `err`, which must outlive this object; `ansi` says whether the
  // terminal takes ESC [ K.
  Progress(std::FILE* err, TerminalColumns columns, bool ansi, Clock clock);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Draws on `err` when `shown` and `err` is a terminal, with the system's
  // steady clock, using ANSI sequences unless TERM is unset or "dumb".
  static std::unique_ptr<Progress> forStream(std::FILE* err, bool shown);

  // Starts a run of `files` files holding `totalBytes` bytes in all
  // (UNKNOWN_SIZE when a size is unknown, as for a pipe). Asks whether `err`
  // is a terminal: a run that starts while it is not shows nothing.
  void startRun(std::size_t files, std::int64_t totalBytes);

  // The file numbered `index` (0 for the first) starts; the line names
  // `path` from now on.
  void startFile(std::size_t index, const char* path);

  // Tells that `inputBytes` more bytes of the run's files have been read,
  // giving `textBytes` more bytes of text. Draws when the run has taken
  // DELAY_SECONDS and the last drawing is REDRAW_SECONDS old. Thread-safe.
  void add(std::uint64_t inputBytes, std::uint64_t textBytes);

  // Writes the `size` bytes at `text` (whole lines) to the stream above the
  // progress line: erases the line first if it is drawn; it is drawn again
  // at the next add() that finds it due.
  void writeAbove(const char* text, std::size_t size);

  // Ends the run: erases the line if one is drawn, leaving the cursor at the
  // start of the line; nothing is drawn afterwards.
  void finishRun();

 private:
  void draw(double now);
  void erase();

  std::FILE* err_;
  TerminalColumns columns_;
  const bool ansi_;
  Clock clock_;

  std::atomic<bool> active_{false};  // the run may draw
  std::atomic<std::uint64_t> inputDone_{0};
  std::atomic<std::uint64_t> textDone_{0};

  std::mutex mutex_;  // guards what follows and every write to err_
  std::size_t files_ = 0;
  std::int64_t totalBytes_ = UNKNOWN_SIZE;
  std::size_t fileIndex_ = 0;
  std::string path_;  // printable
  double startTime_ = 0;
  double drawnTime_ = 0;
  std::size_t drawnColumns_ = 0;  // of the line on the terminal; 0: none
};

// Writes `bytes` for people: "812 B", "1.2 kB", "48.5 MB", "3.1 GB" (powers
// of 1000).
std::string formatBytes(double bytes);

// Writes `seconds` (rounded up) as "m:ss", or "h:mm:ss" from an hour on.
std::string formatDuration(double seconds);

// The number of terminal columns `text` (UTF-8, already printable) takes:
// a wide character two, a combining mark none, every other character, and
// every byte that is not valid UTF-8, one.
std::size_t displayColumns(const std::string& text);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_PROGRESS_H_
