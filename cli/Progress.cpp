#include "cli/Progress.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/Printable.h"
#include "io/Utf8.h"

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

// One character of UTF-8 text: where it starts, how many bytes and columns.
struct Character {
  std::size_t offset;
  std::size_t bytes;
  std::size_t columns;
};

// The columns of code point `c`, from the C library's tables for UTF-8,
// whatever the program's own locale; 1 when they don't know it.
std::size_t columnsOf(char32_t c) {
  if (c < 0x80) return 1;
  static const locale_t utf8 =
      newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return 1;
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(c));
  uselocale(before);
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

// Splits `text` into characters. A byte that does not start a valid UTF-8
// sequence is a character of its own, shown by terminals as one column.
std::vector<Character> charactersOf(const std::string& text) {
  std::vector<Character> characters;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = s[i];
    char32_t c = lead;
    std::size_t length = utf8Sequence(s + i, n - i, &c);
    if (length == 0) {
      length = 1;
      c = lead;
    }
    characters.push_back(
        {i, length, length == 1 && lead >= 0x80 ? 1 : columnsOf(c)});
    i += length;
  }
  return characters;
}

// The end of `path` that fits in `room` columns behind "...", cut at a
// character boundary.
std::string pathTail(const std::string& path, std::size_t room) {
  const std::vector<Character> characters = charactersOf(path);
  std::size_t used = 3;
  std::size_t from = path.size();
  for (std::size_t k = characters.size(); k-- > 0;) {
    if (used + characters[k].columns > room) break;
    used += characters[k].columns;
    from = characters[k].offset;
  }
  return "..." + path.substr(from);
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

std::string formatDuration(double seconds) {
  const unsigned long long total =
      seconds > 0 ? static_cast<unsigned long long>(std::ceil(seconds)) : 0;
  char text[48];
  if (total < 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600,
                  total / 60 % 60, total % 60);
  }
  return text;
}

std::size_t displayColumns(const std::string& text) {
  std::size_t columns = 0;
  for (const Character& c : charactersOf(text)) columns += c.columns;
  return columns;
}

Progress::Progress(std::FILE* err, TerminalColumns columns, bool ansi,
                   Clock clock)
    : err_(err),
      columns_(std::move(columns)),
      ansi_(ansi),
      clock_(std::move(clock)) {}

std::unique_ptr<Progress> Progress::forStream(std::FILE* err, bool shown) {
  const char* term = std::getenv("TERM");
  const bool ansi =
      term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  TerminalColumns columns = [err] { return terminalColumnsOf(err); };
  if (!shown) columns = [] { return 0; };
  return std::make_unique<Progress>(err, std::move(columns), ansi,
                                    steadySeconds);
}

void Progress::startRun(std::size_t files, std::int64_t totalBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_ = files;
  totalBytes_ = totalBytes;
  inputDone_ = 0;
  textDone_ = 0;
  drawnColumns_ = 0;
  const bool active = columns_() > 0;
  if (active) startTime_ = clock_();
  active_ = active;
}

void Progress::startFile(std::size_t index, const char* path) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  fileIndex_ = index;
  path_ = printable(path);
}

void Progress::add(std::uint64_t inputBytes, std::uint64_t textBytes) {
  inputDone_.fetch_add(inputBytes, std::memory_order_relaxed);
  textDone_.fetch_add(textBytes, std::memory_order_relaxed);
  if (!active_.load(std::memory_order_relaxed)) return;
  // A thread that finds another drawing leaves the line to it.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || !active_) return;
  const double now = clock_();
  if (now - startTime_ < DELAY_SECONDS) return;
  if (drawnColumns_ > 0 && now - drawnTime_ < REDRAW_SECONDS) return;
  draw(now);
}

void Progress::draw(double now) {
  const double done = static_cast<double>(inputDone_.load());
  const double elapsed = now - startTime_;
  std::string tail = "  " + std::to_string(fileIndex_ + 1) + "/" +
                     std::to_string(files_) + "  ";
  const bool sized = totalBytes_ > 0;
  const double total = static_cast<double>(totalBytes_);
  if (sized) {
    // A file may grow while it is read; the share stops at 100%.
    const int percent =
        done >= total ? 100 : static_cast<int>(done * 100 / total);
    tail += std::to_string(percent) + "% of " + formatBytes(total);
  } else {
    tail += formatBytes(done) + " read";
  }
  tail += "  " + formatBytes(static_cast<double>(textDone_.load()) / elapsed) +
          "/s";
  if (sized && done > 0 && done < total) {
    tail += "  " + formatDuration(elapsed * (total - done) / done) + " left";
  }

  // The line stays below the terminal's width, so that it never wraps and
  // one carriage return reaches its start.
  const int columns = columns_();
  if (columns <= 0) return;
  const std::size_t width = static_cast<std::size_t>(columns) - 1;
  const std::size_t tailColumns = displayColumns(tail);
  if (TAB_COLUMNS + 4 + tailColumns > width) return;
  const std::size_t room = width - TAB_COLUMNS - tailColumns;
  const std::string path =
      displayColumns(path_) <= room ? path_ : pathTail(path_, room);
  const std::size_t lineColumns =
      TAB_COLUMNS + displayColumns(path) + tailColumns;
  std::string line = "\r\t" + path + tail;
  if (ansi_) {
    line += "\x1b[K";
  } else if (drawnColumns_ > lineColumns) {
    line.append(drawnColumns_ - lineColumns, ' ');
  }
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
  drawnColumns_ = lineColumns;
  drawnTime_ = now;
}

void Progress::erase() {
  if (drawnColumns_ == 0) return;
  if (ansi_) {
    std::fputs("\r\x1b[K", err_);
  } else {
    std::string blank = "\r";
    blank.append(drawnColumns_, ' ');
    blank += '\r';
    std::fwrite(blank.data(), 1, blank.size(), err_);
  }
  std::fflush(err_);
  drawnColumns_ = 0;
}

void Progress::writeAbove(const char* text, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  erase();
  std::fwrite(text, 1, size, err_);
  std::fflush(err_);
}

void Progress::finishRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  erase();
  active_ = false;
}

}  // namespace gcwindow
