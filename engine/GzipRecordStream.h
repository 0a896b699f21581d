// GzipRecordStream reads the records of one gzip file (one member or a few,
// not BGZF) on several threads, and hands them to one Reader in order,
// exactly as a whole read of the text would: every record start and every
// sequence position once, in the file's order. It is how a breakdown (by
// record, within records, several lengths, regions) reads a single large
// gzip genome with every thread.
//
// The file is cut into pieces (io/GzipPieces). The threads take the units
// in turn: "locate piece k" for every k >= 1 (piece 1 first, alone: a
// stream whose windows stay unknown is given up after one locate's work),
// then "inflate piece k" in the file's order. A piece's thread inflates it
// and splits the lines it owns (those that start in its own text, the last
// one read on to its line feed, as in engine/GzipPieceScan) into records
// with a RecordText of its own, writing what they hold, record starts with
// their names and sequence as the two bit streams (a quarter of a byte a
// position), into chunks of a pool the pieces share. Whichever thread finds
// the oldest piece's chunks waiting and no one reading takes the reader's
// turn and hands them to the Reader, freeing each chunk as it goes. A piece
// further on keeps its chunks until its turn comes; when the pool runs short
// its thread waits, reading when it can, so that memory is the pool's
// whatever the file holds (a piece that is not the oldest leaves a few
// chunks free, so the oldest always gets one).
//
// Doubt: anything GzipPieces doubts (see there), a carriage return before a
// line feed in the lines a piece owns (a whole read may or may not probe
// there), a text that does not start as FASTA does, a record name longer
// than a chunk holds. The stream then stops handing out and doubt() says
// why: the caller drops what the Reader took and reads the file whole.
//
// Memory: the pool (`poolBytes`, made at construction, in chunks of
// CHUNK_BYTES) and the pieces' starts (33 KiB a piece, see GzipPieces);
// each thread brings a Worker (a locator, an inflater and a RecordText,
// about 3.4 MiB). One file at a time; work() is called from any number of
// threads at once.
#ifndef GCWINDOW_ENGINE_GZIPRECORDSTREAM_H_
#define GCWINDOW_ENGINE_GZIPRECORDSTREAM_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "io/ByteSource.h"
#include "io/GzipPieces.h"
#include "records/RecordText.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// How a file offered to a stream went.
enum class PiecesRead {
  kNotCut,   // not read: the stream was busy, or the file can't be cut
  kRead,     // its whole text went to the reader, checked
  kInDoubt,  // the reader took part of a text in doubt: it must drop it
};

class GzipRecordStream {
 public:
  static constexpr std::size_t CHUNK_BYTES = 256 * 1024;
  static constexpr std::size_t POOL_BYTES = std::size_t{64} << 20;
  // Chunks a piece that is not the oldest leaves free.
  static constexpr std::size_t RESERVED_CHUNKS = 2;

  // Receives the records in order, from whichever thread holds the turn,
  // one call at a time.
  class Reader {
   public:
    virtual ~Reader() = default;
    // A record called `name` starts.
    virtual void startRecord(std::string_view name) = 0;
    // The next `positions` positions of the current record (or of the text
    // before the first header), as the two bit streams of the scan.
    virtual void sequence(const std::uint64_t* gc, const std::uint64_t* bad,
                          std::uint64_t positions) = 0;
  };

  // One thread's state, made once per thread and reused.
  class Worker {
   public:
    // Throws std::bad_alloc when its buffers can't be allocated.
    explicit Worker(const ScanKernel& kernel);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

   private:
    friend class GzipRecordStream;
    GzipPieceLocator locator_;
    GzipPieceInflater inflater_;
    RecordText text_;
  };

  // Makes a pool of `poolBytes` (at least RESERVED_CHUNKS + 2 chunks) and
  // room for `maxPieces` pieces. Throws std::bad_alloc when it can't.
  explicit GzipRecordStream(std::size_t poolBytes = POOL_BYTES,
                            std::size_t maxPieces = GzipPieces::MAX_PIECES);
  GzipRecordStream(const GzipRecordStream&) = delete;
  GzipRecordStream& operator=(const GzipRecordStream&) = delete;
  ~GzipRecordStream();

