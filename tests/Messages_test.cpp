#include "cli/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace gcwindow
