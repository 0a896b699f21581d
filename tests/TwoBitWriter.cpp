/*
 * Builds 2bit test files in memory and converts between sequence text, FASTA text and the
 * per-position classes a scanner reports. makeTwoBit first sizes the index from the names and the
 * offset width, then writes every record body into one buffer so that each record's offset is
 * known, and only then writes the header and index in front. storedSequence, positionClasses and
 * appendBitClasses give expected results to compare readers and scanners against. fastaRecords and
 * fastaText convert between records and FASTA, and randomRecords makes seeded random inputs.
 */
#include "tests/TwoBitWriter.h"

#include <random>
#include <utility>

namespace gcwindow {
namespace testing {
namespace {

// Only the four bases in either case pass; N, ambiguity codes and every other byte fall into N
// blocks.
bool isBase(char c) {
  switch (c) {
    case 'A':
    case 'C':
    case 'G':
    case 'T':
    case 'a':
    case 'c':
    case 'g':
    case 't':
      return true;
    default:
      return false;
  }
}

// A lower-case n is both outside the bases and lower case, so it lands in an N block and a mask
// block at once.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// The code of a base: T 0, C 1, A 2, G 3; anything else is stored as T.
unsigned codeOf(char c) {
  switch (c) {
    case 'C':
    case 'c':
      return 1;
    case 'A':
    case 'a':
      return 2;
    case 'G':
    case 'g':
      return 3;
    default:
      return 0;
  }
}

// The runs [start, end) of positions of `sequence` where `inRun` holds.
template <class Pred>
std::vector<std::pair<std::uint32_t, std::uint32_t>> runs(
    const std::string& sequence, Pred inRun) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  // Each pair holds a start and a length, and i jumps to the run's end so each run is found once:
  // "AnnA" with isLower gives the single pair (1, 2).
  for (std::size_t i = 0; i < sequence.size();) {
    if (!inRun(sequence[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < sequence.size() && inRun(sequence[end])) ++end;
    found.emplace_back(static_cast<std::uint32_t>(i),
                       static_cast<std::uint32_t>(end - i));
    i = end;
  }
  return found;
}

class Bytes {
 public:
  explicit Bytes(bool bigEndian) : bigEndian_(bigEndian) {}
  // Writes the low `size` bytes of value. For example, 0x0102 in four bytes is 00 00 01 02
  // big-endian and 02 01 00 00 little-endian.
  void number(std::uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
      const unsigned shift = 8 * (bigEndian_ ? size - 1 - i : i);
      text += static_cast<char>((value >> shift) & 0xff);
    }
  }
  std::string text;

 private:
  bool bigEndian_;
};

}  // namespace

TwoBitFile makeTwoBit(const std::vector<TwoBitRecord>& records,
                      TwoBitLayout layout) {
  const unsigned offsetSize = layout.version == 0 ? 4 : 8;
  std::uint64_t indexSize = 0;
  for (const TwoBitRecord& r : records) {
    // Each index entry holds a length byte, the name and an offset.
    indexSize += 1 + r.name.size() + offsetSize;
  }
  TwoBitFile file;
  Bytes body(layout.bigEndian);
  // The header is four 4-byte words, and bodies follow the index. For example, names "a" and "bc"
  // at version 0 give an index of 6 + 7 bytes, so the first body starts at 29.
  std::uint64_t at = 16 + indexSize;
  for (const TwoBitRecord& r : records) {
    // The offset is taken before the body is appended, so it points at the body's first byte.
    file.recordOffsets.push_back(at + body.text.size());
    const auto nBlocks = runs(r.sequence, [](char c) { return !isBase(c); });
    const auto maskBlocks = runs(r.sequence, isLower);
    body.number(r.sequence.size(), 4);
    body.number(nBlocks.size(), 4);
    for (const auto& b : nBlocks) body.number(b.first, 4);
    for (const auto& b : nBlocks) body.number(b.second, 4);
    body.number(maskBlocks.size(), 4);
    for (const auto& b : maskBlocks) body.number(b.first, 4);
    for (const auto& b : maskBlocks) body.number(b.second, 4);
    body.number(0, 4);
    // Packs four positions per byte, the first in the high bits, and pads the tail with code 0.
    // For example, "ACG" gives 2,1,3,0, which is 0x9C.
    for (std::size_t i = 0; i < r.sequence.size(); i += 4) {
      unsigned byte = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const unsigned code =
            i + k < r.sequence.size() ? codeOf(r.sequence[i + k]) : 0;
        byte |= code << (6 - 2 * k);
      }
      body.text += static_cast<char>(byte);
    }
  }
  // The head is written last because its index needs the offsets that the bodies produced.
  Bytes head(layout.bigEndian);
  head.number(0x1A412743, 4);
  head.number(layout.version, 4);
  head.number(records.size(), 4);
  head.number(0, 4);
  for (std::size_t i = 0; i < records.size(); ++i) {
    head.text += static_cast<char>(records[i].name.size());
    head.text += records[i].name;
    head.number(file.recordOffsets[i], offsetSize);
  }
  file.bytes = head.text + body.text;
  return file;
}

std::string storedSequence(const std::string& sequence) {
  std::string stored = sequence;
  for (char& c : stored) {
    if (!isBase(c)) c = 'N';
  }
  return stored;
}

std::string positionClasses(const std::string& sequence) {
  std::string out;
  out.reserve(sequence.size());
  for (const char c : sequence) {
    // Clearing bit 0x20 upper-cases letters; non-bases are already N before this matters.
    const char upper = static_cast<char>(c & ~0x20);
    out += !isBase(c) ? 'N' : upper == 'C' || upper == 'G' ? 'S' : 'W';
  }
  return out;
}

void appendBitClasses(const std::uint64_t* gc, const std::uint64_t* bad,
                      std::uint64_t positions, std::string* out) {
  // Position i is bit i % 64 of word i / 64. A set bad bit wins over the G/C bit.
  for (std::uint64_t i = 0; i < positions; ++i) {
    *out += (bad[i / 64] >> (i % 64)) & 1  ? 'N'
            : (gc[i / 64] >> (i % 64)) & 1 ? 'S'
                                           : 'W';
  }
}

std::vector<TwoBitRecord> fastaRecords(const std::string& fasta) {
  std::vector<TwoBitRecord> records;
  for (std::size_t at = 0; at < fasta.size();) {
    std::size_t end = fasta.find('\n', at);
    if (end == std::string::npos) end = fasta.size();
    const std::string line = fasta.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '>') {
      // The name runs from after '>' to the first space or tab, or to the line's end: ">chr1 x"
      // gives "chr1".
      records.push_back({line.substr(1, line.find_first_of(" \t") - 1), ""});
    } else if (!records.empty()) {
      // Sequence lines before the first header are dropped, and a '\r' at a line end stays in the
      // sequence.
      records.back().sequence += line;
    }
  }
  return records;
}

