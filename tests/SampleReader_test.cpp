// The sample reader on files samtools makes from SAM text written here, each
// record's fate (its fragment, the mate that stands for none, or its skip
// reason) written beside it; and on fragments files, good and bad.
#include "io/SampleReader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestFiles.h"

namespace gcwindow {

// Compares record, start and end, which lets EXPECT_EQ compare single Fragments and vectors of
// them.
bool operator==(const Fragment& a, const Fragment& b) {
  return a.record == b.record && a.start == b.start && a.end == b.end;
}

namespace {

using testing::TempDir;

// The two @SQ lines make chr1 (5000 bases) record 0 and chr2 (500 bases) record 1. The expected
// fragments and recordLength rely on this order.
constexpr char HEADER[] =
    "@HD\tVN:1.6\tSO:coordinate\n"
    "@SQ\tSN:chr1\tLN:5000\n"
    "@SQ\tSN:chr2\tLN:500\n";

// A SAM line with a sequence of `length` bases and a CIGAR of that many M.
std::string sam(const std::string& name, int flag, const std::string& ref,
                int pos, int mapq, int length, const std::string& next,
                int pnext, int tlen) {
  // SAM POS is 1-based, while fragments come out 0-based and half-open. For "ok", POS 101 with
  // TLEN 150 becomes [100, 250). The quality field "*" means no qualities.
  return name + "\t" + std::to_string(flag) + "\t" + ref + "\t" +
         std::to_string(pos) + "\t" + std::to_string(mapq) + "\t" +
         std::to_string(length) + "M\t" + next + "\t" + std::to_string(pnext) +
         "\t" + std::to_string(tlen) + "\t" + std::string(length, 'A') +
         "\t*\n";
}

// Holds everything the reader reports, so it can still be compared after the reader is destroyed.
struct Read {
  std::vector<Fragment> fragments;
  FragmentTally tally;
  SampleFault fault;
  std::string faultText;
  SampleReader::Kind kind;
};

// When open fails, no records are read, but the tally, fault and kind are still taken; the open
// failure shows up as the fault. The loop ends at the first false from next, and fault tells a
// clean end from an error.
Read readAll(const std::string& path, const SampleOptions& options) {
  SampleReader reader;
  Read read;
  if (reader.open(path.c_str(), options)) {
    Fragment f;
    while (reader.next(&f)) read.fragments.push_back(f);
  }
  read.tally = reader.tally();
  read.fault = reader.fault();
  read.faultText = reader.faultText();
  read.kind = reader.kind();
  return read;
}

// The sequence lengths match HEADER, so samtools can build a CRAM against ref.fa. The bases come
// from fixed strings chosen by position, so every run writes the same file.
std::string reference() {
  std::string fasta = ">chr1\n";
  for (int i = 0; i < 5000; ++i) fasta += "ACGTTGCA"[(i * 7 + i / 13) % 8];
  fasta += "\n>chr2\n";
  for (int i = 0; i < 500; ++i) fasta += "GATTACA"[i % 7];
  return fasta + "\n";
}

// Pairs (flags: 1 paired, 2 proper, 4/8 unmapped, 16/32 reverse, 64/128
// first/second, 256 secondary, 512 QC fail, 1024 duplicate, 2048
// supplementary), with what becomes of each.
std::string pairsSam() {
  std::string s = HEADER;
  // 99 = 1+2+32+64: a paired, proper, first read whose mate is reversed.
  s += sam("ok", 99, "chr1", 101, 60, 50, "=", 201, 150);    // [100, 250)
  // Both mates start at 301. The first has TLEN -40, yet the fragment is still [300, 340).
  s += sam("same", 99, "chr1", 301, 60, 40, "=", 301, -40);  // [300, 340)
  s += sam("same", 147, "chr1", 301, 60, 40, "=", 301, 40);  // mate
  // 97 has no proper-pair bit (2), so this pair is skipped as kNotProperPair, as is "apart", whose
  // mate is on chr2.
  s += sam("improper", 97, "chr1", 401, 60, 30, "=", 501, 130);
  s += sam("apart", 97, "chr1", 601, 60, 30, "chr2", 11, 0);
  // 73 = 1+8+64 means the mate is unmapped, and its mate, 133, carries 4. The pair gives a single
  // kUnmapped skip.
  s += sam("lone", 73, "chr1", 701, 60, 30, "=", 701, 0);  // mate unmapped
  s += sam("lone", 133, "chr1", 701, 0, 30, "=", 701, 0);  // mate
  // TLEN 1500 is over the default bound, so this becomes kTooLong.
  s += sam("long", 99, "chr1", 801, 60, 30, "=", 2000, 1500);
  // 1123 is 99 with duplicate (1024). Likewise 611 adds QC fail (512), 355 adds secondary (256)
  // and 2147 adds supplementary (2048).
  s += sam("dup", 1123, "chr1", 901, 60, 30, "=", 951, 80);  // [900, 980)
  s += sam("lowq", 99, "chr1", 1001, 5, 30, "=", 1051, 80);
  s += sam("qc", 611, "chr1", 1101, 60, 30, "=", 1151, 80);
  s += sam("sec", 355, "chr1", 1201, 60, 30, "=", 1251, 80);
  s += sam("supp", 2147, "chr1", 1301, 60, 30, "=", 1351, 80);
  // These mate lines come after the others. This tests that a pair is joined across intervening
  // records.
  s += sam("ok", 147, "chr1", 201, 60, 50, "=", 101, -150);        // mate
  s += sam("improper", 145, "chr1", 501, 60, 30, "=", 401, -130);  // mate
  s += sam("dup", 1171, "chr1", 951, 60, 30, "=", 901, -80);       // mate
  s += sam("ok2", 163, "chr2", 11, 60, 20, "=", 61, 70);           // [10, 80)
  s += sam("apart", 145, "chr2", 11, 60, 30, "chr1", 601, 0);      // mate
  s += sam("ok2", 83, "chr2", 61, 60, 20, "=", 11, -70);           // mate
  return s;
}

class SampleReaderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // CRAM references are looked up here only: never on the network.
    setenv("REF_PATH", dir_.path("no-refs").c_str(), 1);
    setenv("REF_CACHE", dir_.path("no-refs").c_str(), 1);
    dir_.write("ref.fa", reference());
  }

