#include "io/TwoBitDecoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace gcwindow {
namespace {

using testing::TwoBitLayout;
using testing::TwoBitRecord;

const TwoBitLayout kLayouts[] = {
    {0, false},
    {0, true},
    {1, false},
    {1, true},
};

std::string layoutName(const TwoBitLayout& layout) {
  return "version " + std::to_string(layout.version) +
         (layout.bigEndian ? ", big-endian" : ", little-endian");
}

// Appends the classes of the positions nextBits gives, to the end of the
// current record.
void readBits(TwoBitDecoder& decoder, std::string* out) {
  const std::uint64_t* gc = nullptr;
  const std::uint64_t* bad = nullptr;
  std::uint64_t positions = 0;
  while (decoder.nextBits(&gc, &bad, &positions)) {
    EXPECT_GT(positions, 0u);
    EXPECT_LE(positions, TwoBitDecoder::BLOCK_POSITIONS);
    testing::appendBitClasses(gc, bad, positions, out);
  }
}

// A few records whose edges matter: empty, shorter than a byte, a byte, a
// word, and one longer than a block of bits with N blocks across the
// blocks' border.
std::vector<TwoBitRecord> edgeRecords() {
  std::string longOne;
  std::mt19937 rng(17);
  const std::size_t length = TwoBitDecoder::BLOCK_POSITIONS * 2 + 77;
  for (std::size_t i = 0; i < length; ++i) longOne += "ACGTacgt"[rng() % 8];
  const std::size_t border = TwoBitDecoder::BLOCK_POSITIONS;
  longOne.replace(border - 3, 7, 7, 'N');
  longOne.replace(2 * border - 64, 128, 128, 'n');
  longOne.replace(0, 1, "N");
  longOne.replace(length - 1, 1, "N");
  // More N blocks (and mask blocks) than are read at a time.
  std::string manyBlocks;
  for (int i = 0; i < 9000; ++i) manyBlocks += i % 7 == 0 ? "aCNN" : "aCN";
  return {{"empty", ""},
          {"one", "g"},
          {"three", "CNa"},
          {"four", "ACGT"},
          {"N", "N"},
          {"sixty-five", std::string(64, 'C') + "A"},
          {"long", longOne},
          {"many-blocks", manyBlocks},
          {"last", "NNNNACGTNNNN"}};
}

std::vector<TwoBitRecord> testRecords() {
  std::vector<TwoBitRecord> records = edgeRecords();
  const auto random = testing::randomRecords(5, 40, 3000);
  records.insert(records.end(), random.begin(), random.end());
  return records;
}

TEST(TwoBitDecoder, TheTestWriterAgreesWithPy2bit) {
  testing::TempDir dir;
  std::vector<TwoBitRecord> records = testRecords();
  const std::string path =
      dir.write("genome.2bit", testing::makeTwoBit(records).bytes);
  // Debian's python3-py2bit, for the system's Python; it reads version 0 in
  // little-endian order, and has no sequence to give for an empty record.
  const std::string out = dir.run(
      "/usr/bin/python3 -c 'import py2bit, sys\n"
      "tb = py2bit.open(sys.argv[1], True)\n"
      "for name, length in tb.chroms().items():\n"
      "    print(name, length, tb.sequence(name) if length else \"\", "
      "sep=\"\\t\")' genome.2bit");
  std::map<std::string, std::string> got;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    got[line.substr(0, tab)] = line.substr(tab + 1);
  }
  ASSERT_EQ(records.size(), got.size()) << out.substr(0, 2000);
  for (const TwoBitRecord& r : records) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(got[r.name] == std::to_string(r.sequence.size()) + "\t" +
                                   testing::storedSequence(r.sequence))
        << "py2bit reads another sequence";
  }

  // The other layouts differ only in their numbers: big-endian starts with
  // the signature's first byte, version 1 has four more bytes per entry.
  const std::string big = testing::makeTwoBit(records, {0, true}).bytes;
  EXPECT_EQ(std::string("\x1a\x41\x27\x43"), big.substr(0, 4));
  EXPECT_EQ(testing::readFile(path).size() + 4 * records.size(),
            testing::makeTwoBit(records, {1, false}).bytes.size());
}

