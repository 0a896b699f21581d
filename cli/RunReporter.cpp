#include "cli/RunReporter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "io/ByteSource.h"

namespace gcwindow {
namespace {

// The bytes of the input `path`: 0 for one that is not there or is a folder
// (nothing of it is read), UNKNOWN_SIZE for a pipe or a device.
std::int64_t inputBytes(const char* path) {
  struct stat info;
  const int got = std::strcmp(path, STDIN_PATH) == 0
                      ? ::fstat(STDIN_FILENO, &info)
                      : ::stat(path, &info);
  if (got != 0 || S_ISDIR(info.st_mode)) return 0;
  return S_ISREG(info.st_mode) ? info.st_size : Progress::UNKNOWN_SIZE;
}

// The bytes of the `count` inputs at `paths`, or UNKNOWN_SIZE when one has
// no known size.
std::int64_t runBytes(char* const* paths, std::size_t count) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t bytes = inputBytes(paths[i]);
    if (bytes == Progress::UNKNOWN_SIZE) return Progress::UNKNOWN_SIZE;
    total += bytes;
  }
  return total;
}

}  // namespace

RunReporter::RunReporter(Messages* messages, Progress* progress, bool quiet,
                         InputKind kind, std::size_t firstIndex)
    : messages_(messages),
      progress_(progress),
      quiet_(quiet),
      kind_(kind),
      firstIndex_(firstIndex) {}

void RunReporter::opening(std::size_t index, const char* path) {
  if (quiet_) return;
  messages_->say(firstIndex_ + index,
                 kind_ == InputKind::kGenome
                     ? "\tLooking through sequences from %s\n"
                     : "\tLooking through fragments from %s\n",
                 printable(path).c_str());
}

void RunReporter::finished(std::size_t index, const char* path,
                           const FileOutcome& outcome) {
  inputFailed_ =
      inputFailed_ || !outcome.opened || outcome.fault != InputFault::kNone;
  if (outcome.opened &&
      (lastOpenedIndex_ == NO_INPUT || index > lastOpenedIndex_)) {
    lastOpenedIndex_ = index;
    lastOpened_ = path;
  }
  const std::string shown = printable(path);
  if (!outcome.opened && kind_ == InputKind::kSample) {
    messages_->say(firstIndex_ + index, "\t!!Could not open %s: %s\n",
                   shown.c_str(),
                   outcome.faultText.empty() ? std::strerror(outcome.openErrno)
                                             : outcome.faultText.c_str());
    messages_->done(firstIndex_ + index);
    return;
  }
  if (!outcome.opened) {
    messages_->say(firstIndex_ + index,
                   "\t!!Could not open file for %s (.fa or .fa.masked)\n",
                   shown.c_str());
    // An option given after the files is read as a file; say why.
    if (path[0] == '-' && path[1] != '\0') {
      messages_->say(firstIndex_ + index,
                     "\tOptions go before the fragment length and the files: "
                     "%s was read as a file\n",
                     shown.c_str());
    }
  }
  if (outcome.crlfLineEnds) {
    messages_->say(firstIndex_ + index,
                   "\t!!%s has Windows line ends (CR LF): a CR is not a base, "
                   "so no window across a line end counts; remove them with "
                   "tr -d '\\r'\n",
                   shown.c_str());
  }
  if (outcome.fault != InputFault::kNone) {
    messages_->say(firstIndex_ + index, "\t!!Could not read %s: %s\n",
                   shown.c_str(), outcome.faultText.c_str());
  }
  messages_->done(firstIndex_ + index);
}

void RunReporter::reading(std::size_t index, const char* path) {
  progress_->startFile(firstIndex_ + index, path);
}

void RunReporter::read(std::uint64_t inputBytes, std::uint64_t textBytes) {
  progress_->add(inputBytes, textBytes);
}

ShownRun runShown(RunEngine& engine, RunJob& job, char* const* paths,
                  std::size_t count, Progress& progress, Messages& messages,
                  bool quiet) {
  progress.startRun(count, runBytes(paths, count));
  messages.attach(&progress);
  RunReporter reporter(&messages, &progress, quiet);
  engine.run(job, paths, count, reporter);
  progress.finishRun();
  messages.attach(nullptr);
  ShownRun shown;
  shown.inputFailed = reporter.inputFailed();
  shown.lastOpened = reporter.lastOpened();
  return shown;
}

}  // namespace gcwindow
