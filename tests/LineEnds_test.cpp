#include "io/LineEnds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace gcwindow {
namespace {

// Whether `probe` sees CR LF in `text` fed in pieces of random sizes.
bool seenInPieces(LineEndProbe probe, const std::string& text,
                  std::uint32_t seed) {
  std::mt19937 rng(seed);
  probe.start();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min<std::size_t>(
        text.size() - at,
        std::uniform_int_distribution<std::size_t>(1, 9000)(rng));
    probe.feed(text.data() + at, n);
    at += n;
  }
  return probe.crlf();
}

TEST(LineEnds, LooksAtTheFirstLineEndAfterEachPointWhateverThePieces) {
  const std::size_t period = 8192;
  struct Case {
    const char* name;
    std::string text;
    bool seen;
  };
  const std::string line(99, 'A');
  std::string everyLine;
  while (everyLine.size() < 30000) everyLine += line + "\r\n";
  std::string oneLate = std::string(period + 10, 'C') + "\r\n" + line;
  std::string beforeThePoint = std::string(period - 1, 'C') + "\r\n" + line;
  std::string pastTheWindow = std::string(period, '\n') +
                              std::string(LineEndProbe::PROBE_BYTES, 'G') +
                              "\r\n";
  const Case cases[] = {
      {"EveryLine", everyLine, true},
      {"NoCr", std::string(30000, 'A') + "\n", false},
      // The line end after the point at `period`.
      {"AfterASecondPoint", oneLate, true},
      // Its CR is the byte before the point, its line feed the point.
      {"LineFeedOnThePoint", beforeThePoint, true},
      // The point's first line end is further than PROBE_BYTES.
      {"PastTheWindow", pastTheWindow, false},
      {"CrWithoutLineFeed", std::string(100, 'A') + "\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEndProbe probe(period);
    probe.start();
    probe.feed(c.text.data(), c.text.size());
    EXPECT_EQ(c.seen, probe.crlf());
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      EXPECT_EQ(c.seen, seenInPieces(LineEndProbe(period), c.text, seed));
    }
  }
}

TEST(LineEnds, AProbeFromAPointOnWithALimitSeesOnlyItsOwnPoints) {
  const std::size_t period = 4096;
  std::string text(3 * period + 100, 'A');
  text[2 * period + 10] = '\r';
  text[2 * period + 11] = '\n';
  LineEndProbe first(period);
  first.start(0, '\0');
  first.limit(2 * period);
  first.feed(text.data(), text.size());
  EXPECT_FALSE(first.crlf()) << "the point at 2 * period is not its own";
  LineEndProbe second(period);
  second.start(period + 5, text[period + 4]);
  second.feed(text.data() + period + 5, text.size() - period - 5);
  EXPECT_TRUE(second.crlf());
  // A point started before the limit is looked at to its end.
  LineEndProbe third(period);
  third.start(2 * period, 'A');
  third.limit(2 * period + 1);
  third.feed(text.data() + 2 * period, 5);
  EXPECT_TRUE(third.pending());
  third.feed(text.data() + 2 * period + 5, 100);
  EXPECT_FALSE(third.pending());
  EXPECT_TRUE(third.crlf());
}

}  // namespace
}  // namespace gcwindow
