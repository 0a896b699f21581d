// Progress shows, on a terminal, how far the reading of a long file has got:
// one line with the path, the share of its bytes read (or the bytes read,
// when the size is unknown, as for a pipe) and the speed. The line appears
// once a file has taken DELAY_SECONDS, is redrawn at most every
// REDRAW_SECONDS and is erased when the file ends, so that what is written
// to the terminal afterwards reads exactly as if it had never been there.
// When the stream is not a terminal nothing is ever written.
//
// The clock and the terminal's width are handed in, so the unit is tested
// without a terminal and without waiting. One thread.
#ifndef GCWINDOW_CLI_PROGRESS_H_
#define GCWINDOW_CLI_PROGRESS_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace gcwindow {

class Progress {
 public:
  // Seconds on a clock that never goes back.
  using Clock = std::function<double()>;
  // The width in columns of the terminal `err` shows on, or 0 when `err` is
  // not a terminal.
  using TerminalColumns = std::function<int()>;

  static constexpr double DELAY_SECONDS = 1.0;
  static constexpr double REDRAW_SECONDS = 0.25;
  // The total size to give start() when it is unknown.
  static constexpr std::int64_t UNKNOWN_SIZE = -1;

  // Draws on `err`, which must outlive this object.
  Progress(std::FILE* err, TerminalColumns columns, Clock clock);

  // Draws on `err` when it is a terminal, with the system's steady clock.
  static Progress forStream(std::FILE* err);

  // Starts a file of `totalBytes` (UNKNOWN_SIZE when unknown) shown as
  // `path`, which must stay valid until finish(). Asks whether `err` is a
  // terminal: a file that starts while it is not shows nothing.
  void start(const char* path, std::int64_t totalBytes);

  // Tells that `bytesDone` bytes of the file have been read. Draws when the
  // file has taken DELAY_SECONDS and the last drawing is REDRAW_SECONDS old.
  void update(std::uint64_t bytesDone);

  // Ends the file: erases the line if one was drawn, leaving the cursor at
  // the start of the line.
  void finish();

 private:
  void draw(std::uint64_t bytesDone, double now);

  std::FILE* err_;
  TerminalColumns columns_;
  Clock clock_;
  const char* path_ = nullptr;
  std::int64_t totalBytes_ = UNKNOWN_SIZE;
  double startTime_ = 0;
  double drawnTime_ = 0;
  bool active_ = false;  // the current file may draw
  bool drawn_ = false;   // a line is on the terminal
};

// Writes `bytes` for people: "812 B", "1.2 kB", "48.5 MB", "3.1 GB" (powers
// of 1000).
std::string formatBytes(double bytes);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_PROGRESS_H_
