/*
 * Checks the single-file survey entry points against ReferenceScanner, whose counts serve as the
 * expected answer. The tests cover text held in memory, plain and gzip files adding into one
 * histogram, faults and open errors reported in FileOutcome, detection of CR LF line ends, and
 * 2bit files decoded by every scan kernel the machine can run. Each expected histogram comes from
 * referenceOf, which scans a whole text in one call.
 */
#include "survey/Survey.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "scan/ReferenceScanner.h"
#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// Expected counts: the whole text is scanned as one block of one file, so the result does not
// depend on how the code under test splits its reads.
GcHistogram referenceOf(const std::string& text, int fragLen) {
  GcHistogram h(fragLen);
  ReferenceScanner scanner(&h);
  scanner.startFile();
  scanner.scanBlock(text.data(), text.size());
  return h;
}

TEST(Survey, TextInMemoryCountsAsTheReferenceDoes) {
  const std::string text = testing::makeFasta(4, 3, 70000, 61);
  for (int fragLen : {0, 1, 50, 5000}) {
    SCOPED_TRACE(fragLen);
    // surveyText treats the text as a single file, so filesRead must be 1 whatever the fragment
    // length.
    const GcHistogram h = surveyText(text.data(), text.size(), fragLen);
    EXPECT_EQ(referenceOf(text, fragLen), h);
    EXPECT_EQ(1u, h.filesRead);
  }
}

TEST(Survey, FilesAddUpWhetherPlainOrGzip) {
  TempDir dir;
  const std::string text = testing::makeFasta(9, 2, 30000, 60);
  const std::string plain = dir.write("a.fa", text);
  const std::string gz = dir.write("a.fa.gz", dir.compress("gzip -c -n", text));
  GcHistogram h(50);
  // Both calls add into the same histogram h, so h must equal the reference counted twice. The sum
  // is built with +=, which must report kOk before the comparison means anything.
  EXPECT_TRUE(surveyFile(plain.c_str(), &h).opened);
  const FileOutcome outcome = surveyFile(gz.c_str(), &h);
  EXPECT_TRUE(outcome.opened);
  EXPECT_EQ(InputFault::kNone, outcome.fault);
  EXPECT_EQ("", outcome.faultText);
  GcHistogram twice = referenceOf(text, 50);
  ASSERT_EQ(GcHistogram::AddStatus::kOk, twice += referenceOf(text, 50));
  EXPECT_EQ(twice, h);
  EXPECT_EQ(2u, h.filesRead);
}

TEST(Survey, SaysWhatBecameOfAFileThatCouldNotBeReadWhole) {
  TempDir dir;
  const std::string text = testing::makeFasta(2, 1, 200000, 60);
  const std::string gz = dir.compress("gzip -c -n", text);
  // Keeping half of the compressed bytes makes the file end inside a gzip member.
  const std::string cut = dir.write("cut.fa.gz", gz.substr(0, gz.size() / 2));
  GcHistogram h(10);
  FileOutcome outcome = surveyFile(cut.c_str(), &h);
  EXPECT_TRUE(outcome.opened);
  EXPECT_EQ(InputFault::kTruncated, outcome.fault);
  EXPECT_EQ("truncated gzip data: the file ends inside a member",
            outcome.faultText);

  outcome = surveyFile(dir.path("missing.fa").c_str(), &h);
  EXPECT_FALSE(outcome.opened);
  EXPECT_EQ(ENOENT, outcome.openErrno);
  // The cut file still counts as read, while the missing file fails to open with ENOENT and adds
  // nothing, which leaves filesRead at 1.
  EXPECT_EQ(1u, h.filesRead);
}

