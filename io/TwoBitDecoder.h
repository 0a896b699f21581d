// TwoBitDecoder reads a 2bit genome file and hands out each record's
// positions as the two bit streams the window scan takes (G/C, not a base),
// 64 positions a word, so that no base ever becomes text. A record's
// positions are its bases; those inside its N blocks are not bases, and its
// mask blocks (soft-masking, lower case in FASTA) change nothing. A base's
// 2-bit code is T 00, C 01, A 10, G 11: G/C is the low bit.
//
// The file is a header (signature, version, record count, a reserved zero),
// an index (for each record its name and its offset: 32-bit in version 0,
// 64-bit in version 1) and the records (base count, N blocks, mask blocks, a
// reserved zero, four bases a byte); every number is in the byte order of
// the signature. Records are read in index order, each by its offset, so
// the source must allow random access (ByteSource::readAt). Every count and
// offset is checked against the file's size before anything is read past
// it, and nothing is allocated by a count: a record whose header, block
// lists or bases would pass the end of the file, whose N blocks are out of
// order or past its last base, or whose reserved field is not zero is a
// fault found before any of its bases is handed out, so the records before
// it are whole and it adds nothing. Mask blocks are never read: only their
// size, within the file, is checked.
//
// A part of a file can be read on its own: seek() starts at any record
// whose place() was kept, limitBases() reads part of a record's bases. Each
// decoder reads through its own ByteSource, so several, each on a range of
// one descriptor (ByteSource::ofRange), can read one file side by side.
//
// Memory is fixed: about 430 KiB of buffers, made here and reused for every
// file, whatever the number of records or blocks; the 256 KiB that bases
// pass through stay untouched while a buffer is lent. One thread at a time.
#ifndef GCWINDOW_IO_TWOBITDECODER_H_
#define GCWINDOW_IO_TWOBITDECODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/ByteSource.h"
#include "io/InputFault.h"

namespace gcwindow {

class TwoBitDecoder {
 public:
  // Positions handed out per nextBits call, at most: 8 KiB of each bit
  // stream, which stay in the CPU's first-level cache while the scan copies
  // them (measured 3% faster for a whole 2bit run than 32 KiB).
  static constexpr std::size_t BLOCK_POSITIONS = 1 << 16;
  // Index bytes, and N blocks, read at a time.
  static constexpr std::size_t INDEX_READ_BYTES = 64 * 1024;
  static constexpr std::size_t N_BLOCKS_PER_READ = 4096;
  // Record headers and short block lists are read through a window of up
  // to this many bytes, so that a genome of many small records (scaffolds,
  // contigs) takes a read per window rather than several per record. Longer
  // block lists are read straight from the source.
  static constexpr std::size_t NEAR_READ_BYTES = 64 * 1024;
  // A window's read after a jump elsewhere in the file; each read that goes
  // on near the window's bytes reads twice as much, up to its size. A
  // record's header or its index, then, costs a small read, not a full one.
  static constexpr std::size_t FIRST_WINDOW_READ = 4 * 1024;
  // Bases are read this many bytes at a time (or as many as a lent buffer
  // holds) and converted a block at a time: a read costs the same whatever
  // its size, and what it copies stays in the CPU's cache until converted.
  static constexpr std::size_t BASES_READ_BYTES = 256 * 1024;
  // The longest record name: its length is one byte.
  static constexpr std::size_t MAX_NAME_BYTES = 255;

  // Where a record's entry is in the index, for seek().
  struct Place {
    std::uint64_t indexOffset = 16;  // of the entry, from the file's start
    std::uint64_t record = 0;        // its number in index order, from 0
  };

  // Makes the buffers. Throws std::bad_alloc when they can't be allocated.
  TwoBitDecoder();
  TwoBitDecoder(const TwoBitDecoder&) = delete;
  TwoBitDecoder& operator=(const TwoBitDecoder&) = delete;

  // Starts reading `source`, a 2bit file from its first byte, which must
  // stay readable until the next start. Reads and checks the header and,
  // with `walkIndex`, walks the index to its end (a cut index is found
  // before any record is read; a reader of part of a file whose index was
  // walked already may skip that); returns false on a fault (fault() says
  // which). The next record is the first.
  bool start(ByteSource source, bool walkIndex = true);

  // Moves to the next record in index order: reads its index entry and its
  // header and checks its block lists. Returns false after the last record,
  // or on a fault. Its bases come from nextBits, all of them unless
  // limitBases says otherwise.
  bool nextRecord();

  // Sets `gc` and `bad` to the next `positions` (1 to BLOCK_POSITIONS)
  // positions of the current record, as bit streams of 64 positions a word,
  // first position in the lowest bit (bits past `positions` mean nothing),
  // and returns true; they stay valid until the next call. Returns false at
  // the end of the record's bases, or on a fault.
  bool nextBits(const std::uint64_t** gc, const std::uint64_t** bad,
                std::uint64_t* positions);

