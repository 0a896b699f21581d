// Helpers for tests that need real files: a temporary folder, deterministic
// FASTA text, and compressed copies made by the real gzip, bgzip, xz, zstd
// and bzip2 commands.
#ifndef GCWINDOW_TESTS_TESTFILES_H_
#define GCWINDOW_TESTS_TESTFILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gcwindow {
namespace testing {

// A fresh folder under /tmp, removed with all it holds on destruction.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // The full path of `name` inside the folder.
  std::string path(const std::string& name) const;

  // Writes `bytes` to the file `name`; returns its full path.
  std::string write(const std::string& name, const std::string& bytes) const;

  // Runs `command` with sh inside the folder, stdin from /dev/null. Returns
  // its output to stdout; a command that fails adds a gtest failure.
  std::string run(const std::string& command) const;

  // Compresses `text` with `command`, a filter such as "gzip -c -n" reading
  // stdin and writing stdout, and returns the compressed bytes.
  std::string compress(const std::string& command,
                       const std::string& text) const;

  // One gzip member of each of `parts`, concatenated in order.
  std::string gzipMembers(const std::vector<std::string>& parts) const;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Returns the bytes of the file at `path`, or "" when it can't be read.
std::string readFile(const std::string& path);

// Returns FASTA text made from `seed`: `records` records of `basesPerRecord`
// sequence characters each, in lines of `lineLength` (0: each record on one
// line). The sequence mixes upper- and lower-case bases, runs of N and a few
// ambiguity codes; the text ends with a line feed.
std::string makeFasta(std::uint32_t seed, int records,
                      std::size_t basesPerRecord, std::size_t lineLength);

// Returns about `bytes` bytes of FASTA text made from `seed` for the places
// where a text is hard to cut: headers of any length (some longer than 300
// bytes, some holding '>'), lines from empty to a few hundred bytes, runs of
// N, CR LF line ends, '>' inside sequence lines, records shorter than a
// window, text before the first header; it may end without a line feed.
std::string makeRaggedFasta(std::uint32_t seed, std::size_t bytes);

// About `bases` bases of a genome-like FASTA text from `seed`: records of
// 1.5 Mb of random bases in 60-column lines, soft-masked in runs of hundreds
// to thousands of bases, a few ambiguity codes, and a gap of `gap` N every
// 700 kb, as assemblies have (gzip's back-references die out across them).
std::string genomeLike(std::uint32_t seed, std::size_t bases,
                       std::size_t gap = 40000);

// `text` with CR LF line ends.
std::string crlfOf(const std::string& text);

// The number of threads this process has now.
std::size_t threadsNow();

// Whether this build runs under AddressSanitizer, whose runtime reserves
// address space and descriptors of its own: tests that set limits on them
// skip.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace testing
}  // namespace gcwindow

#endif  // GCWINDOW_TESTS_TESTFILES_H_
