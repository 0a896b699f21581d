// The genome side of the bias: planes and expected windows against a naive
// recount written here, which parses FASTA text in a few lines, masks regions
// by writing N over them, and counts every window of every record from
// scratch, the window ending at each record's last base included; and how a
// genome file is read from the descriptor its caller opened.
#include "bias/GenomePlanes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bias/ExpectedScan.h"
#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// A record as the recount sees it. The sequence keeps every byte of its lines except the line
// feeds, so a carriage return would stay a position and, not being a base, spoil each window over
// it.
struct NaiveRecord {
  std::string name;
  std::string sequence;
};

// Records of FASTA text: a header's name runs to the first blank or tab;
// line feeds drop out; any other byte is a position.
std::vector<NaiveRecord> naiveRecords(const std::string& fasta) {
  std::vector<NaiveRecord> records;
  std::size_t at = 0;
  while (at < fasta.size()) {
    std::size_t eol = fasta.find('\n', at);
    if (eol == std::string::npos) eol = fasta.size();
    const std::string line = fasta.substr(at, eol - at);
    if (!line.empty() && line[0] == '>') {
      // With no blank or tab, find_first_of gives npos, and npos - 1 still asks substr for the
      // rest of the line. So '>edge x' gives 'edge' and '>tiny' gives 'tiny'.
      std::string name = line.substr(1, line.find_first_of(" \t") - 1);
      // Only the name loses a trailing carriage return; sequence lines keep theirs.
      if (!name.empty() && name.back() == '\r') name.pop_back();
      records.push_back({name, ""});
    } else {
      // Text before any header goes to a record with an empty name, so no position is dropped.
      if (records.empty()) records.push_back({"", ""});
      records.back().sequence += line;
    }
    // On the last line eol is size and at becomes size + 1, which ends the loop, so a text without
    // a final line feed still yields its last line.
    at = eol + 1;
  }
  return records;
}

// Any byte outside these eight letters, N and a carriage return included, makes a window invalid.
bool isBase(char c) {
  return std::string("ACGTacgt").find(c) != std::string::npos;
}
// G/C is counted whatever the window's validity; only the clean flag decides if the window counts.
bool isGc(char c) { return std::string("CGcg").find(c) != std::string::npos; }

// Windows of `length` by G/C count over every start of `sequence`.
std::map<std::uint64_t, std::uint64_t> naiveWindows(const std::string& sequence,
                                                    std::size_t length) {
  std::map<std::uint64_t, std::uint64_t> counts;
  // s + length <= size keeps the window that ends at the last base, so a record shorter than
  // length gives no window and an empty record none. Example: 'ACGTACGTAC' at length 7 has starts
  // 0 to 3 with 4, 4, 3 and 3 G/C, giving {3:2, 4:2}.
  for (std::size_t s = 0; s + length <= sequence.size(); ++s) {
    std::uint64_t gc = 0;
    bool clean = true;
    for (std::size_t i = s; i < s + length; ++i) {
      clean = clean && isBase(sequence[i]);
      gc += isGc(sequence[i]);
    }
    // Only windows made entirely of bases are counted, keyed by their G/C count.
    if (clean) ++counts[gc];
  }
  return counts;
}

template <class Counts>
std::map<std::uint64_t, std::uint64_t> nonZero(const Counts& counts,
                                               std::uint64_t size) {
  std::map<std::uint64_t, std::uint64_t> out;
  // Entries 0 to size - 1 that are not zero, so a dense array compares with the recount's sparse
  // map. Callers pass length + 1 because a window of L bases holds 0 to L G/C.
  for (std::uint64_t g = 0; g < size; ++g) {
    if (counts[g] != 0) out[g] = counts[g];
  }
  return out;
}

// Loads one path into fresh planes. An open failure or a fault is recorded as a failed expectation
// with its text, not as a stop, so the caller still gets the planes.
GenomePlanes load(const std::string& path, const RegionSet* exclude = nullptr,
                  const RegionSet* include = nullptr) {
  GenomePlanes planes;
  const GenomeFileOutcome outcome =
      loadGenomeFile(path.c_str(), exclude, include, &planes);
  EXPECT_TRUE(outcome.file.opened);
  EXPECT_EQ(InputFault::kNone, outcome.file.fault) << outcome.file.faultText;
  return planes;
}

