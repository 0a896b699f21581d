/*
 * Tests RegionSet's BED reading, fed in pieces as small as one byte: it skips comment, track,
 * browser and blank lines, merges overlapping and touching regions per record name, and reports a
 * malformed line by number and message. loadRegions is checked on plain and gzip files and on
 * missing, malformed, truncated and over-long ones. With keepLabels, regions merge only with
 * others of the same fourth-column name. RecordMask is checked position by position against a
 * brute-force rule built from the same random intervals, through pieces of random size.
 */
#include "records/RegionSet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "io/LineLimit.h"
#include "records/RecordMask.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

// Reads `bed` fed in pieces of `piece` bytes.
RegionSet read(const std::string& bed, std::size_t piece = 1000) {
  RegionSet regions;
  for (std::size_t at = 0; at < bed.size(); at += piece) {
    // Each feed is checked, then finish, so an error shows whichever call raised it.
    EXPECT_TRUE(regions.feed(bed.data() + at, std::min(piece, bed.size() - at)))
        << regions.error();
  }
  EXPECT_TRUE(regions.finish()) << regions.error();
  return regions;
}

TEST(RegionSet, ReadsTheFirstThreeColumnsAndSkipsWhatIsNotARegion) {
  const std::string bed =
      "# a comment\n"
      "track name=blacklist\n"
      "browser position chr1:1-100\n"
      "\n"
      "chr1\t100\t200\tname\t0\t+\n"
      "chr2\t5\t10\r\n"  // a CRLF line
      "chr1\t0\t50\n"
      "chr1\t150\t300\n"  // overlaps the first
      "chr1\t300\t310\n"  // touches it
      "chr1\t400\t400\n"  // empty
      "chr1\t20\t30\n"    // inside another
      "\r\n"
      "chr3\t7\t9";  // no final line feed
  // One- and three-byte pieces split tabs, numbers and the CRLF pair across feeds.
  for (const std::size_t piece : {1, 3, 1000}) {
    SCOPED_TRACE(piece);
    const RegionSet regions = read(bed, piece);
    // Counts every region line read, the empty 400 to 400 one included, before merging.
    EXPECT_EQ(8u, regions.regionCount());
    ASSERT_EQ(3u, regions.recordCount());
    // Records are numbered in order of first appearance.
    EXPECT_EQ("chr1", regions.recordName(0));
    EXPECT_EQ("chr2", regions.recordName(1));
    EXPECT_EQ("chr3", regions.recordName(2));
    EXPECT_EQ(0u, regions.find("chr1"));
    EXPECT_EQ(RegionSet::NO_RECORD, regions.find("chr4"));
    // A prefix of a name is not a match.
    EXPECT_EQ(RegionSet::NO_RECORD, regions.find("chr"));
    // chr1's five non-empty regions merge, sorted: 20 to 30 falls inside 0 to 50, 100 to 200
    // overlaps 150 to 300, which touches 300 to 310; the empty region adds nothing.
    EXPECT_EQ(std::vector<Interval>({{0, 50}, {100, 310}}), regions.regions(0));
    EXPECT_EQ(std::vector<Interval>({{5, 10}}), regions.regions(1));
    EXPECT_EQ(std::vector<Interval>({{7, 9}}), regions.regions(2));
  }
}

// Reads `bed` labelled, fed in pieces of `piece` bytes.
RegionSet readLabelled(const std::string& bed, std::size_t piece) {
  RegionSet regions;
  // keepLabels is set before any feed, so every line's label is kept.
  regions.keepLabels();
  for (std::size_t at = 0; at < bed.size(); at += piece) {
    EXPECT_TRUE(regions.feed(bed.data() + at, std::min(piece, bed.size() - at)))
        << regions.error();
  }
  EXPECT_TRUE(regions.finish()) << regions.error();
  return regions;
}

// The labelled regions of `record` as "label:start-end" words.
std::vector<std::string> labelledWords(const RegionSet& regions,
                                       const std::string& record) {
  std::vector<std::string> words;
  for (const LabelledInterval& r :
       regions.labelledRegions(regions.find(record))) {
    words.push_back(regions.label(r.label) + ":" + std::to_string(r.start) +
                    "-" + std::to_string(r.end));
  }
  return words;
}

