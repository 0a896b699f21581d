// GzipWriter turns a stdio stream into one that writes gzip: whatever is
// written to the stream it opens is compressed (one gzip member, ISA-L's
// level 1, with the header and trailer every gzip reader expects) and
// written to the stream underneath. gcwindow writes its report or table
// this way when the output file's name ends in ".gz".
//
// Memory: ISA-L's state and level buffer and 64 KiB of output, freed when
// the stream is closed. One thread at a time, as for any stdio stream.
#ifndef GCWINDOW_IO_GZIPWRITER_H_
#define GCWINDOW_IO_GZIPWRITER_H_

#include <cstdio>

namespace gcwindow {

// Opens a stream that compresses into `sink`, which must stay open until
// the returned stream is closed; closing it ends the gzip member and
// flushes `sink`, but leaves `sink` open. A write error on `sink` is an
// error of the returned stream (ferror, or fclose's result). Returns null,
// with errno set, when the stream can't be made.
std::FILE* openGzipWriter(std::FILE* sink);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_GZIPWRITER_H_
