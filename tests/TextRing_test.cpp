/*
 * Checks that a TextRing hands out the same blocks, consumed counts and fault whether it decodes
 * on its own thread or on the caller's. Each case's bytes go as a ByteSource into a ReadBuffer,
 * through the TextDecoder that TextDecoders holds for its compression, and then through the ring.
 * readThrough first makes a partial reading and stops it, then reads to the end, so every run also
 * tests restarting the same objects. The cases cover plain and gzip input, empty, multi-member,
 * cut short, trailing garbage, a bad header flag, damaged data, and a folder whose read fails, all
 * over several read and block sizes.
 */
#include "io/TextRing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "io/InputFile.h"
#include "io/TextDecoders.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// What a reading of one input through a TextRing gave.
struct Reading {
  // Copies of each block, so they can be compared after the ring has moved on.
  std::vector<std::string> blocks;
  std::vector<std::uint64_t> consumed;  // after each block
  // What the final, false call of next left in consumed.
  std::uint64_t endConsumed = 0;
  InputFault fault = InputFault::kNone;
  std::string faultText;
  // Every block, on the caller's thread, was the read buffer's bytes just
  // handed out, not a copy.
  bool inPlace = true;
};

std::string joined(const Reading& r) {
  std::string text;
  for (const std::string& block : r.blocks) text += block;
  return text;
}

// Reads `source` to its end with `decoder` through `ring`, after a first
// reading of it stopped after `blocksFirst` blocks.
Reading readThrough(TextDecoder& decoder, ReadBuffer& input, TextRing& ring,
                    ByteSource source, std::size_t blockBytes, bool threaded,
                    int blocksFirst) {
  const char* data = nullptr;
  std::size_t size = 0;
  std::uint64_t consumed = 0;
  // Both readings follow the same order: reset the buffer, start the decoder, then start the ring.
  // The first stops after blocksFirst blocks (0 to 2), so the second reading checks a restart from
  // mid-stream.
  input.reset(source);
  decoder.start(&input);
  ring.start(&decoder, threaded);
  for (int b = 0; b < blocksFirst && ring.next(&data, &size, &consumed); ++b) {
  }
  ring.stop();

  Reading r;
  input.reset(source);
  decoder.start(&input);
  ring.start(&decoder, threaded);
  EXPECT_EQ(threaded, ring.threaded());
  while (ring.next(&data, &size, &consumed)) {
    // Every block holds between 1 and blockBytes bytes; an empty block is never handed out.
    EXPECT_GE(size, 1u);
    EXPECT_LE(size, blockBytes);
    r.blocks.emplace_back(data, size);
    r.consumed.push_back(consumed);
    // A block read in place ends exactly where the read buffer's position now stands.
    if (!threaded &&
        reinterpret_cast<const unsigned char*>(data) + size != input.data()) {
      r.inPlace = false;
    }
  }
  r.endConsumed = consumed;
  // Once next has returned false, it keeps returning false.
  EXPECT_FALSE(ring.next(&data, &size, &consumed)) << "the end stays";
  r.fault = decoder.fault();
  char words[FAULT_TEXT_BYTES];
  describeFault(r.fault, decoder.faultDetail(), words, sizeof words);
  r.faultText = words;
  ring.stop();
  return r;
}

