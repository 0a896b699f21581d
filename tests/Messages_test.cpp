#include "cli/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cli/Progress.h"
#include "tests/InProcess.h"

namespace gcwindow {
namespace {

TEST(Messages, KeepsEachInputsLinesTogetherInCommandLineOrder) {
  MemoryStream err;
  Messages messages(err.get());
  messages.say(0, "a1\n");
  messages.say(2, "c1\n");  // waits for 0 and 1
  messages.say(1, "b1\n");
  messages.done(2);
  messages.say(0, "a2\n");
  EXPECT_EQ("a1\na2\n", err.text());
  messages.done(0);  // 1's line goes out; 1 has the turn now
  EXPECT_EQ("a1\na2\nb1\n", err.text());
  messages.say(1, "b2\n");
  messages.sayNow("run\n");
  messages.done(1);  // 2 was done: its line follows at once
  EXPECT_EQ("a1\na2\nb1\nb2\nrun\nc1\n", err.text());
  messages.say(3, "d%d\n", 1);
  EXPECT_EQ("a1\na2\nb1\nb2\nrun\nc1\nd1\n", err.text());
}

TEST(Messages, OrdersLinesSaidFromManyThreads) {
  MemoryStream err;
  Messages messages(err.get());
  const std::size_t inputs = 16;
  std::vector<std::thread> threads;
  // Inputs said and finished in reverse order, from threads of their own.
  for (std::size_t i = inputs; i-- > 0;) {
    threads.emplace_back([&messages, i] {
      messages.say(i, "input %zu starts\n", i);
      messages.say(i, "input %zu ends\n", i);
      messages.done(i);
    });
  }
  for (std::thread& t : threads) t.join();
  std::string expected;
  for (std::size_t i = 0; i < inputs; ++i) {
    expected += "input " + std::to_string(i) + " starts\n";
    expected += "input " + std::to_string(i) + " ends\n";
  }
  EXPECT_EQ(expected, err.text());
}

TEST(Messages, PrintableEscapesControlsAndInvalidUtf8AndKeepsTheRest) {
  // Every byte value alone, against a table written out here.
  for (int b = 1; b < 256; ++b) {
    const char text[] = {static_cast<char>(b), '\0'};
    std::string expected(1, static_cast<char>(b));
    if (b == '\t') {
      expected = "\\t";
    } else if (b == '\n') {
      expected = "\\n";
    } else if (b == '\r') {
      expected = "\\r";
    } else if (b < 0x20 || b >= 0x7f) {
      // Controls, and bytes that are not UTF-8 alone.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      expected = octal;
    }
    SCOPED_TRACE(b);
    EXPECT_EQ(expected, printable(text));
  }
  const struct {
    const char* text;
    const char* shown;
  } rows[] = {
      {"chr1.fa", "chr1.fa"},
      {"/data/g\xc3\xa9nome/\xe6\x9f\x93.fa",
       "/data/g\xc3\xa9nome/\xe6\x9f\x93.fa"},
      {"a\x1b[31mred\x1b[0m.fa", "a\\033[31mred\\033[0m.fa"},
      {"x.fa\n\t!!Could not", "x.fa\\n\\t!!Could not"},
      {"back\\slash", "back\\slash"},
      // C1 controls in UTF-8 (U+009B is a one-character ESC [); the
      // characters around them stay.
      {"a\xc2\x9b"
       "2Jb\xc2\xa0"
       "c",
       "a\\302\\2332Jb\xc2\xa0"
       "c"},
      {"\xc2\x80\xc2\x9f", "\\302\\200\\302\\237"},
      // Bytes that are not part of valid UTF-8, each in octal: a lone CSI
      // of 8-bit terminals, a cut sequence, an overlong form, a surrogate,
      // a code point past U+10FFFF; the valid sequences around them stay.
      {"\xc2", "\\302"},
      {"a\x9b"
       "2J",
       "a\\2332J"},
      {"\xe6\x9f.fa", "\\346\\237.fa"},
      {"\xc0\xaf", "\\300\\257"},
      {"\xed\xa0\x80", "\\355\\240\\200"},
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
      {"\xff\xc3\xa9\xf0\x9f\x98\x80", "\\377\xc3\xa9\xf0\x9f\x98\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.shown, printable(row.text));
  }
}

TEST(Messages, GoOutAboveTheProgressLine) {
  MemoryStream err;
  double now = 0;
  Progress progress(
      err.get(), [] { return 80; }, true, [&now] { return now; });
  Messages messages(err.get());
  messages.attach(&progress);
  progress.startRun(2, Progress::UNKNOWN_SIZE);
  progress.startFile(0, "a.fa");
  now = 2;
  progress.add(2000, 2000);
  messages.say(0, "\tLooking through sequences from %s\n", "b.fa");
  EXPECT_EQ(
      "\r\ta.fa  1/2  2.0 kB read  1.0 kB/s\x1b[K"
      "\r\x1b[K\tLooking through sequences from b.fa\n",
      err.text());
}

}  // namespace
}  // namespace gcwindow
