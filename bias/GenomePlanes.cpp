/*
 * Reads a genome file into per-record bit planes and collects them in a GenomePlanes.
 * GenomeFileReader drives an InputFile. A 2bit file hands over bit streams record by record. Any
 * other file is fed to RecordText in blocks, and RecordText calls back startRecord and the
 * non-const sequence through its Sink. Each chunk is counted before masking, masked by RecordMask,
 * then appended. A record is finished (rank counts built) and moved into the planes only when the
 * next record starts or the input ends. The fd overload of loadGenomeFile may first offer the file
 * to a piece reader, then read the descriptor whole.
 */
#include "bias/GenomePlanes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/InputFile.h"
#include "records/RecordMask.h"
#include "records/RecordText.h"

namespace gcwindow {
namespace {

// With RANK_POSITIONS at 512, this is 8 words per rank block; the rank code assumes RANK_POSITIONS
// is a multiple of 64.
constexpr std::uint64_t WORDS_PER_RANK = RecordPlanes::RANK_POSITIONS / 64;

// Appends the `count` bits from bit 0 of `src` to `bits`, which holds `have`
// bits with every bit above them 0.
void appendBits(std::vector<std::uint64_t>* bits, std::uint64_t have,
                const std::uint64_t* src, std::uint64_t count) {
  // Words of `src` touched: count 10 gives 1 word, count 64 gives 1, count 65 gives 2.
  const std::uint64_t words = (count + 63) / 64;
  // Bit offset of the first free position in the last word of `bits`. A nonzero shift implies have
  // > 0, so back() exists below.
  const unsigned shift = static_cast<unsigned>(have % 64);
  for (std::uint64_t i = 0; i < words; ++i) {
    std::uint64_t word = src[i];
    // Bits of the last source word past `count` are cleared, so they cannot set positions above
    // the new length, which must stay 0 for the next append.
    if (i + 1 == words && count % 64 != 0) {
      word &= (std::uint64_t{1} << (count % 64)) - 1;
    }
    if (shift == 0) {
      bits->push_back(word);
    } else {
      // Unaligned: the low 64-shift bits of the word fill the open word, and its high bits start a
      // new word.
      bits->back() |= word << shift;
      bits->push_back(word >> (64 - shift));
    }
  }
  // Drops a trailing word pushed by the shift but holding no positions. Example: have 100 (shift
  // 36), count 10 gives sizes 2, then 3 after the push, then back to (110+63)/64 = 2. With count 0
  // the size stays ceil(have/64).
  bits->resize((have + count + 63) / 64);
}

// The set bits among the first `count` of `bits`.
std::uint64_t bitsSet(const std::uint64_t* bits, std::uint64_t count) {
  std::uint64_t sum = 0;
  for (std::uint64_t w = 0; w < count / 64; ++w) {
    sum += static_cast<std::uint64_t>(__builtin_popcountll(bits[w]));
  }
  // bits[count/64] is read only when part of it is counted, so a count that ends on a word
  // boundary never reads past the data.
  if (count % 64 != 0) {
    const std::uint64_t low = (std::uint64_t{1} << (count % 64)) - 1;
    sum += static_cast<std::uint64_t>(
        __builtin_popcountll(bits[count / 64] & low));
  }
  return sum;
}

// FNV-1a, 64 bits.
struct Digest {
  std::uint64_t value = 14695981039346656037ull;
  void bytes(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      value ^= p[i];
      value *= 1099511628211ull;
    }
  }
  // Bytes go in least-significant first whatever the host's byte order, so digests match across
  // machines.
  void number(std::uint64_t n) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(n >> (8 * i));
    bytes(b, 8);
  }
  void text(std::string_view s) {
    // The length goes in first, so splitting the same characters differently between names
    // ("ab","c" vs "a","bc") digests differently.
    number(s.size());
    bytes(s.data(), s.size());
  }
};

