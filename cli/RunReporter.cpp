#include "cli/RunReporter.h"

#include <string>

namespace gcwindow {

RunReporter::RunReporter(Messages* messages, Progress* progress, bool quiet)
    : messages_(messages), progress_(progress), quiet_(quiet) {}

void RunReporter::opening(std::size_t index, const char* path) {
  if (quiet_) return;
  messages_->say(index, "\tLooking through sequences from %s\n",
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
  if (!outcome.opened) {
    messages_->say(index,
                   "\t!!Could not open file for %s (.fa or .fa.masked)\n",
                   shown.c_str());
  }
  if (outcome.crlfLineEnds) {
    messages_->say(index,
                   "\t!!%s has Windows line ends (CR LF): a CR is not a base, "
                   "so no window across a line end counts; remove them with "
                   "tr -d '\\r'\n",
                   shown.c_str());
  }
  if (outcome.fault != InputFault::kNone) {
    messages_->say(index, "\t!!Could not read %s: %s\n", shown.c_str(),
                   outcome.faultText.c_str());
  }
  messages_->done(index);
}

void RunReporter::reading(std::size_t index, const char* path) {
  progress_->startFile(index, path);
}

void RunReporter::read(std::uint64_t inputBytes, std::uint64_t textBytes) {
  progress_->add(inputBytes, textBytes);
}

}  // namespace gcwindow
