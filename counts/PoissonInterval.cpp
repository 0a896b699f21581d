#include "counts/PoissonInterval.h"

#include <cmath>
#include <limits>

namespace gcwindow {
namespace {

constexpr double EPSILON = 1e-16;
constexpr int MAX_TERMS = 100000000;
const double HALF_LOG_TWO_PI = 0.5 * std::log(2 * M_PI);

// log(x^a e^-x / Gamma(a)). For large a, a log x - x and log Gamma(a) are
// both about a log a and cancel; written relative to a, with Stirling's
// series for log Gamma, what is left keeps its digits.
double logDensityTimesX(double a, double x) {
  if (a < 10) return a * std::log(x) - x - std::lgamma(a);
  const double d = (x - a) / a;
  const double a2 = a * a;
  const double stirling =
      1 / (12 * a) - 1 / (360 * a * a2) + 1 / (1260 * a * a2 * a2);
  return a * (std::log1p(d) - d) + 0.5 * std::log(a) - HALF_LOG_TWO_PI -
         stirling;
}

// The standard normal quantile, roughly (a starting point only).
double normalQuantile(double p) {
  // A logistic fit, then one Newton step on the error function.
  const double q = p < 0.5 ? p : 1 - p;
  const double t = std::sqrt(-2 * std::log(q));
  double z =
      t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
              (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  const double err = 0.5 * std::erfc(z / std::sqrt(2.0)) - q;
  z += err * std::sqrt(2 * M_PI) * std::exp(z * z / 2);
  return p < 0.5 ? -z : z;
}

}  // namespace

double gammaP(double a, double x) {
  if (x <= 0) return 0;
  const double logFront = logDensityTimesX(a, x);
  if (x < a + 1) {
    // P = front / a * sum of x^n / ((a+1)...(a+n)).
    double term = 1;
    double sum = 1;
    for (int n = 1; n < MAX_TERMS; ++n) {
      term *= x / (a + n);
      sum += term;
      if (term < sum * EPSILON) break;
    }
    return std::exp(logFront - std::log(a)) * sum;
  }
  // Q by its continued fraction (modified Lentz), P = 1 - Q.
  const double tiny = std::numeric_limits<double>::min() / EPSILON;
  double b = x + 1 - a;
  double c = 1 / tiny;
  double d = 1 / b;
  double h = d;
  for (int n = 1; n < MAX_TERMS; ++n) {
    const double an = -n * (n - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < EPSILON) break;
  }
  return 1 - std::exp(logFront) * h;
}

double gammaQuantile(double a, double p) {
  // Wilson and Hilferty's cube-root normal start, kept inside a bracket
  // that each step narrows, so that a poor start only costs steps.
  const double z = normalQuantile(p);
  const double s = 1 / (9 * a);
  double x = a * std::pow(std::fmax(1 - s + z * std::sqrt(s), 0.01), 3);
  double low = 0;
  double high = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 200; ++i) {
    const double f = gammaP(a, x) - p;
    if (f < 0) {
      low = x;
    } else {
      high = x;
    }
    const double slope = std::exp(logDensityTimesX(a, x)) / x;
    double next = x - f / slope;
    if (!(next > low && next < high)) {
      next = std::isinf(high) ? 2 * x + 1 : (low + high) / 2;
    }
    if (std::fabs(next - x) <= 1e-15 * x) return next;
    x = next;
  }
  return x;
}

Interval95 poissonInterval(std::uint64_t k, double confidence) {
  const double tail = (1 - confidence) / 2;
  const double n = static_cast<double>(k);
  Interval95 interval;
  interval.low = k == 0 ? 0 : gammaQuantile(n, tail);
  interval.high = gammaQuantile(n + 1, 1 - tail);
  return interval;
}

}  // namespace gcwindow
