// The parts of inflating gzip in pieces: the block finder, the marker
// inflater, CRC-32 combining and the gzip header reader, against files made
// by the Debian compressors and their text.
#include "io/GzipPieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "io/Crc32.h"
#include "io/DeflateBlocks.h"
#include "io/MarkerInflater.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

const unsigned char* bytesOf(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// About 2.5 MB of FASTA whose unknown references die out well before its
// end: random bases in runs of one case, N runs, 60-column lines.
const std::string& text() {
  // Built once on first use. The case flips after runs of 51 to 3050 bases, starting lowercase.
  // The first 5000 positions of every 400000 are N, a line feed follows every 60th base, and one
  // more ends the text.
  static const std::string fasta = [] {
    std::mt19937 random(3);
    std::string t = ">chr1\n";
    bool lower = false;
    std::size_t runLeft = 0;
    for (std::size_t i = 0; i < 2500000; ++i) {
      if (runLeft-- == 0) {
        lower = !lower;
        runLeft = 50 + random() % 3000;
      }
      char base = i % 400000 < 5000 ? 'N' : "ACGT"[random() % 4];
      // OR-ing 0x20 lowercases an ASCII letter, N included.
      t += lower ? static_cast<char>(base | 0x20) : base;
      if (i % 60 == 59) t += '\n';
    }
    return t + '\n';
  }();
  return fasta;
}

// A block boundary of a deflate stream and the text before it.
struct Boundary {
  // Bit offset in the gz file where the block begins.
  std::uint64_t bit;
  // Bytes of text inflated before that block.
  std::uint64_t text;
};

// Every block start of the deflate data at `firstBit` of `gz`, by inflating
// it from its start (where nothing before is unknown); checks that the text
// inflated is `expected`.
std::vector<Boundary> blockStarts(const std::string& gz, std::uint64_t firstBit,
                                  const std::string& expected) {
  // Everything from the stream's start is known, so each recorded symbol is a literal byte, and
  // the symbols read as chars must equal the expected text.
  MarkerInflater inflater;
  std::vector<std::uint16_t> symbols;
  inflater.record(&symbols);
  MarkerInflater::Limits limits;
  // No cap on the text, and a stop at every block boundary rather than only where the window is
  // clean.
  limits.maxText = ~std::uint64_t{0};
  limits.everyBoundary = true;
  inflater.start(firstBit, limits);
  // The stream's start counts as the first boundary, with no text before it.
  std::vector<Boundary> starts = {{firstBit, 0}};
  for (;;) {
    // Each call resumes where the last stopped, over the whole buffer marked as the end of input,
    // until the final block ends.
    const MarkerInflater::Status status =
        inflater.inflate(bytesOf(gz), 0, gz.size(), true);
    if (status == MarkerInflater::Status::kFinal) break;
    EXPECT_TRUE(status == MarkerInflater::Status::kBoundary ||
                status == MarkerInflater::Status::kClean);
    if (status != MarkerInflater::Status::kBoundary &&
        status != MarkerInflater::Status::kClean) {
      // Any other status breaks the loop, so a faulty stream cannot spin forever.
      break;
    }
    starts.push_back({inflater.bit(), inflater.textLength()});
  }
  EXPECT_EQ(std::string(expected.begin(), expected.end()),
            std::string(symbols.begin(), symbols.end()));
  return starts;
}

// The first block start after `text` bytes of text.
std::uint64_t startAfter(const std::vector<Boundary>& starts,
                         std::uint64_t text) {
  for (const Boundary& b : starts) {
    // Strictly after: a boundary exactly at text stays out. NO_BLOCK is returned when no boundary
    // lies beyond.
    if (b.text > text) return b.bit;
  }
  return NO_BLOCK;
}

std::uint64_t firstBitOf(const std::string& gz) {
  // The header's byte length times 8 is the bit where the deflate data begins.
  return gzipHeaderSize(bytesOf(gz), gz.size()) * 8;
}

// Python's gzip at level 0 writes stored blocks only.
constexpr char STORED_COMMAND[] =
    "python3 -c \"import sys, gzip; sys.stdout.buffer.write("
    "gzip.compress(sys.stdin.buffer.read(), 0, mtime=0))\"";

const char* const kCommands[] = {
    "gzip -1 -c -n", "gzip -2 -c -n",   "gzip -3 -c -n", "gzip -4 -c -n",
    "gzip -5 -c -n", "gzip -6 -c -n",   "gzip -7 -c -n", "gzip -8 -c -n",
    "gzip -9 -c -n", "pigz -c -n -p 2", "igzip -0 -c",   "igzip -1 -c",
    "igzip -2 -c",   "igzip -3 -c",     STORED_COMMAND};

TEST(DeflateBlocks, FinderReportsEveryDynamicAndStoredBlockOfEachCompressor) {
  TempDir dir;
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    const std::string gz = dir.compress(command, text());
    const std::vector<Boundary> starts =
        blockStarts(gz, firstBitOf(gz), text());
    std::vector<std::uint64_t> found;
    // Each search resumes one bit past the last hit, so found is ascending and lists each
    // candidate, true or false, once; binary_search relies on that order.
    for (std::uint64_t bit = 0;; ++bit) {
      bit = findDeflateBlock(bytesOf(gz), gz.size(), bit, gz.size() * 8);
      if (bit == NO_BLOCK) break;
      found.push_back(bit);
    }
    std::size_t reported = 0;
    for (const Boundary& start : starts) {
      DeflateHeader header;
      ASSERT_TRUE(
          readDeflateHeader(bytesOf(gz), gz.size(), start.bit, &header));
      // Final blocks and fixed-Huffman blocks are not asked of the finder by default; only the
      // others are counted and checked.
      if (header.final || header.kind == DeflateHeader::Kind::kFixed) continue;
      ++reported;
      EXPECT_TRUE(std::binary_search(found.begin(), found.end(), start.bit))
          << "block at bit " << start.bit;
    }
    // At least one block must have been checked, so a compressor writing only fixed or final
    // blocks cannot pass vacuously.
    EXPECT_GT(reported, 0u);
  }
}

