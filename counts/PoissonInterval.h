// PoissonInterval gives the exact (Garwood) confidence interval of the mean of
// a Poisson count: for k observed, the lower end is the (1 - c)/2 quantile of
// the gamma distribution of shape k (0 when k is 0) and the upper end the
// (1 + c)/2 quantile of shape k + 1, for confidence c. They are the
// chi-square quantiles of 2k and 2k + 2 degrees of freedom, halved.
//
// The quantiles are found by safeguarded Newton steps on the regularized
// incomplete gamma function (a series below the mean, a continued fraction
// above it), whose log prefactor is taken from Stirling's series for large
// shapes so that counts up to 10^10 keep about eleven significant digits.
//
// Memory: none. Pure functions: safe from any thread.
#ifndef GCWINDOW_COUNTS_POISSONINTERVAL_H_
#define GCWINDOW_COUNTS_POISSONINTERVAL_H_

#include <cstdint>

namespace gcwindow {

struct Interval95 {
  double low;
  double high;
};

// The regularized lower incomplete gamma function P(a, x) for a > 0, x >= 0.
double gammaP(double a, double x);

// The x at which P(a, x) = p, for a > 0 and 0 < p < 1.
double gammaQuantile(double a, double p);

// The exact interval for the mean of a Poisson count of `k`, at confidence
// `confidence` (between 0 and 1; 0.95 by default).
Interval95 poissonInterval(std::uint64_t k, double confidence = 0.95);

}  // namespace gcwindow

#endif  // GCWINDOW_COUNTS_POISSONINTERVAL_H_
