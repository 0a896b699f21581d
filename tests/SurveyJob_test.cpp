#include "engine/SurveyJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/TwoBitRanges.h"
#include "io/TwoBitDecoder.h"
#include "scan/ReferenceScanner.h"
#include "tests/RunRecorder.h"
#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace gcwindow {
namespace {

using testing::Recorder;
using testing::TempDir;

// Surveys the `count` files of `paths` into `histogram` as the tool does: a
// SurveyJob on a RunEngine of settings.threads threads.
void survey(GcHistogram* histogram, const SurveySettings& settings,
            const char* const* paths, std::size_t count,
            SurveyListener& listener) {
  SurveyJob job(histogram, fastestKernel(), settings);
  RunEngine engine(settings.threads);
  engine.run(job, paths, count, listener);
}

struct Outcome {
  GcHistogram histogram;
  std::string events;
  std::uint64_t inputBytes = 0;
  std::uint64_t textBytes = 0;
};

Outcome surveyWith(const std::vector<std::string>& paths, int fragLen,
                   unsigned threads, std::uint64_t rangeBytes) {
  std::vector<const char*> argv;
  for (const std::string& path : paths) argv.push_back(path.c_str());
  Outcome outcome{GcHistogram(fragLen), ""};
  SurveySettings settings;
  settings.threads = threads;
  settings.rangeBytes = rangeBytes;
  Recorder recorder;
  survey(&outcome.histogram, settings, argv.data(), argv.size(), recorder);
  EXPECT_EQ("", recorder.broken());
  outcome.events = recorder.events();
  outcome.inputBytes = recorder.inputBytes();
  outcome.textBytes = recorder.textBytes();
  return outcome;
}

GcHistogram referenceOf(const std::vector<std::string>& texts, int fragLen) {
  GcHistogram h(fragLen);
  ReferenceScanner scanner(&h);
  for (const std::string& text : texts) {
    scanner.startFile();
    scanner.scanBlock(text.data(), text.size());
  }
  h.filesRead = texts.size();
  return h;
}

// Expects every run of `paths` on 2 to 8 threads, with ranges of each of
// `rangeSizes`, to give the histogram `want` and the events and byte counts
// of `one`, the run on one thread.
void expectAsOneThread(const std::vector<std::string>& paths, int fragLen,
                       const GcHistogram& want, const Outcome& one,
                       std::initializer_list<std::uint64_t> rangeSizes) {
  for (unsigned threads = 2; threads <= 8; ++threads) {
    for (const std::uint64_t rangeBytes : rangeSizes) {
      SCOPED_TRACE("fragLen " + std::to_string(fragLen) + ", " +
                   std::to_string(threads) + " threads, ranges of " +
                   std::to_string(rangeBytes));
      const Outcome got = surveyWith(paths, fragLen, threads, rangeBytes);
      EXPECT_EQ(want, got.histogram);
      EXPECT_EQ(want.filesRead, got.histogram.filesRead);
      EXPECT_EQ(one.events, got.events);
      EXPECT_EQ(one.inputBytes, got.inputBytes);
      EXPECT_EQ(one.textBytes, got.textBytes);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(SurveyJob, AnyThreadsAndRangesCountAsTheReferenceDoes) {
  TempDir dir;
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    texts.push_back(testing::makeRaggedFasta(seed, 6000 * seed));
    paths.push_back(
        dir.write("ragged" + std::to_string(seed) + ".fa", texts.back()));
  }
  // One record on one line, longer than many ranges.
  texts.push_back(testing::makeFasta(5, 1, 10000, 0));
  paths.push_back(dir.write("one-line.fa", texts.back()));
  texts.push_back(testing::makeFasta(6, 5, 4000, 60));
  paths.push_back(
      dir.write("genome.fa.gz", dir.compress("gzip -c -n", texts.back())));
  texts.push_back(testing::makeRaggedFasta(7, 1200000));  // a few batches
  paths.push_back(
      dir.write("ragged.fa.bgz", dir.compress("bgzip -c", texts.back())));
  texts.push_back("");
  paths.push_back(dir.write("empty.fa", ""));
  texts.push_back(texts[0]);  // a file named twice counts twice
  paths.push_back(paths[0]);

  for (int fragLen : {0, 3, 40, 500}) {
    const GcHistogram want = referenceOf(texts, fragLen);
    const Outcome one = surveyWith(paths, fragLen, 1, 0);
    ASSERT_EQ(want, one.histogram) << "fragLen " << fragLen;
    ASSERT_EQ(want.filesRead, one.histogram.filesRead);
    // Every byte of every file, and of its text, is told as read.
    std::uint64_t fileBytes = 0;
    std::uint64_t textBytes = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      fileBytes += testing::readFile(paths[i]).size();
      textBytes += texts[i].size();
    }
    EXPECT_EQ(fileBytes, one.inputBytes);
    EXPECT_EQ(textBytes, one.textBytes);
    // Ranges of 97 bytes: many cuts inside headers, N runs and lines.
    expectAsOneThread(paths, fragLen, want, one, {0, 97, 5000});
    if (::testing::Test::HasFailure()) return;
  }
}

// Surveys `paths` on `threads` threads with gzip cut into pieces of
// `pieceBytes` compressed bytes.
Outcome surveyInPieces(const std::vector<std::string>& paths, int fragLen,
                       unsigned threads, std::uint64_t pieceBytes) {
  std::vector<const char*> argv;
  for (const std::string& path : paths) argv.push_back(path.c_str());
  Outcome outcome{GcHistogram(fragLen), ""};
  SurveySettings settings;
  settings.threads = threads;
  settings.gzipPieces.pieceBytes = pieceBytes;
  Recorder recorder;
  survey(&outcome.histogram, settings, argv.data(), argv.size(), recorder);
  EXPECT_EQ("", recorder.broken());
  outcome.events = recorder.events();
  outcome.inputBytes = recorder.inputBytes();
  outcome.textBytes = recorder.textBytes();
  return outcome;
}

TEST(SurveyJob, GzipInPiecesCountsAndTellsAsOneThreadDoes) {
  TempDir dir;
  // A genome with gaps of N, so that the pieces' windows come clear.
  const std::string text =
      dir.run("'" GCWINDOW_SOURCE_DIR "/tests/make_genome.sh' 5 3 300000");
  const std::string gz6 = dir.compress("gzip -6 -c -n", text);
  const std::vector<std::string> paths = {
      dir.write("g6.fa.gz", gz6),
      dir.write("g9.fa.gz", dir.compress("gzip -9 -c -n", text)),
      dir.write("pigz.fa.gz", dir.compress("pigz -c -n", text)),
      dir.write("members.fa.gz",
                dir.compress("gzip -6 -c -n", text.substr(0, 400000)) +
                    dir.compress("gzip -6 -c -n", text.substr(400000))),
      dir.write("cut.fa.gz", gz6.substr(0, gz6.size() * 2 / 3)),
      dir.write("garbage.fa.gz", gz6 + "not gzip"),
      dir.write("flipped.fa.gz",
                gz6.substr(0, gz6.size() / 2) +
                    static_cast<char>(gz6[gz6.size() / 2] ^ 0x10) +
                    gz6.substr(gz6.size() / 2 + 1)),
      dir.write("crlf.fa.gz",
                dir.compress("gzip -6 -c -n", testing::crlfOf(text))),
  };
  for (int fragLen : {0, 7, 150}) {
    const Outcome one = surveyInPieces(paths, fragLen, 1, 0);
    for (unsigned threads : {2u, 3u, 8u}) {
      for (std::uint64_t pieceBytes : {0u, 20000u, 65536u}) {
        SCOPED_TRACE("fragLen " + std::to_string(fragLen) + ", " +
                     std::to_string(threads) + " threads, pieces of " +
                     std::to_string(pieceBytes));
        const Outcome got = surveyInPieces(paths, fragLen, threads, pieceBytes);
        EXPECT_EQ(one.histogram, got.histogram);
        EXPECT_EQ(one.histogram.filesRead, got.histogram.filesRead);
        EXPECT_EQ(one.events, got.events);
        EXPECT_EQ(one.inputBytes, got.inputBytes);
        EXPECT_EQ(one.textBytes, got.textBytes);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(SurveyJob, InputsThatCannotBeReadTellTheSameEventsOnAnyThreads) {
  TempDir dir;
  const std::string text = testing::makeFasta(3, 3, 200000, 60);
  const std::string gz = dir.compress("gzip -c -n", text);
  const std::string bgzf = dir.compress("bgzip -c", text);
  const std::vector<std::string> paths = {
      dir.path("missing.fa"),
      dir.dir(),  // a directory opens, and its read fails
      dir.write("cut.fa.gz", gz.substr(0, gz.size() / 2)),
      dir.write("cut.fa.bgz", bgzf.substr(0, bgzf.size() / 2)),
      dir.write("garbage.fa.bgz", bgzf + "not gzip"),
      dir.write("genome.fa.xz", dir.compress("xz -c", text)),
      dir.write("genome.fa", text),
  };
  const Outcome one = surveyWith(paths, 20, 1, 0);
  for (const char* words :
       {"opened 0 errno 2", "Is a directory",
        "truncated gzip data: the file ends inside a member",
        "trailing garbage after the last gzip member, at offset",
        "it is xz-compressed"}) {
    EXPECT_NE(std::string::npos, one.events.find(words)) << words;
  }
  EXPECT_EQ(6u, one.histogram.filesRead);
  for (unsigned threads = 2; threads <= 8; ++threads) {
    for (std::uint64_t rangeBytes : {0, 1000}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, ranges of " +
                   std::to_string(rangeBytes));
      const Outcome got = surveyWith(paths, 20, threads, rangeBytes);
      EXPECT_EQ(one.histogram, got.histogram);
      EXPECT_EQ(one.histogram.filesRead, got.histogram.filesRead);
      EXPECT_EQ(one.events, got.events);
      EXPECT_EQ(one.inputBytes, got.inputBytes);
    }
  }
}

// Counts the blocks of text told as read.
class BlockCounter : public Recorder {
 public:
  void read(std::uint64_t inputBytes, std::uint64_t textBytes) override {
    if (textBytes > 0) ++blocks_;
    Recorder::read(inputBytes, textBytes);
  }
  std::atomic<std::size_t> blocks_{0};
};

TEST(SurveyJob, A2bitGenomeCutIntoRangesCountsAsOneRead) {
  TempDir dir;
  // Mostly bases, with records of 0 to a few bases, N and mask runs on
  // byte and word edges.
  std::vector<testing::TwoBitRecord> records =
      testing::fastaRecords(testing::makeFasta(41, 3, 40000, 0));
  const auto edgy = testing::randomRecords(42, 40, 2000);
  records.insert(records.begin() + 1, edgy.begin(), edgy.end());
  std::vector<std::string> fastas;
  std::vector<std::string> paths;
  paths.push_back(dir.write("le.2bit", testing::makeTwoBit(records).bytes));
  paths.push_back(
      dir.write("v1-be.2bit", testing::makeTwoBit(records, {1, true}).bytes));
  fastas.insert(fastas.end(), 2, testing::fastaText(records, 60));
  // A record in the middle whose bases pass the end of the file: the
  // records before it count, and its fault is told.
  const std::size_t faulty = 20;
  records[faulty].name = std::string(240, '\x02');
  testing::TwoBitFile damaged = testing::makeTwoBit(records);
  for (unsigned i = 0; i < 4; ++i) {
    damaged.bytes[damaged.recordOffsets[faulty] + i] = '\xf0';
  }
  paths.push_back(dir.write("damaged.2bit", damaged.bytes));
  fastas.push_back(
      testing::fastaText({records.begin(), records.begin() + faulty}, 60));
  // Its header refused: nothing counts.
  paths.push_back(
      dir.write("version-9.2bit",
                damaged.bytes.substr(0, 4) + '\x09' + damaged.bytes.substr(5)));
  fastas.push_back("");

  // Ranges so long that the first file, once walked, makes one range only,
  // and is read whole.
  std::uint64_t positions = 0;
  for (const auto& record : records) positions += record.sequence.size();
  const std::uint64_t oneRange = std::min<std::uint64_t>(
      positions, 2 * testing::readFile(paths[0]).size());
  ASSERT_LT(positions, 2 * oneRange);

  for (int fragLen : {0, 3, 40, 500}) {
    const GcHistogram want = referenceOf(fastas, fragLen);
    const Outcome one = surveyWith(paths, fragLen, 1, 0);
    ASSERT_EQ(want, one.histogram) << "fragLen " << fragLen;
    // The name in full, escaped.
    std::string escaped;
    for (int i = 0; i < 240; ++i) escaped += "\\002";
    ASSERT_NE(std::string::npos,
              one.events.find("fault truncated 2bit data: the file ends "
                              "inside record " +
                              escaped + "\n"))
        << one.events;
    ASSERT_NE(std::string::npos, one.events.find("2bit version 9"));
    std::uint64_t fileBytes = 0;
    for (const std::string& path : paths) {
      fileBytes += testing::readFile(path).size();
    }
    EXPECT_EQ(fileBytes, one.inputBytes);
    expectAsOneThread(paths, fragLen, want, one, {0, 1, 97, oneRange});
    if (::testing::Test::HasFailure()) return;
  }

  // One record, read whole a block of bits at a time with one thread, and
  // in many ranges with more.
  const std::size_t bases = 200000;
  const std::string fasta = testing::makeFasta(43, 1, bases, 0);
  const std::string fastaPath = dir.write("one.fa", fasta);
  const std::string one = dir.write(
      "one.2bit", testing::makeTwoBit(testing::fastaRecords(fasta)).bytes);
  const char* path = one.c_str();
  for (unsigned threads : {1, 2}) {
    GcHistogram h(20);
    SurveySettings settings;
    settings.threads = threads;
    settings.rangeBytes = 1000;
    BlockCounter counter;
    survey(&h, settings, &path, 1, counter);
    if (threads == 1) {
      const std::size_t block = TwoBitDecoder::BLOCK_POSITIONS;
      EXPECT_EQ((bases + block - 1) / block, counter.blocks_.load());
    } else {
      EXPECT_LE(TwoBitPlan::MAX_RANGES / 2, counter.blocks_.load());
      EXPECT_GE(TwoBitPlan::MAX_RANGES, counter.blocks_.load());
    }
    EXPECT_EQ(referenceOf({testing::readFile(fastaPath)}, 20), h);
  }
}

// Counts the threads of the process while the inputs are read (on the
// thread that reads them, with one thread).
class ThreadCounter : public Recorder {
 public:
  void read(std::uint64_t inputBytes, std::uint64_t textBytes) override {
    const std::size_t now = testing::threadsNow();
    std::size_t most = most_.load();
    while (now > most && !most_.compare_exchange_weak(most, now)) {
    }
    Recorder::read(inputBytes, textBytes);
  }
  std::atomic<std::size_t> most_{0};
};

TEST(SurveyJob, OneThreadStartsNoneEvenForGzip) {
  TempDir dir;
  // Text for eight blocks: the inflater is still there at the first.
  const std::string text = testing::makeFasta(4, 2, 4000000, 60);
  const std::string gz = dir.write("a.fa.gz", dir.compress("gzip -c", text));
  const std::string bgzf =
      dir.write("a.fa.bgz", dir.compress("bgzip -c", text));
  const std::string plain = dir.write("a.fa", text);
  const char* paths[] = {gz.c_str(), bgzf.c_str(), plain.c_str()};
  const std::size_t before = testing::threadsNow();
  GcHistogram h(10);
  SurveySettings settings;
  settings.threads = 1;
  settings.rangeBytes = 1000;
  ThreadCounter counter;
  survey(&h, settings, paths, 3, counter);
  EXPECT_EQ(before, counter.most_);
  EXPECT_EQ(referenceOf({text, text, text}, 10), h);

  // Two threads: the gzip file alone gets a decompression thread.
  settings.threads = 2;
  GcHistogram h2(10);
  ThreadCounter counter2;
  survey(&h2, settings, paths, 1, counter2);
  // A sanitizer may add a thread of its own.
  EXPECT_LE(before + 2, counter2.most_) << "a worker and the inflater";
  EXPECT_EQ(referenceOf({text}, 10), h2);
}

TEST(SurveyJob, ALongFragmentIsScannedByOneThreadOnly) {
  const int fragLen = 3 << 20;  // a histogram of 24 MiB

  // Bases only, so that windows that long count.
  TempDir dir;
  std::string text = ">one record\n";
  std::uint32_t state = 7;
  while (text.size() < (3u << 20) + 200000) {
    state = state * 1103515245u + 12345u;
    text += "ACGT"[(state >> 16) % 4];
  }
  text += '\n';
  const std::vector<std::string> paths = {
      dir.write("a.fa", text),
      dir.write("a.fa.bgz", dir.compress("bgzip -c", text))};
  const GcHistogram want = referenceOf({text, text}, fragLen);
  ASSERT_NE(GcHistogram(fragLen), want);
  EXPECT_EQ(want, surveyWith(paths, fragLen, 4, 100).histogram);
}

}  // namespace
}  // namespace gcwindow