// Every window of every record, per record and over the genome, for
// lengths on both sides of a word and of the records' lengths.
void expectWindowsOf(const GenomePlanes& planes,
                     const std::vector<NaiveRecord>& records) {
  // 63, 64 and 65 straddle a 64-bit word. 7 already exceeds the two-base record, and 150 and 333
  // exceed the ten-base one.
  const std::vector<int> lengths = {1, 2, 7, 63, 64, 65, 150, 333};
  ASSERT_EQ(records.size(), planes.size());
  ExpectedGroups byRecord;
  byRecord.grouping = Grouping::kRecord;
  // One scan grouped by record serves all lengths; its per-record counts and its genome-wide
  // counts are both checked.
  const ExpectedCounts counts =
      scanExpected(planes, 0, planes.size(), lengths, byRecord);
  for (const int length : lengths) {
    SCOPED_TRACE(length);
    std::map<std::uint64_t, std::uint64_t> genome;
    for (std::size_t r = 0; r < records.size(); ++r) {
      SCOPED_TRACE(records[r].name);
      EXPECT_EQ(records[r].name, planes.record(r).name());
      const auto naive = naiveWindows(records[r].sequence, length);
      // The genome's expected counts are the sum of each record's naive counts.
      for (const auto& entry : naive) genome[entry.first] += entry.second;
      const CountRange* range = counts.groupWindowsOf(r, length);
      // Every record, even the empty one, must have a group; a missing one stops this helper.
      ASSERT_NE(nullptr, range);
      EXPECT_EQ(naive, nonZero(*range, length + 1));
    }
    EXPECT_EQ(genome, nonZero(*counts.windowsOf(length), length + 1));
  }
}

TEST(GenomePlanes, ExpectedWindowsAreEveryWindowOfEachRecordLastIncluded) {
  TempDir dir;
  for (const std::size_t lineLength : {0, 7, 60}) {
    SCOPED_TRACE(lineLength);
    // Each text opens with a two-base record, an empty one and one whose header has text after a
    // blank, then the generated records. The same text is loaded plain, through gzip and through
    // bgzip, and each load must match the recount.
    const std::string fasta =
        ">tiny\nAC\n>empty\n>edge x\nACGTACGTAC\n" +
        testing::makeFasta(17 + lineLength, 5, 700 + lineLength, lineLength);
    const std::vector<NaiveRecord> records = naiveRecords(fasta);
    const std::string plain = dir.write("g.fa", fasta);
    expectWindowsOf(load(plain), records);
    const std::string gz = dir.write("g.fa.gz", dir.compress("gzip -c", fasta));
    expectWindowsOf(load(gz), records);
    const std::string bgz =
        dir.write("g.fa.bgz", dir.compress("bgzip -c", fasta));
    expectWindowsOf(load(bgz), records);
  }
}

TEST(GenomePlanes, TwoBitRecordsGiveTheWindowsOfTheirText) {
  TempDir dir;
  const std::vector<NaiveRecord> records =
      naiveRecords(testing::makeFasta(5, 4, 1500, 0) + ">last\nNNacgtGGCCNa\n");
  std::vector<testing::TwoBitRecord> twoBit;
  for (const NaiveRecord& r : records) twoBit.push_back({r.name, r.sequence});
  const std::string path =
      dir.write("g.2bit", testing::makeTwoBit(twoBit).bytes);
  expectWindowsOf(load(path), records);
}

TEST(GenomePlanes, RegionsCountAsIfTheirPositionsWereN) {
  TempDir dir;
  const std::string fasta = testing::makeFasta(9, 3, 2000, 60);
  std::vector<NaiveRecord> records = naiveRecords(fasta);
  // BED intervals are half-open. On the first record, 10-200 and 150-300 overlap into one run from
  // 10 to 300, the 290 positions the recount writes as N. The interval on 'elsewhere' names no
  // record and must change no window.
  const std::string bed = records[0].name + "\t10\t200\n" + records[1].name +
                          "\t1990\t5000\n" + records[0].name + "\t150\t300\n" +
                          "elsewhere\t0\t5\n";
  RegionSet exclude;
  ASSERT_TRUE(exclude.feed(bed.data(), bed.size()));
  ASSERT_TRUE(exclude.finish());
  records[0].sequence.replace(10, 290, std::string(290, 'N'));
  // The recount masks ten positions from 1990 on the second record, so the expected windows hold
  // only if the load masks that interval no further than the record's end.
  records[1].sequence.replace(1990, 10, std::string(10, 'N'));
  expectWindowsOf(load(dir.write("g.fa", fasta), &exclude), records);
}

