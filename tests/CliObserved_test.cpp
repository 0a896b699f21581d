// The GC bias mode of the built binary (--observed): its table against an
// independent recount (tests/bias/recount.py: pysam reads the BAM, numpy
// counts every window), the same bytes on any number of threads, an
// expected table standing in for the genome's windows, and what refuses or
// fails a run, with exact stderr and status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestFiles.h"

namespace {

using gcwindow::testing::TempDir;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs gcwindow with `args` in the folder of `dir`.
Result run(const TempDir& dir, const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.dir() + "' && '" GCWINDOW_BIN "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >.stdout 2>.stderr";
  Result r;
  const int status = std::system(command.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = gcwindow::testing::readFile(dir.path(".stdout"));
  r.err = gcwindow::testing::readFile(dir.path(".stderr"));
  return r;
}

// The records of FASTA `text`: name, sequence.
std::vector<std::pair<std::string, std::string>> recordsOf(
    const std::string& text) {
  std::vector<std::pair<std::string, std::string>> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '>') {
      records.push_back({line.substr(1, line.find(' ') - 1), ""});
    } else if (!records.empty()) {
      records.back().second += line;
    }
  }
  return records;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(c));
  return text;
}

// SAM text of `pairs` proper pairs of 2 x 50 bases drawn from `genome`'s
// records with a fixed seed, sorted by position; fragments of 80 to 400.
std::string pairsSam(const std::string& genome, int pairs) {
  const auto records = recordsOf(genome);
  std::string sam = "@HD\tVN:1.6\tSO:coordinate\n";
  for (const auto& r : records) {
    sam +=
        "@SQ\tSN:" + r.first + "\tLN:" + std::to_string(r.second.size()) + "\n";
  }
  std::uint32_t state = 11;
  const auto next = [&state](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  std::vector<std::vector<std::string>> byRecord(records.size());
  std::vector<std::vector<std::uint64_t>> starts(records.size());
  for (int p = 0; p < pairs; ++p) {
    const std::size_t r = next(static_cast<std::uint32_t>(records.size()));
    const std::string& seq = records[r].second;
    const std::uint32_t length = 80 + next(321);
    const std::uint32_t start =
        next(static_cast<std::uint32_t>(seq.size() - length));
    const std::string name = "p" + std::to_string(p);
    const std::string mate1 = upper(seq.substr(start, 50));
    const std::string mate2 = upper(seq.substr(start + length - 50, 50));
    const std::string pos1 = std::to_string(start + 1);
    const std::string pos2 = std::to_string(start + length - 50 + 1);
    byRecord[r].push_back(name + "\t99\t" + records[r].first + "\t" + pos1 +
                          "\t60\t50M\t=\t" + pos2 + "\t" +
                          std::to_string(length) + "\t" + mate1 + "\t*\n");
    starts[r].push_back(start);
    byRecord[r].push_back(name + "\t147\t" + records[r].first + "\t" + pos2 +
                          "\t60\t50M\t=\t" + pos1 + "\t-" +
                          std::to_string(length) + "\t" + mate2 + "\t*\n");
    starts[r].push_back(start + length - 50);
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::vector<std::size_t> order(starts[r].size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) {
      return starts[r][a] < starts[r][b];
    });
    for (const std::size_t i : order) sam += byRecord[r][i];
  }
  return sam;
}

