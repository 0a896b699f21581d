// BgzfDecoder inflates a BGZF file with several threads at once and hands its
// text out in order, to one reader at a time.
//
// BGZF (what bgzip writes) is a series of gzip members of at most 64 KiB of
// text each, whose headers carry their own compressed size (the "BC" extra
// field): the members can be found without inflating them, and inflated
// apart. The threads that work on a file take turns claiming the next batch
// of members (one read of compressed bytes at the claim point), inflate their
// batches side by side into a ring of slots, and whichever of them finds the
// next batch in order ready and no one reading takes the reader's turn and
// hands that batch's text to the sink.
//
// Only whole, sound BGZF blocks are inflated in parallel. The first member
// that is not one (another kind of gzip member, a damaged or truncated block,
// bytes after the last member) ends the parallel part: the text before it is
// handed out, and from that member on the file is decoded on one thread by
// GzipDecoder, exactly as a read from the start would decode it, so that the
// text and the fault are the same however many threads read the file.
//
// Memory: `slots` slots of BATCH_BLOCKS blocks of compressed bytes and of
// text, and a GzipDecoder and a ReadBuffer for the sequential part, all made
// at construction and reused for every file; each working thread brings its
// own BgzfInflater. One file at a time; work() is called from any number of
// threads at once.
#ifndef GCWINDOW_IO_BGZFDECODER_H_
#define GCWINDOW_IO_BGZFDECODER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "io/GzipDecoder.h"
#include "io/InputFault.h"
#include "io/ReadBuffer.h"

struct inflate_state;

namespace gcwindow {

// One thread's inflate state for BgzfDecoder::work; made once per thread and
// reused.
class BgzfInflater {
 public:
  // Throws std::bad_alloc when the state can't be allocated.
  BgzfInflater();
  BgzfInflater(const BgzfInflater&) = delete;
  BgzfInflater& operator=(const BgzfInflater&) = delete;
  ~BgzfInflater();

 private:
  friend class BgzfDecoder;
  std::unique_ptr<inflate_state> state_;
};

// Whether the `size` first bytes of a file start a BGZF block: a gzip member
// header with the extra field and, in it, the "BC" subfield of the block
// size.
bool startsBgzf(const unsigned char* data, std::size_t size);

class BgzfDecoder {
 public:
  // Text of one block at most, and blocks claimed at a time.
  static constexpr std::size_t BLOCK_TEXT_BYTES = 1 << 16;
  static constexpr std::size_t BATCH_BLOCKS = 8;
  // Receives text in order: every byte of the file's text exactly once.
  using Sink = std::function<void(const char* text, std::size_t size)>;

  // Makes `slots` slots (2 or more), each of BATCH_BLOCKS blocks of
  // compressed bytes and of text. Throws std::bad_alloc when they can't be
  // allocated.
  explicit BgzfDecoder(unsigned slots);
  BgzfDecoder(const BgzfDecoder&) = delete;
  BgzfDecoder& operator=(const BgzfDecoder&) = delete;
  ~BgzfDecoder();

  // Inflates the first block of the file `fd` of `size` bytes into a slot,
  // so that the start of its text can be looked at before the file is read:
  // returns the size of that text and points `text` at it, valid until
  // start(); returns 0 when the first block is not a sound BGZF block. No
  // thread may be in work().
  std::size_t peekFirstBlock(int fd, std::uint64_t size, BgzfInflater& inflater,
                             const char** text);

  // Starts on the file `fd` (read with pread; the caller closes it) of `size`
  // bytes, whose first bytes start a BGZF block (see startsBgzf). No thread
  // may be in work() for the previous file.
  void start(int fd, std::uint64_t size);

  // Works on the file with `inflater`: claims and inflates batches and, when
  // it holds the reader's turn, hands text to `sink`. The owner (one thread,
  // the one that called start) returns once the whole text has been handed
  // out and no other thread writes to the slots any more; any other thread
  // returns once no batch is left to claim and no text waits for it.
  void work(BgzfInflater& inflater, bool owner, const Sink& sink);

  // Whether a thread calling work() now would find batches to claim.
  bool wantsHelpers() const { return !claimsOver_.load(); }

  // Why the text ended, once the owner's work() has returned: kNone for a
  // file read to its end; the fault a read from the start gives otherwise.
  InputFault fault() const { return fault_; }
  const FaultDetail& faultDetail() const { return detail_; }

  // Bytes of the file that the text handed out so far came from, the text
  // being handed to the sink included.
  std::uint64_t bytesConsumed() const { return bytesConsumed_.load(); }

 private:
  struct Slot;
  static constexpr std::uint64_t NO_BATCH = ~std::uint64_t{0};

  bool canRead() const;
  bool parallelPartOver() const;
  void claim(std::unique_lock<std::mutex>& lock, BgzfInflater& inflater);
  void inflate(Slot& slot, BgzfInflater& inflater);
  void readSequentially(const Sink& sink);

  const unsigned slotCount_;
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<unsigned char[]> buffers_;
  ReadBuffer tail_;
  GzipDecoder gzip_;

  int fd_ = -1;
  std::uint64_t size_ = 0;
  InputFault fault_ = InputFault::kNone;
  FaultDetail detail_;
  std::atomic<std::uint64_t> bytesConsumed_{0};
  std::atomic<bool> claimsOver_{true};

  // Batches [read_, claimed_) are in the ring, batch n in slot n % slotCount_.
  // Guarded by mutex_, but frontier_, which only the claiming thread touches.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t frontier_ = 0;  // offset of the first member not claimed
  std::uint64_t claimed_ = 0;   // batches claimed
  std::uint64_t read_ = 0;      // batches handed out and done with
  std::uint64_t stopBatch_ = NO_BATCH;  // the batch that ends the parallel part
  unsigned inflating_ = 0;              // threads inflating a batch
  bool claiming_ = false;               // a thread is claiming a batch
  bool reading_ = false;                // a thread holds the reader's turn
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_BGZFDECODER_H_