  // The SAM text as BAM (or CRAM, with the reference at ref.fa).
  std::string convert(const std::string& text, const std::string& name,
                      bool cram = false) {
    dir_.write(name + ".sam", text);
    // Paths are relative names inside dir_. -b writes BAM; -C with -T ref.fa writes CRAM.
    dir_.run(std::string("samtools view ") + (cram ? "-C -T ref.fa" : "-b") +
             " -o " + name + " " + name + ".sam");
    return dir_.path(name);
  }

  TempDir dir_;
};

TEST_F(SampleReaderFiles, PairsMakeOneFragmentEachAndEverySkipHasItsReason) {
  for (const bool cram : {false, true}) {
    SCOPED_TRACE(cram ? "CRAM" : "BAM");
    const std::string path =
        convert(pairsSam(), cram ? "pairs.cram" : "pairs.bam", cram);
    SampleOptions options;
    // With a minimum of 10, "lowq" (MAPQ 5) is skipped.
    options.minMapq = 10;
    const Read read = readAll(path, options);
    EXPECT_EQ(SampleFault::kNone, read.fault) << read.faultText;
    EXPECT_EQ(SampleReader::Kind::kAlignments, read.kind);
    const std::vector<Fragment> expected = {
        {0, 100, 250}, {0, 300, 340}, {1, 10, 80}};
    EXPECT_EQ(expected, read.fragments);
    FragmentTally tally;
    // There are 19 SAM lines: 3 give fragments, 9 are skipped and 7 are the mates standing for no
    // fragment of their own.
    tally.records = 19;
    tally.mates = 7;
    tally.skip(SkipReason::kNotProperPair);  // improper
    tally.skip(SkipReason::kNotProperPair);  // apart
    tally.skip(SkipReason::kUnmapped);       // lone
    tally.skip(SkipReason::kTooLong);
    tally.skip(SkipReason::kDuplicate);
    tally.skip(SkipReason::kLowMapq);
    tally.skip(SkipReason::kQcFail);
    tally.skip(SkipReason::kSecondary);
    tally.skip(SkipReason::kSupplementary);
    EXPECT_EQ(tally, read.tally);
    // 19 = 7 + 3 + fragmentsRead(), so fragmentsRead() must come to 9, as many as the skips set
    // above.
    EXPECT_EQ(read.tally.records, read.tally.mates + read.fragments.size() +
                                      read.tally.fragmentsRead());
  }
}

