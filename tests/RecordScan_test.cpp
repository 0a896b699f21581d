/*
 * Tests RecordScan by building FASTA text from known records and comparing each histogram it
 * produces with ReferenceScanner run over that record's sequence alone, so every expectation comes
 * from the parts and not from the scan's own reading. Random genomes go through scanInPieces in
 * chunks of random size between startFile and finishFile, which splits headers, line ends and
 * windows across calls. Other tests drive open, step and finish over memory or gzip files, or feed
 * G/C and non-base bit streams through startRecord and scanSequenceBits. Masking tests rewrite
 * masked positions as N and expect the same counts from the unmasked text scanned with a
 * RegionSet.
 */
#include "records/RecordScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan/ReferenceScanner.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using Counts = std::vector<std::uint64_t>;  // by G/C count, 0 to fragLen

// The counts of `text` scanned as one file by the byte-at-a-time scanner.
Counts referenceOf(const std::string& text, int fragLen) {
  // The histogram is built for fragLen, so the copy below has one entry per G/C count, index g
  // counting windows holding g G/C bases.
  GcHistogram h(fragLen);
  ReferenceScanner scanner(&h);
  // The whole text is one file scanned in a single block; callers append a line feed to a bare
  // sequence so it reads as one finished line.
  scanner.startFile();
  scanner.scanBlock(text.data(), text.size());
  // Copies the counts out so the result outlives h, giving a vector that compares with countsOf's
  // output by ==.
  return Counts(h.counts(), h.counts() + h.size());
}

// Reads range[g] for each G/C count g from 0 to range.fragLen, the same fragLen+1 shape
// referenceOf returns.
Counts countsOf(const CountRange& range) {
  Counts counts(static_cast<std::size_t>(range.fragLen) + 1);
  for (std::size_t g = 0; g < counts.size(); ++g) counts[g] = range[g];
  return counts;
}

// Element-wise sum over a's length; a is taken by value and returned, and b must be at least as
// long.
Counts sum(Counts a, const Counts& b) {
  for (std::size_t g = 0; g < a.size(); ++g) a[g] += b[g];
  return a;
}

// A FASTA text made from known records, so that every expectation comes
// from the parts it was made of, not from reading it back.
struct Record {
  std::string name;  // what the header names
  std::string seq;   // its sequence characters, line feeds aside
};

// A generated genome: the records it was built from, and its FASTA text.
struct Genome {
  std::vector<Record> records;  // in order, the nameless one first if any
  std::string text;
};

// The text of `records` with each sequence cut into lines of `width`
// (0: one line), the header lines made from each name by `header`.
template <class Header>
std::string fastaOf(const std::string& prelude,
                    const std::vector<Record>& records, std::size_t width,
                    Header header) {
  std::string text;
  // Appends seq as lines of width characters, each ending in a line feed; with width 0, n is the
  // whole length and the loop runs once. An empty seq adds no line, so an empty record gives only
  // its header. Example: 130 characters at width 60 give lines of 60, 60 and 10.
  const auto lines = [&](const std::string& seq) {
    for (std::size_t at = 0; at < seq.size();) {
      const std::size_t n = width == 0 ? seq.size() : width;
      text += seq.substr(at, n) + "\n";
      at += n;
    }
  };
  // The prelude goes first with no header, so it is sequence before any record.
  lines(prelude);
  for (std::size_t r = 0; r < records.size(); ++r) {
    // header gets the record's index as well as its name, so a caller can give each record its own
    // header shape.
    text += ">" + header(r, records[r].name) + "\n";
    lines(records[r].seq);
  }
  return text;
}

// Sequence characters: bases in both cases mostly, N, an ambiguity code, a
// carriage return, and '>' (never where a line starts).
std::string randomSeq(std::mt19937& rng, std::size_t length,
                      std::size_t width) {
  // Bases repeat and come in both cases to make them most of the draws; N, R, Y, the carriage
  // return and '>' are non-base characters. sizeof kChars - 1 leaves out the terminating null.
  static const char kChars[] = "ACGTACGTacgtacgtGCGCNNRY\r>";
  std::string seq;
  while (seq.size() < length) {
    // About one draw in 30 appends a run of 0 to 39 N's, capped at the length still wanted, giving
    // long non-base stretches.
    if (rng() % 30 == 0) {
      seq.append(std::min<std::size_t>(length - seq.size(), rng() % 40), 'N');
      continue;
    }
    seq += kChars[rng() % (sizeof kChars - 1)];
  }
  // Visits each position where fastaOf will start a line (only position 0 when width is 0) and
  // turns a '>' there into 'a', so no sequence line is read as a header; width must equal the one
  // later passed to fastaOf.
  for (std::size_t at = 0; at < seq.size();
       at += width == 0 ? seq.size() : width) {
    if (seq[at] == '>') seq[at] = 'a';
  }
  return seq;
}

