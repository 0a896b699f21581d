// The exact Poisson interval against the chi-square quantiles of SciPy
// (scipy.stats.chi2.ppf(0.025, 2k) / 2 and chi2.ppf(0.975, 2k + 2) / 2),
// written out here.
#include "counts/PoissonInterval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace gcwindow {
namespace {

struct Row {
  std::uint64_t k;
  double low;
  double high;
};

// The counts run from 0 to three billion, so both small and very large counts are checked; at 0
// the lower bound is exactly 0.
const Row kScipy[] = {
    {0, 0, 3.6888794541139354},
    {1, 0.025317807984289876, 5.571643390938898},
    {2, 0.24220927854396496, 7.22468766772396},
    {3, 0.61867212289560136, 8.7672730697423233},
    {5, 1.6234863901184207, 11.668332079322671},
    {10, 4.7953886961324335, 18.390356042017778},
    {30, 20.240874021420915, 42.826865394807662},
    {100, 81.363991250923135, 121.62679379242638},
    {1000, 938.97301840769524, 1063.9521360163019},
    {12345, 12128.180907899079, 12564.722206913333},
    {1000000, 998040.98334029387, 1001961.9119454322},
    {100000000, 99980401.307324737, 100019601.58707914},
    {3000000000, 2999892649.298533, 3000107353.5957909},
};

TEST(PoissonInterval, MatchesTheChiSquareQuantilesOfEveryCountSize) {
  for (const Row& row : kScipy) {
    SCOPED_TRACE(row.k);
    const Interval95 interval = poissonInterval(row.k);
    // The margin is relative to the upper bound, so a lower bound near zero is held to the same
    // absolute margin as its upper bound.
    EXPECT_NEAR(row.low, interval.low, 1e-10 * row.high + 1e-14);
    EXPECT_NEAR(row.high, interval.high, 1e-10 * row.high);
  }
}

TEST(PoissonInterval, QuantileInvertsTheIncompleteGamma) {
  for (const double a : {0.5, 1.0, 7.0, 250.5, 1e5}) {
    for (const double p : {1e-6, 0.025, 0.5, 0.975, 0.999999}) {
      SCOPED_TRACE(testing::Message() << "a " << a << " p " << p);
      // Putting the quantile of p back through gammaP must return p within 1e-12, for shapes from
      // 0.5 to 1e5 and tail probabilities down to 1e-6.
      EXPECT_NEAR(p, gammaP(a, gammaQuantile(a, p)), 1e-12);
    }
  }
}

}  // namespace
}  // namespace gcwindow