// Splits a genome file into records (RecordText: RecordScan's rules) and
// hands each record's masked bits to its planes; or takes the records as a
// GzipRecordStream hands them out.
class GenomeFileReader : private RecordText::Sink,
                         public GzipRecordStream::Reader {
 public:
  GenomeFileReader(const RegionSet* exclude, const RegionSet* include,
                   GenomePlanes* planes, const ScanKernel& kernel)
      : mask_(exclude, include), planes_(planes), text_(kernel, true) {}

  // Whether a gzip file read whole is inflated on a thread of its own.
  void setDecodingThread(bool on) { input_.setDecompressionThread(on); }

  // Reads the file open at `fd` from its offset to its end; the descriptor
  // stays open.
  GenomeFileOutcome read(int fd) {
    GenomeFileOutcome outcome;
    input_.open(ByteSource::ofDescriptor(fd));
    // The descriptor is already open when read() is called, so opened is set even if reading later
    // faults.
    outcome.file.opened = true;
    text_.start();
    if (input_.format().content == Content::kTwoBit) {
      readTwoBit();
    } else {
      const char* block = nullptr;
      std::size_t size = 0;
      while (input_.nextBlock(&block, &size)) text_.feed(block, size, *this);
      // Flushes text held after the last block, so a final line without a line feed still reaches
      // its record.
      text_.finish(*this);
    }
    // Records are closed only when the next one starts, so the last open record is closed here;
    // otherwise it would never reach the planes.
    endRecord();
    input_.close();
    outcome.file.fault = input_.fault();
    outcome.file.faultText = input_.faultText();
    outcome.excludeMet = mask_.excludeMet();
    outcome.includeMet = mask_.includeMet();
    return outcome;
  }

  // Ends a file whose records came from a stream, read to its end.
  GenomeFileOutcome finishStream() {
    // The stream has already delivered every record through startRecord and sequence; only the
    // last one is still open. No fault is recorded here.
    endRecord();
    GenomeFileOutcome outcome;
    outcome.file.opened = true;
    outcome.excludeMet = mask_.excludeMet();
    outcome.includeMet = mask_.includeMet();
    return outcome;
  }

  void startRecord(std::string_view name) override {
    // The previous record must be finished and handed over before record_ is replaced.
    endRecord();
    record_ = std::make_unique<RecordPlanes>(std::string(name));
    // The mask follows the record by name, and sequence() passes offsets within this record.
    mask_.startRecord(name);
  }

  // Copied, so that masking leaves the stream's bits alone.
  void sequence(const std::uint64_t* gc, const std::uint64_t* bad,
                std::uint64_t positions) override {
    text_.feedBits(gc, bad, positions, *this);
  }

 private:
  void readTwoBit() {
    const std::uint64_t* gc = nullptr;
    const std::uint64_t* bad = nullptr;
    std::uint64_t positions = 0;
    for (;;) {
      // When the current record has no more bits, the loop moves to the next record; a record with
      // no bases is still started, so it ends up in the planes with length 0.
      while (!input_.nextBits(&gc, &bad, &positions)) {
        if (!input_.nextRecord()) return;
        const TwoBitDecoder& decoder = input_.twoBit();
        startRecord(
            std::string_view(decoder.recordName(), decoder.recordNameSize()));
        // The decoder knows the record's size, so its planes are sized once instead of growing by
        // doubling.
        record_->reserve(decoder.recordBases());
      }
      // Copied, so that masking leaves the decoder's bits alone.
      text_.feedBits(gc, bad, positions, *this);
    }
  }

  void endRecord() {
    // Makes the call idempotent: after the move record_ is null, so read() may call it again after
    // finish() without adding anything twice.
    if (record_ == nullptr) return;
    record_->finish();
    // add() refuses a name already held; the record is then destroyed and its name lands in
    // duplicates().
    planes_->add(std::move(record_));
  }

  void sequence(std::uint64_t* gc, std::uint64_t* bad,
                std::uint64_t positions) override {
    // Sequence before the first header is a record without a name.
    if (record_ == nullptr) startRecord("");
    // Counted before masking, so readGc and readBad (and the digest built on them) do not depend
    // on the regions.
    record_->readGc += bitsSet(gc, positions);
    record_->readBad += bitsSet(bad, positions);
    // record_->length() is the chunk's first position within the record, which the mask needs to
    // place region intervals.
    if (mask_.active()) mask_.apply(record_->length(), positions, gc, bad);
    record_->append(gc, bad, positions);
  }

  InputFile input_;
  RecordMask mask_;
  GenomePlanes* planes_;
  RecordText text_;
  std::unique_ptr<RecordPlanes> record_;
};

}  // namespace