// A small pool so names repeat across records; the empty name makes nameless headers.
const char* const kNames[] = {"chr1", "chr2", "scaffold_7", "chrM", ""};

// A random genome: a few records of random lengths (some empty, some
// shorter than any window), named from a small pool (so names repeat), with
// headers of every shape, sometimes sequence before the first header.
Genome randomGenome(std::mt19937& rng, std::size_t width) {
  Genome genome;
  std::string prelude;
  // One genome in three gets a prelude of 1 to 300 characters, which the scan must report as a
  // nameless record listed first.
  if (rng() % 3 == 0) {
    prelude = randomSeq(rng, 1 + rng() % 300, width);
    genome.records.push_back({"", prelude});
  }
  const int count = static_cast<int>(rng() % 7);
  std::vector<Record> records;
  for (int r = 0; r < count; ++r) {
    // One record in four is 0 to 4 characters, empty or shorter than most of kLengths; the rest
    // have up to 1999.
    const std::size_t length = rng() % 4 == 0 ? rng() % 5 : rng() % 2000;
    records.push_back({kNames[rng() % 5], randomSeq(rng, length, width)});
  }
  std::vector<int> shapes;
  // Shapes are drawn up front so the header lambda reads a fixed shape per record index.
  for (int r = 0; r < count; ++r) shapes.push_back(static_cast<int>(rng() % 5));
  genome.text = fastaOf(prelude, records, width,
                        [&](std::size_t r, const std::string& n) {
                          // Each shape must leave the name the scanner reads equal to n: the name
                          // ends at a space, a tab or a carriage return.
                          switch (shapes[r]) {
                            case 0:
                              return n + " some description";
                            case 1:
                              return n + "\tdescription after a tab";
                            case 2:
                              return n + "\r";  // a CRLF header line
                            case 3:
                              // A nameless record gets a header of a space and words, which still
                              // names nothing, as the "> x" case below shows.
                              return n.empty() ? std::string(" no name") : n;
                            default:
                              return n;
                          }
                        });
  // The prelude record stays first so indices match the order the scan reports.
  genome.records.insert(genome.records.end(), records.begin(), records.end());
  return genome;
}

// Scans `text` as one input with `scan`, in pieces of random sizes.
void scanInPieces(RecordScan& scan, const std::string& text,
                  std::mt19937& rng) {
  scan.startFile();
  for (std::size_t at = 0; at < text.size();) {
    // Half the pieces are 1 to 7 bytes and the rest up to 100000, each capped at what remains of
    // the text.
    const std::size_t n = std::min<std::size_t>(
        1 + rng() % (rng() % 2 ? 7 : 100000), text.size() - at);
    scan.scanFastaText(text.data() + at, n);
    at += n;
  }
  // finishFile closes the last record even when the text ends mid-line.
  scan.finishFile();
}

// Window lengths from 0 and 1 up to 150, with 64 and 65 on either side of the number of positions
// in one std::uint64_t bit word.
const std::vector<int> kLengths = {0, 1, 3, 17, 64, 65, 150};

TEST(RecordScan, ByRecordGivesEachRecordAsIfItWereAFileOfItsOwn) {
  std::mt19937 rng(1);
  for (int round = 0; round < 80; ++round) {
    // Half the rounds put each sequence on one line (width 0), the rest use lines of 1 to 80.
    const Genome genome = randomGenome(rng, rng() % 2 ? 0 : 1 + rng() % 80);
    ScanPlan plan;
    plan.fragLens = kLengths;
    plan.grouping = Grouping::kRecord;
    RecordScan scan(plan);
    scanInPieces(scan, genome.text, rng);
    SCOPED_TRACE("round " + std::to_string(round));
    // Every record must come back in order, the nameless prelude and empty records included.
    ASSERT_EQ(genome.records.size(), scan.records().size());
    for (std::size_t r = 0; r < genome.records.size(); ++r) {
      const RecordCounts& got = scan.records()[r];
      EXPECT_EQ(genome.records[r].name, got.name);
      ASSERT_EQ(kLengths.size(), got.byLength.size());
      for (std::size_t l = 0; l < kLengths.size(); ++l) {
        // Each record's counts must equal its sequence scanned alone, so no window spans a header
        // or carries over from the record before.
        ASSERT_EQ(referenceOf(genome.records[r].seq + "\n", kLengths[l]),
                  countsOf(got.byLength[l]))
            << "record " << r << ", length " << kLengths[l];
      }
    }
  }
}