TEST(Survey, TellsAFileWithWindowsLineEndsAndKeepsItsCounts) {
  TempDir dir;
  // A CR and its LF on either side of the first read's end.
  std::string straddling = ">a\n" + std::string(InputFile::READ_BYTES - 4, 'A');
  straddling += "\r\n";
  for (int i = 0; i < 100; ++i) straddling += "ACGT\n";
  // ">a\n" is 3 bytes, and READ_BYTES-4 'A's follow it, so the CR sits at index READ_BYTES-1, the
  // last byte of the first read, and its LF at index READ_BYTES, the first byte of the second.
  ASSERT_EQ('\r', straddling[InputFile::READ_BYTES - 1]);
  // A lone CR, whether inside a line or at the very end with no LF after it, leaves crlfLineEnds
  // false. A CR LF pair counts even when there is no header.
  const struct {
    const char* name;
    std::string text;
    bool crlf;
  } rows[] = {
      {"LineFeeds", ">a\nACGT\nACGT\n", false},
      {"CrLf", ">a\r\nACGT\r\nACGT\r\n", true},
      {"CrLfWithoutHeader", "ACGT\r\nACGT\r\n", true},
      {"CrInsideALine", ">a\nAC\rGT\nACGT\n", false},
      {"OneLineNoLineFeed", "ACGTACGT\r", false},
      {"CrLfFromTheSecondRead", straddling, true},
      {"Empty", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row rewrites the same file name and starts from a fresh histogram of fragment length
    // 3.
    const std::string path = dir.write("file.fa", row.text);
    GcHistogram h(3);
    const FileOutcome outcome = surveyFile(path.c_str(), &h);
    EXPECT_EQ(row.crlf, outcome.crlfLineEnds);
    EXPECT_EQ(InputFault::kNone, outcome.fault);
    EXPECT_EQ(referenceOf(row.text, 3), h) << "a CR is not a base";
  }
}

TEST(Survey, A2bitFileCountsAsTheFastaTextItStandsFor) {
  TempDir dir;
  // Records from empty to longer than a block of bits, N and lower-case runs
  // on and beside byte and word edges; the FASTA has N for every non-base.
  std::vector<testing::TwoBitRecord> records =
      testing::randomRecords(8, 60, 2000);
  const auto longer = testing::randomRecords(9, 3, 700000);
  records.insert(records.end(), longer.begin(), longer.end());
  std::string joined;
  for (const auto& r : records) joined += r.sequence;
  // The joined record is longer than one decoder block, so decoding has to carry its state across
  // a block boundary.
  ASSERT_GT(joined.size(), TwoBitDecoder::BLOCK_POSITIONS);
  records.push_back({"joined", joined});
  const std::string fasta = testing::fastaText(records, 60);
  // Every combination of version 0 or 1 with either byte order.
  const testing::TwoBitLayout layouts[] = {
      {0, false}, {0, true}, {1, false}, {1, true}};
  for (int fragLen : {0, 1, 3, 64, 65, 200, 5000}) {
    const GcHistogram want = referenceOf(fasta, fragLen);
    for (const testing::TwoBitLayout& layout : layouts) {
      // The path ends in .fa, so the 2bit content has to be recognised from its bytes and not from
      // its name.
      const std::string path =
          dir.write("genome.fa", testing::makeTwoBit(records, layout).bytes);
      // Each kernel available on this machine must give the same reference counts.
      for (std::size_t k = 0; k < kScanKernelCount; ++k) {
        if (!kScanKernels[k].available()) continue;
        SCOPED_TRACE("fragLen " + std::to_string(fragLen) + ", version " +
                     std::to_string(layout.version) +
                     (layout.bigEndian ? " big-endian, " : " little-endian, ") +
                     kScanKernels[k].name);
        GcHistogram h(fragLen);
        FileScan scan(&h, kScanKernels[k]);
        ASSERT_TRUE(scan.open(path.c_str()));
        EXPECT_EQ(Content::kTwoBit, scan.input().format().content);
        // step returns false once the input is done, and finish then reports the outcome.
        while (scan.step()) {
        }
        const FileOutcome outcome = scan.finish();
        EXPECT_EQ(InputFault::kNone, outcome.fault) << outcome.faultText;
        EXPECT_EQ(want, h);
      }
    }
  }
  // The genome has windows of every kind to count.
  EXPECT_GT(referenceOf(fasta, 200).counts()[100], 0u);
}

}  // namespace
}  // namespace gcwindow