// FASTA text of `records` records of `bases` bases, in stretches of 2,000
// of their own GC richness, some lower case, one run of 300 N in each.
std::string genomeText(int records, std::size_t bases) {
  std::uint32_t state = 5;
  const auto next = [&state](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  std::string text;
  for (int r = 1; r <= records; ++r) {
    text += ">record" + std::to_string(r) + " made here\n";
    std::uint32_t rich = 50;
    std::string seq;
    for (std::size_t i = 0; i < bases; ++i) {
      if (i % 2000 == 0) rich = 20 + next(61);
      char b = next(100) < rich ? "GC"[next(2)] : "AT"[next(2)];
      if (i >= bases / 2 && i < bases / 2 + 300) b = 'N';
      if (next(10) == 0) b = static_cast<char>(b | 0x20);
      seq += b;
    }
    for (std::size_t i = 0; i < seq.size(); i += 60) {
      text += seq.substr(i, 60) + "\n";
    }
  }
  return text;
}

// A genome, its sample as BAM, in `dir`.
void makeSample(const TempDir& dir) {
  const std::string genome = genomeText(3, 40000);
  dir.write("g.fa", genome);
  dir.write("s.sam", pairsSam(genome, 3000));
  dir.run("samtools view -b -o s.bam s.sam");
}

// Compares the rows of our table `ours` (after its header) with the
// recount's `theirs`, row by row: `keys` columns that name a row (sample,
// or sample and region), the GC percent, the expected fragments (to within
// rounding) and the observed ones. Returns the rows compared and adds up
// the observed fragments in `observed`.
int expectTheRecount(const std::string& ours, const std::string& theirs,
                     int keys, std::uint64_t* observed) {
  std::istringstream a(ours), b(theirs);
  std::string line;
  std::getline(a, line);
  int rows = 0;
  for (std::string want; std::getline(b, want); ++rows) {
    if (!std::getline(a, line)) {
      ADD_FAILURE() << "the table ends before the recount's " << want;
      return rows;
    }
    std::istringstream got(line), wanted(want);
    SCOPED_TRACE(line + " against " + want);
    for (int k = 0; k < keys; ++k) {
      std::string keyA, keyB;
      got >> keyA;
      wanted >> keyB;
      EXPECT_EQ(keyB, keyA);
    }
    int binA = 0, binB = 0;
    double expectedA = 0, expectedB = 0;
    std::uint64_t observedA = 0, observedB = 0;
    got >> binA >> expectedA >> observedA;
    wanted >> binB >> expectedB >> observedB;
    EXPECT_EQ(binB, binA);
    EXPECT_EQ(observedB, observedA);
    EXPECT_NEAR(expectedB, expectedA, 0.0005);
    *observed += observedA;
  }
  EXPECT_FALSE(static_cast<bool>(std::getline(a, line))) << line;
  return rows;
}

TEST(CliObserved, TheTableIsTheRecountsOnAnyThreads) {
  TempDir dir;
  makeSample(dir);
  const Result r = run(dir, {"-t", "1", "--observed", "s.bam", "g.fa"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "\tLooking through sequences from g.fa\n"
      "\tLooking through fragments from s.bam\n",
      r.err);
  const std::string recount =
      dir.run("/usr/bin/python3 " GCWINDOW_SOURCE_DIR
              "/tests/bias/recount.py g.fa s.bam 1000 2>/dev/null");
  EXPECT_EQ(
      "sample\tgc_percent\texpected_fragments\tobserved_fragments\tratio\t"
      "ratio_low\tratio_high",
      r.out.substr(0, r.out.find('\n')));
  std::uint64_t observed = 0;
  EXPECT_EQ(101, expectTheRecount(r.out, recount, 1, &observed));
  EXPECT_GT(observed, 2000u) << "most fragments lie on bases only";
  for (const char* threads : {"2", "3", "8"}) {
    const Result t = run(dir, {"-t", threads, "--observed", "s.bam", "g.fa"});
    EXPECT_EQ(r.out, t.out) << "-t " << threads;
    EXPECT_EQ(r.err, t.err) << "-t " << threads;
  }
}

TEST(CliObserved, EachRegionsRowsAreTheRecountOfItsRegions) {
  TempDir dir;
  makeSample(dir);
  // Names over several records, overlapping one another, touching, across
  // the run of N, past a record's end; a line without a name.
  dir.write("r.bed",
            "record1\t1000\t9000\texon\n"
            "record1\t8000\t15000\texon\n"
            "record1\t15000\t16000\texon\n"
            "record2\t19000\t23000\tgap\n"
            "record3\t38000\t45000\texon\n"
            "record2\t500\t6000\tpromoter\n"
            "record2\t3000\t9000\n");
  const std::vector<std::string> args = {"-q",    "--include", "r.bed",
                                         "--by",  "region",    "--observed",
                                         "s.bam", "g.fa"};
  const Result r = run(dir, args);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const std::string recount =
      dir.run("/usr/bin/python3 " GCWINDOW_SOURCE_DIR
              "/tests/bias/recount.py g.fa s.bam 1000 --regions r.bed "
              "2>/dev/null");
  EXPECT_EQ(
      "sample\tregion\tgc_percent\texpected_fragments\tobserved_fragments\t"
      "ratio\tratio_low\tratio_high",
      r.out.substr(0, r.out.find('\n')));
  std::uint64_t observed = 0;
  EXPECT_EQ(4 * 101, expectTheRecount(r.out, recount, 2, &observed))
      << "exon, gap, promoter, record2:3000-9000";
  EXPECT_GT(observed, 300u);
  for (const char* threads : {"2", "3"}) {
    std::vector<std::string> threaded = {"-t", threads};
    threaded.insert(threaded.end(), args.begin(), args.end());
    EXPECT_EQ(r.out, run(dir, threaded).out) << "-t " << threads;
  }
}

TEST(CliObserved, AnExpectedTableStandsInForTheGenomesWindows) {
  TempDir dir;
  makeSample(dir);
  dir.write("r.bed", "record1\t100\t2000\n");
  const std::vector<std::string> direct = {"-q",         "--exclude", "r.bed",
                                           "--observed", "s.bam",     "g.fa"};
  const Result want = run(dir, direct);
  ASSERT_EQ(0, want.status) << want.err;
  const Result made =
      run(dir, {"-q", "--expected-table", "--exclude", "r.bed", "--lengths",
                "50-450", "-o", "bg.tsv.gz", "g.fa"});
  ASSERT_EQ(0, made.status) << made.err;
  const Result read = run(dir, {"-q", "--exclude", "r.bed", "--expected",
                                "bg.tsv.gz", "--observed", "s.bam", "g.fa"});
  EXPECT_EQ(0, read.status) << read.err;
  EXPECT_EQ(want.out, read.out);
  // A table that lacks a length, or of other regions, is refused.
  ASSERT_EQ(0, run(dir, {"-q", "--expected-table", "--lengths", "300-450",
                         "--exclude", "r.bed", "-o", "short.tsv", "g.fa"})
                   .status);
  const Result lacking = run(dir, {"-q", "--exclude", "r.bed", "--expected",
                                   "short.tsv", "--observed", "s.bam", "g.fa"});
  EXPECT_EQ(2, lacking.status);
  EXPECT_EQ("", lacking.out);
  EXPECT_EQ(0u, lacking.err.find("\t!!The expected table short.tsv lacks "
                                 "fragment length "))
      << lacking.err;
  const Result other = run(
      dir, {"-q", "--expected", "bg.tsv.gz", "--observed", "s.bam", "g.fa"});
  EXPECT_EQ(2, other.status);
  EXPECT_NE(std::string::npos, other.err.find("other regions")) << other.err;
}

TEST(CliObserved, RefusesWhatDoesNotGoWithItInOneLine) {
  TempDir dir;
  makeSample(dir);
  dir.write("single.sam",
            "@SQ\tSN:record1\tLN:40000\nr1\t0\trecord1\t100\t60\t4M\t*\t0\t0"
            "\tACGT\t*\n");
  dir.run("samtools view -b -o single.bam single.sam");
  dir.write("frags.tsv", "record1\t10\t200\nrecord1\t20\n");
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string help = ": see gcwindow --help\n";
  const Row rows[] = {
      {{"--observed", "s.bam", "--merge", "g.fa"},
       "\t!!Options --observed and --merge don't go together" + help},
      {{"--observed", "s.bam", "--lengths", "50", "g.fa"},
       "\t!!Options --observed and --lengths don't go together" + help},
      {{"--observed", "s.bam", "--by", "file", "g.fa"},
       "\t!!Options --observed and --by file don't go together" + help},
      {{"--observed", "s.bam"}, "\t!!No genome file after the options" + help},
      {{"--summary", "x.tsv", "50", "g.fa"},
       "\t!!Option --summary needs --observed" + help},
      {{"--observed", "s.bam", "--observed", "s.bam", "--format", "picard",
        "g.fa"},
       "\t!!Option --format picard takes one --observed sample" + help},
      {{"--min-mapq", "300", "--observed", "s.bam", "g.fa"},
       "\t!!Option --min-mapq takes a mapping quality from 0 to 255" + help},
      {{"-q", "--observed", "single.bam", "g.fa"},
       "\t!!Could not read single.bam: it holds single-end reads (the first "
       "is r1): give --fragment-length, the length each read is extended to "
       "from its 5' end\n"},
      {{"-q", "--observed", "frags.tsv", "g.fa"},
       "\t!!Could not read frags.tsv: line 2: fewer than three tab-separated "
       "columns\n"},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const std::string& a : row.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Result r = run(dir, row.args);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(row.err, r.err);
  }
  const Result extended = run(dir, {"-q", "--fragment-length", "150",
                                    "--observed", "single.bam", "g.fa"});
  EXPECT_EQ(0, extended.status) << extended.err;
}

// Samples and genome files that don't fit together are refused before a
// bias is measured (status 2, one line, nothing on stdout): a sample whose
// header gives a record of the genome another length (aligned to another
// assembly), genome files holding a record twice (in either order), a
// single-end read among pairs without --fragment-length (once a division
// by zero, status 136).
TEST(CliObserved, WhatDoesNotFitTheGenomeIsRefusedInOneLine) {
  TempDir dir;
  makeSample(dir);
  std::string other = gcwindow::testing::readFile(dir.path("s.sam"));
  const std::string length = "SN:record2\tLN:40000";
  other.replace(other.find(length), length.size(), "SN:record2\tLN:41234");
  dir.write("other.sam", other);
  dir.run("samtools view -b -o other.bam other.sam");
  const std::string genome = gcwindow::testing::readFile(dir.path("g.fa"));
  dir.write("half.fa", genome.substr(0, genome.find(">record2") / 2) + "\n");
  dir.write("mixed.sam",
            "@SQ\tSN:record1\tLN:40000\n"
            "r1\t1\trecord1\t100\t60\t10M\t=\t300\t-200\t*\t*\n"
            "r2\t0\trecord1\t500\t60\t10M\t*\t0\t0\t*\t*\n");
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{"-q", "--observed", "other.bam", "g.fa"},
       "\t!!Sample other.bam was aligned to another genome: its header gives "
       "record2 41234 bases, and g.fa holds record2 with 40000\n"},
      {{"-q", "--observed", "s.bam", "g.fa", "half.fa"},
       "\t!!Genome files g.fa and half.fa both hold a record named record1: "
       "give each record in one file only\n"},
      {{"-q", "--observed", "s.bam", "half.fa", "g.fa"},
       "\t!!Genome files half.fa and g.fa both hold a record named record1: "
       "give each record in one file only\n"},
      {{"-q", "--observed", "mixed.sam", "g.fa"},
       "\t!!Could not read mixed.sam: it holds single-end reads (the first is "
       "r2): give --fragment-length, the length each read is extended to from "
       "its 5' end\n"},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const std::string& a : row.args) shown += a + " ";
    SCOPED_TRACE(shown);
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> args = {"-t", threads};
      args.insert(args.end(), row.args.begin(), row.args.end());
      const Result r = run(dir, args);
      EXPECT_EQ(2, r.status);
      EXPECT_EQ("", r.out);
      EXPECT_EQ(row.err, r.err);
    }
  }
  const Result extended = run(dir, {"-q", "--fragment-length", "100",
                                    "--observed", "mixed.sam", "g.fa"});
  EXPECT_EQ(0, extended.status) << extended.err;
}