TEST(RecordScan, WithinRecordsIsTheSumOfTheRecordsAsFiles) {
  std::mt19937 rng(2);
  for (int round = 0; round < 60; ++round) {
    const Genome genome = randomGenome(rng, 1 + rng() % 70);
    ScanPlan plan;
    plan.fragLens = kLengths;
    // Only the file totals are checked here: they must equal the sum of every record scanned as a
    // file of its own, so windows stay inside records.
    plan.withinRecords = true;
    RecordScan scan(plan);
    scanInPieces(scan, genome.text, rng);
    EXPECT_TRUE(scan.records().empty());
    for (std::size_t l = 0; l < kLengths.size(); ++l) {
      // Starts at zero, fragLen+1 entries, before the records are added in.
      Counts want(static_cast<std::size_t>(kLengths[l]) + 1);
      for (const Record& record : genome.records) {
        want = sum(want, referenceOf(record.seq + "\n", kLengths[l]));
      }
      ASSERT_EQ(want, countsOf(scan.fileCounts(l)))
          << "round " << round << ", length " << kLengths[l];
    }
  }
}

TEST(RecordScan, AnInputLeftUnfinishedLeavesNoCountBehind) {
  // A reader that drops an input part way (its text in doubt) starts the
  // next one: only the next one's windows count.
  std::mt19937 rng(12);
  for (int round = 0; round < 30; ++round) {
    const Genome dropped = randomGenome(rng, 1 + rng() % 70);
    const Genome genome = randomGenome(rng, 1 + rng() % 70);
    for (const bool byRecord : {false, true}) {
      ScanPlan plan;
      plan.fragLens = kLengths;
      plan.grouping = byRecord ? Grouping::kRecord : Grouping::kTotal;
      plan.withinRecords = true;
      RecordScan fresh(plan), reused(plan);
      scanInPieces(fresh, genome.text, rng);
      reused.startFile();
      // Feeds a random prefix of another genome, from none of it to all of it, with no finishFile,
      // then starts the next input; every total and record must match a scan that never saw it.
      reused.scanFastaText(dropped.text.data(),
                           rng() % (dropped.text.size() + 1));
      scanInPieces(reused, genome.text, rng);
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_EQ(fresh.records().size(), reused.records().size());
      for (std::size_t l = 0; l < kLengths.size(); ++l) {
        ASSERT_EQ(countsOf(fresh.fileCounts(l)),
                  countsOf(reused.fileCounts(l)));
        for (std::size_t r = 0; r < fresh.records().size(); ++r) {
          ASSERT_EQ(countsOf(fresh.records()[r].byLength[l]),
                    countsOf(reused.records()[r].byLength[l]));
        }
      }
    }
  }
}

TEST(RecordScan, EachLengthCountsAsARunWithThatLengthAlone) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    // Every fourth round uses testing::makeFasta text; the others use a random genome whose width
    // may be 0.
    const std::string text = round % 4 == 0
                                 ? testing::makeFasta(round, 3, 50000, 60)
                                 : randomGenome(rng, rng() % 90).text;
    ScanPlan plan;
    // Lengths out of order, with 0 and 1000 among them, so each length's histogram must match a
    // reference run at that length alone.
    plan.fragLens = {200, 0, 5, 64, 1000};
    RecordScan scan(plan);
    scanInPieces(scan, text, rng);
    for (std::size_t l = 0; l < plan.fragLens.size(); ++l) {
      // The expected counts come from the whole text, headers and all, run through the reference
      // as one file.
      ASSERT_EQ(referenceOf(text, plan.fragLens[l]),
                countsOf(scan.fileCounts(l)))
          << "round " << round << ", length " << plan.fragLens[l];
    }
  }
}

