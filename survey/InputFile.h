// InputFile reads one file at a time and hands out its text in blocks. A file
// is recognised by its first bytes, never by its name: gzip content (one
// member or many: concatenated .gz files, BGZF) is decompressed; xz, zstd and
// bzip2 content is recognised and refused; anything else is passed through
// unchanged as plain text.
//
// Memory is fixed for the run: the buffers and the decompressor state are
// made here and reused for every file. A gzip file is decompressed on a
// second thread, which fills a small ring of text blocks while the caller
// scans the previous one; plain files are read on the caller's thread. One
// caller thread at a time.
#ifndef GCWINDOW_SURVEY_INPUTFILE_H_
#define GCWINDOW_SURVEY_INPUTFILE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct inflate_state;
struct isal_gzip_header;

namespace gcwindow {

// What a file's first bytes say it holds.
enum class InputFormat { kPlain, kGzip, kXz, kZstd, kBzip2 };

// Why a file's text ended before the end of the file.
enum class InputFault {
  kNone,             // the whole file was read
  kReadError,        // the system refused a read (a directory, an I/O error)
  kUnsupported,      // compressed in a format that is not read (xz, ...)
  kTruncated,        // the file ends inside a gzip member
  kBadChecksum,      // a member's CRC or length differs from its text
  kBadData,          // invalid compressed data
  kBadHeader,        // a member's header is not a valid gzip header
  kTrailingGarbage,  // bytes after the last member that start no member
};

class InputFile {
 public:
  // Bytes asked of the file per read.
  static constexpr std::size_t READ_BYTES = 256 * 1024;
  // Capacity of each decompressed text block, and how many blocks the
  // decompressing thread may fill ahead of the caller.
  static constexpr std::size_t TEXT_BLOCK_BYTES = 1 << 20;
  static constexpr unsigned TEXT_BLOCKS = 3;
  // What fileSize() gives for a file whose size is not known.
  static constexpr std::int64_t UNKNOWN_SIZE = -1;

  // Makes the buffers: reads of `readBytes` and text blocks of
  // `textBlockBytes` (both 1 or more; smaller sizes serve tests). Throws
  // std::bad_alloc when they can't be allocated.
  explicit InputFile(std::size_t readBytes = READ_BYTES,
                     std::size_t textBlockBytes = TEXT_BLOCK_BYTES);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Closes the current file, if any, and opens `path`. Returns false, with
  // errno set, when it can't be opened. Reads the file's first bytes to learn
  // its format; a fault there shows in fault() once nextBlock returns false.
  bool open(const char* path);

  // Sets `data` and `size` to the next block of text (size 1 or more) and
  // returns true; the block stays valid until the next call or close().
  // Returns false at the end of the text, whether the file ended or a fault
  // stopped it; every block handed out before stays part of the text.
  bool nextBlock(const char** data, std::size_t* size);

  // Stops reading (also part way through) and closes the file.
  void close();

  // The format of the open file's content.
  InputFormat format() const { return format_; }

  // Why the text ended, once nextBlock has returned false; kNone for a file
  // read to its end.
  InputFault fault() const { return fault_; }

  // Says what fault() means for this file in a few words, for instance
  // "truncated gzip data: the file ends inside a member". Empty for kNone.
  const char* faultText() const { return faultText_; }

  // Bytes of the file (compressed bytes for gzip) that the text handed out
  // so far came from; the file's size once it has been read to its end.
  std::uint64_t bytesConsumed() const { return bytesConsumed_; }

  // The file's size in bytes, or UNKNOWN_SIZE when it is not a regular file
  // (a pipe).
  std::int64_t fileSize() const { return fileSize_; }

 private:
  bool readMore();
  bool nextPlainBlock(const char** data, std::size_t* size);
  bool nextGzipBlock(const char** data, std::size_t* size);
  void inflateLoop();
  std::size_t fillTextBlock(unsigned char* out, std::size_t capacity,
                            bool* done);
  bool startMember();
  void beginMember();
  void setFault(InputFault fault, int readErrno = 0);

  const std::size_t readBytes_;
  const std::size_t textBlockBytes_;
  std::unique_ptr<unsigned char[]> readBuf_;
  std::unique_ptr<unsigned char[]> textBufs_;  // TEXT_BLOCKS blocks
  std::unique_ptr<inflate_state> inflater_;
  std::unique_ptr<isal_gzip_header> memberHeader_;

  int fd_ = -1;
  InputFormat format_ = InputFormat::kPlain;
  InputFault fault_ = InputFault::kNone;
  char faultText_[160] = "";
  std::int64_t fileSize_ = UNKNOWN_SIZE;
  std::uint64_t bytesConsumed_ = 0;

  // The read buffer holds [readPos_, readEnd_); bytesRead_ counts every byte
  // read from the file. Owned by the decompressing thread while it runs.
  std::size_t readPos_ = 0;
  std::size_t readEnd_ = 0;
  std::uint64_t bytesRead_ = 0;
  bool fileEnded_ = false;
  bool inMemberHeader_ = false;  // the member's header is not yet all read

  // Hand-over between the decompressing thread and the caller: blocks
  // [released_, filled_) wait for the caller in the ring, slot n % TEXT_BLOCKS
  // holding block n.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t filled_ = 0;
  std::uint64_t released_ = 0;
  bool holding_ = false;     // the caller holds block released_
  bool workerDone_ = false;  // no block follows those filled
  bool stopWorker_ = false;  // the caller closed the file
  std::size_t blockSize_[TEXT_BLOCKS] = {};
  std::uint64_t blockEnd_[TEXT_BLOCKS] = {};  // bytesConsumed after it
  std::uint64_t finalConsumed_ = 0;           // bytesConsumed at the end
};

}  // namespace gcwindow

#endif  // GCWINDOW_SURVEY_INPUTFILE_H_