TEST(DeflateBlocks, FinderReportsFinalStoredBlocksOfBgzfWhenAsked) {
  TempDir dir;
  const std::string gz = dir.compress("bgzip -c -l 0", text());
  BlockFinderOptions options;
  // This lets the finder report a block whose final bit is set.
  options.final = true;
  std::size_t members = 0;
  // The last member is BGZF's empty end-of-file block.
  for (std::size_t at = 0; at + 28 < gz.size();) {
    const std::size_t header = gzipHeaderSize(bytesOf(gz) + at, gz.size() - at);
    ASSERT_GT(header, 0u);
    // Bytes 16 and 17 of a BGZF member hold its size minus one, low byte first; adding one steps
    // to the next member.
    const std::size_t memberBytes =
        1 + (bytesOf(gz)[at + 16] | (bytesOf(gz)[at + 17] << 8));
    // Each member's single block starts right after its header; -l 0 makes it stored, and it is
    // final.
    const std::uint64_t start = (at + header) * 8;
    EXPECT_EQ(start, findDeflateBlock(bytesOf(gz), gz.size(), start,
                                      gz.size() * 8, options));
    DeflateHeader block;
    ASSERT_TRUE(readDeflateHeader(bytesOf(gz), gz.size(), start, &block));
    EXPECT_EQ(DeflateHeader::Kind::kStored, block.kind);
    EXPECT_TRUE(block.final);
    // Over the one bit offset from start, default options find nothing, because that block is
    // final.
    EXPECT_EQ(NO_BLOCK, findDeflateBlock(bytesOf(gz), gz.size(), start,
                                         start + 1));  // final: not by default
    at += memberBytes;
    ++members;
  }
  // More than 10 members: the 2.5 MB text spans many BGZF members.
  EXPECT_GT(members, 10u);
}