void RecordPlanes::reserve(std::uint64_t positions) {
  // Sized for the record's whole length after the append, not only the new positions.
  const std::uint64_t words = (length_ + positions + 63) / 64;
  gc_.reserve(words);
  bad_.reserve(words);
}

void RecordPlanes::append(const std::uint64_t* gc, const std::uint64_t* bad,
                          std::uint64_t positions) {
  appendBits(&gc_, length_, gc, positions);
  appendBits(&bad_, length_, bad, positions);
  // Grown only after both planes are appended, so both calls see the same starting length.
  length_ += positions;
}

void RecordPlanes::finish() {
  // Returns the doubling slack, so a loaded record holds about its own size.
  gc_.shrink_to_fit();
  bad_.shrink_to_fit();
  // One more block than full blocks, so below() at position length() always has an entry. Example:
  // length 1024 gives 3 blocks, and rank[2] counts every bit.
  const std::uint64_t blocks = length_ / RANK_POSITIONS + 1;
  gcRank_.assign(blocks, 0);
  badRank_.assign(blocks, 0);
  std::uint64_t gcSum = 0;
  std::uint64_t badSum = 0;
  // Prefix sums: rank[b] holds the set bits in words 0 to 8b-1. The min() stops the last block at
  // the words actually held.
  for (std::uint64_t block = 0; block < blocks; ++block) {
    gcRank_[block] = gcSum;
    badRank_[block] = badSum;
    const std::uint64_t first = block * WORDS_PER_RANK;
    const std::uint64_t last =
        std::min<std::uint64_t>(first + WORDS_PER_RANK, gc_.size());
    for (std::uint64_t w = first; w < last; ++w) {
      gcSum += static_cast<std::uint64_t>(__builtin_popcountll(gc_[w]));
      badSum += static_cast<std::uint64_t>(__builtin_popcountll(bad_[w]));
    }
  }
}

std::uint64_t RecordPlanes::below(const std::vector<std::uint64_t>& bits,
                                  const std::vector<std::uint64_t>& rank,
                                  std::uint64_t position) {
  // Rank of the block, plus whole words of the block before the position's word, plus the low bits
  // of that word. Example: position 1000 adds rank[1] (positions 0-511), words 8-14 (positions
  // 512-959), and the low 40 bits of word 15.
  const std::uint64_t block = position / RANK_POSITIONS;
  std::uint64_t count = rank[block];
  const std::uint64_t word = position / 64;
  for (std::uint64_t w = block * WORDS_PER_RANK; w < word; ++w) {
    count += static_cast<std::uint64_t>(__builtin_popcountll(bits[w]));
  }
  // When position is a multiple of 64, for example length() itself, bits[word] is not read, so it
  // may lie past the end of the plane.
  if (position % 64 != 0) {
    const std::uint64_t low = (std::uint64_t{1} << (position % 64)) - 1;
    count += static_cast<std::uint64_t>(__builtin_popcountll(bits[word] & low));
  }
  return count;
}

std::uint64_t RecordPlanes::bytes() const {
  // Capacity in 8-byte words plus the name's capacity; the object itself and its allocator
  // overhead are not counted.
  return 8 * (gc_.capacity() + bad_.capacity() + gcRank_.capacity() +
              badRank_.capacity()) +
         name_.capacity();
}

bool GenomePlanes::add(std::unique_ptr<RecordPlanes> record) {
  // The index stored is the count before push_back, which is the new record's index. emplace
  // leaves an existing entry untouched.
  const auto inserted = index_.emplace(record->name(), records_.size());
  if (!inserted.second) {
    duplicates_.push_back(record->name());
    return false;
  }
  records_.push_back(std::move(record));
  return true;
}

