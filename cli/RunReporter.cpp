/*
 * Turns the run engine's events into Messages lines and Progress counts, and builds the pieces
 * that do so for a whole run. ShownWatch::prepare makes one Progress and two RunReporters sharing
 * it, one for genome files and one for samples, and sizes the run from the files on disk. start
 * then begins the Progress run and attaches it to Messages, and finish ends it. finish runs again
 * from the destructor, so a run cut short by an exception still detaches. Each RunReporter adds
 * its firstIndex_ to every input index, so samples are numbered on after the genome files in both
 * Messages and Progress.
 */
#include "cli/RunReporter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/ByteSource.h"

namespace gcwindow {
namespace {

// The bytes of the input `path`: 0 for one that is not there or is a folder
// (nothing of it is read), UNKNOWN_SIZE for a pipe or a device.
std::int64_t inputBytes(const char* path) {
  // The standard-input path is checked with fstat on descriptor 0, so a regular file redirected to
  // standard input still gives its size. A failed stat or a directory counts as 0 bytes; any other
  // type that is not a regular file counts as unknown.
  struct stat info;
  const int got = std::strcmp(path, STDIN_PATH) == 0
                      ? ::fstat(STDIN_FILENO, &info)
                      : ::stat(path, &info);
  if (got != 0 || S_ISDIR(info.st_mode)) return 0;
  return S_ISREG(info.st_mode) ? info.st_size : Progress::UNKNOWN_SIZE;
}

// The bytes of the inputs at `paths`, or UNKNOWN_SIZE when one has no known
// size.
std::int64_t runBytes(const std::vector<std::string>& paths) {
  // Sums with an early stop: files of 100 and 200 bytes give 300, but one pipe among them makes
  // the whole run UNKNOWN_SIZE. A missing file adds 0 and does not make the size unknown.
  std::int64_t total = 0;
  for (const std::string& path : paths) {
    const std::int64_t bytes = inputBytes(path.c_str());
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
  // Only this line is dropped by quiet; the lines about problems in finished() are said even then.
  messages_->say(firstIndex_ + index,
                 kind_ == InputKind::kGenome
                     ? "\tLooking through sequences from %s\n"
                     : "\tLooking through fragments from %s\n",
                 printable(path).c_str());
}

void RunReporter::finished(std::size_t index, const char* path,
                           const FileOutcome& outcome) {
  const std::string shown = printable(path);
  // A sample that failed to open gets only this line: the fault text is preferred, and strerror of
  // the saved errno is used when there is none. The early return skips the line-end and read-fault
  // lines.
  if (!outcome.opened && kind_ == InputKind::kSample) {
    messages_->say(firstIndex_ + index, "\t!!Could not open %s: %s\n",
                   shown.c_str(),
                   outcome.faultText.empty() ? std::strerror(outcome.openErrno)
                                             : outcome.faultText.c_str());
    messages_->done(firstIndex_ + index);
    return;
  }
  // A genome file that failed to open still goes on to the line-end and fault checks below. A lone
  // "-" is not taken for a misplaced option, since path[1] is then the terminator.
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
  // Every branch ends with exactly one done() for its input.
  messages_->done(firstIndex_ + index);
}

void RunReporter::reading(std::size_t index, const char* path) {
  progress_->startFile(firstIndex_ + index, path);
}

void RunReporter::read(std::uint64_t inputBytes, std::uint64_t textBytes) {
  progress_->add(inputBytes, textBytes);
}

ShownWatch::ShownWatch(Messages& messages, bool quiet)
    : messages_(messages), quiet_(quiet) {}

ShownWatch::~ShownWatch() { finish(); }

void ShownWatch::prepare(const RunShape& shape) {
  // A quiet run passes shown as false, so its Progress gets zero columns and never draws.
  progress_ = Progress::forStream(messages_.stream(), !quiet_);
  genomes_ = std::make_unique<RunReporter>(&messages_, progress_.get(), quiet_);
  const std::size_t genomeCount =
      shape.genomes != nullptr ? shape.genomes->size() : 0;
  samples_ = std::make_unique<RunReporter>(&messages_, progress_.get(), quiet_,
                                           InputKind::kSample, genomeCount);
  inputs_ = shape.inputs();
  // Only the genome paths are summed, and only when the shape says byte counts will be told;
  // otherwise the run's size stays unknown.
  bytes_ = shape.bytesTold && shape.genomes != nullptr
               ? runBytes(*shape.genomes)
               : Progress::UNKNOWN_SIZE;
}

// startRun must come before attach, so the Progress has its run set up before Messages starts
// routing lines through it.
void ShownWatch::start() {
  progress_->startRun(inputs_, bytes_);
  messages_.attach(progress_.get());
  started_ = true;
}

SurveyListener& ShownWatch::listener(InputKind kind) {
  // Any kind other than kGenome goes to the samples reporter.
  return kind == InputKind::kGenome ? *genomes_ : *samples_;
}

void ShownWatch::finish() {
  // Also when the run ends by an exception: no line may go out through a
  // progress line that is gone.
  if (!started_) return;
  // Clearing started_ before finishing makes a second call, such as the one from the destructor,
  // do nothing.
  started_ = false;
  progress_->finishRun();
  messages_.attach(nullptr);
}

}  // namespace gcwindow
