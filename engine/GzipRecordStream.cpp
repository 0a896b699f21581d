#include "engine/GzipRecordStream.h"

#include <algorithm>
#include <cstring>

#include "engine/GzipPieceScan.h"

namespace gcwindow {
namespace {

constexpr std::size_t CHUNK_WORDS = GzipRecordStream::CHUNK_BYTES / 8;

// What a chunk holds: events of two words, kind and size, then their data.
// A record start's data is its name, padded to a word; a stretch of
// sequence's is its gc words, then as many bad words.
enum : std::uint64_t { kRecordEvent = 1, kSequenceEvent = 2 };

std::size_t wordsFor(std::uint64_t positions) {
  return static_cast<std::size_t>((positions + 63) / 64);
}

}  // namespace

// Writes what one piece's lines hold into chunks, one chunk at a time,
// publishing each as it fills.
class GzipRecordStream::Writer : public RecordText::Sink {
 public:
  Writer(GzipRecordStream& stream, std::size_t order)
      : stream_(stream), order_(order) {}

  void startRecord(std::string_view name) override {
    const std::size_t words = 2 + (name.size() + 7) / 8;
    if (words > CHUNK_WORDS) {
      doubt_ = "a record name longer than a chunk";
      return;
    }
    if (!room(words)) return;
    std::uint64_t* at = here();
    at[0] = kRecordEvent;
    at[1] = name.size();
    at[words - 1] = 0;
    std::memcpy(at + 2, name.data(), name.size());
    used_ += words;
  }

  void sequence(std::uint64_t* gc, std::uint64_t* bad,
                std::uint64_t positions) override {
    while (positions > 0) {
      if (!room(4)) return;
      const std::size_t fit = (CHUNK_WORDS - used_ - 2) / 2;
      const std::size_t words = std::min(wordsFor(positions), fit);
      const std::uint64_t count =
          std::min<std::uint64_t>(positions, std::uint64_t{64} * words);
      std::uint64_t* at = here();
      at[0] = kSequenceEvent;
      at[1] = count;
      std::copy(gc, gc + words, at + 2);
      std::copy(bad, bad + words, at + 2 + words);
      used_ += 2 + 2 * words;
      gc += words;
      bad += words;
      positions -= count;
    }
  }

  // Publishes the chunk being written, if any.
  void flush() {
    if (chunk_ == NO_CHUNK) return;
    stream_.publish(order_, chunk_, used_ * 8);
    chunk_ = NO_CHUNK;
  }

  // Whether the piece goes on: the stream is not in doubt and this piece's
  // writing has met none.
  bool goesOn() const { return doubt_ == nullptr && !stream_.stopped(); }
  const char* doubt() const { return doubt_; }

 private:
  // Makes room for `words` words, in a new chunk if need be; false when the
  // stream stops.
  bool room(std::size_t words) {
    if (!goesOn()) return false;
    if (chunk_ != NO_CHUNK && used_ + words <= CHUNK_WORDS) return true;
    flush();
    chunk_ = stream_.takeChunk(order_);
    used_ = 0;
    return chunk_ != NO_CHUNK;
  }
  std::uint64_t* here() {
    return stream_.pool_.get() + chunk_ * CHUNK_WORDS + used_;
  }