TEST(TwoBitDecoder, HandsOutEveryRecordsPositionsInIndexOrder) {
  const std::vector<TwoBitRecord> records = testRecords();
  TwoBitDecoder decoder;
  // Bases read through the decoder's own buffer, and through lent ones: the
  // smallest it takes, which holds a block's bytes and little more, and a
  // larger one of an odd size.
  const std::size_t blockBytes = TwoBitDecoder::BLOCK_POSITIONS / 4;
  const std::size_t lentSizes[] = {0, blockBytes + 33, 3 * blockBytes + 5};
  std::vector<unsigned char> lent(3 * blockBytes + 5);
  for (int i = 0; i < 12; ++i) {
    const TwoBitLayout& layout = kLayouts[i % 4];
    const std::size_t lentSize = lentSizes[i / 4];
    SCOPED_TRACE(layoutName(layout) + ", lent buffer of " +
                 std::to_string(lentSize));
    const std::string file = testing::makeTwoBit(records, layout).bytes;
    ASSERT_TRUE(decoder.start(ByteSource::ofMemory(file.data(), file.size())));
    if (lentSize > 0) decoder.lendBasesBuffer(lent.data(), lentSize);
    EXPECT_EQ(records.size(), decoder.recordCount());
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(records[i].name);
      ASSERT_TRUE(decoder.nextRecord());
      EXPECT_EQ(i, decoder.recordNumber());
      EXPECT_EQ(records[i].name,
                std::string(decoder.recordName(), decoder.recordNameSize()));
      EXPECT_EQ(records[i].sequence.size(), decoder.recordBases());
      std::string got;
      readBits(decoder, &got);
      EXPECT_TRUE(got == testing::positionClasses(records[i].sequence))
          << "positions differ";
    }
    EXPECT_FALSE(decoder.nextRecord());
    EXPECT_EQ(InputFault::kNone, decoder.fault());
    EXPECT_EQ(file.size(), decoder.bytesUsed());
  }
}

TEST(TwoBitDecoder, ReadsAnyRangeOfRecordsOrOfBasesOnItsOwn) {
  const std::vector<TwoBitRecord> records = testRecords();
  const std::string file = testing::makeTwoBit(records, {1, true}).bytes;
  TwoBitDecoder whole;
  ASSERT_TRUE(whole.start(ByteSource::ofMemory(file.data(), file.size())));
  std::vector<TwoBitDecoder::Place> places;
  while (whole.nextRecord()) places.push_back(whole.place());
  ASSERT_EQ(records.size(), places.size());

  std::mt19937 rng(3);
  TwoBitDecoder part;
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t r = rng() % records.size();
    const std::string& sequence = records[r].sequence;
    std::uint64_t from = rng() % (sequence.size() + 2);
    std::uint64_t to = from + rng() % (sequence.size() + 2);
    if (trial % 5 == 0) to = from + TwoBitDecoder::BLOCK_POSITIONS + rng() % 9;
    SCOPED_TRACE(records[r].name + " [" + std::to_string(from) + ", " +
                 std::to_string(to) + ")");
    // A reader of part of a file may skip the walk of an index walked
    // already.
    const bool walkIndex = trial % 2 == 0;
    ASSERT_TRUE(
        part.start(ByteSource::ofMemory(file.data(), file.size()), walkIndex));
    part.seek(places[r]);
    ASSERT_TRUE(part.nextRecord());
    EXPECT_EQ(records[r].name,
              std::string(part.recordName(), part.recordNameSize()));
    part.limitBases(from, to);
    std::string got;
    readBits(part, &got);
    const std::string want =
        from < sequence.size()
            ? testing::positionClasses(sequence).substr(from, to - from)
            : "";
    EXPECT_TRUE(got == want) << "positions differ";
    // Reading on goes to the next record in index order.
    if (r + 1 < records.size()) {
      ASSERT_TRUE(part.nextRecord());
      EXPECT_EQ(r + 1, part.recordNumber());
    }
  }
}

