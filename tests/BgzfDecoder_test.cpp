/*
 * Checks that BgzfDecoder, driven by one owner thread plus any number of helper threads sharing
 * one decoder, gives its sink the same text, fault, fault description and consumed byte count as
 * an InputFile reading the file from the start on one thread. It also checks that the sink is
 * never entered by two threads at once, and that startsBgzf judges a file by its first block
 * header. Files are built in a temporary directory by compressing generated FASTA text with bgzip
 * or gzip, then cut, extended or damaged at block offsets.
 */
#include "io/BgzfDecoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/InputFile.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

struct Decoded {
  std::string text;
  InputFault fault = InputFault::kNone;
  std::string faultText;
  std::uint64_t bytesConsumed = 0;
  // Set when the sink is entered while another call to it is still running.
  bool readersOverlapped = false;
};

// Parallel faults are turned into text here and compared with InputFile's own faultText, so both
// must read the same for the test to pass.
std::string faultTextOf(InputFault fault, const FaultDetail& detail) {
  char text[160];
  describeFault(fault, detail, text, sizeof text);
  return text;
}

// Reads the BGZF file at `path` with `threads` threads (the calling one the
// owner) and a ring of `slots`.
Decoded decodeInParallel(const std::string& path, unsigned threads,
                         unsigned slots) {
  Decoded out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  struct stat info;
  EXPECT_EQ(0, ::fstat(fd, &info));
  BgzfDecoder decoder(slots);
  // The decoder is given the descriptor and the file's full size, and reads the file by itself.
  decoder.start(fd, static_cast<std::uint64_t>(info.st_size));
  std::atomic<int> readers{0};
  const BgzfDecoder::Sink sink = [&](const char* text, std::size_t size) {
    // A non-zero previous count means another thread is inside the sink; out.text is appended
    // without a lock, so this flag is what proves the calls are serialised.
    if (readers.fetch_add(1) != 0) out.readersOverlapped = true;
    out.text.append(text, size);
    readers.fetch_sub(1);
  };
  // One inflater per thread; index 0 belongs to the calling thread.
  std::vector<std::unique_ptr<BgzfInflater>> inflaters;
  for (unsigned t = 0; t < threads; ++t) {
    inflaters.push_back(std::make_unique<BgzfInflater>());
  }
  std::vector<std::thread> helpers;
  // Helpers start at 1 and pass false; only the calling thread passes true, as the owner.
  for (unsigned t = 1; t < threads; ++t) {
    helpers.emplace_back([&, t] { decoder.work(*inflaters[t], false, sink); });
  }
  decoder.work(*inflaters[0], true, sink);
  // fault and bytesConsumed are read only after every helper has returned.
  for (std::thread& helper : helpers) helper.join();
  out.fault = decoder.fault();
  out.faultText = faultTextOf(decoder.fault(), decoder.faultDetail());
  out.bytesConsumed = decoder.bytesConsumed();
  ::close(fd);
  return out;
}

// The same file read from the start on one thread: the oracle.
Decoded decodeInOrder(const std::string& path) {
  Decoded out;
  InputFile input;
  // The decompression thread is switched off, so this reference reading happens in order on the
  // calling thread.
  input.setDecompressionThread(false);
  EXPECT_TRUE(input.open(path.c_str()));
  const char* data = nullptr;
  std::size_t size = 0;
  while (input.nextBlock(&data, &size)) out.text.append(data, size);
  out.fault = input.fault();
  out.faultText = input.faultText();
  out.bytesConsumed = input.bytesConsumed();
  return out;
}

// The offsets of the BGZF blocks of `bgzf`, and its size last.
std::vector<std::size_t> blockOffsets(const std::string& bgzf) {
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  // A BGZF header is 18 bytes; a tail shorter than that ends the scan.
  while (at + 18 <= bgzf.size()) {
    offsets.push_back(at);
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(bgzf.data()) + at;
    // Bytes 16 and 17 hold BSIZE, little endian, the block's total size minus one; for example, 27
    // gives a 28-byte block.
    at += (p[16] | (p[17] << 8)) + 1u;  // bgzip's BC subfield comes first
  }
  offsets.push_back(bgzf.size());
  return offsets;
}

TEST(BgzfDecoder, HandsOutTheTextInOrderWithAnyNumberOfThreads) {
  TempDir dir;
  const std::string text = testing::makeFasta(5, 3, 400000, 60);
  const std::string bgzf = dir.compress("bgzip -c", text);
  ASSERT_GT(blockOffsets(bgzf).size(), 20u) << "many blocks";
  const std::string path = dir.write("genome.fa.bgz", bgzf);
  // Runs every thread count with every ring size, including 8 threads sharing 2 slots.
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    for (unsigned slots : {2u, 3u, 9u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " +
                   std::to_string(slots) + " slots");
      const Decoded got = decodeInParallel(path, threads, slots);
      EXPECT_TRUE(got.text == text);
      EXPECT_EQ(InputFault::kNone, got.fault);
      EXPECT_EQ(bgzf.size(), got.bytesConsumed);
      EXPECT_FALSE(got.readersOverlapped);
    }
  }
}