TEST_F(SampleReaderFiles, OptionsKeepDuplicatesAndBoundTheLength) {
  const std::string path = convert(pairsSam(), "pairs.bam");
  SampleOptions options;
  options.keepDuplicates = true;
  // The bound is inclusive: "ok" spans exactly 150 and is kept, while "long" (1500) is still
  // skipped. The default minimum MAPQ lets "lowq" through as [1000, 1080).
  options.maxFragment = 150;
  const Read read = readAll(path, options);
  const std::vector<Fragment> expected = {{0, 100, 250},
                                          {0, 300, 340},
                                          {0, 900, 980},
                                          {0, 1000, 1080},
                                          {1, 10, 80}};
  EXPECT_EQ(expected, read.fragments);
  EXPECT_EQ(1u, read.tally.skips(SkipReason::kTooLong));
  EXPECT_EQ(0u, read.tally.skips(SkipReason::kDuplicate));
}

TEST_F(SampleReaderFiles, SingleEndReadsExtendFromTheirFivePrimeEnd) {
  std::string s = HEADER;
  // Forward: start at POS-1 = 10, plus the length of 50, gives [10, 60).
  s += sam("fwd", 0, "chr1", 11, 60, 10, "*", 0, 0);    // [10, 60)
  // Reverse: the read ends at 100+10 = 110, and the fragment reaches back 50 to 60.
  s += sam("rev", 16, "chr1", 101, 60, 10, "*", 0, 0);  // [60, 110)
  // The end is 5, so the start would be 5-50 = -45, before the start of the record. This becomes
  // kPastRecord.
  s += sam("early", 16, "chr1", 1, 60, 5, "*", 0, 0);   // before 0
  s += sam("none", 4, "*", 0, 0, 10, "*", 0, 0);
  const std::string path = convert(s, "single.bam");
  SampleOptions options;
  options.fragmentLength = 50;
  const Read read = readAll(path, options);
  EXPECT_EQ(SampleFault::kNone, read.fault);
  const std::vector<Fragment> expected = {{0, 10, 60}, {0, 60, 110}};
  EXPECT_EQ(expected, read.fragments);
  EXPECT_EQ(1u, read.tally.skips(SkipReason::kPastRecord));
  EXPECT_EQ(1u, read.tally.skips(SkipReason::kUnmapped));

  // Without fragmentLength, single-end reads are refused, and the message names the option that
  // fixes this.
  const Read refused = readAll(path, SampleOptions());
  EXPECT_EQ(SampleFault::kNeedsFragmentLength, refused.fault);
  EXPECT_NE(std::string::npos, refused.faultText.find("--fragment-length"))
      << refused.faultText;
  EXPECT_TRUE(refused.fragments.empty());
}