// Regions in BED text, and each record's sequence with those positions
// replaced by N, as an exclude set (`include` false) or an include set.
struct Masking {
  // Regions as BED lines, one per region.
  std::string bed;
  // The records in order, each with its masked positions turned to N.
  std::vector<Record> masked;
};

Masking randomMasking(std::mt19937& rng, const std::vector<Record>& records,
                      bool include) {
  Masking m;
  // Regions per name, some for a name no record has.
  std::vector<std::pair<std::string, Interval>> regions;
  // "" matches nameless records and "chrUn" matches none, so regions for absent names must mask
  // nothing.
  for (const char* name : {"chr1", "chr2", "scaffold_7", "chrM", "", "chrUn"}) {
    // One name in four gets no regions at all.
    if (rng() % 4 == 0) continue;
    const int count = static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      const std::uint64_t start = rng() % 2100;
      // Starts run to 2099 and one region in three is under 5 long, so regions may be empty or
      // reach past a record's end.
      const std::uint64_t length = rng() % 3 == 0 ? rng() % 5 : rng() % 900;
      regions.push_back({name, {start, start + length}});
    }
  }
  // Shuffled so the BED lines are unsorted and names interleave.
  std::shuffle(regions.begin(), regions.end(), rng);
  for (const auto& [name, region] : regions) {
    m.bed += name + "\t" + std::to_string(region.start) + "\t" +
             std::to_string(region.end) + "\n";
  }
  // record is a copy, so the caller's records keep their letters.
  for (Record record : records) {
    std::vector<bool> inside(record.seq.size(), false);
    for (const auto& [name, region] : regions) {
      if (name != record.name) continue;
      // Positions past the sequence end are skipped, so a region beyond a record masks nothing
      // there.
      for (std::uint64_t p = region.start;
           p < region.end && p < record.seq.size(); ++p) {
        inside[p] = true;
      }
    }
    for (std::size_t p = 0; p < record.seq.size(); ++p) {
      // An exclude set turns positions inside a region to N, an include set those outside.
      // Example: ACGT with region 1 to 3 gives ANNT excluded and NCGN included.
      if (inside[p] != include) record.seq[p] = 'N';
    }
    m.masked.push_back(record);
  }
  return m;
}

RegionSet regionsOf(const std::string& bed) {
  RegionSet regions;
  // EXPECT rather than ASSERT, so a BED error is reported and the set is still returned.
  EXPECT_TRUE(regions.feed(bed.data(), bed.size()));
  EXPECT_TRUE(regions.finish());
  return regions;
}

TEST(RecordScan, RegionsCountAsIfTheirPositionsWereN) {
  std::mt19937 rng(4);
  for (int round = 0; round < 120; ++round) {
    // Named records only, rebuilt with plain headers in lines of the same
    // width (so that no '>' starts a line).
    const std::size_t width = 1 + rng() % 70;
    Genome genome = randomGenome(rng, width);
    // The prelude record is dropped, since the text is rebuilt below with no prelude.
    if (!genome.records.empty() && genome.text[0] != '>') {
      genome.records.erase(genome.records.begin());
    }
    const auto plainHeader = [](std::size_t, const std::string& n) {
      return n;
    };
    // Plain headers make each record's name its whole header line.
    const std::string text = fastaOf("", genome.records, width, plainHeader);
    const int kind = round % 3;  // exclude, include, both
    const Masking excluded = randomMasking(rng, genome.records, false);
    // Applying an include set to the excluded result masks a position if it is excluded or outside
    // the include set, matching a plan that carries both sets.
    const Masking both = randomMasking(rng, excluded.masked, true);
    const Masking included = randomMasking(rng, genome.records, true);
    const RegionSet exclude = regionsOf(excluded.bed);
    // Kind 0 leaves plan.include null, so only kinds 1 and 2 use this set.
    const RegionSet include = regionsOf(kind == 1 ? included.bed : both.bed);
    const std::vector<Record>& masked = kind == 0   ? excluded.masked
                                        : kind == 1 ? included.masked
                                                    : both.masked;
    const std::string maskedText = fastaOf("", masked, width, plainHeader);

    ScanPlan plan;
    plan.fragLens = {0, 2, 9, 70};
    plan.exclude = kind == 1 ? nullptr : &exclude;
    plan.include = kind == 0 ? nullptr : &include;
    plan.grouping = round % 2 == 0 ? Grouping::kRecord : Grouping::kTotal;
    RecordScan scan(plan);
    scanInPieces(scan, text, rng);
    SCOPED_TRACE("round " + std::to_string(round) + ", kind " +
                 std::to_string(kind));
    for (std::size_t l = 0; l < plan.fragLens.size(); ++l) {
      if (plan.grouping != Grouping::kRecord) {
        // With totals, the scan of the unmasked text with regions must equal the reference over
        // the text with Ns written in.
        ASSERT_EQ(referenceOf(maskedText, plan.fragLens[l]),
                  countsOf(scan.fileCounts(l)));
        continue;
      }
      ASSERT_EQ(masked.size(), scan.records().size());
      for (std::size_t r = 0; r < masked.size(); ++r) {
        // Per record, each masked sequence scanned alone is the expectation.
        ASSERT_EQ(referenceOf(masked[r].seq + "\n", plan.fragLens[l]),
                  countsOf(scan.records()[r].byLength[l]));
      }
    }
  }
}

