/*
 * Reduces the times of a set of passes to summary figures and words warnings about conditions that
 * make them doubtful. Summarize builds on Quantile, and the spread and outlier count of such a
 * summary are what KernelWarnings tests; load, preemption and clock speed are judged separately
 * from plain numbers. Nothing is stored between calls, and a warning function with nothing to
 * report returns an empty list.
 */
#include "tool/report/Statistics.h"

#include <algorithm>
#include <cmath>

#include "tool/io/Format.h"

namespace zavrine::tool {

// Interpolates linearly between the two nearest sorted values, with q from 0 to 1. For 10, 20, 30,
// 40 and q = 0.25 the position is 0.75, so the result is 10 + 0.75 * 10 = 17.5. The vector is
// taken by value because it gets sorted; the caller's order survives.
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  // At q = 1 there is no value above the last, so the index stays on it.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return values[below] + fraction * (values[above] - values[below]);
}

TSummary Summarize(std::span<const double> values) {
  TSummary s;
  s.Count = values.size();
  if (values.empty()) return s;
  const std::vector<double> all(values.begin(), values.end());
  double sum = 0.0;
  for (double v : values) sum += v;
  s.Mean = sum / static_cast<double>(s.Count);
  // The sample deviation divides by Count - 1, so a single value keeps the default StdDev.
  if (s.Count > 1) {
    double squares = 0.0;
    for (double v : values) squares += (v - s.Mean) * (v - s.Mean);
    s.StdDev = std::sqrt(squares / static_cast<double>(s.Count - 1));
  }
  s.Cv = s.Mean != 0.0 ? s.StdDev / s.Mean : 0.0;
  s.Min = *std::min_element(values.begin(), values.end());
  s.Max = *std::max_element(values.begin(), values.end());
  s.Q1 = Quantile(all, 0.25);
  s.Median = Quantile(all, 0.5);
  s.Q3 = Quantile(all, 0.75);

  std::vector<double> deviations;
  for (double v : values) deviations.push_back(std::fabs(v - s.Median));
  const double mad = Quantile(deviations, 0.5);
  // Where more than half the values equal the median the MAD is 0; the mean absolute
  // deviation, scaled to agree with the MAD on a normal sample, stands in for it.
  double spread = 0.6745 / mad;
  // The infinite factor from dividing by zero is replaced before use. For 10, 10, 10, 10, 15 the
  // mean deviation is 1 and the last value scores 5 * 0.7979, about 3.99. If all values are equal,
  // the factor 0 yields no outliers.
  if (mad == 0.0) {
    double meanDeviation = 0.0;
    for (double d : deviations) meanDeviation += d;
    meanDeviation /= static_cast<double>(s.Count);
    spread = meanDeviation > 0.0 ? 0.7979 / meanDeviation : 0.0;
  }
  for (double d : deviations)
    if (d * spread > kOutlierScore) ++s.Outliers;
  return s;
}

// The three checks are independent, so one kernel can collect several warnings.
std::vector<std::string> KernelWarnings(const TWarningInput& in) {
  std::vector<std::string> warnings;
  if (in.Wall.Cv > 0.05)
    warnings.push_back(in.Kernel + ": the times vary by " + Fixed(100.0 * in.Wall.Cv, 1) +
                       " % (coefficient of variation above 5 %): its absolute times are uncertain" +
                       (in.Ratios ? ", the ratio less so" : "") + "; run more passes on an idle machine");
  if (in.Wall.Outliers > 0)
    warnings.push_back(in.Kernel + ": " + std::to_string(in.Wall.Outliers) + " of " + std::to_string(in.Wall.Count) +
                       " passes are outliers (modified z-score above " + Shortest(kOutlierScore) +
                       "): something else ran meanwhile; the median discounts them, the mean does not");
  if (in.PreemptedPasses > 0)
    warnings.push_back(in.Kernel + ": in " + std::to_string(in.PreemptedPasses) +
                       (in.PreemptedPasses == 1 ? " pass" : " passes") +
                       " the wall time exceeds the CPU time by more than 5 %: the thread was preempted, so those "
                       "times include other work; use an idle machine");
  return warnings;
}

std::vector<std::string> LoadWarnings(double loadAverage, int logicalCpus, int threads) {
  // With 8 CPUs and 2 threads, 6 are left: a load of 6.0 passes, 6.5 warns. A thread count below 1
  // is taken as 1, and more threads than CPUs leave 0.
  const int idle = std::max(logicalCpus - std::max(threads, 1), 0);
  if (loadAverage <= idle) return {};
  return {"the load average was " + Fixed(loadAverage, 2) + " at the start, more than the " + std::to_string(idle) +
          (idle == 1 ? " core" : " cores") + " left beside this run's " + std::to_string(std::max(threads, 1)) +
          (threads > 1 ? " threads" : " thread") +
          ": other work competes for the processor and the times will vary; use an idle machine"};
}

int PreemptedPasses(std::span<const double> ms, std::span<const double> cpuMs, std::span<const int> threadsRan,
                    int logicalCpus) {
  int preempted = 0;
  for (std::size_t i = 0; i < ms.size() && i < cpuMs.size(); ++i) {
    // CPU time adds up over threads, so it is divided by how many ran, at most one per CPU; a pass
    // without an entry counts as one thread. With 40 ms of CPU time on 4 threads, a wall time
    // above 10.5 ms counts as preempted. The inner max keeps clamp's upper bound from falling
    // below its lower one.
    const int ran = std::clamp(i < threadsRan.size() ? threadsRan[i] : 1, 1, std::max(logicalCpus, 1));
    if (ms[i] > 1.05 * cpuMs[i] / ran) ++preempted;
  }
  return preempted;
}

std::vector<std::string> ClockWarnings(double beforeGhz, double afterGhz) {
  const double low = std::min(beforeGhz, afterGhz), high = std::max(beforeGhz, afterGhz);
  // A reading of 0 or less cannot be compared, so it gives no warning. Readings of 3.0 and 3.3
  // GHz, in either order, are reported as 10 % apart.
  if (low <= 0.0 || high <= 1.05 * low) return {};
  return {"the clock was " + Fixed(beforeGhz, 2) + " GHz before the passes and " + Fixed(afterGhz, 2) + " GHz after, " +
          Fixed(100.0 * (high / low - 1.0), 0) +
          " % apart: the processor changed its speed during the run, so the cycles per iteration are uncertain; "
          "fix the clock or use an idle machine"};
}

}  // namespace zavrine::tool