TEST(TextRing,
     EveryDecoderGivesTheSameBlocksAndFaultOnItsOwnThreadOrTheCallers) {
  TempDir dir;
  const std::string text = testing::makeFasta(3, 2, 20000, 60);
  const std::string gz = dir.compress("gzip -c -n", text);
  std::string reserved = gz;
  // Byte 3 of a gzip stream is the FLG byte, and its bit 0x80 is reserved, so the header must be
  // refused.
  reserved[3] = static_cast<char>(reserved[3] | 0x80);
  std::string damaged = gz;
  // Inverts 64 bytes in the middle of the compressed data. The header still parses, but how much
  // text comes out before the fault is not fixed, hence Text::kAny.
  for (std::size_t i = gz.size() / 2; i < gz.size() / 2 + 64; ++i) {
    damaged[i] = static_cast<char>(~damaged[i]);
  }
  const std::string folder = dir.path("folder");
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  // Opening a directory read-only succeeds, but reading it fails, which gives the kReadError
  // cases.
  const int folderFd = ::open(folder.c_str(), O_RDONLY);
  ASSERT_GE(folderFd, 0);

  // What the text handed out is: all of `text`, none, a part of its start,
  // or (damaged data) anything.
  enum class Text { kAll, kNone, kStart, kAny };
  struct Case {
    const char* name;
    Compression compression;
    std::string bytes;
    bool folder;  // read from a folder: a read the system refuses
    Text text;
    InputFault fault;
  };
  const Case cases[] = {
      {"plain", Compression::kNone, text, false, Text::kAll, InputFault::kNone},
      {"plain, empty", Compression::kNone, "", false, Text::kNone,
       InputFault::kNone},
      {"plain from a folder", Compression::kNone, "", true, Text::kNone,
       InputFault::kReadError},
      {"gzip", Compression::kGzip, gz, false, Text::kAll, InputFault::kNone},
      {"gzip, three members", Compression::kGzip,
       dir.gzipMembers({text.substr(0, 999), "", text.substr(999)}), false,
       Text::kAll, InputFault::kNone},
      {"gzip cut short", Compression::kGzip, gz.substr(0, gz.size() / 2), false,
       Text::kStart, InputFault::kTruncated},
      {"gzip and garbage", Compression::kGzip, gz + "xyz", false, Text::kAll,
       InputFault::kTrailingGarbage},
      {"gzip with a reserved flag", Compression::kGzip, reserved, false,
       Text::kNone, InputFault::kBadHeader},
      {"gzip damaged", Compression::kGzip, damaged, false, Text::kAny,
       InputFault::kBadData},
      {"gzip from a folder", Compression::kGzip, "", true, Text::kNone,
       InputFault::kReadError},
  };
  // Every compression read has a decoder, and cases here.
  TextDecoders decoders;
  // The test fails if a readable compression has no case in `cases`, so adding a decoder needs
  // cases as well.
  for (const Compression c :
       {Compression::kNone, Compression::kGzip, Compression::kXz,
        Compression::kZstd, Compression::kBzip2}) {
    SCOPED_TRACE(compressionName(c));
    EXPECT_EQ(isReadable(c), decoders.of(c) != nullptr);
    EXPECT_EQ(isReadable(c), textDecodingOf(c) != nullptr);
    bool covered = false;
    for (const Case& k : cases) covered = covered || k.compression == c;
    EXPECT_EQ(isReadable(c), covered) << "a decoder needs its cases here";
  }

  struct Sizes {
    std::size_t readBytes;
    std::size_t blockBytes;
  };
  // The sizes cover one-byte reads and blocks, which force every boundary, a read buffer smaller
  // than a block and the reverse, and the sizes InputFile uses.
  const Sizes sizes[] = {{1, 3},
                         {7, 1},
                         {4096, 7},
                         {1000, 4096},
                         {InputFile::READ_BYTES, InputFile::TEXT_BLOCK_BYTES}};
  for (const Sizes& s : sizes) {
    // One buffer and one ring per size are reused across all cases, so each case also checks reuse
    // after the previous case's stop.
    ReadBuffer input(s.readBytes);
    TextRing ring(s.blockBytes);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      const Case& k = cases[c];
      SCOPED_TRACE(std::string(k.name) + ", reads of " +
                   std::to_string(s.readBytes) + ", blocks of " +
                   std::to_string(s.blockBytes));
      TextDecoder& decoder = *decoders.of(k.compression);
      const ByteSource source =
          k.folder ? ByteSource::ofDescriptor(folderFd)
                   : ByteSource::ofMemory(k.bytes.data(), k.bytes.size());
      // c % 3 varies the partial first reading between 0, 1 and 2 blocks from case to case.
      const int blocksFirst = static_cast<int>(c % 3);
      const Reading one = readThrough(decoder, input, ring, source,
                                      s.blockBytes, false, blocksFirst);
      const Reading two = readThrough(decoder, input, ring, source,
                                      s.blockBytes, true, blocksFirst);
      // The two threading modes must agree block by block, not only in the joined text.
      EXPECT_EQ(one.blocks, two.blocks);
      EXPECT_EQ(one.consumed, two.consumed);
      EXPECT_EQ(one.endConsumed, two.endConsumed);
      EXPECT_EQ(one.fault, two.fault);
      EXPECT_EQ(one.faultText, two.faultText);

      EXPECT_EQ(k.fault, one.fault) << one.faultText;
      const std::string got = joined(one);
      switch (k.text) {
        case Text::kAll:
          EXPECT_TRUE(got == text) << "text differs";
          break;
        case Text::kNone:
          EXPECT_EQ("", got);
          break;
        case Text::kStart:
          EXPECT_EQ(0, text.compare(0, got.size(), got))
              << "a part of its start";
          // A truncated gzip must give strictly less than the whole text.
          EXPECT_LT(got.size(), text.size());
          break;
        case Text::kAny:
          break;
      }
      if (k.fault == InputFault::kNone) {
        // Only a reading without a fault must consume every input byte; "gzip and garbage" is
        // exempt.
        EXPECT_EQ(k.bytes.size(), one.endConsumed);
      }
      // consumed never decreases from one block to the next.
      for (std::size_t b = 1; b < one.consumed.size(); ++b) {
        EXPECT_LE(one.consumed[b - 1], one.consumed[b]);
      }
      // Plain text goes to the caller straight from the read buffer; text a
      // decoder makes comes in the ring's block.
      if (!one.blocks.empty()) {
        EXPECT_EQ(textDecodingOf(k.compression)->inPlace, one.inPlace);
      }
    }
  }
  ::close(folderFd);
}

}  // namespace
}  // namespace gcwindow