TEST(GenomePlanes, CountsAndValidityOfAnyIntervalMatchARecount) {
  TempDir dir;
  const std::string fasta = testing::makeFasta(3, 2, 5000, 80);
  const std::vector<NaiveRecord> records = naiveRecords(fasta);
  const GenomePlanes planes = load(dir.write("g.fa", fasta));
  // A fixed seed makes every trial repeatable.
  std::mt19937_64 random(11);
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string& seq = records[r].sequence;
    const RecordPlanes& record = planes.record(r);
    ASSERT_EQ(seq.size(), record.length());
    for (int trial = 0; trial < 3000; ++trial) {
      // Ends range over 0 to size inclusive. Every third trial keeps b within 70 of a, so short
      // spans, empty ones among them, come up often.
      std::uint64_t a = random() % (seq.size() + 1);
      std::uint64_t b =
          trial % 3 == 0 ? a + random() % 70 : random() % (seq.size() + 1);
      b = std::min<std::uint64_t>(b, seq.size());
      // After clamping and swapping, [a, b) is a half-open span inside the record. When a equals b
      // the recount gives 0 G/C and all-bases true.
      if (a > b) std::swap(a, b);
      std::uint64_t gc = 0;
      bool clean = true;
      for (std::uint64_t i = a; i < b; ++i) {
        gc += isGc(seq[i]);
        clean = clean && isBase(seq[i]);
      }
      ASSERT_EQ(gc, record.gcCount(a, b)) << a << " " << b;
      ASSERT_EQ(clean, record.allBases(a, b)) << a << " " << b;
    }
  }
}

TEST(GenomePlanes, ARecordNamedTwiceKeepsTheFirstAndIsNoted) {
  TempDir dir;
  GenomePlanes planes;
  // Both files load into one GenomePlanes; their outcomes are not checked here.
  loadGenomeFile(dir.write("a.fa", ">chr1\nACGT\n>chr2\nGG\n").c_str(), nullptr,
                 nullptr, &planes);
  loadGenomeFile(dir.write("b.fa", ">chr1\nAAAAAAAA\n").c_str(), nullptr,
                 nullptr, &planes);
  // chr1 from the second file adds no record: there are two records, chr1 keeps its 4 bases from
  // the first file, and its name is listed once among the duplicates.
  ASSERT_EQ(2u, planes.size());
  EXPECT_EQ(4u, planes.record(planes.find("chr1")).length());
  EXPECT_EQ(std::vector<std::string>{"chr1"}, planes.duplicates());
  EXPECT_EQ(GenomePlanes::NO_RECORD, planes.find("chr3"));
}

TEST(GenomePlanes, DigestsTellGenomesAndRegionsApart) {
  TempDir dir;
  const GenomePlanes a = load(dir.write("a.fa", ">chr1\nACGTNA\n"));
  const GenomePlanes b = load(dir.write("b.fa", ">chr1\nACGTNA\n"));
  const GenomePlanes c = load(dir.write("c.fa", ">chr1\nACGTAA\n"));
  // Equal texts in different files give equal digests; one N turned into A changes the digest.
  EXPECT_EQ(a.digest(), b.digest());
  EXPECT_NE(a.digest(), c.digest());
  RegionSet mask;
  // 9 is the byte count of this BED line, its line feed included.
  mask.feed("chr1\t0\t2\n", 9);
  mask.finish();
  // Loading with an exclusion mask leaves the genome digest unchanged.
  EXPECT_EQ(a.digest(), load(dir.path("a.fa"), &mask).digest());
  auto regions = [](const std::string& bed) {
    RegionSet set;
    set.feed(bed.data(), bed.size());
    set.finish();
    return set;
  };
  const RegionSet r1 = regions("chr1\t0\t5\nchr2\t3\t9\n");
  const RegionSet r2 = regions("chr2\t3\t6\nchr1\t0\t5\nchr2\t5\t9\n");
  const RegionSet r3 = regions("chr1\t0\t6\nchr2\t3\t9\n");
  // r2 lists chr2 first and splits its 3-9 into 3-6 and 5-9, which overlap, yet it matches r1.
  // Widening chr1 by one position changes the digest, and no region set digests to 0.
  EXPECT_EQ(regionsDigest(&r1), regionsDigest(&r2));
  EXPECT_NE(regionsDigest(&r1), regionsDigest(&r3));
  EXPECT_EQ(0u, regionsDigest(nullptr));
}