TEST(TwoBitDecoder, BytesUsedNeverGoBackWhenRecordsAreStoredOutOfOrder) {
  // Two records whose index entries are swapped: the first in index order is
  // stored last.
  const std::vector<TwoBitRecord> records = {{"a", std::string(4000, 'C')},
                                             {"b", "ACGTACGT"}};
  std::string file = testing::makeTwoBit(records).bytes;
  const std::size_t entry = 16;  // after the header; 1 + 1 + 4 bytes each
  const std::string first = file.substr(entry, 6);
  file.replace(entry, 6, file.substr(entry + 6, 6));
  file.replace(entry + 6, 6, first);
  TwoBitDecoder decoder;
  ASSERT_TRUE(decoder.start(ByteSource::ofMemory(file.data(), file.size())));
  std::uint64_t last = 0;
  std::string names;
  while (decoder.nextRecord()) {
    names += std::string(decoder.recordName(), decoder.recordNameSize());
    const std::uint64_t* gc = nullptr;
    const std::uint64_t* bad = nullptr;
    std::uint64_t positions = 0;
    while (decoder.nextBits(&gc, &bad, &positions)) {
      EXPECT_LE(last, decoder.bytesUsed());
      last = decoder.bytesUsed();
    }
  }
  EXPECT_EQ("ba", names);
  EXPECT_EQ(InputFault::kNone, decoder.fault());
  EXPECT_EQ(file.size(), decoder.bytesUsed());
}

TEST(TwoBitDecoder, ReadsAFileInsideAByteRangeOfAnother) {
  // As readers that share one descriptor do: each through its own range.
  testing::TempDir dir;
  const std::vector<TwoBitRecord> records = testRecords();
  const std::string file = testing::makeTwoBit(records, {0, true}).bytes;
  const std::string path = dir.write("around.bin", "junk" + file + "more");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  TwoBitDecoder first, second;
  ASSERT_TRUE(first.start(ByteSource::ofRange(fd, 4, 4 + file.size())));
  ASSERT_TRUE(second.start(ByteSource::ofRange(fd, 4, 4 + file.size())));
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Turn about, so that neither reader's offsets are the other's.
    for (TwoBitDecoder* decoder : {&first, &second}) {
      ASSERT_TRUE(decoder->nextRecord());
      std::string got;
      readBits(*decoder, &got);
      EXPECT_TRUE(got == testing::positionClasses(records[i].sequence))
          << records[i].name;
    }
  }
  EXPECT_FALSE(first.nextRecord());
  EXPECT_EQ(InputFault::kNone, first.fault());

  // Cut short by its range, the same file is found truncated.
  TwoBitDecoder cut;
  ASSERT_TRUE(cut.start(ByteSource::ofRange(fd, 4, file.size())));
  while (cut.nextRecord()) {
  }
  EXPECT_EQ(InputFault::kTwoBitTruncated, cut.fault());
  ::close(fd);
}

// The read calls this process has made so far (reads and preads), or -1
// where the system does not count them.
long long readCallsSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST(TwoBitDecoder, ReadsAGenomeOfManySmallRecordsInFewReads) {
  // A draft assembly's shape: many records of a few hundred bases, with
  // many N blocks and mask blocks each. Their headers, block lists and bases
  // are read through windows refilled as the file is read on, not once or
  // more per record.
  testing::TempDir dir;
  std::vector<TwoBitRecord> records;
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string sequence;
    const std::size_t length = 50 + rng() % 250;
    for (std::size_t k = 0; k < length; ++k) sequence += "ACGTacgtN"[rng() % 9];
    records.push_back({"contig" + std::to_string(i), sequence});
  }
  const std::string file = testing::makeTwoBit(records).bytes;
  const std::uint64_t size = file.size();
  const std::string path = dir.write("contigs.2bit", file);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const long long before = readCallsSoFar();
  if (before < 0) {
    ::close(fd);
    GTEST_SKIP() << "no read counts in /proc/self/io";
  }
  TwoBitDecoder decoder;
  ASSERT_TRUE(decoder.start(ByteSource::ofRange(fd, 0, size)));
  std::size_t i = 0;
  for (; decoder.nextRecord(); ++i) {
    std::string got;
    readBits(decoder, &got);
    ASSERT_TRUE(got == testing::positionClasses(records[i].sequence))
        << records[i].name;
  }
  EXPECT_EQ(records.size(), i);
  EXPECT_EQ(InputFault::kNone, decoder.fault());
  const long long reads = readCallsSoFar() - before;
  ::close(fd);
  // Most bytes are block lists; each read should bring tens of KiB, as the
  // windows read up to 64 and 256 KiB.
  ASSERT_GT(reads, 0);
  EXPECT_GT(size / static_cast<std::uint64_t>(reads), 16u * 1024)
      << reads << " reads";
}

}  // namespace
}  // namespace gcwindow
