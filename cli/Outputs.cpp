#include "cli/Outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "io/ByteSource.h"
#include "io/GzipWriter.h"
#include "views/Plot.h"
#include "views/TheoreticalGc.h"

namespace gcwindow {
namespace {

// Attempts at a temporary name not yet taken.
constexpr int TEMPORARY_NAME_TRIES = 100;

// The name the curve gives the genome: --name's, else the name of the one
// file read (`onlyPath`, without its folders), else the number of files.
std::string curveName(const CommandLine& command, const GcHistogram& histogram,
                      const char* onlyPath) {
  if (command.curveName != nullptr) return command.curveName;
  if (histogram.filesRead == 1 && onlyPath != nullptr) {
    const char* slash = std::strrchr(onlyPath, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : onlyPath;
  }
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
  if (::stat(path, &info) == 0) {
    file.known = S_ISREG(info.st_mode);
    file.dev = info.st_dev;
    file.ino = info.st_ino;
    return file;
  }
  const std::string text(path);
  const std::size_t slash = text.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : text.substr(0, slash + 1);
  char* resolved = ::realpath(folder.c_str(), nullptr);
  file.where = (resolved != nullptr ? std::string(resolved) : folder) + "/" +
               (slash == std::string::npos ? text : text.substr(slash + 1));
  std::free(resolved);
  return file;
}

bool sameFile(const NamedFile& a, const NamedFile& b) {
  if (a.known && b.known) return a.dev == b.dev && a.ino == b.ino;
  return !a.known && !b.known && !a.where.empty() && a.where == b.where;
}

}  // namespace

bool outputsApart(const CommandLine& command, int argc, char** argv,
                  Messages& messages) {
  std::vector<NamedFile> outputs;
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
  for (int i = command.fileIndex; i < argc; ++i) {
    if (std::strcmp(argv[i], STDIN_PATH) == 0) continue;
    inputs.push_back(namedFile(argv[i], inputUse));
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

OutputFile::~OutputFile() { abandon(); }

int OutputFile::open(const char* path, bool gzip) {
  abandon();
  path_ = path;
  struct stat info;
  int error = 0;
  if (::lstat(path, &info) != 0) {
    // A new file (or one in a folder that is not there: the temporary
    // name's open says so).
    error = openTemporary(path, nullptr);
  } else if (S_ISLNK(info.st_mode)) {
    // Through the link, onto the file it names; a link that names nothing
    // yet is written through as it stands.
    char* resolved = ::realpath(path, nullptr);
    if (resolved != nullptr && ::stat(resolved, &info) == 0 &&
        S_ISREG(info.st_mode)) {
      error = ::access(resolved, W_OK) == 0 ? openTemporary(resolved, &info)
                                            : errno;
    } else {
      error = openInPlace(path);
    }
    std::free(resolved);
  } else if (S_ISREG(info.st_mode)) {
    // A file the user may not write is not replaced either.
    error = ::access(path, W_OK) == 0 ? openTemporary(path, &info) : errno;
  } else {
    error = openInPlace(path);
  }
  if (error == 0 && gzip) {
    compressed_ = openGzipWriter(file_);
    if (compressed_ == nullptr) {
      error = errno != 0 ? errno : ENOMEM;
      abandon();
    }
  }
  return error;
}

int OutputFile::openInPlace(const char* path) {
  file_ = std::fopen(path, "w");
  return file_ != nullptr ? 0 : errno;
}

int OutputFile::openTemporary(const std::string& target,
                              const struct stat* existing) {
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device seed;
  std::mt19937 random(seed());
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x",
                  static_cast<unsigned>(random()));
    temporary_ = folder + "." + base + suffix + ".tmp";
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                0666);
    if (fd < 0 && errno != EEXIST) {
      temporary_.clear();
      return errno;
    }
  }
  if (fd < 0) {
    temporary_.clear();
    return EEXIST;
  }
  if (existing != nullptr) ::fchmod(fd, existing->st_mode & 07777);
  file_ = ::fdopen(fd, "w");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return error;
  }
  target_ = target;
  return 0;
}

int OutputFile::commit() {
  errno = 0;
  bool failed = false;
  int error = 0;
  if (compressed_ != nullptr) {
    failed = std::fclose(compressed_) != 0;
    if (failed) error = errno != 0 ? errno : EIO;
    compressed_ = nullptr;
  }
  if (file_ != nullptr) {
    if (!failed && (std::fflush(file_) != 0 || std::ferror(file_) != 0)) {
      failed = true;
      error = errno != 0 ? errno : EIO;
    }
    if (std::fclose(file_) != 0 && !failed) {
      failed = true;
      error = errno != 0 ? errno : EIO;
    }
    file_ = nullptr;
  }
  if (!failed && !temporary_.empty() &&
      std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    failed = true;
    error = errno;
  }
  if (failed && !temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  return failed ? error : 0;
}

void OutputFile::abandon() {
  if (compressed_ != nullptr) std::fclose(compressed_);
  if (file_ != nullptr) std::fclose(file_);
  compressed_ = file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool writeOutputFile(const char* path, const char* what,
                     const OutputWriter& write, Messages& messages) {
  OutputFile file;
  int error = file.open(path, false);
  if (error == 0) {
    write(file.stream());
    error = file.commit();
  }
  if (error == 0) return true;
  messages.sayNow("\t!!Could not write %s %s: %s\n", what,
                  printable(path).c_str(), std::strerror(error));
  return false;
}

bool checkWritten(std::FILE* out, const char* what, Messages& messages) {
  if (std::fflush(out) != 0 || std::ferror(out)) {
    messages.sayNow("\t!!Could not write %s: %s\n", what, std::strerror(errno));
    return false;
  }
  return true;
}

bool writeResults(const CommandLine& command, const GcHistogram& histogram,
                  const char* onlyPath, std::FILE* out, Messages& messages) {
  writeReport(out, histogram);
  bool written = checkWritten(out, "the report", messages);
  if (command.plotPath != nullptr &&
      !writeOutputFile(
          command.plotPath, "the plot",
          [&histogram](std::FILE* file) { writePlot(file, histogram); },
          messages)) {
    written = false;
  }
  if (command.curvePath != nullptr) {
    const std::string name = curveName(command, histogram, onlyPath);
    if (!writeOutputFile(
            command.curvePath, "the theoretical GC curve",
            [&](std::FILE* file) { writeTheoreticalGc(file, histogram, name); },
            messages)) {
      written = false;
    }
  }
  return written;
}

}  // namespace gcwindow