TEST(BgzfDecoder, ADamagedOrMixedFileReadsAsItDoesFromTheStart) {
  TempDir dir;
  const std::string text = testing::makeFasta(8, 2, 300000, 70);
  const std::string bgzf = dir.compress("bgzip -c", text);
  const std::vector<std::size_t> at = blockOffsets(bgzf);
  ASSERT_GT(at.size(), 10u);
  const std::string gz = dir.compress("gzip -c -n", "ACGT\nGGCC\n");
  // The second-to-last entry is the start of the last block, since the final entry is the file
  // size.
  const std::string eof = bgzf.substr(at[at.size() - 2]);  // the empty block

  struct Case {
    const char* name;
    std::string bytes;
  };
  // No case states its expected result; each one must match what decodeInOrder finds in the same
  // bytes.
  std::vector<Case> cases = {
      {"CutInsideABlock", bgzf.substr(0, at[5] + 100)},
      {"CutInsideAHeader", bgzf.substr(0, at[5] + 10)},
      {"EndsAfterAWholeBlock", bgzf.substr(0, at[5])},
      {"OnlyTheEmptyBlock", eof},
      {"TrailingGarbage", bgzf + "not gzip\n"},
      {"ALoneMagicByteAtTheEnd", bgzf + "\x1f"},
      {"AGzipMemberAfterTheBlocks", bgzf.substr(0, at[4]) + gz + eof},
      {"AGzipMemberBetweenBlocks",
       bgzf.substr(0, at[3]) + gz + bgzf.substr(at[3])},
  };
  std::string badCrc = bgzf;
  // The 8 bytes before a block hold the previous block's CRC32 and then its length, so this flips
  // a bit of the CRC of block 3.
  badCrc[at[4] - 8] ^= 0x40;
  cases.push_back({"BadCrc", badCrc});
  std::string badLength = bgzf;
  // This flips the lowest bit of the third length byte of block 5, changing its recorded length by
  // 65536.
  badLength[at[6] - 2] ^= 0x01;
  cases.push_back({"BadLength", badLength});
  std::string badData = bgzf;
  // Garbles 20 bytes of block 3's compressed data.
  for (std::size_t i = at[3] + 40; i < at[3] + 60; ++i) badData[i] ^= 0x5a;
  cases.push_back({"BadData", badData});
  std::string longerThanSaid = bgzf;
  longerThanSaid[at[2] + 16] += 1;  // BSIZE one past the block's end
  cases.push_back({"BlockSizeTooLarge", longerThanSaid});
  std::string shorterThanSaid = bgzf;
  shorterThanSaid[at[2] + 16] -= 1;
  cases.push_back({"BlockSizeTooSmall", shorterThanSaid});
  std::string otherExtra = bgzf;
  // Offset 12 is the first identifier byte of the first extra subfield.
  otherExtra[at[7] + 12] = 'X';  // the extra field no longer says BC
  cases.push_back({"ABlockWithoutItsSize", otherExtra});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(std::string(c.name) + ".bgz", c.bytes);
    const Decoded want = decodeInOrder(path);
    for (unsigned threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Decoded got = decodeInParallel(path, threads, 3);
      EXPECT_TRUE(got.text == want.text)
          << got.text.size() << " bytes of text, " << want.text.size()
          << " read from the start";
      EXPECT_EQ(want.fault, got.fault);
      EXPECT_EQ(want.faultText, got.faultText);
      EXPECT_EQ(want.bytesConsumed, got.bytesConsumed);
    }
  }
  // The cases reach each kind of ending.
  for (const char* name :
       {"CutInsideABlock", "BadCrc", "BadData", "TrailingGarbage"}) {
    EXPECT_NE(InputFault::kNone,
              decodeInOrder(dir.path(std::string(name) + ".bgz")).fault)
        << name;
  }
}

TEST(BgzfDecoder, RecognisesBgzfByItsFirstBlockHeader) {
  TempDir dir;
  const std::string text = testing::makeFasta(2, 1, 5000, 60);
  const std::string bgzf = dir.compress("bgzip -c", text);
  const std::string gz = dir.compress("gzip -c -n", text);
  const auto starts = [](const std::string& bytes) {
    return startsBgzf(reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size());
  };
  EXPECT_TRUE(starts(bgzf));
  // Exactly 18 bytes are enough to recognise the file, and 17 are not.
  EXPECT_TRUE(starts(bgzf.substr(0, 18)));
  EXPECT_FALSE(starts(bgzf.substr(0, 17)));
  EXPECT_FALSE(starts(gz));
  EXPECT_FALSE(starts(text));
  EXPECT_FALSE(starts(""));
}

}  // namespace
}  // namespace gcwindow
