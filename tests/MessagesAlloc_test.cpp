// What Messages does when the heap has no room: a line that can't wait goes
// out at once, nothing is thrown, and nothing is lost. This program replaces
// the global operator new and delete, so that a test can make every
// allocation fail for a while; it is kept apart from Messages_test so that
// those tests run on the sanitizer's own allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "cli/Messages.h"
#include "tests/InProcess.h"

namespace {

// While true, every allocation throws std::bad_alloc.
bool gFailing = false;

}  // namespace

void* operator new(std::size_t size) {
  if (gFailing) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace gcwindow {
namespace {

// Makes every allocation fail while it lives.
class NoHeap {
 public:
  NoHeap() { gFailing = true; }
  NoHeap(const NoHeap&) = delete;
  NoHeap& operator=(const NoHeap&) = delete;
  ~NoHeap() { gFailing = false; }
};

TEST(MessagesAlloc, LinesThatCannotWaitGoOutAtOnceAndTheOrderResumes) {
  MemoryStream err;
  {
    Messages messages(err.get());
    const std::string longLine = std::string(600, 'x') + "\n";
    messages.say(0, "a1\n");
    {
      NoHeap noHeap;
      messages.say(2, "c1\n");  // waits in the spare node
      messages.say(3, "d1\n");  // can't wait: out at once
      messages.done(3);         // can't be marked: later lines wait to the end
      messages.say(0, "a2\n");
      messages.done(0);
      messages.say(1, "%s", longLine.c_str());  // cut to a line of 511
    }
    EXPECT_EQ("a1\nd1\na2\n" + std::string(510, 'x') + "\n", err.text());
    messages.say(1, "b1\n");
    messages.done(1);  // 2's line follows
    EXPECT_EQ("a1\nd1\na2\n" + std::string(510, 'x') + "\nb1\nc1\n",
              err.text());
    messages.done(2);
    messages.say(4, "e1\n");  // 3 was never marked done: e1 waits
    EXPECT_EQ(std::string::npos, err.text().find("e1"));
  }
  // Lines still waiting at the end go out.
  EXPECT_EQ("a1\nd1\na2\n" + std::string(510, 'x') + "\nb1\nc1\ne1\n",
            err.text());
}

}  // namespace
}  // namespace gcwindow
