/*
 * Writes a file by way of a hidden temporary name in the target's folder, which commit renames
 * over the target. The target changes only when every write and close has succeeded. abandon,
 * which the destructor also calls, closes and deletes the temporary. Special files and links that
 * name nothing are opened and truncated in place instead, so there is nothing to rename. Each step
 * returns 0 or an errno value. writeFile runs the sequence open, write, commit.
 */
#include "views/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "io/GzipWriter.h"

namespace gcwindow {
namespace {

// Attempts at a temporary name not yet taken.
constexpr int TEMPORARY_NAME_TRIES = 100;

}  // namespace

OutputFile::~OutputFile() { abandon(); }

int OutputFile::open(const char* path, bool gzip) {
  // Reopening drops any file still open from an earlier call.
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
    // realpath follows the whole chain of links, so the link itself stays and the file it resolves
    // to is replaced.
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
      // EIO is not used here: ENOMEM is reported when the gzip opener fails without setting errno.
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
  // The temporary stays in the target's folder because rename only works within one file system. A
  // target of out/bias.tsv gives a name like out/.bias.tsv.1a2b3c4d.tmp.
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device seed;
  std::mt19937 random(seed());
  int fd = -1;
  // O_EXCL fails with EEXIST on a name already taken, which prompts a new random suffix. Any other
  // error ends the attempt at once.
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
  // An existing file's permission bits carry over to its replacement; a new file gets 0666 less
  // the umask.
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
  // errno is cleared so a stale value is not reported; EIO stands in when a failing call leaves
  // errno at 0.
  errno = 0;
  bool failed = false;
  int error = 0;
  if (compressed_ != nullptr) {
    // The gzip stream, opened over file_, is closed before file_ itself.
    failed = std::fclose(compressed_) != 0;
    if (failed) error = errno != 0 ? errno : EIO;
    compressed_ = nullptr;
  }
  if (file_ != nullptr) {
    // The flush and ferror catch write errors from earlier buffered output. file_ is closed either
    // way.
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
  // The rename happens only after every close has succeeded. A file opened in place has no
  // temporary name to rename.
  if (!failed && !temporary_.empty() &&
      std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    failed = true;
    error = errno;
  }
  // On failure the temporary file is deleted and the target is left as it was.
  if (failed && !temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  return failed ? error : 0;
}

// Nothing is renamed here. A file opened in place has already been truncated by fopen's "w".
void OutputFile::abandon() {
  if (compressed_ != nullptr) std::fclose(compressed_);
  if (file_ != nullptr) std::fclose(file_);
  compressed_ = file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int writeFile(const char* path, const OutputWriter& write, bool gzip) {
  OutputFile file;
  int error = file.open(path, gzip);
  if (error == 0) {
    // Write errors during write surface only through commit. If open fails, write is never called.
    write(file.stream());
    error = file.commit();
  }
  return error;
}

}  // namespace gcwindow
