// GenomePlanes holds the sequence of genome records as two bit planes, one
// bit per position: G/C, and not a base (anything but A/C/G/T in either
// case, or a position masked by regions), with rank counts every 512
// positions, so that the G/C count of any interval [s, e) of a record, and
// whether it holds only bases, take a few population counts each: O(1),
// whatever the interval's length. The planes are exactly the bit streams the
// window scan takes, so they also feed MultiScanner for the genome's windows
// (bias/ExpectedScan.h) without the files being read again.
//
// Records are read from a genome file's descriptor by loadGenomeFile (the
// caller opens the file: in a run, the engine, so that a lack of
// descriptors is met in one place), with the readers and the record rules
// of RecordScan: FASTA (plain, gzip, BGZF) split at header lines, each
// named by the header's text after '>' up to the first blank or tab,
// sequence before the first header a record with an empty name; 2bit
// records by their index. Positions count from 0 at each record's first
// sequence character, line feeds aside; regions are masked as N.
//
// Memory: 2 bits per position and 16 bytes per 512 positions of rank,
// 0.28 bytes per base (about 870 MB for a human genome), plus each record's
// name; while a FASTA record is read its planes grow by doubling, so the
// largest record may take twice its share until it ends. Read-only once
// loaded: safe to read from several threads.
#ifndef GCWINDOW_BIAS_GENOMEPLANES_H_
#define GCWINDOW_BIAS_GENOMEPLANES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/GzipRecordStream.h"
#include "io/FileOutcome.h"
#include "records/RegionSet.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// The planes of one record.
class RecordPlanes {
 public:
  // Positions between two rank counts.
  static constexpr std::uint64_t RANK_POSITIONS = 512;

  explicit RecordPlanes(std::string name) : name_(std::move(name)) {}
  RecordPlanes(const RecordPlanes&) = delete;
  RecordPlanes& operator=(const RecordPlanes&) = delete;

  const std::string& name() const { return name_; }

  // The record's positions.
  std::uint64_t length() const { return length_; }

  // Makes room for `positions` more positions.
  void reserve(std::uint64_t positions);

  // Appends `positions` positions given as bit streams from bit 0 of `gc`
  // and `bad`; bits past `positions` in the last word are ignored.
  void append(const std::uint64_t* gc, const std::uint64_t* bad,
              std::uint64_t positions);

  // Ends the record: makes the rank counts and gives back spare room.
  void finish();

  // The G/C positions of [start, end), 0 <= start <= end <= length(); after
  // finish().
  std::uint64_t gcCount(std::uint64_t start, std::uint64_t end) const {
    return below(gc_, gcRank_, end) - below(gc_, gcRank_, start);
  }

  // Whether every position of [start, end) is a base; after finish().
  bool allBases(std::uint64_t start, std::uint64_t end) const {
    return below(bad_, badRank_, end) == below(bad_, badRank_, start);
  }

  // The planes, 64 positions a word from bit 0, for WindowScanner::scanBits.
  const std::uint64_t* gcWords() const { return gc_.data(); }
  const std::uint64_t* badWords() const { return bad_.data(); }

  // The record's G/C positions and its positions that are not bases.
  std::uint64_t gcTotal() const { return gcCount(0, length_); }
  std::uint64_t badTotal() const { return below(bad_, badRank_, length_); }

  // Bytes held.
  std::uint64_t bytes() const;

  // The record's G/C positions and non-bases as read, before any masking;
  // the reader adds them as it goes.
  std::uint64_t readGc = 0;
  std::uint64_t readBad = 0;

 private:
  static std::uint64_t below(const std::vector<std::uint64_t>& bits,
                             const std::vector<std::uint64_t>& rank,
                             std::uint64_t position);

  std::string name_;
  std::uint64_t length_ = 0;
  std::vector<std::uint64_t> gc_;
  std::vector<std::uint64_t> bad_;
  // The set bits before each RANK_POSITIONS positions.
  std::vector<std::uint64_t> gcRank_;
  std::vector<std::uint64_t> badRank_;
};

// The records of a genome, in the order their files and records came.
class GenomePlanes {
 public:
  // What find() gives for a name no record has.
  static constexpr std::size_t NO_RECORD = static_cast<std::size_t>(-1);

  GenomePlanes() = default;
  GenomePlanes(GenomePlanes&&) = default;
  GenomePlanes& operator=(GenomePlanes&&) = default;

  // Adds `record` after the others. A second record of a name already held
  // is not added: its name goes to duplicates() and false is returned.
  bool add(std::unique_ptr<RecordPlanes> record);

  // Moves every record of `other` after these, as add() does.
  void append(GenomePlanes&& other);

  std::size_t size() const { return records_.size(); }
  const RecordPlanes& record(std::size_t index) const {
    return *records_[index];
  }

  // The number of the record called `name`, or NO_RECORD.
  std::size_t find(std::string_view name) const;

  // Names of records met again after their first, in the order met.
  const std::vector<std::string>& duplicates() const { return duplicates_; }

  // Every record's positions together.
  std::uint64_t positions() const;

  // A 64-bit digest of the records' names, lengths, and G/C and non-base
  // counts as read (before masking), in order: two genomes that differ in
  // any of them (nearly always) differ here, whatever the regions.
  std::uint64_t digest() const;

  // Bytes held by the planes.
  std::uint64_t bytes() const;

 private:
  std::vector<std::unique_ptr<RecordPlanes>> records_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::string> duplicates_;
};

// What loadGenomeFile read besides the records.
struct GenomeFileOutcome {
  FileOutcome file;  // opened, and how the reading ended
  // For each record name of the exclude (include) set, whether a record of
  // that name was read; empty without that set.
  std::vector<bool> excludeMet;
  std::vector<bool> includeMet;
};

// A way to read a genome file's records in pieces (a gzip file, on the
// run's threads: engine/GzipStreamShare.h), handing them to a reader.
using GenomePieces = std::function<PiecesRead(GzipRecordStream::Reader&)>;

// Reads the genome file open at `fd` (FASTA plain, gzip or BGZF, or 2bit),
// from its offset to its end, into `planes`, masking `exclude`'s regions and
// everything outside `include`'s (either may be null). The records read
// before a fault are kept whole; the record the fault cut is kept as far as
// it was read. With `pieces`, the file is offered to it first, and when it
// is not cut or in doubt (what the pieces gave dropped) the same descriptor
// is read whole from the offset it had: the file is opened once, by the
// caller, who closes it. Throws std::bad_alloc.
GenomeFileOutcome loadGenomeFile(int fd, const RegionSet* exclude,
                                 const RegionSet* include, GenomePlanes* planes,
                                 const ScanKernel& kernel = fastestKernel(),
                                 const GenomePieces& pieces = nullptr,
                                 bool decodingThread = true);

// Opens the genome file `path` and reads it as above, whole. A file that
// can't be opened gives an outcome that says so (opened false, openErrno).
GenomeFileOutcome loadGenomeFile(const char* path, const RegionSet* exclude,
                                 const RegionSet* include, GenomePlanes* planes,
                                 const ScanKernel& kernel = fastestKernel());

// A 64-bit digest of the regions of `regions` after sorting and merging
// (names and intervals), or 0 for null: the same regions digest alike
// whatever their order, overlaps or file.
std::uint64_t regionsDigest(const RegionSet* regions);

}  // namespace gcwindow

#endif  // GCWINDOW_BIAS_GENOMEPLANES_H_
