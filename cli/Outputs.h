// Outputs writes what a run gives: the report (or table) on stdout and the
// files the options name. Every output file goes through writeOutputFile,
// which writes it under a temporary name beside it and renames it into
// place once it is whole, so that a run that fails part way never leaves a
// half-written file that looks whole.
#ifndef GCWINDOW_CLI_OUTPUTS_H_
#define GCWINDOW_CLI_OUTPUTS_H_

#include <cstdio>
#include <functional>
#include <string>

struct stat;

#include "cli/Messages.h"
#include "cli/Options.h"
#include "counts/GcHistogram.h"

namespace gcwindow {

// The path of -o that names standard output.
constexpr char STDOUT_PATH[] = "-";

// Writes everything of an output to the stream it is given.
using OutputWriter = std::function<void(std::FILE* file)>;

// OutputFile is an output file while it is written: a temporary file beside
// it (with the file's mode when it exists, else 0666 less the umask),
// renamed to its name by commit() once written whole, and removed by
// abandon() or the destructor otherwise. A path that exists and is not a
// regular file (a device, a pipe) is written in place.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Starts writing the file `path`, gzip-compressed when `gzip`. Returns 0,
  // or the errno of what failed.
  int open(const char* path, bool gzip);

  // The stream to write to, after open().
  std::FILE* stream() const {
    return compressed_ != nullptr ? compressed_ : file_;
  }

  // Ends the file and puts it in place. Returns 0, or the errno of what
  // failed, leaving no temporary file behind.
  int commit();

  // Drops what was written; the file, if it was there, is left as it was.
  void abandon();

 private:
  int openInPlace(const char* path);
  int openTemporary(const std::string& target, const struct stat* existing);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::FILE* compressed_ = nullptr;  // writes gzip to file_
  std::string temporary_;            // "" when written in place
  std::string target_;
};

// Writes the file `path` with `write`: under a temporary name in the same
// folder (with the file's mode when it exists, else 0666 less the umask),
// renamed to `path` once written; a path that exists and is not a regular
// file (a device, a pipe) is written in place. Returns true, or false after
// the line "\t!!Could not write <what> <path>: <reason>" on `messages`,
// leaving no temporary file behind. `what` is "the plot", say.
bool writeOutputFile(const char* path, const char* what,
                     const OutputWriter& write, Messages& messages);

// Refuses a run whose outputs would destroy what it reads or each other:
// an output file of `command` (-o, --plot, --theoretical-gc) that is one of the
// run's inputs (the files of argv from command.fileIndex on, the BED files)
// or that another output names too. Two paths are one file when they name
// the same regular file (device and inode), or, for a file that is not there
// yet, the same folder and name. Returns true when they are apart, else
// false after the line "\t!!<path> is both <one use> and <another>" on
// `messages`.
bool outputsApart(const CommandLine& command, int argc, char** argv,
                  Messages& messages);

// Makes sure `what` (as in "the report") went out to `out`. Returns true, or
// false after "\t!!Could not write <what>: <reason>" on `messages`.
bool checkWritten(std::FILE* out, const char* what, Messages& messages);

// Writes the report of `histogram` to `out` and the files `command` asks for
// (--plot, --theoretical-gc, named after `onlyPath`, the one file read, when
// there is one). Returns false when any could not be written, each after
// its line on `messages`.
bool writeResults(const CommandLine& command, const GcHistogram& histogram,
                  const char* onlyPath, std::FILE* out, Messages& messages);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_OUTPUTS_H_
