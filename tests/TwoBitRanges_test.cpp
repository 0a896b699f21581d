/*
 * Tests that a 2bit file can be split by TwoBitPlan into ranges of positions which TwoBitRangeScan
 * scans one after another into a single histogram, and that the result equals a FASTA scan of the
 * same records. Whole-file reads through FileScan are compared as well. Damaged files are built by
 * overwriting 32-bit fields. On these, the plan must stop at the faulty record with the whole
 * read's fault and text. A damaged file header must leave no plan at all.
 */
#include "engine/TwoBitRanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/ReferenceScanner.h"
#include "survey/Survey.h"
#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace gcwindow {
namespace {

using testing::TwoBitLayout;
using testing::TwoBitRecord;

// The expected counts. The records are written as FASTA with 60 bases per line and scanned as one
// block.
GcHistogram referenceOf(const std::vector<TwoBitRecord>& records, int fragLen) {
  const std::string fasta = testing::fastaText(records, 60);
  GcHistogram h(fragLen);
  ReferenceScanner scanner(&h);
  scanner.startFile();
  scanner.scanBlock(fasta.data(), fasta.size());
  return h;
}

// What one read of the whole 2bit file gives: its counts and its fault.
struct WholeRead {
  // The counts from the whole read, with its file count cleared.
  GcHistogram histogram;
  // The fault and its text from the whole read.
  FileOutcome outcome;
};

// Steps FileScan until it is done, then takes its outcome.
WholeRead readWhole(const std::string& file, int fragLen) {
  WholeRead whole{GcHistogram(fragLen), {}};
  FileScan scan(&whole.histogram);
  scan.open(ByteSource::ofMemory(file.data(), file.size()));
  while (scan.step()) {
  }
  whole.outcome = scan.finish();
  // Cleared before this histogram is compared with ones filled from ranges.
  whole.histogram.filesRead = 0;
  return whole;
}

// The fault's text in the shared wording. Callers expect it empty for ranges that have no fault.
std::string faultText(InputFault fault, const FaultDetail& detail) {
  char text[FAULT_TEXT_BYTES];
  describeFault(fault, detail, text, sizeof text);
  return text;
}

// Every range of `plan` scanned, one after another, into one histogram, as
// a thread scans the ranges it takes; checks that the ranges tile the
// planned positions and that the progress told adds up.
GcHistogram scanRanges(const std::string& file, const TwoBitPlan& plan,
                       int fragLen, std::string* faults) {
  // One histogram and one scanner serve every range, so counts from all ranges add up in order.
  GcHistogram h(fragLen);
  WindowScanner scanner(&h);
  TwoBitRangeScan ranges(fragLen);
  std::uint64_t bytes = 0;
  std::uint64_t positions = 0;
  for (std::size_t k = 0; k < plan.ranges(); ++k) {
    // The ranges must tile the positions: the first starts at 0 and each later one starts where
    // the one before it ended.
    EXPECT_EQ(k == 0 ? 0 : plan.end(k - 1), plan.start(k));
    EXPECT_LT(plan.start(k), plan.end(k));
    const TwoBitRangeOutcome outcome =
        ranges.scan(ByteSource::ofMemory(file.data(), file.size()), plan, k,
                    scanner, [&](std::uint64_t b, std::uint64_t p) {
                      bytes += b;
                      positions += p;
                    });
    *faults += faultText(outcome.fault, outcome.detail);
  }
  // The last end must equal the planned positions, and the positions reported must total the same.
  if (plan.ranges() > 0) {
    EXPECT_EQ(plan.positions(), plan.end(plan.ranges() - 1));
    EXPECT_EQ(plan.positions(), positions);
  }
  // Bytes reported may never exceed the file's size.
  EXPECT_LE(bytes, file.size());
  // Positions reported may be at most four per byte reported, plus four for each range.
  EXPECT_GE(4 * bytes + 4 * plan.ranges(), positions);
  return h;
}

TEST(TwoBitRanges, RangesOfAnySizeCountAsOneReadOfTheFile) {
  // Records of 0 to a few bases, shorter and longer than the fragments,
  // one longer than a block of bits, N and mask runs on byte and word edges.
  // Mostly bases, so that windows of every length count wherever the cuts
  // fall.
  std::vector<TwoBitRecord> records = testing::randomRecords(21, 50, 3000);
  // Two long records go at index 10, each longer than a block of bits.
  const auto longer = testing::randomRecords(22, 2, 600000);
  records.insert(records.begin() + 10, longer.begin(), longer.end());
  // Records taken from generated FASTA. Two go at the front and the rest at index 30, so that long
  // runs of bases sit between the random records.
  const auto bases =
      testing::fastaRecords(testing::makeFasta(23, 3, 100000, 0));
  records.insert(records.begin(), bases.begin(), bases.begin() + 2);
  records.insert(records.begin() + 30, bases.begin() + 2, bases.end());
  records.push_back({"empty", ""});
  records.push_back({"one", "G"});
  const TwoBitLayout layouts[] = {{0, false}, {0, true}, {1, false}, {1, true}};
  // Lengths include 0, 1, and 64 and 65, either side of one 64-bit word.
  for (int fragLen : {0, 1, 3, 64, 65, 300}) {
    const GcHistogram want = referenceOf(records, fragLen);
    for (const TwoBitLayout& layout : layouts) {
      const std::string file = testing::makeTwoBit(records, layout).bytes;
      TwoBitDecoder decoder;
      for (std::uint64_t spacing :
           {1, 2, 5, 63, 64, 100, 1000, 4097, 100000, 1 << 30}) {
        SCOPED_TRACE("fragLen " + std::to_string(fragLen) + ", version " +
                     std::to_string(layout.version) +
                     (layout.bigEndian ? " big-endian" : " little-endian") +
                     ", ranges of " + std::to_string(spacing));
        TwoBitPlan plan;
        // The same decoder is reused for every plan.
        ASSERT_TRUE(plan.make(
            decoder, ByteSource::ofMemory(file.data(), file.size()), spacing));
        EXPECT_EQ(InputFault::kNone, plan.fault());
        EXPECT_EQ(records.size(), plan.records());
        ASSERT_GE(plan.ranges(), 1u);
        // The number of ranges must stay between 1 and MAX_RANGES, whatever the spacing.
        EXPECT_LE(plan.ranges(), TwoBitPlan::MAX_RANGES);
        // Ranges of one length, at least the spacing, the last shorter
        // than twice it.
        const std::uint64_t length = plan.end(0) - plan.start(0);
        // Every range but the first and the last must have the first range's length.
        for (std::size_t k = 1; k + 1 < plan.ranges(); ++k) {
          EXPECT_EQ(length, plan.end(k) - plan.start(k));
        }
        if (plan.ranges() > 1) {
          EXPECT_GE(length, spacing);
          const std::size_t last = plan.ranges() - 1;
          // The last range takes the remainder, so it is at least one length and under two.
          EXPECT_GE(plan.end(last) - plan.start(last), length);
          EXPECT_LT(plan.end(last) - plan.start(last), 2 * length);
        }
        std::string faults;
        EXPECT_EQ(want, scanRanges(file, plan, fragLen, &faults));
        EXPECT_EQ("", faults);
        // Returns at the first failing combination, so the loops that follow add no further
        // failures.
        if (HasFailure()) return;
      }
    }
  }
}

// The 32-bit little-endian number at `at` of a 2bit file, and setting it.
std::uint64_t number32(const std::string& file, std::uint64_t at) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 4; ++i) {
    // Byte i is shifted by 8 * i, so the first byte is the lowest.
    value |= std::uint64_t{static_cast<unsigned char>(file[at + i])} << (8 * i);
  }
  return value;
}
void putNumber32(std::string& file, std::uint64_t at, std::uint64_t value) {
  for (unsigned i = 0; i < 4; ++i)
    file[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(TwoBitRanges, AFaultyRecordEndsThePlanAsItEndsAWholeRead) {
  std::vector<TwoBitRecord> records = testing::randomRecords(31, 30, 4000);
  const auto bases = testing::fastaRecords(testing::makeFasta(32, 4, 5000, 0));
  records.insert(records.begin() + 3, bases.begin(), bases.end());
  // The faulty record's name, escaped in the fault's words, is longer than
  // most lines.
  const std::size_t faulty = 17;
  // Each of the 200 bytes of 0x01 is escaped in the fault text, which makes the text long.
  records[faulty].name =
      std::string(200, '\x01') + "chrUn\t" + std::string(48, 'x');
  records[faulty].sequence = "ACGTNNACGT";
  const testing::TwoBitFile good = testing::makeTwoBit(records);
  const std::uint64_t at = good.recordOffsets[faulty];
  // A record starts with its base count, then its N block count at at + 4, then 8 bytes for each N
  // block. With one N block, the mask count sits at at + 16.
  const std::uint64_t maskCountAt = at + 8 + 8 * number32(good.bytes, at + 4);
  // The reserved word follows the mask count and its 8 bytes for each mask block.
  const std::uint64_t reservedAt =
      maskCountAt + 4 + 8 * number32(good.bytes, maskCountAt);
  struct Damage {
    const char* name;
    std::uint64_t at;
    std::uint64_t value;
    std::size_t recordsRead;
  };
  // The first three damages break the faulty record itself, so the records before it are read. The
  // reserved field of the file header fails before any record is read.
  const Damage damages[] = {
      {"bases past the end", at, 0xfffffff0, faulty},
      {"reserved word", reservedAt, 9, faulty},
      {"N block past the end", at + 8 + 4 * number32(good.bytes, at + 4), 11,
       faulty},
      {"reserved header field", 12, 1, 0},
  };
  // Only these records are counted: the whole read must match a scan of them alone.
  const std::vector<TwoBitRecord> before(records.begin(),
                                         records.begin() + faulty);
  for (const Damage& damage : damages) {
    std::string file = good.bytes;
    putNumber32(file, damage.at, damage.value);
    for (int fragLen : {0, 5, 100}) {
      SCOPED_TRACE(std::string(damage.name) + ", fragLen " +
                   std::to_string(fragLen));
      const WholeRead whole = readWhole(file, fragLen);
      ASSERT_NE(InputFault::kNone, whole.outcome.fault);
      TwoBitDecoder decoder;
      TwoBitPlan plan;
      const bool planned = plan.make(
          decoder, ByteSource::ofMemory(file.data(), file.size()), 50);
      // When the fault is in the file header, make returns false and the plan has no ranges.
      if (damage.recordsRead == 0) {
        // Found before any record: the file is read whole.
        EXPECT_FALSE(planned);
        EXPECT_EQ(0u, plan.ranges());
        continue;
      }
      ASSERT_TRUE(planned);
      EXPECT_LE(2u, plan.ranges());
      // The plan holds exactly the records before the faulty one.
      EXPECT_EQ(damage.recordsRead, plan.records());
      EXPECT_EQ(whole.outcome.fault, plan.fault());
      EXPECT_EQ(whole.outcome.faultText,
                faultText(plan.fault(), plan.faultDetail()));
      EXPECT_GT(whole.outcome.faultText.size(), 700u);
      std::string faults;
      // Scanning the plan's ranges must give the whole read's counts, and no range may report a
      // fault of its own.
      EXPECT_EQ(whole.histogram, scanRanges(file, plan, fragLen, &faults));
      EXPECT_EQ(referenceOf(before, fragLen), whole.histogram);
      EXPECT_EQ("", faults);
    }
  }
}

}  // namespace
}  // namespace gcwindow