TEST(DeflateBlocks, FinderRarelyTakesRandomBytesForABlock) {
  std::mt19937 random(5);
  std::string bytes(1 << 20, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::size_t found = 0;
  for (std::uint64_t bit = 0;; ++bit) {
    // As before, each search resumes one bit past the previous hit.
    bit = findDeflateBlock(bytesOf(bytes), bytes.size(), bit, bytes.size() * 8);
    if (bit == NO_BLOCK) break;
    ++found;
  }
  // Eight million offsets tried; a stored block's length check lets a few
  // through, a dynamic header hardly ever.
  EXPECT_LT(found, 32u);
}

TEST(DeflateBlocks, HeaderCutShortIsRefusedNotReadPast) {
  TempDir dir;
  const std::string gz = dir.compress("gzip -6 -c -n", text());
  const std::vector<Boundary> starts = blockStarts(gz, firstBitOf(gz), text());
  ASSERT_GT(starts.size(), 3u);
  // The third block start, well inside the stream.
  const std::uint64_t bit = starts[2].bit;
  DeflateHeader whole;
  ASSERT_TRUE(readDeflateHeader(bytesOf(gz), gz.size(), bit, &whole));
  // The byte that holds dataBit, rounded up: a dataBit of 1001 gives 1008 / 8 = 126.
  const std::size_t headerEnd =
      static_cast<std::size_t>((whole.dataBit + 7) / 8);
  // Sizes grow from the byte holding the block's first bit up to headerEnd. The header reads only
  // once the copy covers dataBit, and the finder must agree, returning NO_BLOCK until then. With
  // dataBit 1000, size 124 is refused and 125 accepted.
  for (std::size_t size = bit / 8; size <= headerEnd; ++size) {
    // A copy of exactly `size` bytes, so that a read past it is caught.
    const std::vector<unsigned char> cut(bytesOf(gz), bytesOf(gz) + size);
    DeflateHeader header;
    EXPECT_EQ(size * 8 >= whole.dataBit,
              readDeflateHeader(cut.data(), cut.size(), bit, &header))
        << size;
    EXPECT_EQ(size * 8 >= whole.dataBit ? bit : NO_BLOCK,
              findDeflateBlock(cut.data(), cut.size(), bit, bit + 1))
        << size;
  }
}

// The symbols inflated from a start in the middle stand for the real text:
// a literal for itself, a marker for the byte of the window it names.
TEST(MarkerInflater, SymbolsFromAMidStreamStartAreTheTextOrPointIntoTheWindow) {
  TempDir dir;
  for (const char* command :
       {"gzip -6 -c -n", "pigz -c -n -p 2", "igzip -1 -c"}) {
    SCOPED_TRACE(command);
    const std::string gz = dir.compress(command, text());
    const std::vector<Boundary> starts =
        blockStarts(gz, firstBitOf(gz), text());
    // A block start past 100000 bytes of text, so the window before it is full of text this
    // inflater never sees.
    const auto middle =
        std::find_if(starts.begin(), starts.end(),
                     [](const Boundary& b) { return b.text > 100000; });
    ASSERT_NE(starts.end(), middle);
    MarkerInflater inflater;
    std::vector<std::uint16_t> symbols;
    inflater.record(&symbols);
    inflater.start(middle->bit, MarkerInflater::Limits());
    ASSERT_EQ(MarkerInflater::Status::kClean,
              inflater.inflate(bytesOf(gz), 0, gz.size(), true));
    std::size_t markers = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      const std::uint16_t s = symbols[i];
      // A symbol below FIRST_MARKER is a literal at its own place. A marker s names byte s -
      // FIRST_MARKER of the WINDOW_BYTES before the start, so FIRST_MARKER + 5 stands for
      // text()[start - WINDOW_BYTES + 5].
      const std::size_t real = s < MarkerInflater::FIRST_MARKER
                                   ? middle->text + i
                                   : middle->text -
                                         MarkerInflater::WINDOW_BYTES +
                                         (s - MarkerInflater::FIRST_MARKER);
      markers += s >= MarkerInflater::FIRST_MARKER;
      // Literal or marker, each symbol must stand for the byte at the same place in the text.
      ASSERT_EQ(text()[real], static_cast<char>(text()[middle->text + i]))
          << "symbol " << i;
      if (s < MarkerInflater::FIRST_MARKER) {
        ASSERT_EQ(static_cast<unsigned char>(text()[real]), s);
      }
    }
    // At least one marker, so references back across the start were exercised.
    EXPECT_GT(markers, 0u);
    // It stops at a real block boundary, the window there known.
    const std::uint64_t end = middle->text + inflater.textLength();
    EXPECT_TRUE(
        std::any_of(starts.begin(), starts.end(), [&](const Boundary& b) {
          return b.bit == inflater.bit() && b.text == end;
        }));
    std::string window(MarkerInflater::WINDOW_BYTES, '\0');
    inflater.window(reinterpret_cast<unsigned char*>(&window[0]));
    EXPECT_EQ(text().substr(end - MarkerInflater::WINDOW_BYTES,
                            MarkerInflater::WINDOW_BYTES),
              window);
  }
}