TEST(RegionSet, LabelledEachNameKeepsItsOwnRegionsMergedApart) {
  const std::string bed =
      "track name=labelled\n"
      "chr1\t100\t200\texon\t0\t+\n"
      "chr1\t150\t300\tpromoter\n"  // another name over it: both kept
      "chr1\t300\t310\texon\n"      // apart from the first exon
      "chr1\t200\t250\texon\r\n"    // touches the first, reaches the last
      "chr2\t5\t10\n"               // no name: its own
      "chr2\t5\t10\t\n"             // an empty name: the same
      "chr1\t400\t400\tempty\n"     // a name with no position
      "chr1\t20\t30\tpromoter";     // no final line feed
  for (const std::size_t piece : {1, 4, 1000}) {
    SCOPED_TRACE(piece);
    const RegionSet regions = readLabelled(bed, piece);
    // Labels are numbered by first appearance; a line with no fourth column, or an empty one,
    // takes its record, start and end as its label, so both chr2 lines share label 2, and "empty"
    // counts though its region is empty.
    ASSERT_EQ(4u, regions.labelCount());
    EXPECT_EQ("exon", regions.label(0));
    EXPECT_EQ("promoter", regions.label(1));
    EXPECT_EQ("chr2:5-10", regions.label(2));
    EXPECT_EQ("empty", regions.label(3));
    // Sorted by start: exon 100 to 200 and 200 to 250 merge, while 300 to 310 stays apart from
    // them, and promoter 150 to 300 overlaps them under its own label.
    EXPECT_EQ(std::vector<std::string>({"promoter:20-30", "exon:100-250",
                                        "promoter:150-300", "exon:300-310"}),
              labelledWords(regions, "chr1"));
    EXPECT_EQ(std::vector<std::string>({"chr2:5-10:5-10"}),
              labelledWords(regions, "chr2"));
    // The set as a whole masks as it does unlabelled.
    EXPECT_EQ(std::vector<Interval>({{20, 30}, {100, 310}}),
              regions.regions(0));
    // At most two labelled regions cover any one position, exon and promoter over 150 to 250; 150
    // to 300 and 300 to 310 are half-open and share none.
    EXPECT_EQ(2u, regions.deepestOverlap());
  }
}

