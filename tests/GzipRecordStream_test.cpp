/*
 * Checks that GzipRecordStream, reading gzip-compressed FASTA-like text split into pieces across
 * threads, reports every record name and a class for every sequence position to its reader in file
 * order. It also checks that the stream reports doubt where that might differ from reading the
 * whole file. recordsOf turns the uncompressed text into the expected string, and Recorder builds
 * the same form from the reader calls. readWithStream drives start, then work on the calling
 * thread and on helper threads, then reads doubt and textBytes. The same stream objects are
 * started many times, once per run.
 */
#include "engine/GzipRecordStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scan/KernelTable.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// What a reader is told, written out: "\n>name\n" for a record start, and a
// letter per sequence position: 'S' for G or C, 'W' for another base, '-'
// for anything else.
std::string recordsOf(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  // Walks one line per pass: end is the newline or the text's end, and at = end + 1 steps past it;
  // e.g. "ACg\n>x y\n" gives "WSS" then "\n>x\n".
  while (at < text.size()) {
    const std::size_t eol = text.find('\n', at);
    const std::size_t end = eol == std::string::npos ? text.size() : eol;
    if (text[at] == '>') {
      std::string line = text.substr(at + 1, end - at - 1);
      // The name stops at the first space or tab, so ">one-line and a description" yields
      // "one-line". A trailing carriage return is stripped only when no blank was found, since
      // otherwise it sits in the dropped description. In sequence lines a carriage return falls to
      // the default case and becomes '-'.
      const std::size_t blank = line.find_first_of(" \t");
      std::string name = line.substr(0, blank);
      // A carriage return ending the line is part of the line end.
      if (blank == std::string::npos && !name.empty() && name.back() == '\r') {
        name.pop_back();
      }
      out += "\n>" + name + "\n";
    } else {
      for (std::size_t i = at; i < end; ++i) {
        switch (text[i]) {
          case 'C':
          case 'G':
          case 'c':
          case 'g':
            out += 'S';
            break;
          case 'A':
          case 'T':
          case 'a':
          case 't':
            out += 'W';
            break;
          default:
            out += '-';
        }
      }
    }
    at = end + 1;
  }
  return out;
}

class Recorder : public GzipRecordStream::Reader {
 public:
  void startRecord(std::string_view name) override {
    out_ += "\n>" + std::string(name) + "\n";
  }
  void sequence(const std::uint64_t* gc, const std::uint64_t* bad,
                std::uint64_t positions) override {
    for (std::uint64_t p = 0; p < positions; ++p) {
      // Position p is bit p % 64 of word p / 64, e.g. p = 70 is bit 6 of word 1; a G/C bit wins
      // over a bad bit.
      const bool isGc = (gc[p / 64] >> (p % 64)) & 1;
      const bool isBad = (bad[p / 64] >> (p % 64)) & 1;
      out_ += isGc ? 'S' : isBad ? '-' : 'W';
    }
  }
  const std::string& out() const { return out_; }

 private:
  std::string out_;
};

// cut is start's answer on whether the file is taken in pieces; doubt stays null unless the stream
// gives a reason, which the tests print; textBytes is compared with the uncompressed length.
struct Outcome {
  bool cut = false;
  std::string records;
  const char* doubt = nullptr;
  std::uint64_t textBytes = 0;
};

// Reads `path` with the stream on `threads` threads: the calling thread
// owns it, the others join whenever it wants helpers, as a scheduler would
// send them.
Outcome readWithStream(GzipRecordStream& stream, const std::string& path,
                       unsigned threads, std::uint64_t pieceBytes) {
  const std::string bytes = testing::readFile(path);
  const ByteSource source = ByteSource::ofMemory(bytes.data(), bytes.size());
  std::vector<std::unique_ptr<GzipRecordStream::Worker>> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.push_back(
        std::make_unique<GzipRecordStream::Worker>(fastestKernel()));
  }
  std::mutex mutex;
  std::condition_variable woken;
  bool ownerDone = false;
  Recorder recorder;
  GzipPieceSettings settings;
  settings.pieceBytes = pieceBytes;
  Outcome outcome;
  // When start declines, nothing else is called and only cut is meaningful. The callback notifies
  // under the mutex, so a notification cannot fall between a helper's predicate check and its wait
  // and be lost.
  outcome.cut = stream.start(source, bytes.size(), threads, settings, &recorder,
                             [&mutex, &woken] {
                               std::lock_guard<std::mutex> lock(mutex);
                               woken.notify_all();
                             });
  if (!outcome.cut) return outcome;
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    // Helpers use workers 1 to threads - 1; worker 0 is the owner's.
    helpers.emplace_back([&, t] {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        // Each wake re-checks both conditions, so a helper calls work again for as long as the
        // stream still wants helpers.
        woken.wait(lock, [&] { return ownerDone || stream.wantsHelpers(); });
        if (ownerDone) return;
        // The lock is dropped during work so that other helpers and the wake-up callback are not
        // held up by it.
        lock.unlock();
        stream.work(*workers[t], false);
        lock.lock();
      }
    });
  }
  // Only this call passes true, marking the owning thread.
  stream.work(*workers[0], true);
  {
    // Setting ownerDone under the lock and notifying lets every waiting helper return; a helper
    // inside work finishes that call before join returns.
    std::lock_guard<std::mutex> lock(mutex);
    ownerDone = true;
    woken.notify_all();
  }
  for (std::thread& helper : helpers) helper.join();
  outcome.records = recorder.out();
  outcome.doubt = stream.doubt();
  outcome.textBytes = stream.textBytes();
  return outcome;
}