TEST(MarkerInflater, SpansOfAnySizeGiveTheSameStop) {
  TempDir dir;
  const std::string gz = dir.compress("gzip -6 -c -n", text());
  const std::vector<Boundary> starts = blockStarts(gz, firstBitOf(gz), text());
  // The first boundary after 100000 bytes of text.
  const std::uint64_t from = startAfter(starts, 100000);
  MarkerInflater whole;
  whole.start(from, MarkerInflater::Limits());
  ASSERT_EQ(MarkerInflater::Status::kClean,
            whole.inflate(bytesOf(gz), 0, gz.size(), true));
  // Spans from one byte past NEED_BYTES up to 64 KiB.
  for (const std::size_t span : {MarkerInflater::NEED_BYTES + 1,
                                 std::size_t{5000}, std::size_t{65536}}) {
    SCOPED_TRACE(span);
    MarkerInflater pieces;
    pieces.start(from, MarkerInflater::Limits());
    MarkerInflater::Status status;
    do {
      // bytesNeeded gives the file offset to feed next. Each call passes that offset, a span from
      // it, and whether the span reaches the file's end, until the status stops asking for input.
      const std::uint64_t at = pieces.bytesNeeded();
      const std::size_t size = static_cast<std::size_t>(
          std::min<std::uint64_t>(span, gz.size() - at));
      status =
          pieces.inflate(bytesOf(gz) + at, at, size, at + size == gz.size());
    } while (status == MarkerInflater::Status::kNeedInput);
    // The stop bit and text length must equal those of the run over the whole buffer.
    EXPECT_EQ(MarkerInflater::Status::kClean, status);
    EXPECT_EQ(whole.bit(), pieces.bit());
    EXPECT_EQ(whole.textLength(), pieces.textLength());
  }
}

TEST(MarkerInflater, GivesUpOnEachBound) {
  TempDir dir;
  const std::string gz = dir.compress("gzip -6 -c -n", text());
  const std::vector<Boundary> starts = blockStarts(gz, firstBitOf(gz), text());
  const std::uint64_t from = startAfter(starts, 100000);
  MarkerInflater inflater;
  MarkerInflater::Limits limits;
  // With the text capped at 1000 bytes, it gives up as too long.
  limits.maxText = 1000;
  inflater.start(from, limits);
  EXPECT_EQ(MarkerInflater::Status::kTooLong,
            inflater.inflate(bytesOf(gz), 0, gz.size(), true));
  // Cut in the middle of the stream.
  inflater.start(from, MarkerInflater::Limits());
  // The input ends about 2000 bytes past the start and is marked as the end.
  EXPECT_EQ(MarkerInflater::Status::kTruncated,
            inflater.inflate(bytesOf(gz), 0, from / 8 + 2000, true));
  // A text that is not text: the same stream, a line feed made a NUL.
  std::string binary = text();
  // Turning each line feed into NUL is what makes the stream not text.
  std::replace(binary.begin(), binary.end(), '\n', '\0');
  const std::string binaryGz = dir.compress("gzip -6 -c -n", binary);
  inflater.start(firstBitOf(binaryGz), MarkerInflater::Limits());
  EXPECT_EQ(MarkerInflater::Status::kNotText,
            inflater.inflate(bytesOf(binaryGz), 0, binaryGz.size(), true));
  // A final block reached before the window is known.
  inflater.start(starts[starts.size() - 2].bit, MarkerInflater::Limits());
  EXPECT_EQ(MarkerInflater::Status::kFinal,
            inflater.inflate(bytesOf(gz), 0, gz.size(), true));
}

