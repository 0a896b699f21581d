/*
 * Wraps a stdio stream in a write-only cookie stream whose writes are compressed by an ISA-L gzip
 * deflate stream at level 1, with output written to the sink in chunks of up to OUT_BYTES.
 * openGzipWriter sets up one Writer, writeTo compresses each buffer stdio hands it, and
 * closeWriter ends the member, flushes the sink and frees the Writer. Once a compress or sink
 * write fails, the Writer's failed flag makes every later write and the close report an error.
 */
#include "io/GzipWriter.h"

#include <isa-l/igzip_lib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace gcwindow {
namespace {

// Size of the chunk each isal_deflate call fills; pump loops until the input is used up, so a
// write of any size fits.
constexpr std::size_t OUT_BYTES = 64 * 1024;

struct Writer {
  std::FILE* sink = nullptr;
  isal_zstream stream;
  // ISA-L's level-1 work buffer that stream.level_buf points at, owned here so it lives as long as
  // the stream.
  std::unique_ptr<std::uint8_t[]> level;
  std::unique_ptr<std::uint8_t[]> out;
  bool failed = false;
};

// Compresses what `w->stream` holds, with `end` at the end of the text,
// writing whatever comes out to the sink. Returns false on an error.
bool pump(Writer* w, bool end) {
  // Each pass hands ISA-L an empty OUT_BYTES chunk; the loop goes on while input is left and, at
  // the end, until the state reaches ZSTATE_END, once the trailer is out.
  w->stream.end_of_stream = end ? 1 : 0;
  do {
    w->stream.next_out = w->out.get();
    w->stream.avail_out = OUT_BYTES;
    if (isal_deflate(&w->stream) != COMP_OK) {
      // ISA-L's return code sets no errno; EIO gives the stdio caller one.
      errno = EIO;
      return false;
    }
    const std::size_t made = OUT_BYTES - w->stream.avail_out;
    if (made > 0 && std::fwrite(w->out.get(), 1, made, w->sink) != made) {
      return false;
    }
  } while (w->stream.avail_in > 0 ||
           (end && w->stream.internal_state.state != ZSTATE_END));
  return true;
}

ssize_t writeTo(void* cookie, const char* data, std::size_t size) {
  Writer* w = static_cast<Writer*>(cookie);
  if (w->failed) {
    errno = EIO;
    return -1;
  }
  w->stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
  w->stream.avail_in = static_cast<std::uint32_t>(size);
  if (!pump(w, false)) {
    w->failed = true;
    return -1;
  }
  // The whole size is reported as written, since pump returns true only once avail_in is 0.
  return static_cast<ssize_t>(size);
}

int closeWriter(void* cookie) {
  // Owning the Writer here frees it on every return, failed or not.
  std::unique_ptr<Writer> w(static_cast<Writer*>(cookie));
  if (w->failed) return EOF;
  // With no input, pump with end set only drains what ISA-L holds and writes the trailer.
  w->stream.next_in = nullptr;
  w->stream.avail_in = 0;
  if (!pump(w.get(), true) || std::fflush(w->sink) != 0) return EOF;
  return 0;
}

}  // namespace

std::FILE* openGzipWriter(std::FILE* sink) {
  std::unique_ptr<Writer> w(new (std::nothrow) Writer);
  if (w == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  w->sink = sink;
  isal_deflate_init(&w->stream);
  w->stream.level = 1;
  w->stream.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  w->level.reset(new (std::nothrow) std::uint8_t[ISAL_DEF_LVL1_DEFAULT]);
  w->out.reset(new (std::nothrow) std::uint8_t[OUT_BYTES]);
  if (w->level == nullptr || w->out == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  w->stream.level_buf = w->level.get();
  w->stream.gzip_flag = IGZIP_GZIP;
  cookie_io_functions_t functions = {nullptr, writeTo, nullptr, closeWriter};
  std::FILE* stream = fopencookie(w.get(), "w", functions);
  if (stream == nullptr) return nullptr;
  w.release();
  return stream;
}

}  // namespace gcwindow