  GzipRecordStream& stream_;
  const std::size_t order_;
  std::size_t chunk_ = NO_CHUNK;
  std::size_t used_ = 0;  // words
  const char* doubt_ = nullptr;
};

GzipRecordStream::Worker::Worker(const ScanKernel& kernel)
    : text_(kernel, true) {}

GzipRecordStream::GzipRecordStream(std::size_t poolBytes, std::size_t maxPieces)
    : chunkCount_(std::max(poolBytes / CHUNK_BYTES, RESERVED_CHUNKS + 2)),
      pool_(new std::uint64_t[chunkCount_ * CHUNK_WORDS]),
      chunkBytes_(new std::size_t[chunkCount_]),
      chunkNext_(new std::size_t[chunkCount_]),
      pieces_(maxPieces),
      list_(new std::size_t[std::max<std::size_t>(maxPieces, 2)]),
      head_(new std::size_t[std::max<std::size_t>(maxPieces, 2)]),
      tail_(new std::size_t[std::max<std::size_t>(maxPieces, 2)]),
      done_(new bool[std::max<std::size_t>(maxPieces, 2)]) {}

GzipRecordStream::~GzipRecordStream() = default;

std::uint64_t GzipRecordStream::pieceBytesFor(unsigned threads) const {
  // DNA text compresses about four times, and a position's bits take a
  // quarter of a byte: a piece's bits are about its compressed size. Two
  // pieces a thread in the pool, within GzipPlan's smallest and 16 MiB.
  const std::uint64_t pool = std::uint64_t{chunkCount_} * CHUNK_BYTES;
  return std::clamp<std::uint64_t>(pool / (2 * std::max(threads, 1u)),
                                   GzipPlan::MIN_PIECE_BYTES,
                                   std::uint64_t{16} << 20);
}

bool GzipRecordStream::start(const ByteSource& source, std::uint64_t size,
                             unsigned threads,
                             const GzipPieceSettings& settings, Reader* reader,
                             Wake wake) {
  GzipPieceSettings planned = settings;
  if (planned.pieceBytes == 0) planned.pieceBytes = pieceBytesFor(threads);
  if (!pieces_.plan(source, size, threads, planned) || pieces_.pieces() < 2) {
    return false;
  }
  source_ = source;
  reader_ = reader;
  wake_ = std::move(wake);
  threads_ = std::max(threads, 1u);
  freeHead_ = NO_CHUNK;
  for (std::size_t c = chunkCount_; c-- > 0;) {
    chunkNext_[c] = freeHead_;
    freeHead_ = c;
  }
  freeCount_ = chunkCount_;
  probing_ = true;
  givenUp_ = false;
  inflating_ = false;
  nextLocate_ = 1;
  locatesDone_ = 0;
  listCount_ = 0;
  nextInflate_ = 0;
  front_ = 0;
  busy_ = 0;
  reading_ = false;
  doubt_ = nullptr;
  textBytes_ = 0;
  failed_.store(false);
  helpersWanted_.store(true);
  return true;
}

bool GzipRecordStream::canRead() const {
  if (reading_ || failed_.load() || !inflating_ || front_ == listCount_) {
    return false;
  }
  return head_[front_] != NO_CHUNK || done_[front_];
}

bool GzipRecordStream::locateWaiting() const {
  return busy_ < threads_ && !inflating_ && !givenUp_ &&
         nextLocate_ < pieces_.pieces() && (!probing_ || nextLocate_ == 1);
}

bool GzipRecordStream::inflateWaiting() const {
  return busy_ < threads_ && inflating_ && !failed_.load() &&
         nextInflate_ < listCount_;
}

bool GzipRecordStream::over() const {
  if (busy_ != 0 || reading_) return false;
  if (givenUp_ || failed_.load()) return true;
  return inflating_ && front_ == listCount_;
}

void GzipRecordStream::updateWanted() {
  // Reading is left to the threads already at work: the owner waits for
  // the chunks.
  const bool wanted = locateWaiting() || inflateWaiting();
  if (helpersWanted_.exchange(wanted) || !wanted || !wake_) return;
  // The scheduler's lock is taken after this one, never before it.
  wake_();
}

void GzipRecordStream::work(Worker& worker, bool owner) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (canRead()) {
      read(lock);
    } else if (locateWaiting()) {
      locate(worker, nextLocate_++, lock);
    } else if (inflateWaiting()) {
      inflate(worker, nextInflate_++, lock);
    } else if (over()) {
      break;
    } else if (!owner) {
      break;
    } else {
      changed_.wait(lock);
    }
  }
  if (!owner) return;
  if (doubt_ == nullptr) {
    if (givenUp_) {
      doubt_ = "a piece's window stayed unknown";
    } else {
      doubt_ = pieces_.verdict();
    }
  }
  if (doubt_ == nullptr) {
    for (std::size_t i = 0; i < listCount_; ++i) {
      textBytes_ += pieces_.outcome(list_[i]).textBytes;
    }
  }
  helpersWanted_.store(false);
}

// Hands the oldest piece's chunks to the reader while there are any.
void GzipRecordStream::read(std::unique_lock<std::mutex>& lock) {
  reading_ = true;
  while (!failed_.load() && front_ < listCount_) {
    const std::size_t chunk = head_[front_];
    if (chunk != NO_CHUNK) {
      head_[front_] = chunkNext_[chunk];
      if (head_[front_] == NO_CHUNK) tail_[front_] = NO_CHUNK;
      lock.unlock();
      replay(chunk);
      lock.lock();
      chunkNext_[chunk] = freeHead_;
      freeHead_ = chunk;
      ++freeCount_;
      changed_.notify_all();
    } else if (done_[front_]) {
      ++front_;
      changed_.notify_all();
    } else {
      break;
    }
  }
  reading_ = false;
  updateWanted();
  changed_.notify_all();
}

