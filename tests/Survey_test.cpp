#include "survey/Survey.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "scan/ReferenceScanner.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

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
  EXPECT_EQ(1u, h.filesRead);
}

TEST(Survey, TellsAFileWithWindowsLineEndsAndKeepsItsCounts) {
  TempDir dir;
  // A CR and its LF on either side of the first read's end.
  std::string straddling = ">a\n" + std::string(InputFile::READ_BYTES - 4, 'A');
  straddling += "\r\n";
  for (int i = 0; i < 100; ++i) straddling += "ACGT\n";
  ASSERT_EQ('\r', straddling[InputFile::READ_BYTES - 1]);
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
    const std::string path = dir.write("file.fa", row.text);
    GcHistogram h(3);
    const FileOutcome outcome = surveyFile(path.c_str(), &h);
    EXPECT_EQ(row.crlf, outcome.crlfLineEnds);
    EXPECT_EQ(InputFault::kNone, outcome.fault);
    EXPECT_EQ(referenceOf(row.text, 3), h) << "a CR is not a base";
  }
}

}  // namespace
}  // namespace gcwindow
