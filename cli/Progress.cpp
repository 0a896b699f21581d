#include "cli/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace gcwindow {
namespace {

// A tab at the start of a line takes this many columns.
constexpr std::size_t TAB_COLUMNS = 8;
// Used when a terminal does not tell its width.
constexpr int DEFAULT_COLUMNS = 80;

int terminalColumnsOf(std::FILE* stream) {
  const int fd = fileno(stream);
  if (fd < 0 || !isatty(fd)) return 0;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return DEFAULT_COLUMNS;
  }
  return size.ws_col;
}

double steadySeconds() {
  using std::chrono::duration;
  using std::chrono::steady_clock;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The last bytes of `path` that fit in `room` columns behind "...", cut at a
// character boundary. Counts a byte as a column, which never overfills.
std::string pathTail(const char* path, std::size_t room) {
  const std::size_t length = std::strlen(path);
  std::size_t from = length - (room - 3);
  while (from < length && (static_cast<unsigned char>(path[from]) & 0xC0) ==
                              0x80) {  // a UTF-8 continuation byte
    ++from;
  }
  return std::string("...") + (path + from);
}

}  // namespace

std::string formatBytes(double bytes) {
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  char text[32];
  if (bytes < 999.5) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
    return text;
  }
  std::size_t unit = 0;
  bytes /= 1000;
  while (bytes >= 999.95 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    bytes /= 1000;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

Progress::Progress(std::FILE* err, TerminalColumns columns, Clock clock)
    : err_(err), columns_(std::move(columns)), clock_(std::move(clock)) {}

Progress Progress::forStream(std::FILE* err) {
  return Progress(
      err, [err] { return terminalColumnsOf(err); }, steadySeconds);
}

void Progress::start(const char* path, std::int64_t totalBytes) {
  path_ = path;
  totalBytes_ = totalBytes;
  drawn_ = false;
  active_ = columns_() > 0;
  if (active_) startTime_ = clock_();
}

void Progress::update(std::uint64_t bytesDone) {
  if (!active_) return;
  const double now = clock_();
  if (now - startTime_ < DELAY_SECONDS) return;
  if (drawn_ && now - drawnTime_ < REDRAW_SECONDS) return;
  draw(bytesDone, now);
}

void Progress::draw(std::uint64_t bytesDone, double now) {
  const double done = static_cast<double>(bytesDone);
  std::string tail = "  ";
  if (totalBytes_ > 0) {
    const double total = static_cast<double>(totalBytes_);
    // A file may grow while it is read; the share stops at 100%.
    const int percent =
        done >= total ? 100 : static_cast<int>(done * 100 / total);
    tail += std::to_string(percent) + "% of " + formatBytes(total);
  } else {
    tail += formatBytes(done) + " read";
  }
  tail += "  " + formatBytes(done / (now - startTime_)) + "/s";

  // The line stays below the terminal's width, so that it never wraps and
  // one carriage return reaches its start.
  const int columns = columns_();
  if (columns <= 0) return;
  const std::size_t width = static_cast<std::size_t>(columns) - 1;
  if (TAB_COLUMNS + 4 + tail.size() > width) return;
  const std::size_t room = width - TAB_COLUMNS - tail.size();
  const std::string path =
      std::strlen(path_) <= room ? std::string(path_) : pathTail(path_, room);
  std::fprintf(err_, "\r\t%s%s\x1b[K", path.c_str(), tail.c_str());
  std::fflush(err_);
  drawn_ = true;
  drawnTime_ = now;
}

void Progress::finish() {
  if (drawn_) {
    std::fputs("\r\x1b[K", err_);
    std::fflush(err_);
  }
  drawn_ = false;
  active_ = false;
}

}  // namespace gcwindow
