/*
 * Checks readLengthList, which parses a --lengths list into fragLens. Each accepted item is read
 * leniently: leading space and a plus sign pass, trailing text is ignored, and an empty or
 * non-numeric item becomes 0, all without a message. A refused list gives exactly one error line
 * naming the length: one that is negative, one above 2147483647, or one that repeats. "50abc"
 * counts as 50, and "," holds two zeros, so both repeat a length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Options.h"
#include "tests/InProcess.h"

namespace gcwindow {
namespace {

TEST(Breakdown, ReadsEachLengthOfTheListAsTheFragmentLengthIsRead) {
  struct Row {
    const char* list;
    std::vector<int> fragLens;
  };
  const Row rows[] = {
      {"50,100,150", {50, 100, 150}},
      {"200,50", {200, 50}},
      {"7", {7}},
      {" 7,8abc,+9", {7, 8, 9}},
      {"50,", {50, 0}},
      {"abc,5", {0, 5}},
      {"2147483647,0", {2147483647, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list);
    MemoryStream err;
    Messages messages(err.get());
    std::vector<int> fragLens;
    EXPECT_TRUE(readLengthList(row.list, &fragLens, messages));
    EXPECT_EQ(row.fragLens, fragLens);
    EXPECT_EQ("", err.text());
  }
}

TEST(Breakdown, RefusesALengthListWithOneLineNamingTheLength) {
  struct Row {
    const char* list;
    const char* err;
  };
  const Row rows[] = {
      {"50,-5", "\t!!Fragment length -5 is negative: it must be 0 or more\n"},
      {"99999999999,5",
       "\t!!Fragment length 99999999999 is too large: the largest is "
       "2147483647\n"},
      {"50,100,50", "\t!!Fragment length 50 is given twice in --lengths\n"},
      {"50,50abc", "\t!!Fragment length 50 is given twice in --lengths\n"},
      {",", "\t!!Fragment length 0 is given twice in --lengths\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list);
    MemoryStream err;
    Messages messages(err.get());
    std::vector<int> fragLens;
    EXPECT_FALSE(readLengthList(row.list, &fragLens, messages));
    EXPECT_EQ(row.err, err.text());
  }
}

}  // namespace
}  // namespace gcwindow
