// A small 2bit writer for tests, so that no outside tool makes the test
// files: records of sequence text become a 2bit file of either version and
// either byte order, with its N blocks and mask blocks taken from the text.
// Also the helpers that tie 2bit records to FASTA text, and random records
// whose blocks fall on byte and word edges.
#ifndef GCWINDOW_TESTS_TWOBITWRITER_H_
#define GCWINDOW_TESTS_TWOBITWRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gcwindow {
namespace testing {

struct TwoBitRecord {
  std::string name;
  // A C G T in either case are bases; any other character is an N. Lower
  // case is soft-masked.
  std::string sequence;
};

struct TwoBitLayout {
  unsigned version = 0;  // 0: 32-bit record offsets; 1: 64-bit
  bool bigEndian = false;
};

struct TwoBitFile {
  std::string bytes;
  std::vector<std::uint64_t> recordOffsets;  // of each record, in the file
};

// The 2bit file of `records`, in their order: N blocks for the runs of
// characters that are not bases (stored as T), mask blocks for the runs of
// lower case.
TwoBitFile makeTwoBit(const std::vector<TwoBitRecord>& records,
                      TwoBitLayout layout = {});

// What a reader returns for `sequence` once stored in 2bit: each character
// that is not a base becomes N, whatever its case; bases stay as they are.
std::string storedSequence(const std::string& sequence);

// Each position of `sequence` as the scan sees it: S for G/C, W for A/T
// (either case), N for anything else.
std::string positionClasses(const std::string& sequence);

// Appends to `out` the classes, as positionClasses gives them, of the
// `positions` positions of two bit streams (G/C, not a base), 64 to a word.
void appendBitClasses(const std::uint64_t* gc, const std::uint64_t* bad,
                      std::uint64_t positions, std::string* out);

// The records of FASTA text: each header's first word names the sequence
// lines that follow it, joined.
std::vector<TwoBitRecord> fastaRecords(const std::string& fasta);

// FASTA text of `records`, in lines of `lineLength` (0: one line each).
std::string fastaText(const std::vector<TwoBitRecord>& records,
                      std::size_t lineLength);

// `count` random records made from `seed`: lengths from 0 to a few bases up
// to `maxBases`, with runs of N and of lower case that start and end on and
// beside multiples of 4 and 64, where bytes and words of bits meet.
std::vector<TwoBitRecord> randomRecords(std::uint32_t seed, int count,
                                        std::size_t maxBases);

}  // namespace testing
}  // namespace gcwindow

#endif  // GCWINDOW_TESTS_TWOBITWRITER_H_
