// Runs the built gcwindow binary with the options that break the survey down
// (--within-records, --by, --lengths, --exclude, --include) and compares its
// stdout, stderr and exit status exactly with what a user must see, and its
// counts with independent oracles: bedtools maskfasta for regions, seqkit
// split for records, separate runs for lengths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace {

using gcwindow::testing::readFile;
using gcwindow::testing::TempDir;

// Exit status, or -1 when the child did not exit normally (for example, killed by a signal), plus
// the captured stdout and stderr.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs gcwindow with `args` in the folder of `dir`; with `addressSpaceKib`,
// under that limit on its address space; with `stdinPath`, reading that
// file (in `dir`) as its standard input.
Result run(const TempDir& dir, const std::vector<std::string>& args,
           rlim_t addressSpaceKib = RLIM_INFINITY,
           const std::string& stdinPath = "") {
  // Output goes to files rather than pipes: the parent reads only after waitpid, and a pipe left
  // unread could fill up and stall the child.
  const std::string outPath = dir.path(".stdout"),
                    errPath = dir.path(".stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    if (addressSpaceKib != RLIM_INFINITY) {
      // The limit is given in KiB and shifted left by 10 into bytes: 262144 KiB becomes 268435456
      // bytes. The soft and hard limits are equal, so the child cannot raise them.
      const rlimit limit = {addressSpaceKib << 10, addressSpaceKib << 10};
      // Each setup failure in the child exits with 127, as a command that cannot start does. _exit
      // skips the parent's atexit handlers and stdio buffers, which the forked child shares.
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (!stdinPath.empty()) {
      const int in = open(dir.path(stdinPath).c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
    }
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // execv takes char* const[]; the casts only satisfy that signature, and the strings are not
    // written.
    std::vector<char*> argv = {const_cast<char*>(GCWINDOW_BIN)};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // chdir into the folder, so relative paths in the arguments and in the messages read as a user
    // would type them.
    if (out >= 0 && err >= 0 && dup2(out, 1) >= 0 && dup2(err, 2) >= 0 &&
        chdir(dir.dir().c_str()) == 0) {
      execv(GCWINDOW_BIN, argv.data());
    }
    _exit(127);
  }
  Result result;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child killed by a signal reports -1, which no expected status matches.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

// Builds the trace of a run: the command with each argument in single quotes, then its status,
// stdout and stderr under separator lines.
std::string describe(const std::vector<std::string>& args, const Result& r) {
  std::string line = "gcwindow";
  for (const std::string& a : args) line += " '" + a + "'";
  return line + "\n--- status " + std::to_string(r.status) + "\n--- stdout\n" +
         r.out + "--- stderr\n" + r.err;
}

// The progress line written to stderr for each input in turn, even for one that cannot be opened.
std::string looking(const std::string& path) {
  return "\tLooking through sequences from " + path + "\n";
}

// Table headers: kHeader for --lengths alone, with a file column for --by file, and with file and
// record columns for --by record.
const char kHeader[] = "fragment_length\tgc_count\tgc_fraction\tfragments\n";
const char kFileHeader[] =
    "file\tfragment_length\tgc_count\tgc_fraction\tfragments\n";
const char kRecordHeader[] =
    "file\trecord\tfragment_length\tgc_count\tgc_fraction\tfragments\n";

// Two records; chr1 ends in NN, so no window joins them.
const char kTwoRecords[] = ">chr1 first record\nACGTAC\nGGNN\n>chr2\nacgtTT\n";
// Records shorter than most windows, one without a name, one empty at the
// end: windows joining records change the counts.
const char kShortRecords[] = ">a first\nACG\n>b\nTTA\n>\nGC\n>empty\n";

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST(CliBreakdown, PrintsExactlyWhatTheUserMustSee) {
  TempDir dir;
  dir.write("two.fa", kTwoRecords);
  dir.write("short.fa", kShortRecords);
  dir.write("tab\there.fa", ">x\nACGTA\n");
  dir.write("crlf.fa", ">a\r\nACGT\r\nGG\r\n");
  dir.write("regions.bed",
            "# blacklist\nchr1\t0\t2\tfirst\nchr9\t0\t5\nchrUn\t1\t2\n");
  dir.write("keep.bed", "track name=keep\nchr2\t0\t4\n");
  dir.write("bad.bed", "chr1\t0\t2\nchr1\t5\n");
  dir.write("backwards.bed", "\nchr1\t9\t2\n");
  // Each case gives the arguments, the exit status (0 done, 1 a run that --strict fails, 2 refused
  // before any output) and the exact stdout and stderr. As an example, with length 3, chr1 of
  // two.fa has windows ACG, CGT, GTA, TAC, ACG and CGG before the NN, with 2, 2, 1, 1, 2 and 3
  // G/C; that gives 2 windows with 1, 3 with 2 and 1 with 3, as its rows say.
  const Case cases[] = {
      {"ByRecordGivesEachRecordItsRows",
       {"--by", "record", "3", "two.fa"},
       0,
       std::string(kRecordHeader) +
           "two.fa\tchr1\t3\t0\t0.000000\t0\ntwo.fa\tchr1\t3\t1\t0.333333\t2\n"
           "two.fa\tchr1\t3\t2\t0.666667\t3\ntwo.fa\tchr1\t3\t3\t1.000000\t1\n"
           "two.fa\tchr2\t3\t0\t0.000000\t0\ntwo.fa\tchr2\t3\t1\t0.333333\t1\n"
           "two.fa\tchr2\t3\t2\t0.666667\t2\ntwo.fa\tchr2\t3\t3\t1.000000\t0\n",
       looking("two.fa")},
      {"ByRecordShowsEmptyAndNamelessRecords",
       {"--by", "record", "2", "short.fa"},
       0,
       std::string(kRecordHeader) +
           "short.fa\ta\t2\t0\t0.000000\t0\nshort.fa\ta\t2\t1\t0.500000\t1\n"
           "short.fa\ta\t2\t2\t1.000000\t0\nshort.fa\tb\t2\t0\t0.000000\t1\n"
           "short.fa\tb\t2\t1\t0.500000\t0\nshort.fa\tb\t2\t2\t1.000000\t0\n"
           "short.fa\t\t2\t0\t0.000000\t0\nshort.fa\t\t2\t1\t0.500000\t0\n"
           "short.fa\t\t2\t2\t1.000000\t0\n"
           "short.fa\tempty\t2\t0\t0.000000\t0\n"
           "short.fa\tempty\t2\t1\t0.500000\t0\n"
           "short.fa\tempty\t2\t2\t1.000000\t0\n",
       looking("short.fa")},
      {"WithinRecordsKeepsTheReportAndDropsJoiningWindows",
       {"--within-records", "2", "short.fa"},
       0,
       "Fragment Length=2\tFragment Count\n0.000000\t1\n0.500000\t1\n"
       "1.000000\t0\n",
       looking("short.fa")},
      {"WindowsLineEndsAreToldAsInAReport",
       {"--within-records", "2", "crlf.fa"},
       0,
       "Fragment Length=2\tFragment Count\n0.000000\t0\n0.500000\t2\n"
       "1.000000\t2\n",
       looking("crlf.fa") +
           "\t!!crlf.fa has Windows line ends (CR LF): a CR is not a base, "
           "so no window across a line end counts; remove them with tr -d "
           "'\\r'\n"},
      {"WithoutItWindowsJoinRecords",
       {"2", "short.fa"},
       0,
       "Fragment Length=2\tFragment Count\n0.000000\t2\n0.500000\t3\n"
       "1.000000\t1\n",
       looking("short.fa")},
      {"ByFileWithLengthsSkipsAFileThatCannotBeOpened",
       {"--by", "file", "--lengths", "3,1", "missing.fa", "two.fa"},
       0,
       std::string(kFileHeader) +
           "two.fa\t3\t0\t0.000000\t0\ntwo.fa\t3\t1\t0.333333\t3\n"
           "two.fa\t3\t2\t0.666667\t5\ntwo.fa\t3\t3\t1.000000\t1\n"
           "two.fa\t1\t0\t0.000000\t6\ntwo.fa\t1\t1\t1.000000\t7\n",
       looking("missing.fa") +
           "\t!!Could not open file for missing.fa (.fa or .fa.masked)\n" +
           looking("two.fa")},
      {"LengthsWithoutAnyFileGiveZeros",
       {"--lengths", "3"},
       0,
       std::string(kHeader) +
           "3\t0\t0.000000\t0\n3\t1\t0.333333\t0\n3\t2\t0.666667\t0\n"
           "3\t3\t1.000000\t0\n",
       ""},
      {"LengthsAddUpTheFilesInTheOrderGiven",
       {"--lengths", "2,0", "short.fa", "short.fa"},
       0,
       std::string(kHeader) +
           "2\t0\t0.000000\t4\n2\t1\t0.500000\t6\n2\t2\t1.000000\t2\n"
           "0\t0\t-nan\t16\n",
       looking("short.fa") + looking("short.fa")},
      {"FragmentLengthZeroPrintsNan",
       {"--by", "record", "0", "two.fa"},
       0,
       std::string(kRecordHeader) + "two.fa\tchr1\t0\t0\t-nan\t10\n" +
           "two.fa\tchr2\t0\t0\t-nan\t6\n",
       looking("two.fa")},
      {"ATabInAPathIsWrittenAsASpace",
       {"--by", "file", "4", "tab\there.fa"},
       0,
       std::string(kFileHeader) +
           "tab here.fa\t4\t0\t0.000000\t0\ntab here.fa\t4\t1\t0.250000\t0\n"
           "tab here.fa\t4\t2\t0.500000\t1\ntab here.fa\t4\t3\t0.750000\t0\n"
           "tab here.fa\t4\t4\t1.000000\t0\n",
       "\tLooking through sequences from tab\\there.fa\n"},
      {"ExcludedRegionsCountAsNAndUnknownNamesAreSaidAfterTheRun",
       {"--exclude", "regions.bed", "--by", "record", "3", "two.fa"},
       0,
       std::string(kRecordHeader) +
           "two.fa\tchr1\t3\t0\t0.000000\t0\ntwo.fa\tchr1\t3\t1\t0.333333\t2\n"
           "two.fa\tchr1\t3\t2\t0.666667\t1\ntwo.fa\tchr1\t3\t3\t1.000000\t1\n"
           "two.fa\tchr2\t3\t0\t0.000000\t0\ntwo.fa\tchr2\t3\t1\t0.333333\t1\n"
           "two.fa\tchr2\t3\t2\t0.666667\t2\ntwo.fa\tchr2\t3\t3\t1.000000\t0\n",
       looking("two.fa") +
           "\t!!Regions file regions.bed names 2 records no file holds, the "
           "first chr9\n"},
      {"IncludedRegionsKeepOnlyTheirPositions",
       {"--include", "keep.bed", "--within-records", "2", "two.fa"},
       0,
       "Fragment Length=2\tFragment Count\n0.000000\t0\n0.500000\t2\n"
       "1.000000\t1\n",
       looking("two.fa")},
      {"ARegionFileNamingOneMissingRecordSaysIt",
       {"--include", "keep.bed", "2", "short.fa"},
       0,
       "Fragment Length=2\tFragment Count\n0.000000\t0\n0.500000\t0\n"
       "1.000000\t0\n",
       looking("short.fa") +
           "\t!!Regions file keep.bed names 1 record no file holds: chr2\n"},
      {"AMalformedRegionLineRefusesTheRunBeforeAnyFile",
       {"--exclude", "bad.bed", "3", "two.fa"},
       2,
       "",
       "\t!!Regions file bad.bed, line 2: fewer than three columns\n"},
      {"AnEndBeforeItsStartRefusesTheRun",
       {"--include", "backwards.bed", "3", "two.fa"},
       2,
       "",
       "\t!!Regions file backwards.bed, line 2: the end 2 is before the start "
       "9\n"},
      {"AMissingRegionFileRefusesTheRun",
       {"--exclude", "nope.bed", "3", "two.fa"},
       2,
       "",
       "\t!!Could not open regions file nope.bed: No such file or "
       "directory\n"},
      {"ARepeatedLengthIsRefused",
       {"--lengths", "50,100,50", "two.fa"},
       2,
       "",
       "\t!!Fragment length 50 is given twice in --lengths\n"},
      {"ANegativeLengthInTheListIsRefused",
       {"--lengths", "50,-1", "two.fa"},
       2,
       "",
       "\t!!Fragment length -1 is negative: it must be 0 or more\n"},
      {"StrictFailsARunThatCouldNotReadAFile",
       {"--strict", "--by", "file", "3", "missing.fa", "two.fa"},
       1,
       std::string(kFileHeader) +
           "two.fa\t3\t0\t0.000000\t0\ntwo.fa\t3\t1\t0.333333\t3\n"
           "two.fa\t3\t2\t0.666667\t5\ntwo.fa\t3\t3\t1.000000\t1\n",
       looking("missing.fa") +
           "\t!!Could not open file for missing.fa (.fa or .fa.masked)\n" +
           looking("two.fa")},
      {"QuietKeepsOnlyTheProblems",
       {"-q", "--within-records", "--exclude", "regions.bed", "2", "short.fa"},
       0,
       "Fragment Length=2\tFragment Count\n0.000000\t1\n0.500000\t1\n"
       "1.000000\t0\n",
       "\t!!Regions file regions.bed names 3 records no file holds, the "
       "first chr1\n"},
      {"ByTakesFileRecordOrRegion",
       {"--by", "contig", "3", "two.fa"},
       2,
       "",
       "\t!!Option --by takes file, record or region: see gcwindow --help\n"},
  };
  // The trace holds the whole command and its output, so a failing case shows what the binary
  // actually printed.
  for (const Case& c : cases) {
    const Result r = run(dir, c.args);
    SCOPED_TRACE(std::string(c.name) + ": " + describe(c.args, r));
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

using Counts = std::vector<std::uint64_t>;

// The counts of a report, by G/C count.
Counts reportCounts(const std::string& report) {
  // The header line is skipped; each later row is read as a fraction then a count, and only the
  // counts are kept, in row order, which is by G/C count.
  std::istringstream in(report);
  std::string header;
  std::getline(in, header);
  Counts counts;
  std::string fraction;
  std::uint64_t count = 0;
  while (in >> fraction >> count) counts.push_back(count);
  return counts;
}

// The rows of a table, by their key columns (file, record and fragment
// length, as many as there are), each series' counts by G/C count in order.
using Key = std::tuple<std::string, std::string, int>;
std::map<Key, Counts> tableCounts(const std::string& table,
                                  std::vector<Key>* order = nullptr) {
  // The fixed columns fragment_length, gc_count, gc_fraction and fragments take three tabs, so
  // each extra tab is one key column: 0 for --lengths alone, 1 for --by file or region, and 2 for
  // --by record.
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);
  const int keys =
      static_cast<int>(std::count(line.begin(), line.end(), '\t')) - 3;
  std::map<Key, Counts> series;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');)
      cells.push_back(cell);
    const Key key{keys > 0 ? cells[0] : "", keys > 1 ? cells[1] : "",
                  std::stoi(cells[keys])};
    Counts& counts = series[key];
    // Each series must arrive with gc_count 0, 1, 2 and so on in order; the size before the push
    // is the G/C count this row must carry.
    EXPECT_EQ(std::to_string(counts.size()), cells[keys + 1]) << line;
    // order records each key when its first row is seen, so callers can check the order of the
    // series.
    if (counts.empty() && order != nullptr) order->push_back(key);
    // The fragments column sits three cells after the fragment length.
    counts.push_back(std::stoull(cells[keys + 3]));
  }
  return series;
}

// A genome of several records with unique names and lines of 60.
std::string genomeText(std::uint32_t seed, int records) {
  return gcwindow::testing::makeFasta(seed, records, 9000 + seed % 5000, 60);
}

// Writes the record lengths of FASTA `text` to `dir`'s g.genome, as bedtools
// takes them, and returns them in order. Bedtools writes N past a record's
// end where we cut a region at it, so it is given the regions cut already.
std::vector<std::uint64_t> writeGenomeFile(const TempDir& dir,
                                           const std::string& text) {
  std::string genomeFile;
  std::vector<std::uint64_t> lengths;
  // Record lengths are kept in file order, so lengths[r - 1] is the length of record r.
  for (const auto& record : gcwindow::testing::fastaRecords(text)) {
    lengths.push_back(record.sequence.size());
    genomeFile +=
        record.name + "\t" + std::to_string(record.sequence.size()) + "\n";
  }
  dir.write("g.genome", genomeFile);
  return lengths;
}

TEST(CliBreakdown, RegionsCountAsTheSamePositionsMaskedByBedtools) {
  TempDir dir;
  const int records = 6;
  const std::string text = genomeText(31, records);
  dir.write("g.fa", text);
  const std::vector<std::uint64_t> lengths = writeGenomeFile(dir, text);
  std::mt19937 rng(8);
  // Each region lands on a random record, starting anywhere up to 99 bases past its end and
  // running up to 2999 bases, possibly empty. Every line has six columns after a track line and a
  // comment. A clipped copy, which drops regions starting at or past the end and cuts ends at it,
  // goes to forBedtools. The closing chrNotHere line names a record no file holds.
  const auto randomBed = [&](int count, std::string* forBedtools) {
    std::string bed = "track name=regions\n# some regions\n";
    for (int i = 0; i < count; ++i) {
      const int r = 1 + static_cast<int>(rng() % records);
      const std::uint64_t length = lengths[r - 1];
      const std::uint64_t start = rng() % (length + 100);
      const std::uint64_t end = start + rng() % 3000;
      bed += "record" + std::to_string(r) + "\t" + std::to_string(start) +
             "\t" + std::to_string(end) + "\tname\t0\t+\n";
      if (start < length) {
        *forBedtools += "record" + std::to_string(r) + "\t" +
                        std::to_string(start) + "\t" +
                        std::to_string(std::min(end, length)) + "\n";
      }
    }
    return bed + "chrNotHere\t5\t10\n";
  };
  std::string excludeClipped, includeClipped;
  dir.write("exclude.bed", randomBed(40, &excludeClipped));
  // The same exclusions gzipped, which must give the same rows as the plain file.
  dir.write("exclude.bed.gz",
            dir.compress("gzip -c -n", readFile(dir.path("exclude.bed"))));
  dir.write("include.bed", randomBed(25, &includeClipped));
  dir.write("exclude-clipped.bed", excludeClipped);
  dir.write("include-clipped.bed", includeClipped);
  // The oracles: excluded.fa with the excluded regions turned to N, included.fa with everything
  // outside the included regions turned to N (bedtools complement takes sorted input), and both.fa
  // with both maskings.
  dir.run(
      "bedtools maskfasta -fi g.fa -bed exclude-clipped.bed -fo excluded.fa");
  dir.run(
      "sort -k1,1 -k2,2n include-clipped.bed | bedtools complement -i - "
      "-g g.genome > outside.bed");
  dir.run("bedtools maskfasta -fi g.fa -bed outside.bed -fo included.fa");
  dir.run(
      "bedtools maskfasta -fi included.fa -bed exclude-clipped.bed -fo "
      "both.fa");

  const auto unmetLine = [&](const std::string& bed) {
    return "\t!!Regions file " + bed +
           " names 1 record no file holds: chrNotHere\n";
  };
  const struct {
    std::vector<std::string> regions;
    const char* masked;
    std::string warnings;
  } variants[] = {
      {{"--exclude", "exclude.bed"}, "excluded.fa", unmetLine("exclude.bed")},
      {{"--exclude", "exclude.bed.gz"},
       "excluded.fa",
       unmetLine("exclude.bed.gz")},
      {{"--include", "include.bed"}, "included.fa", unmetLine("include.bed")},
      {{"--exclude", "exclude.bed", "--include", "include.bed"},
       "both.fa",
       unmetLine("exclude.bed") + unmetLine("include.bed")},
  };
  // Single lengths 1 and 50, within-record windows of 120, and record rows of 30.
  const std::vector<std::vector<std::string>> modes = {
      {"1"}, {"50"}, {"--within-records", "120"}, {"--by", "record", "30"}};
  for (const auto& variant : variants) {
    for (const auto& mode : modes) {
      std::vector<std::string> args = variant.regions;
      args.insert(args.end(), mode.begin(), mode.end());
      args.push_back("g.fa");
      // The oracle is the same mode, without region options, on the masked copy.
      std::vector<std::string> oracle = mode;
      oracle.push_back(variant.masked);
      const Result got = run(dir, args);
      const Result want = run(dir, oracle);
      SCOPED_TRACE(describe(args, got));
      EXPECT_EQ(0, got.status);
      std::string out = want.out;
      // The table names the masked copy where the original was scanned.
      for (std::size_t at = 0;
           (at = out.find(variant.masked, at)) != std::string::npos;) {
        out.replace(at, std::string(variant.masked).size(), "g.fa");
      }
      EXPECT_EQ(out, got.out);
      // Stderr is the progress line plus one chrNotHere warning per regions file, in the order the
      // options were given.
      EXPECT_EQ(looking("g.fa") + variant.warnings, got.err);
    }
  }
  // The masking took something away.
  EXPECT_NE(run(dir, {"50", "g.fa"}).out, run(dir, {"50", "excluded.fa"}).out);
  EXPECT_NE(run(dir, {"50", "g.fa"}).out, run(dir, {"50", "included.fa"}).out);
}

// The rows of a table or report, each a line, without the header.
std::vector<std::string> rowsOf(const std::string& text) {
  // The first line is always dropped as the header.
  std::vector<std::string> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) rows.push_back(line);
  return rows;
}

TEST(CliBreakdown, EachRegionCountsAsItsRegionsAloneMaskedByBedtools) {
  TempDir dir;
  const std::string text = genomeText(53, 4);
  dir.write("g.fa", text);
  const std::vector<std::uint64_t> lengths = writeGenomeFile(dir, text);
  // Names on several records, overlapping each other and themselves,
  // touching, past a record's end, on a record no file holds, empty; and
  // lines without a name, each a region of its own.
  struct Line {
    // Records are numbered from 1, so lengths[record - 1] is that record's length.
    int record;  // 0: a record no file holds
    std::uint64_t start, end;
    const char* name;  // null: none
  };
  // The length of record2: the second promoter runs 50 bases past its end.
  const std::uint64_t past = lengths[1];
  const Line lines[] = {
      {1, 100, 2500, "exon"},
      {1, 2000, 4000, "exon"},
      {3, 50, 400, "exon"},
      {1, 1500, 1600, "promoter"},
      {2, past - 700, past + 50, "promoter"},
      {1, 3000, 3500, nullptr},
      {4, 10, 200, nullptr},
      {3, 400, 900, "exon"},
      {0, 5, 10, "ghost"},
      {2, 300, 300, "empty"},
  };
  std::string bed = "track name=labelled\n";
  std::map<std::string, std::string> clipped;  // by label, for bedtools
  std::vector<std::string> labels;
  // A line with a name writes six columns; one without writes three and gets the label
  // record:start-end. labels keeps the first appearance of each label, which is the order its rows
  // must come out in. Because the ghost line and the empty 300-300 line add nothing to clipped,
  // their labels are masked entirely below and must still get rows of zeros.
  for (const Line& line : lines) {
    const std::string record = line.record == 0
                                   ? "chrNotHere"
                                   : "record" + std::to_string(line.record);
    std::string label = line.name != nullptr
                            ? line.name
                            : record + ":" + std::to_string(line.start) + "-" +
                                  std::to_string(line.end);
    bed += record + "\t" + std::to_string(line.start) + "\t" +
           std::to_string(line.end) +
           (line.name != nullptr ? "\t" + label + "\t0\t+" : "") + "\n";
    if (clipped.find(label) == clipped.end()) labels.push_back(label);
    std::string& mine = clipped[label];
    if (line.record == 0) continue;
    // Ends are cut to the record's length, and a region left empty after the cut adds nothing.
    const std::uint64_t end = std::min(line.end, lengths[line.record - 1]);
    if (line.start < end) {
      mine += record + "\t" + std::to_string(line.start) + "\t" +
              std::to_string(end) + "\n";
    }
  }
  dir.write("r.bed", bed);
  // Exclusions that cut into one exon region of record1 and one of record3.
  dir.write("x.bed", "record1\t2200\t2300\nrecord3\t600\t650\n");

  for (const bool excluded : {false, true}) {
    for (const std::vector<std::string>& lengthArgs :
         std::vector<std::vector<std::string>>{{"40"},
                                               {"--lengths", "3,150"}}) {
      std::vector<std::string> args = {"--include", "r.bed", "--by", "region"};
      if (excluded) args.insert(args.end(), {"--exclude", "x.bed"});
      args.insert(args.end(), lengthArgs.begin(), lengthArgs.end());
      args.push_back("g.fa");
      const Result got = run(dir, args);
      SCOPED_TRACE(describe(args, got));
      ASSERT_EQ(0, got.status);
      EXPECT_EQ(looking("g.fa") +
                    "\t!!Regions file r.bed names 1 record no file holds: "
                    "chrNotHere\n",
                got.err);
      std::vector<std::string> want;
      for (const std::string& label : labels) {
        // The oracle: every position outside the label's regions (and
        // inside an excluded one) masked by bedtools, each record a text.
        std::vector<std::string> oracle = {"--within-records"};
        oracle.insert(oracle.end(), lengthArgs.begin(), lengthArgs.end());
        if (clipped[label].empty()) {
          oracle.push_back("empty.fa");
          // Every sequence line becomes NNNN while the headers stay, so each record exists but has
          // no base that counts.
          dir.run("sed 's/^[^>].*/NNNN/' g.fa > empty.fa");
        } else {
          dir.write("label.bed", clipped[label]);
          // Everything outside the label's regions is masked; with exclusion, the excluded regions
          // are then masked on top.
          dir.run(
              "sort -k1,1 -k2,2n label.bed | bedtools complement -i - -g "
              "g.genome > outside.bed");
          dir.run("bedtools maskfasta -fi g.fa -bed outside.bed -fo m.fa");
          if (excluded) {
            dir.run("bedtools maskfasta -fi m.fa -bed x.bed -fo m2.fa");
            dir.run("mv m2.fa m.fa");
          }
          oracle.push_back("m.fa");
        }
        const Result masked = run(dir, oracle);
        ASSERT_EQ(0, masked.status) << masked.err;
        for (const std::string& row : rowsOf(masked.out)) {
          // A report row is "fraction\tcount"; a --lengths row "length\tgc\t
          // fraction\tcount": both become the region's row.
          if (lengthArgs.size() == 1) {
            // Each label contributes 41 rows (G/C 0 to 40) in order, so the row index modulo 41 is
            // its G/C count: the first row of the third label is index 82, and 82 % 41 = 0.
            const std::size_t gc = want.size() % 41;
            want.push_back(label + "\t40\t" + std::to_string(gc) + "\t" + row);
          } else {
            // A --lengths row already holds the length, G/C count, fraction and count, so only the
            // label is put in front.
            want.push_back(label + "\t" + row);
          }
        }
      }
      EXPECT_EQ(want, rowsOf(got.out));
      // Only the header is checked here, since rowsOf drops it from the comparison above.
      EXPECT_EQ("region\tfragment_length\tgc_count\tgc_fraction\tfragments",
                got.out.substr(0, got.out.find('\n')));
    }
  }
}

TEST(CliBreakdown, EachRecordCountsAsTheFileSeqkitSplitsOff) {
  TempDir dir;
  const int records = 5;
  dir.write("g.fa", genomeText(12, records));
  // Splits g.fa into one file per record ID under parts, named g.part_<id>.fa; seqkit's messages
  // are discarded.
  dir.run("seqkit split -i g.fa -O parts 2>/dev/null");
  const Result byRecord =
      run(dir, {"--by", "record", "--lengths", "40,7", "g.fa"});
  ASSERT_EQ(0, byRecord.status) << byRecord.err;
  std::vector<Key> order;
  const std::map<Key, Counts> rows = tableCounts(byRecord.out, &order);
  // One series per record and length: 5 records times 2 lengths.
  ASSERT_EQ(2u * records, rows.size());
  // A length-L report has L + 1 rows, for G/C 0 to L, hence 41 and 8 entries.
  Counts within40(41), within7(8);
  for (int r = 1; r <= records; ++r) {
    const std::string name = "record" + std::to_string(r);
    // Records come in file order, and within each record the lengths come in the order --lengths
    // gave them.
    EXPECT_EQ(Key("g.fa", name, 40), order[2 * (r - 1)]) << "in file order";
    EXPECT_EQ(Key("g.fa", name, 7), order[2 * (r - 1) + 1]);
    for (const int fragLen : {40, 7}) {
      const Result part =
          run(dir, {std::to_string(fragLen), "parts/g.part_" + name + ".fa"});
      ASSERT_EQ(0, part.status) << part.err;
      EXPECT_EQ(reportCounts(part.out), rows.at(Key("g.fa", name, fragLen)))
          << name << ", length " << fragLen;
    }
    for (std::size_t g = 0; g < 41; ++g)
      within40[g] += rows.at(Key("g.fa", name, 40))[g];
    for (std::size_t g = 0; g < 8; ++g)
      within7[g] += rows.at(Key("g.fa", name, 7))[g];
  }
  // Within records, the windows are those of the records added up.
  EXPECT_EQ(within40,
            reportCounts(run(dir, {"--within-records", "40", "g.fa"}).out));
  EXPECT_EQ(within7,
            reportCounts(run(dir, {"--within-records", "7", "g.fa"}).out));
  EXPECT_NE(within7, reportCounts(run(dir, {"7", "g.fa"}).out))
      << "windows joining records are gone";
}

TEST(CliBreakdown, EachLengthIsARunWithThatLengthAlone) {
  TempDir dir;
  dir.write("a.fa", genomeText(5, 3));
  dir.write("b.fa", genomeText(6, 2));
  // The lengths are out of order and include 0 and 1, to show that rows follow the order given,
  // not numeric order.
  const std::vector<int> fragLens = {200, 1, 50, 0, 7};
  const Result together =
      run(dir, {"--lengths", "200,1,50,0,7", "a.fa", "b.fa"});
  ASSERT_EQ(0, together.status);
  EXPECT_EQ(looking("a.fa") + looking("b.fa"), together.err);
  std::vector<Key> order;
  const std::map<Key, Counts> rows = tableCounts(together.out, &order);
  const Result byFile =
      run(dir, {"--by", "file", "--lengths", "200,1,50,0,7", "a.fa", "b.fa"});
  const std::map<Key, Counts> fileRows = tableCounts(byFile.out);
  ASSERT_EQ(fragLens.size(), order.size());
  for (std::size_t l = 0; l < fragLens.size(); ++l) {
    const std::string f = std::to_string(fragLens[l]);
    // Without --by, a row has no file or record, so both parts of its key are empty.
    EXPECT_EQ(Key("", "", fragLens[l]), order[l])
        << "lengths in the order given";
    EXPECT_EQ(reportCounts(run(dir, {f, "a.fa", "b.fa"}).out),
              rows.at(Key("", "", fragLens[l])));
    EXPECT_EQ(reportCounts(run(dir, {f, "a.fa"}).out),
              fileRows.at(Key("a.fa", "", fragLens[l])));
    EXPECT_EQ(reportCounts(run(dir, {f, "b.fa"}).out),
              fileRows.at(Key("b.fa", "", fragLens[l])));
  }
}

TEST(CliBreakdown, CompressedFilesGiveTheRowsOfTheirText) {
  TempDir dir;
  const std::string text = genomeText(9, 4);
  dir.write("g.fa", text);
  // Members cut inside headers and inside sequence lines.
  const std::size_t second = text.find(">record2");
  // Three gzip members, cut 4 bytes into the ">record2" header and again 5000 bytes later, inside
  // sequence lines; the members together must read as the text.
  const std::string gz = dir.gzipMembers({text.substr(0, second + 4),
                                          text.substr(second + 4, 5000),
                                          text.substr(second + 5004)});
  dir.write("g.fa.gz", gz);
  dir.write("g.fa.bgz", dir.compress("bgzip -c", text));
  std::string badCrc = dir.compress("gzip -c -n", text);
  // Eight bytes from the end is where the gzip trailer's CRC-32 begins, so flipping bits there
  // leaves the compressed data whole but fails the check.
  badCrc[badCrc.size() - 8] ^= 0x5a;
  dir.write("bad-crc.fa.gz", badCrc);
  const Result plain =
      run(dir, {"--by", "record", "--lengths", "60,3", "g.fa"});
  ASSERT_EQ(0, plain.status);
  for (const std::string file : {"g.fa.gz", "g.fa.bgz", "bad-crc.fa.gz"}) {
    const Result r = run(dir, {"--by", "record", "--lengths", "60,3", file});
    SCOPED_TRACE(describe({file}, r));
    EXPECT_EQ(0, r.status);
    std::string want = plain.out;
    for (std::size_t at = 0;
         (at = want.find("\ng.fa\t", at)) != std::string::npos;) {
      want.replace(at + 1, 4, file);
    }
    // A file whose CRC fails has been decoded whole: all its rows count.
    EXPECT_EQ(want, r.out);
    // The bad CRC is reported on stderr, yet the status stays 0 and every row is still written.
    EXPECT_EQ(looking(file) +
                  (file == "bad-crc.fa.gz"
                       ? "\t!!Could not read bad-crc.fa.gz: corrupt gzip data: "
                         "a member's CRC or length does not match its text\n"
                       : ""),
              r.err);
  }
}

TEST(CliBreakdown, TwoBitRecordsBreakDownAsTheirFastaDoes) {
  TempDir dir;
  // Records of 0 to a few thousand bases, blocks on byte and word edges,
  // one without a name.
  std::vector<gcwindow::testing::TwoBitRecord> records =
      gcwindow::testing::randomRecords(23, 9, 3000);
  // One record without a name, which the 2bit files must carry as the FASTA does.
  records[4].name = "";
  dir.write("g.fa", gcwindow::testing::fastaText(records, 61));
  for (const unsigned version : {0u, 1u}) {
    dir.write(
        "g" + std::to_string(version) + ".2bit",
        gcwindow::testing::makeTwoBit(records, {version, version == 1}).bytes);
  }
  // Regions by record name, some past a record's end, one of no record.
  std::string bed;
  // The nameless record is skipped, since a BED line needs a record name to match it.
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (records[r].name.empty()) continue;
    bed += records[r].name + "\t" + std::to_string(r * 37) + "\t" +
           std::to_string(r * 37 + 500) + "\n";
  }
  bed += "nowhere\t0\t10\n";
  dir.write("regions.bed", bed);
  const std::vector<std::vector<std::string>> optionSets = {
      {"--within-records", "20"},
      {"--by", "file", "20"},
      {"--by", "record", "20"},
      {"--by", "record", "--lengths", "1,64,7"},
      {"--lengths", "5,0,300"},
      {"--exclude", "regions.bed", "20"},
      {"--include", "regions.bed", "--by", "record", "33"},
  };
  for (const std::vector<std::string>& options : optionSets) {
    std::vector<std::string> args = options;
    args.push_back("g.fa");
    const Result fasta = run(dir, args);
    ASSERT_EQ(0, fasta.status) << describe(args, fasta);
    for (const char* twoBit : {"g0.2bit", "g1.2bit"}) {
      args.back() = twoBit;
      const Result r = run(dir, args);
      SCOPED_TRACE(describe(args, r));
      std::string want = fasta.out;
      // at is moved past each inserted name, so a replacement is never searched again.
      for (std::size_t at = 0;
           (at = want.find("g.fa\t", at)) != std::string::npos;
           at += std::strlen(twoBit)) {
        want.replace(at, 4, twoBit);
      }
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(want, r.out);
      std::string wantErr = fasta.err;
      // Only the first g.fa on stderr, in the progress line, is renamed; the regions warnings name
      // the BED file.
      wantErr.replace(wantErr.find("g.fa"), 4, twoBit);
      EXPECT_EQ(wantErr, r.err);
    }
  }
}

