/*
 * Checks that `detectContent` tells a file's kind from its first bytes alone, and that
 * `contentName` gives each kind its label. Anything not clearly recognised falls back to `kText`.
 */
#include "io/Format.h"

#include <gtest/gtest.h>

#include <string>

namespace gcwindow {
namespace {

// FASTQ needs its third line seen to start with '+'. If the text ends before that line, the answer
// is text, not a guess. BAM needs the full four-byte magic, and CRAM needs a version byte of 2 or
// 3 after its four letters: version 5 or no version stays text. The 2bit signature is taken in
// either byte order but only when all four bytes are present.
TEST(Format, TellsFastqBamAndCramFromTheStartOfTheText) {
  const struct {
    const char* name;
    std::string text;
    Content content;
  } rows[] = {
      {"Fasta", ">chr1\nACGT\n+\nACGT\n", Content::kText},
      {"SequenceWithoutHeader", "ACGTNNNN\nACGT\n", Content::kText},
      {"Empty", "", Content::kText},
      {"Fastq", "@read1\nACGT\n+\nIIII\n", Content::kFastq},
      {"FastqWithTheNameRepeated", "@r\nAC\n+r\nII\n", Content::kFastq},
      {"FastqEmptySequence", "@r\n\n+\n\n", Content::kFastq},
      {"FastqCutAfterThePlus", "@r\nACGT\n+", Content::kFastq},
      // Not enough text to see the third line: never refused on a guess.
      {"AtSignThirdLineUnseen", "@r\nACGTACGT", Content::kText},
      {"AtSignThirdLineNotPlus", "@r\nACGT\n>x\nACGT\n", Content::kText},
      {"AtSignOneLine", "@r\n", Content::kText},
      {"PlusOnTheSecondLine", "@r\n+\nACGT\n", Content::kText},
      {"Bam", std::string("BAM\1\0\0\0\0", 8), Content::kBam},
      {"BamCutAfterItsMagic", std::string("BAM\1", 4), Content::kBam},
      {"BamWordInText", "BAM1\nACGT\n", Content::kText},
      {"Cram3", std::string("CRAM\3\0file", 10), Content::kCram},
      {"Cram2", std::string("CRAM\2\1", 6), Content::kCram},
      // IUPAC letters: a sequence that happens to read CRAM stays FASTA.
      {"CramLettersAsSequence", "CRAMCRAMACGT\n", Content::kText},
      {"CramWithoutVersion", "CRAM", Content::kText},
      {"CramVersionFive", std::string("CRAM\5\0", 6), Content::kText},
      {"TwoBitLittleEndian", std::string("\x43\x27\x41\x1a\0\0\0\0", 8),
       Content::kTwoBit},
      {"TwoBitBigEndian", std::string("\x1a\x41\x27\x43", 4), Content::kTwoBit},
      {"TwoBitSignatureCut", std::string("\x43\x27\x41", 3), Content::kText},
  };
  // The row name in the trace shows which input failed, since every row calls the same function.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        row.content,
        detectContent(reinterpret_cast<const unsigned char*>(row.text.data()),
                      row.text.size()));
  }
}

TEST(Format, NamesEachContent) {
  EXPECT_STREQ("text", contentName(Content::kText));
  EXPECT_STREQ("FASTQ", contentName(Content::kFastq));
  EXPECT_STREQ("BAM", contentName(Content::kBam));
  EXPECT_STREQ("CRAM", contentName(Content::kCram));
  EXPECT_STREQ("2bit", contentName(Content::kTwoBit));
}

}  // namespace
}  // namespace gcwindow
