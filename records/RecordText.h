// RecordText splits FASTA text, given in blocks cut anywhere, into records
// and classifies each record's sequence into the two bit streams of the
// scan (G/C, not a base), for whoever reads records (RecordScan, the GC bias
// mode's genome planes). A record starts at each header line and is named by
// the header's text after '>' up to the first blank or tab (a carriage
// return ending the line is not part of it); sequence before the first
// header is handed out before any record starts, for the reader to make a
// record without a name of.
//
// Memory: two blocks of bits for 64 KiB of text (16 KiB), made at
// construction; the name of the header being read. One thread at a time.
#ifndef GCWINDOW_RECORDS_RECORDTEXT_H_
#define GCWINDOW_RECORDS_RECORDTEXT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "scan/KernelTable.h"

namespace gcwindow {

class RecordText {
 public:
  // What the text holds, in order.
  class Sink {
   public:
    virtual ~Sink() = default;
    // A record called `name` starts (a header line has ended).
    virtual void startRecord(std::string_view name) = 0;
    // The next `positions` positions of the current record (or of the text
    // before the first header): bit streams the sink may change.
    virtual void sequence(std::uint64_t* gc, std::uint64_t* bad,
                          std::uint64_t positions) = 0;
  };

  // Text is classified this many bytes at a time: the bits of one such
  // piece (two streams of 64 Ki bits, 16 KiB) stay in the first-level cache
  // while the sink reads them.
  static constexpr std::size_t CLASSIFY_BYTES = 64 * 1024;

  // Classifies with `kernel`; keeps the headers' names when `keepNames`
  // (else every record is named ""). Throws std::bad_alloc.
  RecordText(const ScanKernel& kernel, bool keepNames);
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;

  // Starts a new text.
  void start();

  // Reads the next `size` bytes of the text, telling `sink`.
  void feed(const char* data, std::size_t size, Sink& sink);

  // Ends the text: a header cut by its end still starts its record.
  void finish(Sink& sink);

  // Hands `positions` positions given as bit streams (a decoder that knows
  // each position's class) to `sink` in pieces of its own copy, so that the
  // sink may change them and the caller's stay as they are.
  void feedBits(const std::uint64_t* gc, const std::uint64_t* bad,
                std::uint64_t positions, Sink& sink);

 private:
  void header(const char** data, std::size_t* size, Sink& sink);
  void endHeader(Sink& sink);

  const ScanKernel& kernel_;
  const bool keepNames_;
  std::unique_ptr<std::uint64_t[]> gc_;
  std::unique_ptr<std::uint64_t[]> bad_;
  bool atLineStart_ = true;
  bool inHeader_ = false;
  std::string name_;        // of the record whose header is being read
  bool nameEnded_ = false;  // a blank or tab has ended name_
};

}  // namespace gcwindow

#endif  // GCWINDOW_RECORDS_RECORDTEXT_H_