std::string fastaText(const std::vector<TwoBitRecord>& records,
                      std::size_t lineLength) {
  std::string text;
  for (const TwoBitRecord& r : records) {
    text += ">" + r.name + "\n";
    // A record with an empty sequence gets only its header line.
    const std::size_t step = lineLength == 0 ? r.sequence.size() : lineLength;
    for (std::size_t i = 0; i < r.sequence.size(); i += step) {
      text += r.sequence.substr(i, step) + "\n";
    }
  }
  return text;
}

std::vector<TwoBitRecord> randomRecords(std::uint32_t seed, int count,
                                        std::size_t maxBases) {
  std::mt19937 rng(seed);
  auto below = [&rng](std::size_t n) {
    // Returns a value in [0, n), and 0 when n is 0.
    return n == 0 ? 0 : static_cast<std::size_t>(rng() % n);
  };
  // A length or an offset on or beside a multiple of 4 or 64, or anywhere.
  auto edgy = [&](std::size_t limit) -> std::size_t {
    std::size_t n;
    switch (below(4)) {
      case 0:
        n = 4 * below(limit / 4 + 1) + below(3) - 1;
        break;
      case 1:
        n = 64 * below(limit / 64 + 1) + below(3) - 1;
        break;
      case 2:
        n = below(6);
        break;
      default:
        n = below(limit + 1);
    }
    return n > limit ? limit : n;  // -1 wraps round to past the limit
  };
  static const char kUpper[] = "ACGTACGTACGTACGTNRY";
  std::vector<TwoBitRecord> records;
  for (int r = 0; r < count; ++r) {
    TwoBitRecord record;
    record.name = "seq" + std::to_string(r + 1);
    const std::size_t length = below(3) == 0 ? below(6) : edgy(maxBases);
    std::string& s = record.sequence;
    // below(16) draws only from the first sixteen characters, so the text begins as bases only;
    // non-bases come from the first pass.
    for (std::size_t i = 0; i < length; ++i) s += kUpper[below(16)];
    // Runs of N, then runs of lower case over anything, N included.
    for (int pass = 0; pass < 2 && length > 0; ++pass) {
      // Allows one more possible run for every 2000 bases.
      const std::size_t runs = below(2 + length / 2000);
      for (std::size_t k = 0; k < runs; ++k) {
        const std::size_t from = edgy(length - 1);
        // from is at most length - 1, so each run covers at least one position and is clipped at
        // the sequence end.
        const std::size_t to = std::min(length, from + 1 + edgy(length / 3));
        for (std::size_t i = from; i < to; ++i) {
          if (pass == 0) {
            // One position in twenty becomes Y instead, a different non-base.
            s[i] = below(20) == 0 ? 'Y' : 'N';
          } else if (s[i] >= 'A' && s[i] <= 'Z') {
            s[i] = static_cast<char>(s[i] + ('a' - 'A'));
          }
        }
      }
    }
    records.push_back(record);
  }
  return records;
}

}  // namespace testing
}  // namespace gcwindow
