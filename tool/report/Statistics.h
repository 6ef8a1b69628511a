#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace zavrine::tool {

// A sample of times, summed up the way benchmark reports do.
struct TSummary {
  std::size_t Count = 0;
  double Mean = 0.0;
  double StdDev = 0.0;  // sample standard deviation (n - 1); 0 for a single value
  double Cv = 0.0;      // StdDev / Mean
  double Min = 0.0;
  double Q1 = 0.0;  // quartiles by linear interpolation between order statistics
  double Median = 0.0;
  double Q3 = 0.0;
  double Max = 0.0;
  int Outliers = 0;  // values whose modified z-score exceeds kOutlierScore
};

// The modified z-score 0.6745 (x - median) / MAD (Iglewicz and Hoaglin): robust, since a
// median and a median absolute deviation are not pulled by the outliers they look for.
// 3.5 is the threshold those authors recommend; it flags almost nothing of a sample drawn
// from a normal distribution, and a pass slowed by a preemption stands far above it.
inline constexpr double kOutlierScore = 3.5;

TSummary Summarize(std::span<const double> values);

// The quantile q (0 to 1) by linear interpolation between the sorted values (the
// default of R and numpy).
double Quantile(std::vector<double> values, double q);

// The one-line warnings a run's figures call for.
struct TWarningInput {
  std::string Kernel;
  TSummary Wall;
  int PreemptedPasses = 0;  // passes whose wall time exceeded their CPU time by more than 5 %
  bool Ratios = true;       // the run gives ratios (other kernels, other counts of threads)
};
std::vector<std::string> KernelWarnings(const TWarningInput& input);
// Where the load average at the start exceeds the cores left idle beside the run's own
// threads.
std::vector<std::string> LoadWarnings(double loadAverage, int logicalCpus, int threads);

// Passes whose wall time exceeds their CPU time by more than 5 %, the CPU time shared
// among the threads that ran in that pass (`threadsRan`, 1 where it is not given), and
// no more than the logical processors: threads beyond them only take turns.
int PreemptedPasses(std::span<const double> ms, std::span<const double> cpuMs, std::span<const int> threadsRan,
                    int logicalCpus);

// The clock estimated before and after the passes: a warning where they differ by more
// than 5 %.
std::vector<std::string> ClockWarnings(double beforeGhz, double afterGhz);

}  // namespace zavrine::tool