// A sample that fits its genome badly: with no fragment counted its table
// is no bias (status 1, a line naming the most common skip); with most
// fragments on records the genome lacks, or more than 1 in 100 reaching
// beyond their record, a line says so and what it suggests (status 0).
TEST(CliObserved, ASampleThatFitsBadlySaysSoInALine) {
  TempDir dir;
  makeSample(dir);
  // A sample of another organism: its one record is not the genome's.
  std::string elsewhere = "@SQ\tSN:NC_000913.3\tLN:4641652\n";
  for (int p = 0; p < 40; ++p) {
    const std::string name = "e" + std::to_string(p);
    const std::string pos1 = std::to_string(1000 + 100 * p);
    const std::string pos2 = std::to_string(1150 + 100 * p);
    elsewhere += name + "\t99\tNC_000913.3\t" + pos1 + "\t60\t50M\t=\t" + pos2 +
                 "\t200\t*\t*\n" + name + "\t147\tNC_000913.3\t" + pos2 +
                 "\t60\t50M\t=\t" + pos1 + "\t-200\t*\t*\n";
  }
  dir.write("ecoli.sam", elsewhere);
  dir.run("samtools view -b -o ecoli.bam ecoli.sam");
  std::string mostly;
  std::string overrun;
  for (int f = 0; f < 40; ++f) {
    const std::string at = std::to_string(1000 + 200 * f);
    const std::string end = std::to_string(1150 + 200 * f);
    mostly += (f < 21 ? "1\t" : "record1\t") + at + "\t" + end + "\n";
    overrun += "record3\t" + at + "\t" + end + "\n";
  }
  dir.write("mostly.tsv", mostly);
  dir.write("overrun.tsv", overrun + "record3\t39900\t40100\n");
  dir.write("empty.tsv", "# no fragment\n");
  struct Row {
    std::string sample;
    int status;
    std::string err;
  };
  const Row rows[] = {
      {"ecoli.bam", 1,
       "\t!!No fragment of ecoli.bam was counted: 40 of its 40 fragments were "
       "skipped as unknown_record (on records no genome file holds, the most "
       "on NC_000913.3)\n"},
      {"empty.tsv", 1,
       "\t!!No fragment of empty.tsv was counted: it holds none\n"},
      {"mostly.tsv", 0,
       "\t!!21 of the 40 fragments that passed the filters in mostly.tsv lie "
       "on records no genome file holds, the most on 1: was it aligned to "
       "another genome, or does it name its records otherwise?\n"},
      {"overrun.tsv", 0,
       "\t!!1 of the 41 fragments on the genome's records in overrun.tsv "
       "reach beyond their record, more than 1 in 100: was it aligned to "
       "another assembly?\n"},
      {"s.bam", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sample);
    const Result r = run(dir, {"-q", "--observed", row.sample, "g.fa"});
    EXPECT_EQ(row.status, r.status);
    EXPECT_EQ(row.err, r.err);
    EXPECT_EQ(0u, r.out.find("sample\tgc_percent\t")) << "the table is written";
  }
  // With part of the genome missing, its file's line says why fragments
  // fall on records no file holds.
  const Result missing =
      run(dir, {"-q", "--observed", "ecoli.bam", "g.fa", "nothere.fa"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("\t!!Could not open file for nothere.fa (.fa or .fa.masked)\n",
            missing.err);
}

// A fragments file that an editor started with a byte-order mark gives the
// table of the same file without it.
TEST(CliObserved, AByteOrderMarkLosesNoFragment) {
  TempDir dir;
  makeSample(dir);
  std::string lines;
  for (int f = 0; f < 30; ++f) {
    lines += "record2\t" + std::to_string(300 * f) + "\t" +
             std::to_string(300 * f + 180) + "\n";
  }
  dir.write("plain.tsv", lines);
  dir.write("marked.tsv", "\xEF\xBB\xBF" + lines);
  const Result plain = run(dir, {"-q", "--observed", "plain.tsv", "g.fa"});
  const Result marked = run(dir, {"-q", "--observed", "marked.tsv", "g.fa"});
  ASSERT_EQ(0, plain.status) << plain.err;
  EXPECT_EQ(0, marked.status) << marked.err;
  EXPECT_EQ("", marked.err);
  std::string renamed = marked.out;
  for (std::size_t at = 0;
       (at = renamed.find("marked.tsv", at)) != std::string::npos;) {
    renamed.replace(at, 10, "plain.tsv");
  }
  EXPECT_EQ(plain.out, renamed);
}

TEST(CliObserved, AnInputNotReadWholeEndsTheRunWithStatus1) {
  TempDir dir;
  makeSample(dir);
  const std::string bam = gcwindow::testing::readFile(dir.path("s.bam"));
  dir.write("cut.bam", bam.substr(0, bam.size() / 2));
  const Result missing =
      run(dir, {"-q", "--observed", "s.bam", "g.fa", "nothere.fa"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("\t!!Could not open file for nothere.fa (.fa or .fa.masked)\n",
            missing.err);
  const Result cut = run(dir, {"-q", "--observed", "cut.bam", "g.fa"});
  EXPECT_EQ(1, cut.status);
  EXPECT_EQ(0u, cut.err.find("\t!!Could not read cut.bam: ")) << cut.err;
  const Result absent = run(dir, {"-q", "--observed", "none.bam", "g.fa"});
  EXPECT_EQ(1, absent.status);
  EXPECT_EQ("\t!!Could not open none.bam: No such file or directory\n",
            absent.err);
}

}  // namespace