TEST(RecordScan, NotesWhichRegionRecordsItMet) {
  // The sets list records in the order chr1, chr9, chr2 and chrX, chr2, which is the order of the
  // flags checked below.
  const RegionSet exclude = regionsOf("chr1\t0\t5\nchr9\t1\t2\nchr2\t0\t1\n");
  const RegionSet include = regionsOf("chrX\t0\t5\nchr2\t0\t9\n");
  ScanPlan plan;
  plan.fragLens = {2};
  plan.exclude = &exclude;
  plan.include = &include;
  RecordScan scan(plan);
  std::mt19937 rng(5);
  scanInPieces(scan, ">chr1\nACGT\n", rng);
  // A second input through the same scan; its header "chr2 x" names chr2, so the met flags gather
  // over both inputs.
  scanInPieces(scan, ">chr2 x\nACGT\n", rng);
  // chr9 and chrX appear in no input, so their flags stay false.
  EXPECT_EQ(std::vector<bool>({true, false, true}), scan.mask().excludeMet());
  EXPECT_EQ(std::vector<bool>({false, true}), scan.mask().includeMet());
}

TEST(RecordScan, RecordsOfEveryShape) {
  struct Case {
    const char* name;
    std::string text;
    int fragLen;
    std::vector<std::pair<std::string, Counts>> records;
  };
  // In these cases a record of n positions gives n - fragLen windows counted from its first
  // position, and a window with a non-base position is not counted. Example: ACG at length 2
  // counts only AC, one window with 1 G/C, giving {0, 1, 0}; in A>CG at length 1 the windows A and
  // C count and '>' does not.
  const Case cases[] = {
      {"AnEmptyRecordHasNoFragments",
       ">a\n>b\nACG\n",
       2,
       {{"a", {0, 0, 0}}, {"b", {0, 1, 0}}}},
      {"AHeaderWithNoNameNamesNothing",
       ">\nAC\n> x\nGGC\n",
       1,
       {{"", {1, 0}}, {"", {0, 2}}}},
      {"ARecordShorterThanTheLengthHasNoFragments",
       ">short\nACG\n>long\nACGTA\n",
       4,
       {{"short", {0, 0, 0, 0, 0}}, {"long", {0, 0, 1, 0, 0}}}},
      {"ARecordAsLongAsTheLengthHasNone",
       ">a\nACGT\n",
       4,
       {{"a", {0, 0, 0, 0, 0}}}},
      {"AHeaderEndingTheFileStartsAnEmptyRecord",
       ">a\nAT\n>b c",
       1,
       {{"a", {1, 0}}, {"b", {0, 0}}}},
      {"SequenceBeforeTheFirstHeaderIsANamelessRecord",
       "\nGG\n>a\nTT\n",
       1,
       {{"", {0, 1}}, {"a", {1, 0}}}},
      {"EmptyLinesBeforeTheFirstHeaderAreNoRecord",
       "\n\n>a\nTT\n",
       1,
       {{"a", {1, 0}}}},
      // The carriage return of a sequence line is a non-base position.
      {"ACarriageReturnEndsNoName", ">a\r\nCC\r\n", 1, {{"a", {0, 2}}}},
      {"AGreaterThanInsideALineStartsNoRecord",
       ">a\nA>CG\n",
       1,
       {{"a", {1, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanPlan plan;
    plan.fragLens = {c.fragLen};
    plan.grouping = Grouping::kRecord;
    RecordScan scan(plan);
    // Drives the reader path instead: open a memory source, step until it reports no more, then
    // finish.
    scan.open(ByteSource::ofMemory(c.text.data(), c.text.size()));
    while (scan.step()) {
    }
    scan.finish();
    ASSERT_EQ(c.records.size(), scan.records().size());
    for (std::size_t r = 0; r < c.records.size(); ++r) {
      EXPECT_EQ(c.records[r].first, scan.records()[r].name);
      EXPECT_EQ(c.records[r].second, countsOf(scan.records()[r].byLength[0]));
    }
  }
}

// The sequence of `seq` as the two bit streams.
void toBits(const std::string& seq, std::vector<std::uint64_t>* gc,
            std::vector<std::uint64_t>* bad) {
  // Word p / 64 holds position p at bit p % 64; one word more than needed, so even an empty
  // sequence has a word to point at.
  gc->assign(seq.size() / 64 + 1, 0);
  bad->assign(seq.size() / 64 + 1, 0);
  for (std::size_t p = 0; p < seq.size(); ++p) {
    const std::uint64_t bit = std::uint64_t{1} << (p % 64);
    // G/C bit for C or G in either case.
    if (std::string("CGcg").find(seq[p]) != std::string::npos) {
      (*gc)[p / 64] |= bit;
    }
    // Non-base bit for anything but ACGT in either case, so N, R, Y, the carriage return and '>'
    // are all set.
    if (std::string("ACGTacgt").find(seq[p]) == std::string::npos) {
      (*bad)[p / 64] |= bit;
    }
  }
}

TEST(RecordScan, ADecoderThatKnowsItsRecordsGivesThemAsBits) {
  std::mt19937 rng(6);
  const RegionSet exclude = regionsOf("chr2\t10\t300\nchr1\t0\t7\n");
  for (int round = 0; round < 20; ++round) {
    Genome genome = randomGenome(rng, 60);
    // A decoder has no sequence before the first record.
    if (!genome.records.empty() && genome.text[0] != '>') {
      const std::size_t header = genome.text.find("\n>");
      // Erases through the line feed before the first header; with no header at all, find returns
      // npos and erase clears the whole text.
      genome.text.erase(0, header == std::string::npos ? header : header + 1);
      genome.records.erase(genome.records.begin());
    }
    ScanPlan plan;
    plan.fragLens = {1, 12, 100};
    plan.grouping = Grouping::kRecord;
    plan.exclude = &exclude;
    RecordScan fromText(plan), fromBits(plan);
    scanInPieces(fromText, genome.text, rng);
    fromBits.startFile();
    std::vector<std::uint64_t> gc, bad;
    for (const Record& record : genome.records) {
      fromBits.startRecord(record.name);
      toBits(record.seq, &gc, &bad);
      // Copies kept to check that scanSequenceBits, which also applies the exclude regions, leaves
      // the caller's arrays as they were.
      const std::vector<std::uint64_t> gcBefore = gc, badBefore = bad;
      fromBits.scanSequenceBits(gc.data(), bad.data(), record.seq.size());
      EXPECT_EQ(gcBefore, gc) << "the caller's bits are left alone";
      EXPECT_EQ(badBefore, bad);
    }
    fromBits.finishFile();
    // Scanning text and feeding bits must give the same records and counts at every length.
    ASSERT_EQ(fromText.records().size(), fromBits.records().size());
    for (std::size_t r = 0; r < fromText.records().size(); ++r) {
      for (std::size_t l = 0; l < plan.fragLens.size(); ++l) {
        ASSERT_EQ(countsOf(fromText.records()[r].byLength[l]),
                  countsOf(fromBits.records()[r].byLength[l]));
      }
    }
  }
}

TEST(RecordScan, ARecordContinuedFromAPositionIsMaskedFromThere) {
  // A reader of a byte range that starts inside a record says where in the
  // record it starts.
  std::mt19937 rng(9);
  const RegionSet exclude = regionsOf("chr1\t100\t180\nchr1\t900\t2500\n");
  for (int round = 0; round < 20; ++round) {
    const std::string seq = randomSeq(rng, 3000, 0);
    // A start inside the record from 0 to 1999, inside or before either region.
    const std::uint64_t from = rng() % 2000;
    // The expected sequence holds the record from `from` on, with region positions (record
    // coordinates) shifted down by from.
    std::string masked = seq.substr(from);
    for (std::uint64_t p = from; p < seq.size(); ++p) {
      if ((p >= 100 && p < 180) || (p >= 900 && p < 2500)) {
        masked[p - from] = 'N';
      }
    }
    ScanPlan plan;
    plan.fragLens = {5, 40};
    plan.grouping = Grouping::kRecord;
    plan.exclude = &exclude;
    RecordScan scan(plan);
    scan.startFile();
    // Bit 0 is record position from. Example: from 150 puts bits 0 to 29 inside the region 100 to
    // 180, so they are masked.
    scan.startRecord("chr1", from);
    std::vector<std::uint64_t> gc, bad;
    toBits(seq.substr(from), &gc, &bad);
    scan.scanSequenceBits(gc.data(), bad.data(), seq.size() - from);
    scan.finishFile();
    ASSERT_EQ(1u, scan.records().size());
    for (std::size_t l = 0; l < 2; ++l) {
      ASSERT_EQ(referenceOf(masked + "\n", plan.fragLens[l]),
                countsOf(scan.records()[0].byLength[l]))
          << "from " << from;
    }
  }
}

TEST(RecordScan, ReadsFilesWhoseRecordsCrossGzipMembers) {
  testing::TempDir dir;
  const std::string text = testing::makeFasta(8, 5, 30011, 60);
  // Cuts one fifth in, 3 bytes past the first '>' at or after byte 10 (inside a header line),
  // halfway, and 100 bytes from the end.
  const std::size_t cuts[] = {text.size() / 5, text.find('>', 10) + 3,
                              text.size() / 2, text.size() - 100};
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    parts.push_back(text.substr(at, cut - at));
    at = cut;
  }
  parts.push_back(text.substr(at));
  // Each part becomes its own gzip member, so records and a header run across member boundaries.
  const std::string path = dir.write("members.fa.gz", dir.gzipMembers(parts));
  ScanPlan plan;
  plan.fragLens = {50, 7};
  plan.grouping = Grouping::kRecord;
  RecordScan scan(plan);
  ASSERT_TRUE(scan.open(path.c_str()));
  while (scan.step()) {
  }
  EXPECT_EQ(InputFault::kNone, scan.finish().fault);
  ASSERT_EQ(5u, scan.records().size());
  std::size_t from = 0;
  for (int r = 0; r < 5; ++r) {
    // Each record's text runs from its header to the next one.
    const std::size_t next = text.find('>', from + 1);
    const std::string record = text.substr(from, next - from);
    from = next;
    EXPECT_EQ("record" + std::to_string(r + 1), scan.records()[r].name);
    for (std::size_t l = 0; l < 2; ++l) {
      // The reference gets the record's text from its header on, scanned as one file.
      EXPECT_EQ(referenceOf(record, plan.fragLens[l]),
                countsOf(scan.records()[r].byLength[l]));
    }
  }
}

TEST(RecordScan, InflatesOnTheCallersThreadWhenAsked) {
  testing::TempDir dir;
  // Text for several blocks: the inflater is still there after the first.
  const std::string text = testing::makeFasta(4, 3, 3000000, 60);
  const std::string path =
      dir.write("big.fa.gz", dir.compress("gzip -c", text));
  ScanPlan plan;
  plan.fragLens.push_back(20);
  plan.grouping = Grouping::kRecord;
  for (const bool threaded : {false, true}) {
    RecordScan scan(plan);
    scan.setDecompressionThread(threaded);
    // Threads are counted before open; most tracks the peak while steps run.
    const std::size_t before = testing::threadsNow();
    std::size_t most = before;
    ASSERT_TRUE(scan.open(path.c_str()));
    while (scan.step()) most = std::max(most, testing::threadsNow());
    EXPECT_EQ(InputFault::kNone, scan.finish().fault);
    if (threaded) {
      // With a decompression thread the count must rise at some step; without one it never rises
      // above the start.
      EXPECT_LT(before, most);
    } else {
      EXPECT_EQ(before, most);
    }
    ASSERT_EQ(3u, scan.records().size());
    // The first record's text runs from the start of the file to the second header.
    EXPECT_EQ(referenceOf(text.substr(0, text.find('>', 1)), 20),
              countsOf(scan.records()[0].byLength[0]));
  }
}

}  // namespace
}  // namespace gcwindow