TEST(CliBreakdown, TheCurveIsThatOfTheReport) {
  // Merging the report of a run is an oracle of the run's own curve.
  TempDir dir;
  dir.write("g.fa", genomeText(7, 4));
  dir.write("r.bed", "record2\t100\t2000\n");
  // The --theoretical-gc curve of this run is written to run.txt; the merge below writes
  // merged.txt from the report alone.
  const Result r = run(dir, {"--within-records", "--exclude", "r.bed",
                             "--theoretical-gc", "run.txt", "30", "g.fa"});
  ASSERT_EQ(0, r.status) << r.err;
  dir.write("report.tsv", r.out);
  const Result merged = run(dir, {"--merge", "--theoretical-gc", "merged.txt",
                                  "--name", "g.fa", "report.tsv"});
  ASSERT_EQ(0, merged.status) << merged.err;
  // Merging a single report must reproduce that report byte for byte, as well as its curve.
  EXPECT_EQ(r.out, merged.out);
  EXPECT_EQ(readFile(dir.path("merged.txt")), readFile(dir.path("run.txt")));
  EXPECT_NE(r.out, run(dir, {"30", "g.fa"}).out) << "the regions change it";
}

TEST(CliBreakdown, APlotDrawsALinePerDistributionUpToTwelve) {
  TempDir dir;
  // Thirteen records, so --by record gives one more distribution than the plot draws.
  dir.write("many.fa", genomeText(3, 13));
  const Result r =
      run(dir, {"--plot", "gc.svg", "--by", "record", "20", "many.fa"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(looking("many.fa") +
                "\tThe plot gc.svg shows the first 12 of 13 distributions\n",
            r.err);
  dir.run("xmllint --noout gc.svg");
  const std::string svg = readFile(dir.path("gc.svg"));
  std::size_t lines = 0;
  for (std::size_t at = 0;
       (at = svg.find("<polyline", at)) != std::string::npos; ++at) {
    ++lines;
  }
  EXPECT_EQ(12u, lines);
  EXPECT_NE(std::string::npos, svg.find("in many.fa</title>"));
  // The legend label of record12, the twelfth and last distribution drawn.
  EXPECT_NE(std::string::npos, svg.find(">record12</text>"));

  // Without --by or --lengths the chart is the bar chart of the report.
  const Result bars =
      run(dir, {"--plot", "bars.svg", "--within-records", "20", "many.fa"});
  EXPECT_EQ(looking("many.fa"), bars.err);
  EXPECT_NE(std::string::npos,
            readFile(dir.path("bars.svg")).find("<rect class=\"bar\""));
}

using gcwindow::testing::kAddressSanitizer;

TEST(CliBreakdown, NonzeroLeavesOutExactlyTheRowsWithoutFragments) {
  TempDir dir;
  dir.write("g.fa", genomeText(5, 3));
  dir.write("short.fa", kShortRecords);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"--by", "record", "7", "g.fa", "short.fa"},
           {"--by", "file", "--lengths", "2,40", "g.fa", "short.fa"},
           {"--lengths", "3,1", "g.fa"}}) {
    const Result all = run(dir, args);
    ASSERT_EQ(0, all.status) << describe(args, all);
    std::vector<std::string> nonzeroArgs = {"--nonzero"};
    nonzeroArgs.insert(nonzeroArgs.end(), args.begin(), args.end());
    const Result some = run(dir, nonzeroArgs);
    SCOPED_TRACE(describe(nonzeroArgs, some));
    // The whole table less each row whose last column is 0.
    std::string want;
    std::istringstream lines(all.out);
    for (std::string line; std::getline(lines, line);) {
      // Rows with no fragments end in "\t0"; the header, short lines and counts such as 10 are
      // kept.
      if (line.size() < 2 || line.compare(line.size() - 2, 2, "\t0") != 0) {
        want += line + "\n";
      }
    }
    EXPECT_EQ(0, some.status);
    EXPECT_EQ(want, some.out);
    // --nonzero changes only stdout: the messages and status stay the same.
    EXPECT_EQ(all.err, some.err);
  }
  // The plain report has a row for every G/C count, so --nonzero is refused there with status 2
  // and no output.
  const Result refused = run(dir, {"--nonzero", "7", "g.fa"});
  EXPECT_EQ(2, refused.status);
  EXPECT_EQ("", refused.out);
  EXPECT_EQ(
      "\t!!Option --nonzero needs --by or --lengths (the report has a row for "
      "every G/C count): see gcwindow --help\n",
      refused.err);
}