// Each record as name:length/G-C/non-bases, in order.
std::string recordsOf(const GenomePlanes& planes) {
  std::string out;
  for (std::size_t r = 0; r < planes.size(); ++r) {
    const RecordPlanes& record = planes.record(r);
    // For example, ACGTNNGGCC gives chr1:10/6/2: ten positions, six of C or G, and two N.
    out += record.name() + ":" + std::to_string(record.length()) + "/" +
           std::to_string(record.gcTotal()) + "/" +
           std::to_string(record.badTotal()) + " ";
  }
  return out;
}

TEST(GenomePlanes,
     ADescriptorIsReadFromItsOffsetAndAgainWholeWhenPiecesGiveItUp) {
  TempDir dir;
  const std::string fasta = ">chr1\nACGTNNGGCC\n>chr2\nGGGGAAAT\n";
  const std::string path = dir.write("g.fa", fasta);
  // The offset of chr2's header, so a descriptor seeked there yields only chr2.
  const off_t second = static_cast<off_t>(fasta.find(">chr2"));
  // chr2 is GGGGAAAT: 8 positions, 4 G, none bad.
  const std::string both = "chr1:10/6/2 chr2:8/4/0 ";
  struct Row {
    const char* name;
    bool pipe;           // the text comes through a pipe
    off_t start;         // the descriptor's offset when it is given
    bool offered;        // the file is offered to pieces first
    PiecesRead verdict;  // what the pieces say
    std::string records;
  };
  // With kRead, only the pieces' records are kept. With kInDoubt and kNotCut, what the pieces
  // handed over is dropped and the descriptor is read whole again, from the offset it had when
  // given, not from where the pieces left it.
  const Row rows[] = {
      {"Whole", false, 0, false, PiecesRead::kRead, both},
      {"FromItsOffset", false, second, false, PiecesRead::kRead, "chr2:8/4/0 "},
      {"ReadInPieces", false, 0, true, PiecesRead::kRead, "piece:3/2/1 "},
      {"PiecesInDoubt", false, 0, true, PiecesRead::kInDoubt, both},
      {"NotCut", false, 0, true, PiecesRead::kNotCut, both},
      {"InDoubtFromItsOffset", false, second, true, PiecesRead::kInDoubt,
       "chr2:8/4/0 "},
      {"PipeNotCut", true, 0, true, PiecesRead::kNotCut, both},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int fd = -1;
    if (row.pipe) {
      int ends[2];
      // The whole text is written and the write end closed, so the read end meets end of file
      // after it. A pipe cannot seek, so that row starts at 0.
      ASSERT_EQ(0, ::pipe(ends));
      ASSERT_EQ(static_cast<ssize_t>(fasta.size()),
                ::write(ends[1], fasta.data(), fasta.size()));
      ::close(ends[1]);
      fd = ends[0];
    } else {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_LE(0, fd);
      // lseek returns the new offset, which must be the one asked for.
      ASSERT_EQ(row.start, ::lseek(fd, row.start, SEEK_SET));
    }
    // Pieces that hand over a record of their own and move the descriptor's
    // offset, as a reader of the file might, before they give their verdict.
    const GenomePieces pieces = [&row, fd](GzipRecordStream::Reader& reader) {
      reader.startRecord("piece");
      // Two bits set in the G/C mask and one in the bad mask, over three positions, give
      // piece:3/2/1.
      const std::uint64_t gc = 0b011;
      const std::uint64_t bad = 0b100;
      reader.sequence(&gc, &bad, 3);
      ::lseek(fd, 3, SEEK_CUR);
      return row.verdict;
    };
    GenomePlanes planes;
    const GenomeFileOutcome outcome =
        loadGenomeFile(fd, nullptr, nullptr, &planes, fastestKernel(),
                       row.offered ? pieces : nullptr);
    EXPECT_TRUE(outcome.file.opened);
    EXPECT_EQ(InputFault::kNone, outcome.file.fault) << outcome.file.faultText;
    EXPECT_EQ(row.records, recordsOf(planes));
    // The descriptor is the caller's: still open.
    EXPECT_EQ(0, ::close(fd));
  }
}

TEST(GenomePlanes, AFileThatCantBeOpenedSaysWhy) {
  TempDir dir;
  GenomePlanes planes;
  const GenomeFileOutcome outcome =
      loadGenomeFile(dir.path("absent.fa").c_str(), nullptr, nullptr, &planes);
  EXPECT_FALSE(outcome.file.opened);
  // openErrno carries the system's reason, and the planes stay empty.
  EXPECT_EQ(ENOENT, outcome.file.openErrno);
  EXPECT_EQ(0u, planes.size());
}

}  // namespace
}  // namespace gcwindow
