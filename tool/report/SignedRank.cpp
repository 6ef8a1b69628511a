#include "tool/report/SignedRank.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tool/report/RankShift.h"

namespace zavrine::tool {

std::vector<double> ExactSignedRankCounts(std::size_t n) {
  // counts[w] over the first i ranks: rank i is either among the positive ones or not.
  std::vector<double> counts(n * (n + 1) / 2 + 1, 0.0);
  counts[0] = 1.0;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t w = i * (i + 1) / 2; w >= i; --w) counts[w] += counts[w - i];
  return counts;
}

double SmallestSignedRankP(std::size_t n) { return std::min(1.0, 2.0 / std::exp2(static_cast<double>(n))); }

namespace {

// P(W+ <= k - 1) over the no-tie distribution, as a cumulative table 0 .. n (n + 1) / 2.
std::vector<double> Cumulative(std::size_t n) {
  std::vector<double> counts = ExactSignedRankCounts(n);
  const double total = std::exp2(static_cast<double>(n));
  double running = 0.0;
  for (double& c : counts) c = (running += c) / total;
  return counts;
}

}  // namespace

TSignedRank SignedRankTest(std::span<const double> differences, double alpha) {
  TSignedRank s;

  // The ranks of |d| over the nonzero d, ties sharing their mean rank; kept doubled, so
  // that every rank is a whole number and the exact distribution counts sums of them.
  std::vector<double> nonzero;
  for (const double d : differences)
    if (d != 0.0) nonzero.push_back(d);
  std::sort(nonzero.begin(), nonzero.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  const std::size_t n = nonzero.size();
  s.Nonzero = n;
  std::vector<std::size_t> doubledRanks(n);
  double tieTerm = 0.0;
  std::size_t doubledWPlus = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t end = i;
    while (end < n && std::fabs(nonzero[end]) == std::fabs(nonzero[i])) ++end;
    const std::size_t doubled = (i + 1) + end;  // twice the mean of ranks i + 1 .. end
    const auto t = static_cast<double>(end - i);
    tieTerm += t * t * t - t;
    for (std::size_t k = i; k < end; ++k) {
      doubledRanks[k] = doubled;
      if (nonzero[k] > 0.0) doubledWPlus += doubled;
    }
    i = end;
  }
  s.WPlus = static_cast<double>(doubledWPlus) / 2;

  if (n == 0) {
    s.P = 1.0;
    s.Exact = true;
  } else if (n <= kMaxExactRounds) {
    // Every sign pattern alike under "no change": the distribution of the doubled W+ is
    // symmetric about half its total, so the p-value is twice the smaller tail.
    const std::size_t total = std::accumulate(doubledRanks.begin(), doubledRanks.end(), std::size_t{0});
    std::vector<double> counts(total + 1, 0.0);
    counts[0] = 1.0;
    std::size_t reach = 0;
    for (const std::size_t r : doubledRanks) {
      reach += r;
      for (std::size_t w = reach; w >= r; --w) counts[w] += counts[w - r];
    }
    const std::size_t tail = std::min(doubledWPlus, total - doubledWPlus);
    double below = 0.0;
    for (std::size_t w = 0; w <= tail; ++w) below += counts[w];
    s.P = std::min(1.0, 2.0 * below / std::exp2(static_cast<double>(n)));
    s.Exact = true;
  } else {
    const auto m = static_cast<double>(n);
    const double mean = m * (m + 1) / 4;
    const double variance = m * (m + 1) * (2 * m + 1) / 24 - tieTerm / 48;
    const double z = variance > 0.0 ? std::max(0.0, std::fabs(s.WPlus - mean) - 0.5) / std::sqrt(variance) : 0.0;
    s.P = std::min(1.0, 2.0 * (1.0 - NormalCdf(z)));
  }

  // Hodges-Lehmann over every round, zeros included: the median of the Walsh averages,
  // and the interval between their order statistics k and N + 1 - k, k from the
  // distribution of W+ without ties (the same duality as the Moses interval of diff).
  std::vector<double> walsh;
  const std::size_t rounds = differences.size();
  walsh.reserve(rounds * (rounds + 1) / 2);
  for (std::size_t i = 0; i < rounds; ++i)
    for (std::size_t j = i; j < rounds; ++j) walsh.push_back((differences[i] + differences[j]) / 2);
  std::sort(walsh.begin(), walsh.end());
  const std::size_t count = walsh.size();
  if (count == 0) return s;
  const double median = count % 2 ? walsh[count / 2] : (walsh[count / 2 - 1] + walsh[count / 2]) / 2;
  s.Ratio = std::exp(median);
  std::size_t k = 0;
  if (rounds <= kMaxExactRounds) {
    const std::vector<double> cumulative = Cumulative(rounds);
    while (k < cumulative.size() && cumulative[k] <= alpha / 2) ++k;
    k = std::max<std::size_t>(k, 1);
    s.Confidence = 1.0 - 2.0 * cumulative[k - 1];
  } else {
    const auto m = static_cast<double>(rounds);
    const double half = static_cast<double>(count) / 2;
    const double sd = std::sqrt(m * (m + 1) * (2 * m + 1) / 24);
    k = std::max<std::size_t>(
        static_cast<std::size_t>(std::max(0.0, std::floor(half - NormalQuantile(1.0 - alpha / 2) * sd))), 1);
    s.Confidence = 1.0 - 2.0 * NormalCdf((static_cast<double>(k) - 0.5 - half) / sd);
  }
  s.Low = std::exp(walsh[k - 1]);
  s.High = std::exp(walsh[count - k]);
  return s;
}

}  // namespace zavrine::tool