TEST(CliBreakdown, ARegionsFileMayBeStandardInputWhenNoInputIs) {
  TempDir dir;
  dir.write("g.fa", genomeText(7, 3));
  const std::string bed = "record1\t10\t900\nrecord2\t0\t50\nchrZ\t0\t5\n";
  dir.write("r.bed", bed);
  dir.write("r.bed.gz", dir.compress("gzip -c -n", bed));
  for (const char* option : {"--exclude", "--include"}) {
    const Result want =
        run(dir, {option, "r.bed", "--by", "record", "9", "g.fa"});
    ASSERT_EQ(0, want.status) << want.err;
    for (const char* piped : {"r.bed", "r.bed.gz"}) {
      // The regions come from standard input, plain or gzipped, and must give the same rows as
      // when read by name.
      const Result r = run(dir, {option, "-", "--by", "record", "9", "g.fa"},
                           RLIM_INFINITY, piped);
      SCOPED_TRACE(std::string(option) + " - < " + piped);
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(want.out, r.out);
      // When read from standard input, the regions file is named "-" in the warning.
      EXPECT_EQ(looking("g.fa") +
                    "\t!!Regions file - names 1 record no file holds: chrZ\n",
                r.err);
    }
  }
  struct Row {
    std::vector<std::string> args;
    const char* err;
  };
  // Standard input can feed only one reader, so pairing "-" with an input "-" or with a second
  // regions "-" is refused.
  const Row refused[] = {
      {{"--exclude", "-", "9", "-"},
       "\t!!Option --exclude - and the input - would both read standard "
       "input: see gcwindow --help\n"},
      {{"--include", "-", "--lengths", "9", "g.fa", "-"},
       "\t!!Option --include - and the input - would both read standard "
       "input: see gcwindow --help\n"},
      {{"--exclude", "-", "--include", "-", "9", "g.fa"},
       "\t!!Options --exclude - and --include - would both read standard "
       "input: see gcwindow --help\n"},
  };
  for (const Row& row : refused) {
    const Result r = run(dir, row.args, RLIM_INFINITY, "r.bed");
    SCOPED_TRACE(describe(row.args, r));
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(row.err, r.err);
  }
}