// A file merged from paired and single-end runs: without a length, the
// first single-end read stops the read wherever it comes, and no fragment
// of no length is handed out.
TEST_F(SampleReaderFiles, AnySingleEndReadWithoutALengthStopsTheRead) {
  struct Case {
    const char* name;
    std::string records;
    std::vector<Fragment> before;    // handed out before the fault
    std::vector<Fragment> extended;  // with a length of 50
  };
  // In the first case, r1 is paired but not proper, so it gives nothing. r2 at POS 500 is a
  // forward read and becomes [499, 549) once a length is given.
  const Case cases[] = {
      {"a mate, then a single-end read",
       sam("r1", 1, "chr1", 100, 60, 10, "=", 300, -200) +
           sam("r2", 0, "chr1", 500, 60, 10, "*", 0, 0),
       {},
       {{0, 499, 549}}},
      {"a proper pair, then a single-end read",
       sam("p1", 99, "chr1", 101, 60, 50, "=", 201, 150) +
           sam("p1", 147, "chr1", 201, 60, 50, "=", 101, -150) +
           sam("r2", 16, "chr2", 101, 60, 10, "*", 0, 0),
       {{0, 100, 250}},
       {{0, 100, 250}, {1, 60, 110}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = convert(HEADER + c.records, "mixed.bam");
    const Read refused = readAll(path, SampleOptions());
    EXPECT_EQ(SampleFault::kNeedsFragmentLength, refused.fault);
    // The fault text names the first single-end read, r2.
    EXPECT_NE(std::string::npos, refused.faultText.find("(the first is r2)"))
        << refused.faultText;
    EXPECT_EQ(c.before, refused.fragments);
    SampleOptions options;
    options.fragmentLength = 50;
    const Read extended = readAll(path, options);
    EXPECT_EQ(SampleFault::kNone, extended.fault) << extended.faultText;
    EXPECT_EQ(c.extended, extended.fragments);
  }
}

TEST_F(SampleReaderFiles, AHeaderGivesEachRecordsLengthAndFragmentsNone) {
  SampleReader reader;
  // The same reader is opened a second time below, on a fragments file.
  ASSERT_TRUE(reader.open(convert(pairsSam(), "pairs.bam").c_str(), {}));
  ASSERT_EQ(2u, reader.recordCount());
  EXPECT_EQ(5000u, reader.recordLength(0));
  EXPECT_EQ(500u, reader.recordLength(1));
  ASSERT_TRUE(reader.open(dir_.write("f.tsv", "chr1\t1\t5\n").c_str(), {}));
  Fragment f;
  ASSERT_TRUE(reader.next(&f));
  // A fragments file carries no record lengths, so the length reported is 0.
  EXPECT_EQ(0u, reader.recordLength(f.record));
}

TEST_F(SampleReaderFiles, ATruncatedBamIsAFaultNotAShortSample) {
  std::string s = HEADER;
  for (int i = 0; i < 20000; ++i) {
    s += sam("r" + std::to_string(i), 99, "chr1", 1 + i % 4000, 60, 50, "=",
             1 + i % 4000, 100);
  }
  const std::string bytes = testing::readFile(convert(s, "whole.bam"));
  // The cuts are 28 bytes short, which is the size of the BGZF end-of-file block, half the file,
  // and 40 bytes, a cut inside the header. Either fault is accepted, but the read must never look
  // like a complete, shorter sample.
  for (const std::size_t keep :
       {bytes.size() - 28, bytes.size() / 2, std::size_t{40}}) {
    SCOPED_TRACE(keep);
    const std::string path = dir_.write("cut.bam", bytes.substr(0, keep));
    const Read read = readAll(path, SampleOptions());
    EXPECT_TRUE(read.fault == SampleFault::kTruncated ||
                read.fault == SampleFault::kCorrupt);
    EXPECT_FALSE(read.faultText.empty());
  }
}

// htslib's threads are never left waiting on a file that ends early: every
// read ends, with the fault a read without them gives. A read that hangs
// stops the test after a minute.
TEST_F(SampleReaderFiles, ATruncatedBamReadWithThreadsEndsWithItsFault) {
  std::string s = HEADER;
  for (int i = 0; i < 4000; ++i) {
    s += sam("r" + std::to_string(i), 0, "chr1", 1 + i % 4000, 60, 50, "*", 0,
             0);
  }
  const std::string bytes = testing::readFile(convert(s, "whole.bam"));
  const std::string path =
      dir_.write("cut.bam", bytes.substr(0, bytes.size() - 2000));
  SampleOptions options;
  // Flag-0 records are single-end, so a length is needed or every read would stop with
  // kNeedsFragmentLength instead.
  options.fragmentLength = 100;
  options.htsThreads = 2;
  constexpr int READS = 1000;
  std::atomic<int> ended{0};
  std::atomic<int> truncated{0};
  std::thread reads([&] {
    for (int i = 0; i < READS; ++i) {
      if (readAll(path, options).fault == SampleFault::kTruncated) ++truncated;
      ++ended;
    }
  });
  // The main thread waits up to 600 × 100 ms, one minute.
  for (int waited = 0; ended < READS && waited < 600; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended < READS) {
    std::fprintf(stderr,
                 "a read of a truncated BAM with threads hung after "
                 "%d reads\n",
                 ended.load());
    // _Exit ends the process at once. Returning would destroy a joinable std::thread, and joining
    // would block forever.
    std::_Exit(1);
  }
  reads.join();
  // Every one of the 1000 reads must end with kTruncated.
  EXPECT_EQ(READS, truncated);
}

TEST_F(SampleReaderFiles, ACramIsReadWithoutItsReferenceAndDamageIsAFault) {
  const std::string path = convert(pairsSam(), "pairs.cram", true);
  const Read withReference = readAll(path, SampleOptions());
  // Sequences are never decoded, so the reference is not needed.
  ASSERT_EQ(0, std::rename(dir_.path("ref.fa").c_str(),
                           dir_.path("moved.fa").c_str()));
  const Read without = readAll(path, SampleOptions());
  EXPECT_EQ(SampleFault::kNone, without.fault) << without.faultText;
  EXPECT_EQ(withReference.fragments, without.fragments);
  EXPECT_EQ(withReference.tally, without.tally);
  // The four fragments are the three paired ones plus "lowq".
  EXPECT_EQ(4u, without.fragments.size());  // MAPQ 5 counts at minMapq 0

  const std::string bytes = testing::readFile(path);
  const Read cut =
      readAll(dir_.write("cut.cram", bytes.substr(0, bytes.size() - 20)), {});
  EXPECT_NE(SampleFault::kNone, cut.fault);
  EXPECT_FALSE(cut.faultText.empty());
}

TEST_F(SampleReaderFiles, FragmentsFilesAreReadPlainOrGzipWhateverTheirName) {
  const std::string text =
      "# a comment\nchr1\t10\t60\tAAAC-1\t2\nchr2\t0\t5\r\n\nchr1\t3\t9";
  // Named .bam but plain text: the kind is judged by the content, not the name.
  const std::string plain = dir_.write("f.bam", text);
  const std::string gz =
      dir_.write("f.tsv", dir_.compress("gzip -c", text + "\n"));
  for (const std::string& path : {plain, gz}) {
    SCOPED_TRACE(path);
    SampleReader reader;
    ASSERT_TRUE(reader.open(path.c_str(), SampleOptions()));
    EXPECT_EQ(SampleReader::Kind::kFragments, reader.kind());
    std::vector<std::pair<std::string, Fragment>> got;
    Fragment f;
    while (reader.next(&f)) got.push_back({reader.recordName(f.record), f});
    EXPECT_EQ(SampleFault::kNone, reader.fault()) << reader.faultText();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ("chr1", got[0].first);
    EXPECT_TRUE((Fragment{0, 10, 60}) == got[0].second);
    EXPECT_EQ("chr2", got[1].first);
    EXPECT_TRUE((Fragment{1, 0, 5}) == got[1].second);
    EXPECT_TRUE((Fragment{0, 3, 9}) == got[2].second);
    // Records counts fragment lines only, not the comment or the blank line.
    EXPECT_EQ(3u, reader.tally().records);
  }
  // A BAM called .tsv is read as a BAM.
  const std::string bam = convert(pairsSam(), "pairs.tsv");
  EXPECT_EQ(SampleReader::Kind::kAlignments, readAll(bam, {}).kind);
}

// A byte-order mark that an editor put at the start of the file is no part
// of the first record's name: the first line is a fragment like the others.
TEST_F(SampleReaderFiles, AByteOrderMarkStartingAFragmentsFileIsSkipped) {
  // This is the UTF-8 byte-order mark.
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Fragment> fragments;
  };
  const std::string lines = "chr1\t10\t60\nchr2\t0\t5\n";
  const Case cases[] = {
      {"plain", mark + lines, {{0, 10, 60}, {1, 0, 5}}},
      {"gzip",
       dir_.compress("gzip -c", mark + lines),
       {{0, 10, 60}, {1, 0, 5}}},
      {"before a comment",
       mark + "# made in an editor\n" + lines,
       {{0, 10, 60}, {1, 0, 5}}},
      {"one line without its line feed", mark + "chr1\t3\t9", {{0, 3, 9}}},
      // Only at the start of the file: elsewhere it is part of the name.
      {"on the second line",
       lines + mark + "chr1\t3\t9\n",
       {{0, 10, 60}, {1, 0, 5}, {2, 3, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write("bom.tsv", c.bytes);
    SampleReader reader;
    ASSERT_TRUE(reader.open(path.c_str(), SampleOptions()));
    std::vector<Fragment> got;
    Fragment f;
    while (reader.next(&f)) got.push_back(f);
    EXPECT_EQ(SampleFault::kNone, reader.fault()) << reader.faultText();
    EXPECT_EQ(c.fragments, got);
    ASSERT_LT(0u, reader.recordCount());
    EXPECT_EQ("chr1", reader.recordName(0));
    // records equals the number of fragments, so the mark never counts as a line of its own.
    EXPECT_EQ(c.fragments.size(), reader.tally().records);
  }
}

TEST_F(SampleReaderFiles, MalformedFragmentsLinesAreRefusedWithTheirNumber) {
  struct Case {
    const char* text;
    SampleFault fault;
    const char* words;
  };
  const std::string longLine =
      "chr1\t1\t2\t" + std::string(SampleReader::MAX_LINE_BYTES, 'x') + "\n";
  const Case cases[] = {
      {"chr1\t1\t5\nchr1\t7\n", SampleFault::kMalformedLine,
       "line 2: fewer than three"},
      {"#c\n\nchr1\tx\t5\n", SampleFault::kMalformedLine,
       "line 3: the start is not"},
      {"chr1\t1\t-5\n", SampleFault::kMalformedLine, "line 1: the end is not"},
      {"chr1\t9\t5\n", SampleFault::kMalformedLine,
       "line 1: the end is not after"},
      {"\t1\t5\n", SampleFault::kMalformedLine, "line 1: an empty record"},
      {"chr1\t1\t99999999999999999999\n", SampleFault::kMalformedLine,
       "below 2^62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Read read = readAll(dir_.write("bad.tsv", c.text), SampleOptions());
    EXPECT_EQ(c.fault, read.fault);
    EXPECT_NE(std::string::npos, read.faultText.find(c.words))
        << read.faultText;
  }
  const Read tooLong =
      readAll(dir_.write("long.tsv", "chr1\t1\t2\n" + longLine), {});
  EXPECT_EQ(SampleFault::kLineTooLong, tooLong.fault);
  EXPECT_EQ("line 2 is longer than 4096 bytes", tooLong.faultText);
  // The good first line is handed out before the long line stops the read.
  EXPECT_EQ(1u, tooLong.fragments.size());
}

TEST_F(SampleReaderFiles, AFileThatCannotBeOpenedSaysWhy) {
  const Read read = readAll(dir_.path("absent.bam"), SampleOptions());
  EXPECT_EQ(SampleFault::kOpen, read.fault);
  // This is the system's message for a missing file, not one of the reader's own.
  EXPECT_EQ("No such file or directory", read.faultText);
}

}  // namespace
}  // namespace gcwindow
