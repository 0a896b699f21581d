#include "tests/TestFiles.h"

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
  char dir[] = "/tmp/gcwindow-test-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  dir_ = dir;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::path(const std::string& name) const {
  return dir_ + "/" + name;
}

std::string TempDir::write(const std::string& name,
                           const std::string& bytes) const {
  const std::string full = path(name);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "could not write " << full;
  return full;
}

std::string TempDir::run(const std::string& command) const {
  const std::string outPath = path(".run-out");
  const std::string line = "cd '" + dir_ + "' && { " + command +
                           "; } < /dev/null > '" + outPath + "'";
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
  std::string out = run(command + " < .compress-in");
  std::remove(path(".compress-in").c_str());
  return out;
}

std::string TempDir::gzipMembers(const std::vector<std::string>& parts) const {
  std::string members;
  for (const std::string& part : parts) members += compress("gzip -c -n", part);
  return members;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string makeFasta(std::uint32_t seed, int records,
                      std::size_t basesPerRecord, std::size_t lineLength) {
  static const char kBases[] = "ACGTACGTACGTACGTACGTACGTNRYacgtacgtacgt";
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kBases - 2);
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
      const bool nRun = pick(rng) == 0;
      for (std::size_t i = 0; i < run; ++i) {
        text += nRun ? 'N' : kBases[pick(rng)];
        if (lineLength != 0 && ++column == lineLength) {
          text += '\n';
          column = 0;
        }
      }
      left -= run;
    }
    if (lineLength == 0 || column != 0) text += '\n';
  }
  return text;
}

}  // namespace testing
}  // namespace gcwindow