TEST(CliBreakdown, ARegionsFileWithoutLineEndsIsRefusedAtItsBound) {
  // /dev/zero never ends a line: the run is refused once the line passes
  // the bound, and its memory never grows past it.
  TempDir dir;
  dir.write("g.fa", genomeText(1, 1));
  // 256 MiB of address space at most (AddressSanitizer reserves more for
  // itself, so there the run goes without the limit).
  const Result r = run(dir, {"--exclude", "/dev/zero", "5", "g.fa"},
                       kAddressSanitizer ? RLIM_INFINITY : rlim_t{256} << 10);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "\t!!Regions file /dev/zero, line 1: the line is longer than 1048576 "
      "bytes\n",
      r.err);
}

TEST(CliBreakdown, ARunShortOfMemoryIsRefusedOrCompletesAndNeverAborts) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any "
                    "limit here";
  }
  TempDir dir;
  dir.write("g.fa", genomeText(4, 3));
  const std::vector<std::string> args = {"--by", "record", "--lengths",
                                         "50,100", "g.fa"};
  const Result want = run(dir, args);
  ASSERT_EQ(0, want.status);
  // From the least the program needs to start (below it the loader itself
  // fails, before gcwindow runs: with status 127, or a fault in ld.so) to
  // past what the run needs to finish.
  rlim_t starts = 1024;
  // Searches in 256 KiB steps for the least limit at which --version exits 0, giving up at 1 << 20
  // KiB (1 GiB).
  while (run(dir, {"--version"}, starts).status != 0) {
    starts += 256;
    ASSERT_LT(starts, rlim_t{1} << 20) << "--version never starts";
  }
  bool completed = false;
  // Then raises the limit in 32 KiB steps for up to 64 MiB more, until one run completes. Each run
  // must exit 0, 2 with the exact message, or 127 when the loader fails; a signal gives -1 and
  // fails the assertion.
  for (rlim_t kib = starts; !completed && kib < starts + (64 << 10);
       kib += 32) {
    const Result r = run(dir, args, kib);
    SCOPED_TRACE("ulimit -v " + std::to_string(kib) + "\n" + describe(args, r));
    ASSERT_TRUE(r.status == 0 || r.status == 2 || r.status == 127);
    if (r.status == 2) {
      EXPECT_EQ("", r.out);
      // The refusal names length 100, the larger of the two lengths.
      EXPECT_EQ("\t!!Fragment length 100 needs more memory than is available\n",
                r.err);
    }
    if (r.status == 0) {
      // A run that completes under the limit must print exactly the rows of the unlimited run.
      EXPECT_EQ(want.out, r.out);
      completed = true;
    }
  }
  EXPECT_TRUE(completed);
}