void GzipRecordStream::replay(std::size_t chunk) {
  const std::uint64_t* at = pool_.get() + chunk * CHUNK_WORDS;
  const std::uint64_t* const end = at + chunkBytes_[chunk] / 8;
  while (at < end) {
    const std::uint64_t size = at[1];
    if (at[0] == kRecordEvent) {
      reader_->startRecord(
          std::string_view(reinterpret_cast<const char*>(at + 2),
                           static_cast<std::size_t>(size)));
      at += 2 + (size + 7) / 8;
    } else {
      const std::size_t words = wordsFor(size);
      reader_->sequence(at + 2, at + 2 + words, size);
      at += 2 + 2 * words;
    }
  }
}

// Locates piece k; the last locate settles the pieces and makes the list of
// those to inflate.
void GzipRecordStream::locate(Worker& worker, std::size_t k,
                              std::unique_lock<std::mutex>& lock) {
  ++busy_;
  updateWanted();
  lock.unlock();
  worker.locator_.locate(source_, pieces_.planned(), k, &pieces_.start(k));
  lock.lock();
  --busy_;
  if (pieces_.start(k).markersStayed) givenUp_ = true;
  probing_ = false;
  ++locatesDone_;
  if (!givenUp_ && locatesDone_ + 1 == pieces_.pieces()) {
    pieces_.settle();
    for (std::size_t p = 0; p < pieces_.pieces(); ++p) {
      if (!pieces_.inflated(p)) continue;
      list_[listCount_] = p;
      head_[listCount_] = tail_[listCount_] = NO_CHUNK;
      done_[listCount_] = false;
      ++listCount_;
    }
    inflating_ = true;
  }
  updateWanted();
  changed_.notify_all();
}

// Inflates the piece of order `order` and writes what its lines hold.
void GzipRecordStream::inflate(Worker& worker, std::size_t order,
                               std::unique_lock<std::mutex>& lock) {
  ++busy_;
  updateWanted();
  lock.unlock();

  const std::size_t k = list_[order];
  Writer writer(*this, order);
  RecordText& text = worker.text_;
  text.start();
  // Piece 0 has no text before it.
  const char before =
      k == 0 ? '\0'
             : static_cast<char>(
                   pieces_.start(k).window[MarkerInflater::WINDOW_BYTES - 1]);
  PieceLines lines(k == 0, before);
  const auto feed = [&](std::string_view part) {
    if (!part.empty() && writer.goesOn()) {
      text.feed(part.data(), part.size(), writer);
    }
  };
  pieces_.inflate(k, source_, worker.inflater_,
                  [&](const char* data, std::size_t size, bool owned) {
                    if (lines.crlf() || !writer.goesOn()) return false;
                    if (owned) {
                      feed(lines.owned(data, size));
                    } else if (size == 0) {
                      // Its own text has ended: a last line cut by the end
                      // is read on to its line feed.
                      return lines.ownedEnded() == PieceLines::End::kLineCut;
                    } else {
                      feed(lines.tail(data, size));
                      return !lines.tailEnded() && !lines.crlf() &&
                             writer.goesOn();
                    }
                    return !lines.crlf() && writer.goesOn();
                  });

  // Why the piece is in doubt: its lines' doubt or the writer's first, as
  // they are why a piece stopped was stopped.
  const char* doubt = writer.doubt();
  if (doubt == nullptr) doubt = lines.doubt();
  if (doubt == nullptr) doubt = pieces_.outcome(k).doubt;
  if (doubt == nullptr && !failed_.load()) {
    // A header cut by the file's end still starts its record.
    text.finish(writer);
    doubt = writer.doubt();
  }
  writer.flush();

  lock.lock();
  --busy_;
  done_[order] = true;
  if (doubt != nullptr && !failed_.load()) {
    doubt_ = doubt;
    failed_.store(true);
  }
  updateWanted();
  changed_.notify_all();
}

// A chunk for the piece of order `order`: a piece that is not the oldest
// leaves RESERVED_CHUNKS free. Waits, reading when it can, until one is
// free; NO_CHUNK when the stream stops.
std::size_t GzipRecordStream::takeChunk(std::size_t order) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (failed_.load()) return NO_CHUNK;
    const std::size_t keep = order == front_ ? 0 : RESERVED_CHUNKS;
    if (freeCount_ > keep) break;
    if (canRead()) {
      read(lock);
    } else {
      changed_.wait(lock);
    }
  }
  const std::size_t chunk = freeHead_;
  freeHead_ = chunkNext_[chunk];
  --freeCount_;
  return chunk;
}

void GzipRecordStream::publish(std::size_t order, std::size_t chunk,
                               std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunkBytes_[chunk] = bytes;
  chunkNext_[chunk] = NO_CHUNK;
  if (tail_[order] == NO_CHUNK) {
    head_[order] = chunk;
  } else {
    chunkNext_[tail_[order]] = chunk;
  }
  tail_[order] = chunk;
  updateWanted();
  changed_.notify_all();
}

}  // namespace gcwindow
