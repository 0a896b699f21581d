/*
 * Builds the files and texts the tests read. A TempDir made with mkdtemp writes files into its
 * folder, runs shell commands there with stdout captured in a scratch file, and pipes text through
 * compression filters such as gzip. The free functions make FASTA texts that depend only on a seed
 * (via mt19937), turn LF into CR LF, read a file whole, and count this process's threads. Failures
 * are reported with ADD_FAILURE, so the calling test goes on running.
 */
#include "tests/TestFiles.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace gcwindow {
namespace testing {

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array rather
  // than a pointer to a literal.
  char dir[] = "/tmp/gcwindow-test-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  dir_ = dir;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload of remove_all reports failure instead of throwing, so the destructor
  // cannot throw; an empty dir_ means mkdtemp failed and there is nothing to remove.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::path(const std::string& name) const {
  return dir_ + "/" + name;
}

std::string TempDir::write(const std::string& name,
                           const std::string& bytes) const {
  const std::string full = path(name);
  // trunc makes a second write of the same name replace the old bytes rather than leave a longer
  // tail behind.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "could not write " << full;
  return full;
}

std::string TempDir::run(const std::string& command) const {
  const std::string outPath = path(".run-out");
  // The braces make the redirections apply to the whole of `command`, even a compound one; stdin
  // from /dev/null keeps it from waiting on the terminal; stderr is left alone.
  const std::string line = "cd '" + dir_ + "' && { " + command +
                           "; } < /dev/null > '" + outPath + "'";
  // Any nonzero status counts as a failure, but whatever output was captured is still read and
  // returned.
  const int status = std::system(line.c_str());
  if (status != 0)
    ADD_FAILURE() << "command failed (" << status << "): " << command;
  std::string out = readFile(outPath);
  std::remove(outPath.c_str());
  return out;
}

std::string TempDir::compress(const std::string& command,
                              const std::string& text) const {
  write(".compress-in", text);
  // The relative name works because run first changes into the folder.
  std::string out = run(command + " < .compress-in");
  std::remove(path(".compress-in").c_str());
  return out;
}

std::string TempDir::gzipMembers(const std::vector<std::string>& parts) const {
  std::string members;
  // gzip -n leaves out the name and time stamp, so each part gives the same bytes every run;
  // concatenated members form one multi-member gzip stream, and an empty part still yields a
  // member.
  for (const std::string& part : parts) members += compress("gzip -c -n", part);
  return members;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // If the file could not be opened, nothing is inserted and the result is "".
  bytes << in.rdbuf();
  return bytes.str();
}

std::string makeFasta(std::uint32_t seed, int records,
                      std::size_t basesPerRecord, std::size_t lineLength) {
  // sizeof counts the terminating NUL, so pick's range 0 to sizeof-2 covers the 39 letters only;
  // repeating ACGT makes plain bases far likelier than N, R or Y.
  static const char kBases[] = "ACGTACGTACGTACGTACGTACGTNRYacgtacgtacgt";
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kBases - 2);
  // Each stretch is 1 to 400 characters, clipped to what is left of the record.
  std::uniform_int_distribution<int> runLength(1, 400);
  std::string text;
  for (int r = 0; r < records; ++r) {
    text += ">record" + std::to_string(r + 1) + " made from seed " +
            std::to_string(seed) + "\n";
    std::size_t column = 0;
    std::size_t left = basesPerRecord;
    while (left > 0) {
      // Stretches of one kind: mixed bases most of the time, N now and then.
      const std::size_t run =
          std::min<std::size_t>(left, static_cast<std::size_t>(runLength(rng)));
      // A stretch is all N when pick lands on index 0, about one stretch in 39.
      const bool nRun = pick(rng) == 0;
      for (std::size_t i = 0; i < run; ++i) {
        text += nRun ? 'N' : kBases[pick(rng)];
        // column carries across stretches, so lines are exactly lineLength long; 0 means no breaks
        // at all.
        if (lineLength != 0 && ++column == lineLength) {
          text += '\n';
          column = 0;
        }
      }
      left -= run;
    }
    // Closes the last line unless a break just did; for example, 120 bases in lines of 60 end with
    // column 0 and get no extra empty line.
    if (lineLength == 0 || column != 0) text += '\n';
  }
  return text;
}

