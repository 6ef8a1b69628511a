#include "tool/report/RankShift.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace zavrine::tool {

std::vector<double> ExactUCounts(std::size_t m, std::size_t n) {
  // counts[j][u] for the first i values of one sample against j of the other, built
  // up over i: the largest value of all belongs to one sample or the other.
  std::vector<std::vector<double>> counts(n + 1, std::vector<double>(m * n + 1, 0.0));
  for (std::size_t j = 0; j <= n; ++j) counts[j][0] = 1.0;  // i = 0: one ordering, U = 0
  for (std::size_t i = 1; i <= m; ++i) {
    std::vector<std::vector<double>> next(n + 1, std::vector<double>(m * n + 1, 0.0));
    next[0][0] = 1.0;
    for (std::size_t j = 1; j <= n; ++j)
      for (std::size_t u = 0; u <= i * j; ++u) {
        // Largest from the first sample: it beats all j of the second.
        const double first = u >= j ? counts[j][u - j] : 0.0;
        const double second = next[j - 1][u];
        next[j][u] = first + second;
      }
    counts = std::move(next);
  }
  return counts[n];
}

namespace {

// A double's place in the order of all doubles, as an unsigned integer: between two
// doubles there are as many others as between their keys (-0 just below +0).
std::uint64_t OrderKey(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}
double FromOrderKey(std::uint64_t key) {
  return std::bit_cast<double>(key >> 63 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

// The differences log(fresh) - log(base) over every pair of passes, ordered without
// being stored. Each is the double the subtraction rounds to; rounding keeps order, so
// with both samples sorted a difference grows along the fresh sample and shrinks along
// the base, and the differences up to any bound are counted in one walk over both.
// Equal times, which a timer's resolution makes common, are walked once, with their
// number.
class TPairDifferences {
 public:
  // From both samples sorted.
  TPairDifferences(std::span<const double> base, std::span<const double> fresh)
      : FBase(Logs(base)), FFresh(Logs(fresh)) {}

  // The k-th smallest difference, k from 1 to m n: the least double that at least k
  // differences do not exceed, found by halving the range of doubles between the
  // smallest and the largest difference (64 halvings at most, each one walk).
  double Smallest(std::uint64_t k) const {
    std::uint64_t low = OrderKey(FFresh.front().Log - FBase.back().Log);
    std::uint64_t high = OrderKey(FFresh.back().Log - FBase.front().Log);
    while (low < high) {
      const std::uint64_t middle = low + (high - low) / 2;
      if (AtMost(FromOrderKey(middle)) >= k)
        high = middle;
      else
        low = middle + 1;
    }
    return FromOrderKey(low);
  }

 private:
  struct TRun {
    double Log;
    std::uint64_t Count;  // passes with that log time
  };

  static std::vector<TRun> Logs(std::span<const double> sorted) {
    std::vector<TRun> runs;
    for (const double t : sorted) {
      const double log = std::log(t);
      if (!runs.empty() && runs.back().Log == log)
        ++runs.back().Count;
      else
        runs.push_back({log, 1});
    }
    return runs;
  }

  // How many differences are at most `bound`.
  std::uint64_t AtMost(double bound) const {
    // From the smallest base pass up the differences shrink, so the fresh passes within
    // the bound only ever grow in number.
    std::uint64_t total = 0, within = 0;
    std::size_t j = 0;
    for (const TRun& b : FBase) {
      while (j < FFresh.size() && FFresh[j].Log - b.Log <= bound) within += FFresh[j++].Count;
      total += b.Count * within;
    }
    return total;
  }

  std::vector<TRun> FBase, FFresh;
};

}  // namespace

double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double NormalQuantile(double p) {
  double low = -40.0, high = 40.0;
  for (int i = 0; i < 200; ++i) {
    const double middle = (low + high) / 2;
    (NormalCdf(middle) < p ? low : high) = middle;
  }
  return (low + high) / 2;
}

TShift CompareSamples(std::span<const double> base, std::span<const double> fresh, double alpha) {
  const std::size_t m = base.size(), n = fresh.size();
  const double mn = static_cast<double>(m * n);
  TShift s;

  // U from the ranks of the pooled sample, ties sharing their mean rank: both samples
  // sorted and walked together, one time at a time.
  std::vector<double> sortedBase(base.begin(), base.end()), sortedFresh(fresh.begin(), fresh.end());
  std::sort(sortedBase.begin(), sortedBase.end());
  std::sort(sortedFresh.begin(), sortedFresh.end());
  double baseRanks = 0.0, tieTerm = 0.0;
  bool ties = false;
  for (std::size_t i = 0, j = 0; i < m || j < n;) {
    const double time = j == n || (i < m && sortedBase[i] <= sortedFresh[j]) ? sortedBase[i] : sortedFresh[j];
    const std::size_t below = i + j;
    std::size_t inBase = 0, inFresh = 0;
    for (; i < m && sortedBase[i] == time; ++i) ++inBase;
    for (; j < n && sortedFresh[j] == time; ++j) ++inFresh;
    const double rank = (static_cast<double>(below + 1) + static_cast<double>(i + j)) / 2;
    const auto t = static_cast<double>(inBase + inFresh);
    if (inBase + inFresh > 1) ties = true;
    tieTerm += t * t * t - t;
    baseRanks += static_cast<double>(inBase) * rank;
  }
  s.U = baseRanks - static_cast<double>(m * (m + 1)) / 2;

  std::vector<double> cumulative;  // P(U <= u) under "no change", where exact
  s.Exact = !ties && m <= kMaxExactPasses && n <= kMaxExactPasses;
  if (s.Exact) {
    const std::vector<double> counts = ExactUCounts(m, n);
    double total = 0.0;
    for (double c : counts) total += c;
    double running = 0.0;
    for (double c : counts) cumulative.push_back((running += c) / total);
    // Two-sided: twice the smaller tail, the distribution being symmetric.
    const auto u = static_cast<std::size_t>(std::min(s.U, mn - s.U));
    s.P = std::min(1.0, 2.0 * cumulative[u]);
  } else {
    const double total = static_cast<double>(m + n);
    const double variance = mn / 12.0 * ((total + 1.0) - tieTerm / (total * (total - 1.0)));
    const double z = variance > 0.0 ? std::max(0.0, std::fabs(s.U - mn / 2) - 0.5) / std::sqrt(variance) : 0.0;
    s.P = std::min(1.0, 2.0 * (1.0 - NormalCdf(z)));
  }

  // Hodges-Lehmann on log times, and the interval between order statistics k and
  // mn + 1 - k of the pairwise differences (Moses), k from the distribution of U. The
  // m n differences are never stored: each order statistic is selected from the two
  // sorted samples.
  const TPairDifferences differences(sortedBase, sortedFresh);
  sortedBase = std::vector<double>();
  sortedFresh = std::vector<double>();
  const std::uint64_t count = static_cast<std::uint64_t>(m) * n;
  const double median = count % 2 ? differences.Smallest(count / 2 + 1)
                                  : (differences.Smallest(count / 2) + differences.Smallest(count / 2 + 1)) / 2;
  s.Ratio = std::exp(median);
  // k: the largest with P(U <= k - 1) <= alpha / 2; at least 1, where the passes are too
  // few for the coverage asked, which gives the widest interval there is.
  std::size_t k = 0;
  if (m <= kMaxExactPasses && n <= kMaxExactPasses) {
    // The order statistics' coverage follows the distribution of U without ties.
    if (cumulative.empty()) {
      const std::vector<double> counts = ExactUCounts(m, n);
      double total = 0.0;
      for (double c : counts) total += c;
      double running = 0.0;
      for (double c : counts) cumulative.push_back((running += c) / total);
    }
    while (k < cumulative.size() && cumulative[k] <= alpha / 2) ++k;
    k = std::max<std::size_t>(k, 1);
    s.Confidence = 1.0 - 2.0 * cumulative[k - 1];
  } else {
    const double sd = std::sqrt(mn * static_cast<double>(m + n + 1) / 12.0);
    const double bound = mn / 2 - NormalQuantile(1.0 - alpha / 2) * sd;
    k = std::max<std::size_t>(static_cast<std::size_t>(std::max(0.0, std::floor(bound))), 1);
    s.Confidence = 1.0 - 2.0 * NormalCdf((static_cast<double>(k) - 0.5 - mn / 2) / sd);
  }
  s.Low = std::exp(differences.Smallest(k));
  s.High = std::exp(differences.Smallest(count + 1 - k));
  return s;
}

}  // namespace zavrine::tool