  // Compressed bytes per piece for `threads` threads when the settings say
  // 0: pieces whose bits, a few per thread, fit the pool.
  std::uint64_t pieceBytesFor(unsigned threads) const;

  // Called, from within work(), when units wait that threads outside it
  // could take: wantsHelpers() has become true.
  using Wake = std::function<void()>;

  // Plans the file `source` (random access, readable until the owner's
  // work() returns) of `size` bytes for `threads` threads (no more than
  // that many locate or inflate a piece at once), its records to
  // go to `reader`. Returns false when it is not cut (not gzip, BGZF, too
  // small for two pieces: see GzipPlan::make). No thread may be in work().
  bool start(const ByteSource& source, std::uint64_t size, unsigned threads,
             const GzipPieceSettings& settings, Reader* reader,
             Wake wake = nullptr);

  // Works on the file with `worker`: takes units and, when it can, the
  // reader's turn. The owner (the thread that called start) returns once
  // every record has been handed out, or the stream is in doubt and no
  // other thread works on a piece; any other thread returns once it finds
  // nothing to take and nothing to read.
  void work(Worker& worker, bool owner);

  // Whether a thread calling work() now would find a unit to take.
  bool wantsHelpers() const { return helpersWanted_.load(); }

  // Once the owner's work() has returned: null when the Reader was handed
  // exactly the file's text (each member's CRC and length checked); else
  // why not.
  const char* doubt() const { return doubt_; }

  // The text's bytes, once the owner's work() has returned without doubt.
  std::uint64_t textBytes() const { return textBytes_; }

 private:
  class Writer;
  static constexpr std::size_t NO_CHUNK = ~std::size_t{0};

  bool canRead() const;
  bool locateWaiting() const;
  bool inflateWaiting() const;
  bool over() const;
  void updateWanted();
  void read(std::unique_lock<std::mutex>& lock);
  void replay(std::size_t chunk);
  void locate(Worker& worker, std::size_t k,
              std::unique_lock<std::mutex>& lock);
  void inflate(Worker& worker, std::size_t order,
               std::unique_lock<std::mutex>& lock);
  // Writer's calls, with no lock held.
  std::size_t takeChunk(std::size_t order);
  void publish(std::size_t order, std::size_t chunk, std::size_t bytes);
  bool stopped() const { return failed_.load(); }

  // The pool.
  const std::size_t chunkCount_;
  std::unique_ptr<std::uint64_t[]> pool_;
  std::unique_ptr<std::size_t[]> chunkBytes_;  // bytes written in each
  std::unique_ptr<std::size_t[]> chunkNext_;   // the next in its list
  std::size_t freeHead_ = NO_CHUNK;
  std::size_t freeCount_ = 0;

  GzipPieces pieces_;
  ByteSource source_;
  Reader* reader_ = nullptr;
  Wake wake_;

  // The pieces to inflate, in order (order i is piece list_[i]), each with
  // its list of chunks written and not yet read.
  std::unique_ptr<std::size_t[]> list_;
  std::unique_ptr<std::size_t[]> head_;
  std::unique_ptr<std::size_t[]> tail_;
  std::unique_ptr<bool[]> done_;

  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool probing_ = true;
  bool givenUp_ = false;
  bool inflating_ = false;  // every piece located and the list made
  std::size_t nextLocate_ = 1;
  std::size_t locatesDone_ = 0;
  std::size_t listCount_ = 0;
  std::size_t nextInflate_ = 0;
  std::size_t front_ = 0;  // the order whose chunks are read now
  unsigned busy_ = 0;      // threads locating or inflating a piece
  unsigned threads_ = 1;   // of them at most: more run no piece sooner
  bool reading_ = false;
  const char* doubt_ = nullptr;
  std::uint64_t textBytes_ = 0;
  std::atomic<bool> failed_{false};
  std::atomic<bool> helpersWanted_{false};
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_GZIPRECORDSTREAM_H_
