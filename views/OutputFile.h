// OutputFile writes an output file so that a reader never meets half of
// one: under a temporary name beside it, renamed to its name once written
// whole, and removed when the writing fails. Both front ends write every
// output file through it.
//
// Memory: a stdio buffer (and a gzip writer's state when compressing). One
// thread per OutputFile.
#ifndef GCWINDOW_VIEWS_OUTPUTFILE_H_
#define GCWINDOW_VIEWS_OUTPUTFILE_H_

#include <cstdio>
#include <functional>
#include <string>

struct stat;

namespace gcwindow {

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

// Writes the file `path` with `write`, through an OutputFile (gzip when
// `gzip`). Returns 0, or the errno of what failed, leaving no temporary file
// behind.
int writeFile(const char* path, const OutputWriter& write, bool gzip = false);

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_OUTPUTFILE_H_