void GenomePlanes::append(GenomePlanes&& other) {
  // Goes through add(), so names already held here are refused and recorded as duplicates. Those
  // names come before `other`'s own duplicates.
  for (std::unique_ptr<RecordPlanes>& record : other.records_) {
    add(std::move(record));
  }
  for (std::string& name : other.duplicates_) {
    duplicates_.push_back(std::move(name));
  }
  // Leaves `other` empty; its records_ holds moved-from pointers and its index would be stale.
  other = GenomePlanes();
}

std::size_t GenomePlanes::find(std::string_view name) const {
  // The map is keyed by std::string, so each lookup builds one from the view.
  const auto it = index_.find(std::string(name));
  return it == index_.end() ? NO_RECORD : it->second;
}

std::uint64_t GenomePlanes::positions() const {
  std::uint64_t sum = 0;
  for (const auto& record : records_) sum += record->length();
  return sum;
}

std::uint64_t GenomePlanes::digest() const {
  Digest d;
  // Order-dependent: the same records read in another order give another digest.
  for (const auto& record : records_) {
    d.text(record->name());
    d.number(record->length());
    d.number(record->readGc);
    d.number(record->readBad);
  }
  return d.value;
}

std::uint64_t GenomePlanes::bytes() const {
  std::uint64_t sum = 0;
  for (const auto& record : records_) sum += record->bytes();
  return sum;
}

GenomeFileOutcome loadGenomeFile(int fd, const RegionSet* exclude,
                                 const RegionSet* include, GenomePlanes* planes,
                                 const ScanKernel& kernel,
                                 const GenomePieces& pieces,
                                 bool decodingThread) {
  if (pieces) {
    // Where the whole read starts, should the pieces give the file back: -1
    // for a pipe, which is never cut.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    // This reader is dropped if the pieces do not read the file, so the whole read below starts
    // with fresh mask state and fresh met flags.
    GenomeFileReader reader(exclude, include, planes, kernel);
    switch (pieces(reader)) {
      case PiecesRead::kRead:
        return reader.finishStream();
      case PiecesRead::kInDoubt:
        // What the pieces gave is dropped.
        *planes = GenomePlanes();
        break;
      case PiecesRead::kNotCut:
        break;
    }
    // The pieces read at offsets of their own; whatever became of the
    // descriptor's offset, the whole read starts where the file started.
    if (start >= 0) ::lseek(fd, start, SEEK_SET);
  }
  GenomeFileReader reader(exclude, include, planes, kernel);
  reader.setDecodingThread(decodingThread);
  return reader.read(fd);
}

GenomeFileOutcome loadGenomeFile(const char* path, const RegionSet* exclude,
                                 const RegionSet* include, GenomePlanes* planes,
                                 const ScanKernel& kernel) {
  // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    GenomeFileOutcome outcome;
    // opened stays false in the default outcome.
    outcome.file.openErrno = errno;
    return outcome;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  GenomeFileOutcome outcome =
      loadGenomeFile(fd, exclude, include, planes, kernel);
  ::close(fd);
  return outcome;
}

std::uint64_t regionsDigest(const RegionSet* regions) {
  if (regions == nullptr) return 0;
  std::vector<std::size_t> ids;
  for (std::size_t id = 0; id < regions->recordCount(); ++id) {
    // Records with no intervals are skipped, so naming a record without regions leaves the digest
    // unchanged.
    if (!regions->regions(id).empty()) ids.push_back(id);
  }
  // Sorted by name, so the digest does not depend on the order records come in the file.
  std::sort(ids.begin(), ids.end(), [regions](std::size_t a, std::size_t b) {
    return regions->recordName(a) < regions->recordName(b);
  });
  Digest d;
  d.number(ids.size());
  for (const std::size_t id : ids) {
    d.text(regions->recordName(id));
    // Counts precede the lists they describe, so where one record's intervals end and the next
    // name begins is part of the digest.
    d.number(regions->regions(id).size());
    for (const Interval& interval : regions->regions(id)) {
      d.number(interval.start);
      d.number(interval.end);
    }
  }
  // 0 stands for no set.
  return d.value == 0 ? 1 : d.value;
}

}  // namespace gcwindow
