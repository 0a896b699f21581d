/*
 * Reads a saved table of expected windows into ExpectedCounts, refusing any file that is not such
 * a table or was counted for another genome or other regions. readExpectedTable splits the file's
 * blocks into lines of at most MAX_LINE_BYTES and hands each to one TableReader, whose state runs
 * across lines. The first three lines must be the title, this run's key line and the column names,
 * followed by each length's rows in G/C order. Only asked lengths are stored. Afterwards finish,
 * then a check that every asked length was found, decide the result.
 */
#include "bias/ExpectedTable.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string_view>

#include "io/InputFile.h"

namespace gcwindow {
namespace {

constexpr std::size_t MAX_LINE_BYTES = 1024;

// A digest of 0 is written as "none", matching a key with no region set; any other value is
// written as 16 zero-padded lowercase hex digits, so 255 gives 00000000000000ff.
std::string hex(std::uint64_t value) {
  if (value == 0) return "none";
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// Accepts plain decimal digits only, with no sign or spaces; 20 digits is the most a uint64 can
// have, and the test before each step refuses a value above UINT64_MAX rather than letting it
// wrap.
bool parseNumber(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// Reads the table's lines one by one.
class TableReader {
 public:
  TableReader(const ExpectedTableKey& key, const std::vector<int>& lengths,
              ExpectedCounts* expected)
      : key_(key), wanted_(lengths), expected_(expected) {}

  bool line(std::string_view text) {
    ++lineNo_;
    // Lets files with CRLF line ends read the same.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (lineNo_ == 1) {
      return text == EXPECTED_TABLE_TITLE ||
             fail("not a gcwindow expected table (its first line is not \"" +
                  std::string(EXPECTED_TABLE_TITLE) + "\")");
    }
    if (lineNo_ == 2) return checkKey(text);
    if (lineNo_ == 3) {
      return text == EXPECTED_TABLE_COLUMNS ||
             fail("the column names are not \"" +
                  std::string(EXPECTED_TABLE_COLUMNS) + "\"");
    }
    std::string_view cells[4];
    std::size_t n = 0;
    while (n < 4) {
      const std::size_t tab = text.find('\t');
      cells[n++] = text.substr(0, tab);
      if (tab == std::string_view::npos) break;
      text.remove_prefix(tab + 1);
    }
    std::uint64_t length = 0;
    std::uint64_t gc = 0;
    std::uint64_t count = 0;
    if (n != 4 || !parseNumber(cells[0], &length) ||
        !parseNumber(cells[1], &gc) || !parseNumber(cells[3], &count) ||
        length == 0 || length > INT32_MAX) {
      return fail(
          "not a row of four columns: length, G/C count, fraction, "
          "fragments");
    }
    // A G/C count of 0 opens a new length; the length before it must have had all its rows, so a
    // short block is caught here, not only at the end.
    if (gc == 0) {
      if (current_ != nullptr && next_ != current_->size()) {
        return fail("the rows of length " +
                    std::to_string(current_->fragLen()) + " end early");
      }
      current_ = nullptr;
      next_ = 0;
      currentLength_ = length;
      const int l = static_cast<int>(length);
      if (std::binary_search(wanted_.begin(), wanted_.end(), l)) {
        // Only asked lengths are checked for repeats; rows of other lengths leave current_ null
        // and are checked for order only.
        if (expected_->windows.count(l) != 0) {
          return fail("length " + std::to_string(l) + " is given twice");
        }
        current_ = &expected_->windows.emplace(l, GcHistogram(l)).first->second;
      }
    }
    // Each row must follow the last by one: after "100 0" only "100 1" passes. A first row whose
    // G/C count is not 0 fails too, since currentLength_ is still 0 and lengths are 1 or more.
    if (length != currentLength_ || gc != next_ || gc > length) {
      return fail("rows out of order (length " + std::to_string(length) +
                  ", G/C count " + std::to_string(gc) + ")");
    }
    if (current_ != nullptr) current_->counts()[gc] = count;
    ++next_;
    return true;
  }

  bool finish() {
    if (lineNo_ < 3) return fail("the table ends before its rows");
    if (current_ != nullptr && next_ != current_->size()) {
      return fail("the rows of length " + std::to_string(current_->fragLen()) +
                  " end early");
    }
    return true;
  }

  std::uint64_t lineNo() const { return lineNo_; }
  const std::string& error() const { return error_; }
  bool keyMismatch() const { return keyMismatch_; }

 private:
  // On a mismatch, the text before " exclude " is the genome part: if it differs the genome is
  // blamed, otherwise the regions. keyMismatch_ makes the refusal say the table does not fit the
  // run instead of giving a line number.
  bool checkKey(std::string_view text) {
    if (text == expectedTableKeyLine(key_)) return true;
    const std::string mine = expectedTableKeyLine(key_);
    // Name what differs: the genome, or the regions.
    const std::size_t regions = mine.find(" exclude ");
    keyMismatch_ = true;
    if (text.substr(0, regions) != std::string_view(mine).substr(0, regions)) {
      return fail("it was made from another genome (" + std::string(text) +
                  "; these files give genome " + hex(key_.genome) + ")");
    }
    return fail("it was made with other regions (" + std::string(text) +
                "; this run's are exclude " + hex(key_.exclude) + " include " +
                hex(key_.include) + ")");
  }

  bool fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  ExpectedTableKey key_;
  const std::vector<int>& wanted_;
  ExpectedCounts* expected_;
  std::uint64_t lineNo_ = 0;
  GcHistogram* current_ = nullptr;
  std::uint64_t currentLength_ = 0;
  std::uint64_t next_ = 0;
  std::string error_;
  bool keyMismatch_ = false;
};

}  // namespace

std::string expectedTableKeyLine(const ExpectedTableKey& key) {
  return "# genome " + hex(key.genome) + " exclude " + hex(key.exclude) +
         " include " + hex(key.include);
}

bool readExpectedTable(const char* path, const ExpectedTableKey& key,
                       const std::vector<int>& lengths, bool byRecord,
                       const GenomePlanes& planes, ExpectedCounts* expected,
                       std::string* refusal) {
  (void)planes;
  const std::string name = path;
  // Refused before the file is opened, since the table holds only the genome's windows.
  if (byRecord) {
    *refusal = "The expected table " + name +
               " holds the genome's windows, not each record's: per-record "
               "bias scans the genome";
    return false;
  }
  InputFile input;
  if (!input.open(path)) {
    *refusal = "Could not open the expected table " + name + ": " +
               std::strerror(errno);
    return false;
  }
  TableReader reader(key, lengths, expected);
  std::string line;
  const char* block = nullptr;
  std::size_t size = 0;
  bool ok = true;
  while (ok && input.nextBlock(&block, &size)) {
    // A line may span blocks: bytes up to a newline, or to the block's end, gather in `line`,
    // which reaches the reader only once its newline is found.
    while (ok && size > 0) {
      const char* eol =
          static_cast<const char*>(std::memchr(block, '\n', size));
      const std::size_t take =
          eol != nullptr ? static_cast<std::size_t>(eol - block) : size;
      // Checked before appending, so at most one bounded line is held; the number reported is that
      // of the line being gathered.
      if (line.size() + take > MAX_LINE_BYTES) {
        *refusal = "The expected table " + name + " has a line longer than " +
                   std::to_string(MAX_LINE_BYTES) + " bytes at line " +
                   std::to_string(reader.lineNo() + 1);
        return false;
      }
      line.append(block, take);
      block += take;
      size -= take;
      if (eol == nullptr) break;
      ++block;
      --size;
      ok = reader.line(line);
      line.clear();
    }
  }
  // nextBlock returning false may mean a fault rather than the end, so the two are told apart
  // here.
  if (ok && input.fault() != InputFault::kNone) {
    *refusal =
        "Could not read the expected table " + name + ": " + input.faultText();
    return false;
  }
  // A last line with no newline after it is still read; a file ending in a newline leaves `line`
  // empty.
  if (ok && !line.empty()) ok = reader.line(line);
  if (ok) ok = reader.finish();
  if (!ok) {
    *refusal = reader.keyMismatch()
                   ? "The expected table " + name +
                         " does not fit this run: " + reader.error()
                   : "The expected table " + name + " is not one at line " +
                         std::to_string(reader.lineNo()) + ": " +
                         reader.error();
    return false;
  }
  // finish only checks that the last length was complete; a length absent from the file is caught
  // here, including when the table has no rows at all.
  for (const int length : lengths) {
    if (expected->windows.count(length) == 0) {
      *refusal = "The expected table " + name + " lacks fragment length " +
                 std::to_string(length) + ", which a sample needs";
      return false;
    }
  }
  return true;
}

}  // namespace gcwindow
