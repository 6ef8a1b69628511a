#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Did the time change between two builds, taking the round as the unit? Each round runs
// both builds once and gives one log ratio log(new / base); rounds are independent where
// passes within one process are not (each process carries its own offset: clock,
// placement, cache state). The Wilcoxon signed-rank test over those log ratios, and the
// Hodges-Lehmann estimate from their Walsh averages with its distribution-free interval.

namespace zavrine::tool {

// The largest number of nonzero log ratios for which the p-value comes from the exact
// distribution (ties included, by their mean ranks); above it, the normal
// approximation with tie and continuity corrections.
inline constexpr std::size_t kMaxExactRounds = 50;

struct TSignedRank {
  double WPlus = 0.0;  // the sum of the ranks of |d| over the positive d (new slower), ties sharing their mean rank
  std::size_t Nonzero = 0;  // the d that are not exactly 0: the test drops the others (Wilcoxon's rule)
  double P = 1.0;           // two-sided p-value of "no change"
  bool Exact = false;
  double Ratio = 1.0;  // exp of the median of the Walsh averages (d_i + d_j) / 2, i <= j
  double Low = 1.0;    // the interval for Ratio, between order statistics of the Walsh averages
  double High = 1.0;
  double Confidence = 0.0;  // the interval's coverage: 1 - alpha, or more where the rounds are too few for it
};

// The distribution of W+ under "no change" for n differences without ties or zeros: the
// number of the 2^n sign patterns that give each W+ = 0 .. n (n + 1) / 2.
std::vector<double> ExactSignedRankCounts(std::size_t n);

// `differences` holds the rounds' log ratios, at least one.
TSignedRank SignedRankTest(std::span<const double> differences, double alpha);

// The smallest p-value the exact test can give with n rounds, 2 / 2^n: below alpha no
// verdict but "no change" is possible.
double SmallestSignedRankP(std::size_t n);

}  // namespace zavrine::tool
