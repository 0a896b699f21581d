// SampleReader reads the fragments of one sequencing sample, judged by the
// file's content, not its name:
//
// - BAM, CRAM or SAM, read with htslib. A CRAM's records are decoded without
//   their sequences, which nothing here looks at, so its reference is not
//   needed; should htslib still fail to decode one for want of it, the read
//   stops with a fault naming the record whose reference no file htslib
//   would read holds (REF_PATH, REF_CACHE, the @SQ lines' UR, or the FASTA
//   file of SampleOptions::reference). A pair of reads makes one fragment,
//   [pos, pos + TLEN), from the mate with TLEN > 0 (when both mates start at
//   one position, from the first mate), when both mates are mapped to the same
//   record, the pair is proper (0x2) and TLEN is at most maxFragment; the other
//   mate stands for no fragment of its own. A single-end read makes [pos, pos +
//   L) on the forward strand and [end - L, end) on the reverse one, L being
//   fragmentLength; without L, the read stops with a fault at the first
//   single-end read, wherever it comes (a file merged from paired and
//   single-end runs too). Secondary and supplementary alignments, unmapped
//   reads (either mate, for a pair), QC failures, duplicates (unless
//   keepDuplicates) and reads below minMapq are skipped, each counted by
//   reason (counts/FragmentTally.h), in that order.
// - A fragments file: tab-separated lines "record start end", 0-based and
//   half-open, any further columns ignored (a 10x Genomics fragments.tsv.gz
//   works), plain or gzip. A UTF-8 byte-order mark starting the file is
//   skipped; empty lines and lines starting with '#' are skipped; a carriage
//   return ending a line is part of its line end. A line longer than
//   MAX_LINE_BYTES, or with fewer than three columns, an empty record name,
//   a start or end that is not a whole number below 2^62, or an end not
//   after its start, stops the read with a fault giving the line's
//   number. Fragments longer than maxFragment are skipped as too long.
//
// Whether a fragment lies inside its record, and on A/C/G/T, is for the
// genome side to judge: the reader knows only names.
//
// Memory: htslib's record and header, or InputFile's buffers and one line;
// each record name of a fragments file once. htslib's messages are switched
// off for the process (the library never prints): faults carry the words.
// One thread at a time; a reader per sample.
#ifndef GCWINDOW_IO_SAMPLEREADER_H_
#define GCWINDOW_IO_SAMPLEREADER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "counts/FragmentTally.h"
#include "io/InputFile.h"

namespace gcwindow {

// The longest fragment counted unless asked otherwise.
constexpr int DEFAULT_MAX_FRAGMENT = 1000;

// How fragments are made and filtered.
struct SampleOptions {
  // The length single-end reads are extended to, from their 5' end; 0 for
  // none, which refuses a file of single-end reads.
  int fragmentLength = 0;
  // The longest fragment counted: longer pairs (and lines) are skipped as
  // too long.
  int maxFragment = DEFAULT_MAX_FRAGMENT;
  // Reads of a lower mapping quality are skipped.
  int minMapq = 0;
  // Count reads marked as duplicates too.
  bool keepDuplicates = false;
  // A FASTA file (with its .fai) for CRAM references, should htslib need
  // one; null for htslib's own search.
  const char* reference = nullptr;
  // Threads htslib may add to inflate BGZF blocks; 0 for none.
  int htsThreads = 0;
};

// [start, end) of the sample's record number `record` (see recordName).
struct Fragment {
  std::uint32_t record;
  std::uint64_t start;
  std::uint64_t end;
};

// Why a sample could not be read to its end.
enum class SampleFault {
  kNone,
  kOpen,                  // the file can't be opened (errno in faultText)
  kNeedsFragmentLength,   // single-end reads and no fragment length
  kMalformedLine,         // a fragments line that is not one
  kLineTooLong,           // a fragments line past MAX_LINE_BYTES
  kTruncated,             // the data ends early
  kCorrupt,               // a header or record htslib can't decode
  kCramReferenceMissing,  // a CRAM reference htslib can't find
  kInput,                 // a fragments file that can't be read or inflated
};

class SampleReader {
 public:
  // The longest fragments line read, line feed excluded.
  static constexpr std::size_t MAX_LINE_BYTES = 4096;

  // What the file held.
  enum class Kind { kNone, kAlignments, kFragments };

  // Makes the buffers. Throws std::bad_alloc.
  SampleReader();
  SampleReader(const SampleReader&) = delete;
  SampleReader& operator=(const SampleReader&) = delete;
  ~SampleReader();

  // Opens `path` and judges what it holds. Returns false, with fault() and
  // faultText() saying why, when it can't be opened or its header read.
  bool open(const char* path, const SampleOptions& options);

  // Sets `fragment` to the next fragment and returns true; returns false at
  // the end of the sample or at a fault (fault() says which). Every record
  // read before is in tally().
  bool next(Fragment* fragment);

  // Closes the file; the tally and names stay until the next open.
  void close();

  Kind kind() const { return kind_; }

  // The records read, the mates, and the fragments skipped by the reasons
  // this reader judges (not those of the genome side); counted stays 0.
  const FragmentTally& tally() const { return tally_; }

  // The fragments handed out by next().
  std::uint64_t fragments() const { return fragments_; }

  // The number of record names known so far (all of an alignment file's
  // header; those of a fragments file met so far) and each one's name.
  std::size_t recordCount() const { return names_.size(); }
  const std::string& recordName(std::uint32_t record) const {
    return names_[record];
  }
  // The record's length as the alignment file's header gives it (@SQ LN),
  // so that the genome side can tell a sample aligned to another genome; 0
  // when unknown (a fragments file has no header).
  std::uint64_t recordLength(std::uint32_t record) const {
    return record < lengths_.size() ? lengths_[record] : 0;
  }

  SampleFault fault() const { return fault_; }
  // A few words on the fault, naming what the file lacks or the line; "" for
  // kNone.
  const std::string& faultText() const { return faultText_; }

  // The header's sort order (@HD SO), "" when none or for fragments files.
  const std::string& sortOrder() const { return sortOrder_; }

 private:
  struct Hts;
  bool nextAlignment(Fragment* fragment);
  bool nextLine(Fragment* fragment);
  bool takeLine(std::string_view line, Fragment* fragment);
  bool fail(SampleFault fault, std::string text);
  void describeReadFailure();

  SampleOptions options_;
  Kind kind_ = Kind::kNone;
  std::unique_ptr<Hts> hts_;
  std::unique_ptr<InputFile> text_;
  const char* block_ = nullptr;  // the text block being read
  std::size_t blockLeft_ = 0;
  bool textEnded_ = false;
  std::string line_;  // a line begun in an earlier block
  std::uint64_t lineNo_ = 0;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> names_;
  std::vector<std::uint64_t> lengths_;  // by record; empty for fragments
  FragmentTally tally_;
  std::uint64_t fragments_ = 0;
  SampleFault fault_ = SampleFault::kNone;
  std::string faultText_;
  std::string sortOrder_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_SAMPLEREADER_H_
