#pragma once

#include <span>
#include <vector>

// Did the times change between two runs? Distribution-free answers from the per-pass
// times of each: the Mann-Whitney U test, and the Hodges-Lehmann estimate of the change
// on log times with its interval (Moses), so the change reads as a ratio NEW/BASE.

namespace zavrine::tool {

// Passes each run needs at least, and the largest number of passes each (without
// ties) for which the exact distribution of U is used; above it, the normal
// approximation with a continuity and a tie correction.
inline constexpr std::size_t kMinPasses = 3;
inline constexpr std::size_t kMaxExactPasses = 20;

struct TShift {
  double U = 0.0;  // the base sample's U: pairs where the base time is the larger, ties counting half
  double P = 1.0;  // two-sided p-value of "no change"
  bool Exact = false;
  double Ratio = 1.0;  // Hodges-Lehmann: exp of the median of log(new) - log(base) over all pairs
  double Low = 1.0;    // the interval for Ratio
  double High = 1.0;
  double Confidence = 0.0;  // the interval's coverage: 1 - alpha, or more where the passes are too few for it
};

// The distribution of U under "no change" for samples of m and n without ties: the
// number of orderings that give each U = 0 .. m n, of C(m + n, m) in all.
std::vector<double> ExactUCounts(std::size_t m, std::size_t n);

// `base` and `fresh` hold positive times; at least kMinPasses each.
TShift CompareSamples(std::span<const double> base, std::span<const double> fresh, double alpha);

// The standard normal distribution and its quantile.
double NormalCdf(double x);
double NormalQuantile(double p);

}  // namespace zavrine::tool
