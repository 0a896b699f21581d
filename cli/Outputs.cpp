/*
 * Checks that a run's output files clash with none of its inputs or with one another, and writes
 * the report to `out` plus the --plot and --theoretical-gc files. outputsApart turns each path
 * into a NamedFile (namedFile), which identifies it either by device and inode or by resolved
 * folder and name, and compares pairs with sameFile. writeResults writes the report, then each
 * asked-for file through writeOutput, which looks up the Output by kind and name and hands
 * writeOutputFile a writer that draws from the shared ResultView.
 */
#include "cli/Outputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/ByteSource.h"

namespace gcwindow {
namespace {

// The name the curve gives the genome: --name's, else the name of the one
// file read (`onlyPath`, without its folders), else the number of files.
std::string curveName(const CommandLine& command, const GcHistogram& histogram,
                      const char* onlyPath) {
  // --name wins, then the single file's base name, then a count of files.
  if (command.curveName != nullptr) return command.curveName;
  if (histogram.filesRead == 1 && onlyPath != nullptr) {
    const char* slash = std::strrchr(onlyPath, '/');
    // "/data/hg38.fa" gives "hg38.fa"; a path ending in '/' is returned whole.
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : onlyPath;
  }
  // Three files give "3 files"; one file with no `onlyPath` gives "1 files".
  return std::to_string(histogram.filesRead) + " files";
}

// A path and what the run does with it, as outputsApart compares them.
struct NamedFile {
  const char* path = nullptr;
  std::string use;     // "an input file", "the --plot file"
  bool known = false;  // the path names a regular file: dev and ino say which
  dev_t dev = 0;
  ino_t ino = 0;
  std::string where;  // for a path that names nothing yet: folder and name
};

NamedFile namedFile(const char* path, std::string use) {
  NamedFile file;
  file.path = path;
  file.use = std::move(use);
  struct stat info;
  // A path that exists but is not a regular file (a device, a pipe) is left with `known` false and
  // an empty `where`, so sameFile never matches it.
  if (::stat(path, &info) == 0) {
    file.known = S_ISREG(info.st_mode);
    file.dev = info.st_dev;
    file.ino = info.st_ino;
    return file;
  }
  // For a path that names nothing yet, only its folder is resolved. "out.svg" becomes the working
  // folder plus "/out.svg", so it matches "./out.svg" typed elsewhere.
  const std::string text(path);
  const std::size_t slash = text.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : text.substr(0, slash + 1);
  char* resolved = ::realpath(folder.c_str(), nullptr);
  // When realpath fails, the folder is kept as typed.
  file.where = (resolved != nullptr ? std::string(resolved) : folder) + "/" +
               (slash == std::string::npos ? text : text.substr(slash + 1));
  std::free(resolved);
  return file;
}

bool sameFile(const NamedFile& a, const NamedFile& b) {
  if (a.known && b.known) return a.dev == b.dev && a.ino == b.ino;
  // A regular file and a missing path are never one file.
  return !a.known && !b.known && !a.where.empty() && a.where == b.where;
}

}  // namespace

bool outputsApart(const CommandLine& command, Messages& messages) {
  std::vector<NamedFile> outputs;
  // "-" is standard output, not a file, so it cannot clash.
  if (command.outputPath != nullptr &&
      std::strcmp(command.outputPath, STDOUT_PATH) != 0) {
    outputs.push_back(namedFile(command.outputPath, "the --output file"));
  }
  if (command.plotPath != nullptr) {
    outputs.push_back(namedFile(command.plotPath, "the --plot file"));
  }
  if (command.curvePath != nullptr) {
    outputs.push_back(
        namedFile(command.curvePath, "the --theoretical-gc file"));
  }
  if (command.summaryPath != nullptr) {
    outputs.push_back(namedFile(command.summaryPath, "the --summary file"));
  }
  if (outputs.empty()) return true;
  std::vector<NamedFile> inputs;
  const char* const inputUse =
      command.merge ? "a report to merge" : "an input file";
  for (const std::string& path : command.paths) {
    // Standard input is not a file on disk and cannot be overwritten.
    if (path == STDIN_PATH) continue;
    inputs.push_back(namedFile(path.c_str(), inputUse));
  }
  const auto isFile = [](const char* path) {
    return path != nullptr && std::strcmp(path, STDIN_PATH) != 0;
  };
  if (isFile(command.excludePath)) {
    inputs.push_back(namedFile(command.excludePath, "the --exclude file"));
  }
  if (isFile(command.includePath)) {
    inputs.push_back(namedFile(command.includePath, "the --include file"));
  }
  for (const char* sample : command.observed) {
    if (isFile(sample))
      inputs.push_back(namedFile(sample, "an --observed file"));
  }
  if (isFile(command.expectedPath)) {
    inputs.push_back(namedFile(command.expectedPath, "the --expected file"));
  }
  // Each output is checked against every input, then only against the outputs before it. A
  // clashing pair is therefore named once, at its later output, and the first clash ends the
  // check.
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const NamedFile& output = outputs[o];
    const NamedFile* clash = nullptr;
    for (const NamedFile& input : inputs) {
      if (sameFile(input, output)) {
        clash = &input;
        break;
      }
    }
    for (std::size_t other = 0; clash == nullptr && other < o; ++other) {
      if (sameFile(outputs[other], output)) clash = &outputs[other];
    }
    if (clash != nullptr) {
      messages.sayNow("\t!!%s is both %s and %s\n",
                      printable(output.path).c_str(), clash->use.c_str(),
                      output.use.c_str());
      return false;
    }
  }
  return true;
}

bool writeOutputFile(const char* path, const char* what,
                     const OutputWriter& write, Messages& messages) {
  // A non-zero result is an errno value, which strerror turns into the reason.
  const int error = writeFile(path, write);
  if (error == 0) return true;
  messages.sayNow("\t!!Could not write %s %s: %s\n", what,
                  printable(path).c_str(), std::strerror(error));
  return false;
}

bool checkWritten(std::FILE* out, const char* what, Messages& messages) {
  // Flushing makes a failed write show up now. ferror also catches a write that failed earlier
  // while only buffering.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    messages.sayNow("\t!!Could not write %s: %s\n", what, std::strerror(errno));
    return false;
  }
  return true;
}

bool writeOutput(ResultKind kind, const char* name, const char* path,
                 const ResultView& view, Messages& messages) {
  const Output& output = *findOutput(kind, name);
  return writeOutputFile(
      path, output.what,
      [&output, &view](std::FILE* file) { output.write(file, view); },
      messages);
}

bool writeResults(const CommandLine& command, const GcHistogram& histogram,
                  const char* onlyPath, std::FILE* out, Messages& messages) {
  ResultView view;
  view.histogram = &histogram;
  const Output& report = *findOutput(ResultKind::kDistribution, "report");
  report.write(out, view);
  // A failed report does not stop the files after it. Each file that fails says its own line, and
  // any failure makes the result false.
  bool written = checkWritten(out, report.what, messages);
  if (command.plotPath != nullptr &&
      !writeOutput(ResultKind::kDistribution, "plot", command.plotPath, view,
                   messages)) {
    written = false;
  }
  if (command.curvePath != nullptr) {
    // The name is worked out only when a curve is written.
    view.curveName = curveName(command, histogram, onlyPath);
    if (!writeOutput(ResultKind::kDistribution, "theoretical-gc",
                     command.curvePath, view, messages)) {
      written = false;
    }
  }
  return written;
}

}  // namespace gcwindow