  // Hands out only the current record's bases [from, to) (clipped to the
  // record) from now on; call before its first nextBits.
  void limitBases(std::uint64_t from, std::uint64_t to);

  // Reads bases through `bytes` (`size` bytes, more than
  // BLOCK_POSITIONS / 4 + 32) rather than a buffer of its own, until the
  // next start(), which must come first: a reader that has a buffer of its
  // own idle while the file is read (the one that read its first bytes)
  // lends it, so that the memory the bases pass through is already in use.
  void lendBasesBuffer(unsigned char* bytes, std::size_t size);

  // The place of the current record's entry; after seek(p), nextRecord
  // moves to the record at p.
  Place place() const { return place_; }
  void seek(Place place);

  // How many records the header lists.
  std::uint64_t recordCount() const { return recordCount_; }

  // The current record: its number in index order (from 0), its name
  // (recordNameSize() bytes, not NUL-terminated: any byte may be part of a
  // name) and its number of bases.
  std::uint64_t recordNumber() const { return place_.record; }
  const char* recordName() const { return detail_.recordName; }
  std::size_t recordNameSize() const { return detail_.recordNameSize; }
  std::uint64_t recordBases() const { return dnaSize_; }

  // The file offset just past the last byte of bases handed out so far, or
  // of an earlier record's, whichever is further: it never goes back, even
  // when the records are stored out of index order.
  std::uint64_t bytesUsed() const { return bytesUsed_; }

  // Why reading stopped early; kNone while all is well. Faults about a
  // record name it in faultDetail().
  InputFault fault() const { return fault_; }
  const FaultDetail& faultDetail() const { return detail_; }

 private:
  bool setFault(InputFault fault, TwoBitPart part);
  // Bytes of the file read at once and handed out in pieces: into a buffer
  // of its own, or one lent (lendBasesBuffer).
  struct Window {
    // Room for `size` bytes, and for a conversion's reading up to 16 bytes
    // past the last held.
    explicit Window(std::size_t size)
        : owned(new unsigned char[size + 16]),
          bytes(owned.get()),
          capacity(size) {}
    std::unique_ptr<unsigned char[]> owned;
    unsigned char* bytes;
    std::size_t capacity;
    std::uint64_t start = 0;  // file offset of bytes[0]
    std::size_t held = 0;     // bytes read into it
    std::size_t reach = 0;    // bytes its last read asked for
  };
  const unsigned char* windowBytes(Window& window, std::uint64_t offset,
                                   std::size_t size, TwoBitPart part);
  bool readNear(std::uint64_t offset, void* buffer, std::size_t size,
                TwoBitPart part);
  bool readFully(std::uint64_t offset, void* buffer, std::size_t size,
                 TwoBitPart part);
  const unsigned char* indexBytes(std::uint64_t offset, std::size_t size);
  bool nBlock(std::uint64_t i, std::uint64_t* start, std::uint64_t* size);
  bool checkNBlocks();
  void markNotBases(std::uint64_t begin, std::uint64_t from, std::uint64_t to);
  std::uint32_t number32(const unsigned char* p) const;
  std::uint64_t number64(const unsigned char* p) const;

  Window index_{INDEX_READ_BYTES};
  Window near_{NEAR_READ_BYTES};
  Window bases_{BASES_READ_BYTES};
  std::unique_ptr<unsigned char[]> nLists_;  // starts, then sizes
  std::unique_ptr<std::uint64_t[]> gc_;
  std::unique_ptr<std::uint64_t[]> bad_;
  void (*convert_)(const unsigned char* packed, std::size_t bytes,
                   std::uint64_t* gc);

  ByteSource source_;
  std::uint64_t fileSize_ = 0;
  bool swapped_ = false;
  unsigned offsetBytes_ = 4;
  std::uint64_t recordCount_ = 0;
  InputFault fault_ = InputFault::kNone;
  FaultDetail detail_;  // the current record's number and name too
  std::uint64_t bytesUsed_ = 0;

  Place next_;   // the entry nextRecord reads
  Place place_;  // the current record's entry

  // The current record.
  std::uint64_t dnaSize_ = 0;
  std::uint64_t nCount_ = 0;
  std::uint64_t nStarts_ = 0;  // file offsets of the N block lists
  std::uint64_t nSizes_ = 0;
  std::uint64_t packedAt_ = 0;      // file offset of its first base
  std::uint64_t pos_ = 0;           // next base handed out
  std::uint64_t end_ = 0;           // base after the last handed out
  std::uint64_t nNext_ = 0;         // first N block not yet applied
  std::uint64_t coveredUntil_ = 0;  // the N blocks applied end before this
  std::uint64_t nHeldFirst_ = 0;    // N blocks held in nLists_
  std::uint64_t nHeld_ = 0;
  // The words of bad_ that may hold set bits: [badFrom_, badTo_).
  std::size_t badFrom_ = 0, badTo_ = 0;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_TWOBITDECODER_H_