std::string genomeLike(std::uint32_t seed, std::size_t bases, std::size_t gap) {
  std::mt19937 random(seed);
  std::string text;
  std::size_t column = 0;
  bool lower = false;
  std::size_t runLeft = 0;
  for (std::size_t i = 0; i < bases; ++i) {
    // A new header every 1,500,000 bases: i = 0 gives >chr1, i = 1,500,000 closes the open line
    // and gives >chr2.
    if (i % 1500000 == 0) {
      if (column != 0) text += '\n';
      text += ">chr" + std::to_string(i / 1500000 + 1) + " genome-like\n";
      column = 0;
    }
    if (runLeft == 0) {
      lower = !lower;
      // Case flips in runs of 50 to 3049 bases.
      runLeft = 50 + random() % 3000;
    }
    --runLeft;
    // The index reaches only the first twelve characters, ACGT with A and T twice as frequent as C
    // and G; N and R come from the two lines below.
    char base = "ACGTACGTAATTNACGTRY"[random() % 12];
    // The first `gap` bases of every 700,000 become N; with the default 40000 these are bases 0 to
    // 39999, 700000 to 739999, and so on.
    if (i % 700000 < gap) base = 'N';
    if (random() % 100000 == 0) base = 'R';
    text += lower ? static_cast<char>(std::tolower(base)) : base;
    if (++column == 60) {
      text += '\n';
      column = 0;
    }
  }
  // The final line feed is added even after a full line, so a count of bases divisible by 60 ends
  // with an empty line.
  return text + '\n';
}

std::string crlfOf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string makeRaggedFasta(std::uint32_t seed, std::size_t bytes) {
  std::mt19937 rng(seed);
  // Draws uniformly from 0 to n-1.
  const auto below = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  static const char kBases[] = "ACGTACGTacgt";
  static const char kOdd[] = "NRY>\r";
  std::string text;
  // Half of the texts start with sequence before any header.
  if (below(2) == 0) text += "ACGT\n";  // sequence before any header
  // Stretches of clean lines, where long windows count, alternate with
  // messy ones.
  bool messy = false;
  while (text.size() < bytes) {
    // On each line there is about one chance in 20 of switching between clean and messy stretches.
    if (below(20) == 0) messy = !messy;
    switch (below(8)) {
      case 0: {  // a header, now and then a long one
        // A quarter of headers are 300 to 599 characters long, the rest 0 to 11.
        const std::size_t length = below(4) == 0 ? 300 + below(300) : below(12);
        text += '>';
        for (std::size_t i = 0; i < length; ++i) {
          text += below(10) == 0 ? '>' : static_cast<char>('a' + below(26));
        }
        text += '\n';
        break;
      }
      case 1:  // a run of N
        // In clean stretches this case adds nothing.
        if (messy) text += std::string(1 + below(150), 'N') + '\n';
        break;
      case 2:  // an empty line
        text += '\n';
        break;
      default: {  // a sequence line, some with a CR before the line feed
        // One line in eight is 0 to 499 characters long, the rest 0 to 69.
        const std::size_t length = below(8) == 0 ? below(500) : below(70);
        for (std::size_t i = 0; i < length; ++i) {
          // '>' inside a line, never at its start.
          text += messy && i > 0 && below(20) == 0 ? kOdd[below(5)]
                                                   : kBases[below(12)];
        }
        if (messy && below(3) == 0) text += '\r';
        text += '\n';
        break;
      }
    }
  }
  // Every case ends what it adds with a line feed, so this drops a final line feed in one text in
  // three.
  if (below(3) == 0) text.pop_back();
  return text;
}

std::size_t threadsNow() {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      // Skips "." and ".."; each other entry is one thread. A directory that cannot be opened
      // gives 0.
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

}  // namespace testing
}  // namespace gcwindow