// Genome-like text, then a record on one line longer than many pieces, then
// thousands of short records with names of every length, some described.
std::string mixedText() {
  std::string text = testing::genomeLike(12, 2500000);
  text += ">one-line and a description\n";
  const std::string line = testing::genomeLike(13, 1500000, 0);
  // Skips the first line of the generated text and drops every newline, so this record's sequence
  // is one line far longer than either piece size.
  for (const char c : line.substr(line.find('\n') + 1)) {
    if (c != '\n') text += c;
  }
  text += '\n';
  // Record r has the name "r", r % 97 x's and r, a tab description when r % 3 == 0, and r % 50
  // copies of one of ACGTN; e.g. r = 3 gives ">rxxx3\tdesc\n" then "TTT\n", and r = 0 has an empty
  // sequence line.
  for (int r = 0; r < 3000; ++r) {
    text += ">r" + std::string(static_cast<std::size_t>(r % 97), 'x') +
            std::to_string(r) + (r % 3 == 0 ? "\tdesc\n" : "\n");
    text +=
        std::string(static_cast<std::size_t>(r % 50), "ACGTN"[r % 5]) + "\n";
  }
  return text + testing::genomeLike(14, 1500000);
}

TEST(GzipRecordStream, HandsOutEveryRecordInOrderOnAnyThreads) {
  TempDir dir;
  const std::string genome = testing::genomeLike(11, 4000000);
  const std::string mixed = mixedText();
  // Members that each open with a gap of N, as the pieces need.
  const std::string parts[] = {testing::genomeLike(21, 1500000),
                               testing::genomeLike(22, 1000000),
                               testing::genomeLike(23, 2500000)};
  const std::string members = parts[0] + parts[1] + parts[2];
  struct File {
    std::string name;
    const std::string* text;
    std::string bytes;
  };
  const File files[] = {
      {"g6.fa.gz", &genome, dir.compress("gzip -6 -c -n", genome)},
      {"g9.fa.gz", &genome, dir.compress("gzip -9 -c -n", genome)},
      {"pigz.fa.gz", &genome, dir.compress("pigz -c -n", genome)},
      {"members.fa.gz", &members,
       dir.gzipMembers({parts[0], parts[1], parts[2]})},
      {"mixed.fa.gz", &mixed, dir.compress("gzip -6 -c -n", mixed)},
  };
  // The smallest pool makes the pieces wait for chunks and take turns.
  GzipRecordStream tiny(0);
  GzipRecordStream roomy;
  for (const File& file : files) {
    const std::string path = dir.write(file.name, file.bytes);
    const std::string want = recordsOf(*file.text);
    // Each file runs on the tiny stream with one and three threads and on the default one with
    // two.
    const std::pair<GzipRecordStream*, unsigned> runs[] = {
        {&tiny, 1}, {&tiny, 3}, {&roomy, 2}};
    for (const auto& [stream, threads] : runs) {
      {
        for (std::uint64_t pieceBytes : {160000u, 256u * 1024}) {
          // A piece cut near a member's end may find no window known
          // before it ends: the members' file is cut in larger pieces.
          if (file.text == &members && pieceBytes < 256u * 1024) continue;
          SCOPED_TRACE(file.name + ", " + std::to_string(threads) +
                       " threads, pieces of " + std::to_string(pieceBytes) +
                       (stream == &tiny ? ", tiny pool" : ""));
          const Outcome got =
              readWithStream(*stream, path, threads, pieceBytes);
          ASSERT_TRUE(got.cut);
          ASSERT_EQ(nullptr, got.doubt) << got.doubt;
          EXPECT_EQ(want, got.records);
          EXPECT_EQ(file.text->size(), got.textBytes);
          // Stops at the first failing combination so one fault is not reported again for every
          // later one.
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

TEST(GzipRecordStream, IsInDoubtWhereAWholeReadMightDiffer) {
  TempDir dir;
  const std::string genome = testing::genomeLike(15, 3000000);
  const std::string gz = dir.compress("gzip -6 -c -n", genome);
  std::string flipped = gz;
  // Flips bit 0x10 of the middle compressed byte.
  flipped[gz.size() / 2] ^= 0x10;
  const std::size_t lineEnd = genome.find('\n', 1500000) + 1;
  // Puts a record whose name is 300000 'n's right after the first line end at or past offset
  // 1500000, in the middle of the sequence.
  const std::string longName = genome.substr(0, lineEnd) + ">" +
                               std::string(300000, 'n') + "\n" +
                               genome.substr(lineEnd);
  struct Row {
    const char* name;
    std::string bytes;
  };
  // Every row must still be cut but must end with a non-null doubt, on one and on three threads.
  const Row rows[] = {
      {"cut", gz.substr(0, gz.size() * 2 / 3)},
      {"flipped", flipped},
      {"garbage after", gz + "not gzip"},
      {"crlf", dir.compress("gzip -6 -c -n", testing::crlfOf(genome))},
      {"fastq start", dir.compress("gzip -6 -c -n", "@" + genome)},
      {"long name", dir.compress("gzip -6 -c -n", longName)},
  };
  GzipRecordStream stream;
  for (const Row& row : rows) {
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(threads) +
                   " threads");
      const Outcome got = readWithStream(
          stream, dir.write("doubt.fa.gz", row.bytes), threads, 160000);
      ASSERT_TRUE(got.cut);
      EXPECT_NE(nullptr, got.doubt);
    }
  }
  // Not cut: too small for two pieces, BGZF, not gzip.
  const Row uncut[] = {
      {"small", dir.compress("gzip -6 -c -n", genome.substr(0, 1000))},
      {"bgzf", dir.compress("bgzip -c", genome)},
      {"plain", genome},
  };
  for (const Row& row : uncut) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(
        readWithStream(stream, dir.write("uncut", row.bytes), 2, 160000).cut);
  }
}

}  // namespace
}  // namespace gcwindow