// Files of every kind, scanned on one thread or several, give the same
// rows, the same lines in the same order, the same chart and status.
TEST(CliBreakdown, AnyNumberOfThreadsGivesTheSameBytes) {
  TempDir dir;
  std::vector<std::string> files;
  for (int f = 0; f < 5; ++f) {
    const std::string name = "g" + std::to_string(f) + ".fa";
    // Files of different sizes, so that threads end them out of order.
    dir.write(name, gcwindow::testing::makeFasta(40 + f, 2 + f % 3,
                                                 4000 + 30000 * (f % 2), 60));
    files.push_back(name);
  }
  const std::string text = genomeText(47, 4);
  const std::string gz = dir.compress("gzip -c -n", text);
  dir.write("g.fa.gz", gz);
  dir.write("truncated.fa.gz", gz.substr(0, gz.size() / 2));
  dir.write("g.fa.bgz", dir.compress("bgzip -c", text));
  dir.write("g.2bit",
            gcwindow::testing::makeTwoBit(gcwindow::testing::fastaRecords(text))
                .bytes);
  dir.write("crlf.fa", ">a\r\nACGTTGCA\r\nGGCC\r\n");
  dir.write("regions.bed",
            "record1\t100\t900\nrecord3\t0\t50\nnowhere\t0\t5\n");
  // Three more inputs go in at position 2: a sound gzip, a file that does not exist, and a gzip
  // cut in half; missing.fa only earns a message, since --strict is not given.
  files.insert(files.begin() + 2, {"g.fa.gz", "missing.fa", "truncated.fa.gz"});
  // g0.fa comes again at the end, so the same file is read twice in one run.
  files.insert(files.end(), {"g.fa.bgz", "g.2bit", "crlf.fa", "g0.fa"});

  const std::vector<std::vector<std::string>> modes = {
      {"--by", "file", "--lengths", "30,7"},
      {"--by", "record", "--exclude", "regions.bed", "20"},
      {"--within-records", "--include", "regions.bed", "20"},
      {"--quiet", "--lengths", "5,60"},
      {"--by", "region", "--include", "regions.bed", "--lengths", "20,3"},
  };
  for (const std::vector<std::string>& mode : modes) {
    std::vector<Result> results;
    std::vector<std::string> plots;
    // Thread counts 1, 2, 3 and 8, each compared with the single-thread run. plot.svg is
    // overwritten by each run and read right after it.
    for (const char* threads : {"1", "2", "3", "8"}) {
      std::vector<std::string> args = {"-t", threads, "--plot", "plot.svg"};
      args.insert(args.end(), mode.begin(), mode.end());
      args.insert(args.end(), files.begin(), files.end());
      results.push_back(run(dir, args));
      plots.push_back(readFile(dir.path("plot.svg")));
      const Result& r = results.back();
      SCOPED_TRACE(describe(args, r));
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(results[0].out, r.out);
      EXPECT_EQ(results[0].err, r.err);
      EXPECT_EQ(plots[0], plots.back());
    }
    // The damaged file and the regions that met no record are told.
    EXPECT_NE(std::string::npos, results[0].err.find("truncated.fa.gz: "));
  }
}

}  // namespace