// CRC-32 a bit at a time, from its definition.
std::uint32_t slowCrc(const std::string& bytes) {
  // Reflected CRC-32: it starts at all ones, shifts right and XORs the polynomial whenever the low
  // bit falls out, then complements at the end. -(crc & 1) is all ones when that bit is set and
  // zero when it is not.
  std::uint32_t crc = 0xffffffffu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xedb88320u & -(crc & 1));
  }
  return ~crc;
}

TEST(Crc32, CombinedCrcIsTheCrcOfTheJoinedBytes) {
  std::mt19937 random(9);
  std::string bytes(70000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  // The splits include an empty first part (0) and an empty second part (70000), and values around
  // 64, 4 KiB, 32 KiB and 64 KiB.
  for (const std::size_t split :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{63},
        std::size_t{64}, std::size_t{65}, std::size_t{4095}, std::size_t{32768},
        std::size_t{65537}, std::size_t{69999}, std::size_t{70000}}) {
    SCOPED_TRACE(split);
    const std::string a = bytes.substr(0, split);
    const std::string b = bytes.substr(split);
    EXPECT_EQ(slowCrc(a), crc32Update(0, a.data(), a.size()));
    // crc32Combine takes the second part's length; the joined result must equal slowCrc of all the
    // bytes.
    EXPECT_EQ(slowCrc(bytes),
              crc32Combine(crc32Update(0, a.data(), a.size()),
                           crc32Update(0, b.data(), b.size()), b.size()));
  }
}

TEST(Crc32, CombiningLengthsPastFourGigabytesIsAssociative) {
  // Joining A, B and C as (A B) C or as A (B C) gives one CRC.
  const std::uint32_t a = 0x12345678u, b = 0x9abcdef0u, c = 0x0fedcba9u;
  // lb lies past 2^32, so a length cut to 32 bits would break the equality.
  const std::uint64_t lb = (std::uint64_t{1} << 32) + 3, lc = 77;
  EXPECT_EQ(crc32Combine(crc32Combine(a, b, lb), c, lc),
            crc32Combine(a, crc32Combine(b, c, lc), lb + lc));
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  std::size_t size;  // 0: refused
};

std::string withHeaderCrc(std::string header) {
  // The low 16 bits of the header's CRC-32 are appended low byte first, as the gzip header CRC.
  const std::uint32_t crc = crc32Update(0, header.data(), header.size());
  header += static_cast<char>(crc & 0xff);
  header += static_cast<char>((crc >> 8) & 0xff);
  return header;
}

TEST(GzipHeader, SizeCoversEveryOptionalFieldAndRefusesBadOnes) {
  const std::string base("\x1f\x8b\x08\x00\0\0\0\0\0\x03", 10);
  std::string withAll("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
  // 10 fixed bytes, 5 of extra field, 5 of name and 8 of comment, plus the 2-byte header CRC, make
  // 30.
  withAll += std::string("\x03\x00xyz", 5) + std::string("name\0", 5) +
             std::string("comment\0", 8);
  std::string badCrc = withHeaderCrc(withAll);
  // Flipping the last bit of the stored header CRC makes it disagree with the header.
  badCrc.back() ^= 1;
  std::string reserved = base;
  reserved[3] = '\x20';
  std::string notDeflate = base;
  notDeflate[2] = '\x07';
  const HeaderCase cases[] = {
      {"plain", base, 10},
      {"every field and a header CRC", withHeaderCrc(withAll), 30},
      {"a header CRC that differs", badCrc, 0},
      {"a reserved flag", reserved, 0},
      {"not deflate", notDeflate, 0},
      {"a name without its end", withAll.substr(0, 20), 0},
      {"cut short", base.substr(0, 9), 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The size is the header's length in bytes, and 0 for every refused case.
    EXPECT_EQ(c.size, gzipHeaderSize(bytesOf(c.bytes), c.bytes.size()));
  }
}

}  // namespace
}  // namespace gcwindow