TEST(RegionSet, AMalformedLineIsNamedByItsNumber) {
  struct Row {
    std::string bed;
    std::uint64_t line;
    std::string error;
  };
  // Columns split on tabs only, numbers must be plain digits, a long column is quoted to 40
  // characters and "...", 2 to the 64th is too large, and comment, blank and whitespace-only lines
  // still count toward the line number.
  const Row rows[] = {
      {"chr1\t1\t2\nchr1\t5\n", 2, "fewer than three columns"},
      {"chr1 1 2\n", 1, "fewer than three columns"},
      {"chr1\n", 1, "fewer than three columns"},
      {"#x\n\nchr1\t1\t2\n  \n", 4, "fewer than three columns"},
      {"chr1\t1\t\n", 1, "the end \"\" is not a whole number"},
      {"chr1\t-1\t5\n", 1, "the start \"-1\" is not a whole number"},
      {"chr1\t+1\t5\n", 1, "the start \"+1\" is not a whole number"},
      {"chr1\t1.5\t5\n", 1, "the start \"1.5\" is not a whole number"},
      {"chr1\t1e3\t5\n", 1, "the start \"1e3\" is not a whole number"},
      {"chr1\t 1\t5\n", 1, "the start \" 1\" is not a whole number"},
      {"chr1\t1\t5 \n", 1, "the end \"5 \" is not a whole number"},
      {"chr1\t1\tx" + std::string(60, 'y') + "\n", 1,
       "the end \"x" + std::string(39, 'y') + "...\" is not a whole number"},
      {"chr1\t1\t18446744073709551616\n", 1,
       "the end \"18446744073709551616\" is too large: the largest is "
       "18446744073709551615"},
      {"chr1\t10\t5\n", 1, "the end 5 is before the start 10"},
      {"chr1\t1\t2\nchr1\t9\t8", 2, "the end 8 is before the start 9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bed);
    RegionSet regions;
    const bool fed = regions.feed(row.bed.data(), row.bed.size());
    // The error may come from feed or, for a last line with no line feed, from finish.
    EXPECT_FALSE(fed && regions.finish());
    EXPECT_EQ(row.line, regions.errorLine());
    EXPECT_EQ(row.error, regions.error());
  }
}

TEST(RegionSet, LoadsPlainAndGzipFilesAndSaysWhyNot) {
  testing::TempDir dir;
  const std::string bed = "chrA\t10\t20\nchrB\t0\t5\n";
  const std::string plain = dir.write("r.bed", bed);
  const std::string gz = dir.write("r.bed.gz", dir.compress("gzip -c -n", bed));
  // The same two lines must load alike from plain and gzip files.
  for (const std::string& path : {plain, gz}) {
    RegionSet regions;
    std::string message;
    ASSERT_TRUE(loadRegions(path.c_str(), &regions, &message)) << message;
    EXPECT_EQ(2u, regions.recordCount());
    EXPECT_EQ(std::vector<Interval>({{10, 20}}), regions.regions(0));
  }
  const struct {
    std::string path;
    std::string message;
  } failures[] = {
      {dir.path("missing.bed"), "Could not open regions file " +
                                    dir.path("missing.bed") +
                                    ": No such file or directory"},
      {dir.write("bad.bed", "chrA\t1\t2\n\nchrA\t1\n"),
       "Regions file " + dir.path("bad.bed") +
           ", line 3: fewer than three columns"},
      {dir.write("cut.bed.gz",
                 dir.compress("gzip -c -n", std::string(100000, '#') + "\n")
                     .substr(0, 40)),
       "Could not read regions file " + dir.path("cut.bed.gz") +
           ": truncated gzip data: the file ends inside a member"},
      // A line past the bound, however it goes on, is refused at its
      // number: one with no line end, and one with a short start and a
      // long fourth column. A line just at the bound is read.
      {dir.write("endless.bed",
                 "chrA\t1\t2\n" + std::string(MAX_TEXT_LINE_BYTES + 1, '\0')),
       "Regions file " + dir.path("endless.bed") +
           ", line 2: the line is longer than 1048576 bytes"},
      {dir.write("wide.bed",
                 "chrA\t1\t2\t" + std::string(MAX_TEXT_LINE_BYTES, 'x') + "\n"),
       "Regions file " + dir.path("wide.bed") +
           ", line 1: the line is longer than 1048576 bytes"},
  };
  for (const auto& failure : failures) {
    RegionSet regions;
    std::string message;
    EXPECT_FALSE(loadRegions(failure.path.c_str(), &regions, &message));
    EXPECT_EQ(failure.message, message);
  }
  // Text plus x's fill exactly MAX_TEXT_LINE_BYTES before the line feed, one byte short of the
  // refused length, so this line must load.
  const std::string atBound = "chrA\t1\t2\t";
  const std::string full = dir.write(
      "full.bed",
      atBound + std::string(MAX_TEXT_LINE_BYTES - atBound.size(), 'x') + "\n");
  RegionSet regions;
  std::string message;
  EXPECT_TRUE(loadRegions(full.c_str(), &regions, &message)) << message;
}

// Masks `length` positions of record `name` in pieces of random sizes and
// returns, position by position, whether each came out masked.
std::vector<bool> maskedPositions(RecordMask& mask, const std::string& name,
                                  std::uint64_t length, std::mt19937& rng) {
  mask.startRecord(name);
  std::vector<bool> masked;
  for (std::uint64_t at = 0; at < length;) {
    const std::uint64_t n =
        std::min<std::uint64_t>(1 + rng() % 200, length - at);
    // Every position starts G/C and not bad, so after apply a masked position must have its bad
    // bit set and its G/C bit cleared; bits past n are ignored.
    std::vector<std::uint64_t> gc(n / 64 + 1, ~std::uint64_t{0});
    std::vector<std::uint64_t> bad(n / 64 + 1, 0);
    // at is the record position of the piece's first bit, so regions line up across pieces.
    mask.apply(at, n, gc.data(), bad.data());
    for (std::uint64_t p = 0; p < n; ++p) {
      const bool isBad = (bad[p / 64] >> (p % 64)) & 1;
      const bool isGc = (gc[p / 64] >> (p % 64)) & 1;
      EXPECT_NE(isBad, isGc) << "a masked position is not G/C";
      masked.push_back(isBad);
    }
    at += n;
  }
  return masked;
}

TEST(RecordMask, MasksInsideExcludedAndOutsideIncludedRegions) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    std::string excludeBed, includeBed;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> excluded, included;
    // Starts below 700 and lengths below 150, so regions may be empty, overlap, or pass the
    // record's end.
    for (int i = 0; i < static_cast<int>(rng() % 8); ++i) {
      const std::uint64_t start = rng() % 700, end = start + rng() % 150;
      excludeBed +=
          "r\t" + std::to_string(start) + "\t" + std::to_string(end) + "\n";
      excluded.push_back({start, end});
    }
    for (int i = 0; i < static_cast<int>(rng() % 8); ++i) {
      const std::uint64_t start = rng() % 700, end = start + rng() % 150;
      includeBed +=
          "r\t" + std::to_string(start) + "\t" + std::to_string(end) + "\n";
      included.push_back({start, end});
    }
    const RegionSet exclude = read(excludeBed), include = read(includeBed);
    const int kind = round % 3;
    RecordMask mask(kind == 1 ? nullptr : &exclude,
                    kind == 0 ? nullptr : &include);
    const std::uint64_t length = rng() % 800;
    const std::vector<bool> got = maskedPositions(mask, "r", length, rng);
    for (std::uint64_t p = 0; p < length; ++p) {
      bool want = false;
      // A position is masked if any excluded region holds it, or, with an include set, if no
      // included region does.
      if (kind != 1) {
        for (const auto& [start, end] : excluded) want |= start <= p && p < end;
      }
      if (kind != 0) {
        bool inside = false;
        for (const auto& [start, end] : included)
          inside |= start <= p && p < end;
        want |= !inside;
      }
      ASSERT_EQ(want, got[p]) << "round " << round << ", position " << p;
    }
    // Another record's name: nothing excluded, everything outside.
    const std::vector<bool> other = maskedPositions(mask, "q", 100, rng);
    // "q" is in neither set: nothing is excluded, but with an include set every position is
    // outside it and masked.
    EXPECT_EQ(std::vector<bool>(100, kind != 0), other);
  }
}

}  // namespace
}  // namespace gcwindow
