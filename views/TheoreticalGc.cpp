#include "views/TheoreticalGc.h"

#include <cinttypes>

namespace gcwindow {
namespace {

// Wide enough for any sum of counts: at most 2^31 rows of at most 2^64 - 1,
// times 200,000 for the rounding of a percentage to thousandths.
__extension__ typedef unsigned __int128 Wide;

constexpr int PERCENTS = 101;  // 0% to 100%
constexpr unsigned THOUSANDTHS_PER_PERCENT = 1000;

}  // namespace

void writeTheoreticalGc(std::FILE* out, const GcHistogram& histogram,
                        const std::string& name) {
  Wide sums[PERCENTS] = {};
  Wide total = 0;
  const int fragLen = histogram.fragLen();
  if (fragLen > 0) {
    for (std::size_t gc = 0; gc < histogram.size(); ++gc) {
      sums[gcPercent(gc, fragLen)] += histogram[gc];
      total += histogram[gc];
    }
  }
  // The name is the rest of one line: a line feed or any other control
  // character in it would start a line of its own.
  std::string oneLine = name;
  for (char& c : oneLine) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  std::fprintf(out, "%s%s\n", THEORETICAL_GC_HEADER, oneLine.c_str());
  for (int p = 0; p < PERCENTS; ++p) {
    // The share in thousandths of a percent, rounded half up exactly, so
    // that no binary fraction decides a printed digit.
    std::uint64_t thousandths = 0;
    if (total > 0) {
      const Wide scale = 100 * THOUSANDTHS_PER_PERCENT;
      thousandths = static_cast<std::uint64_t>((2 * scale * sums[p] + total) /
                                               (2 * total));
    }
    std::fprintf(out, "%d\t%" PRIu64 ".%03" PRIu64 "\n", p,
                 thousandths / THOUSANDTHS_PER_PERCENT,
                 thousandths % THOUSANDTHS_PER_PERCENT);
  }
}

}  // namespace gcwindow
