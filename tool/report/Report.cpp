/*
 * Derives the figures of a run from its raw passes, and holds a few small text helpers for
 * reports. Analyse drives the work: it summarises the main kernels, compares the window's two,
 * treats the counts of a scaling run likewise and then sets them against one thread. Ratios read
 * medians that the summaries fill in, so summaries come first. Warnings are collected along the
 * way and put into the report last. Kernels that failed or have no passes are left without derived
 * figures.
 */
#include "tool/report/Report.h"

#include <algorithm>

#include "core/kernels/Kernels.h"
#include "tool/io/Format.h"

namespace zavrine::tool {

std::vector<double> PairRatios(const TKernelReport& first, const TKernelReport& second) {
  std::vector<double> pairs;
  // Pass i is paired with pass i; where one kernel has more passes, the surplus is ignored.
  for (std::size_t i = 0; i < first.Ms.size() && i < second.Ms.size(); ++i) pairs.push_back(first.Ms[i] / second.Ms[i]);
  return pairs;
}

std::string ViewText(const TView& v) {
  return Shortest(v.MinX) + " " + Shortest(v.MaxX) + " " + Shortest(v.MinY) + " " + Shortest(v.MaxY);
}

std::string ViewJson(const TView& v) {
  return "[" + JsonNumber(v.MinX) + ", " + JsonNumber(v.MaxX) + ", " + JsonNumber(v.MinY) + ", " + JsonNumber(v.MaxY) +
         "]";
}

std::string ThreadCountsText(const TRunReport& report) {
  std::string text;
  // The separator is chosen by position: none before the first, " and " before the last, a comma
  // otherwise, so two counts read "1 and 2".
  for (std::size_t i = 0; i < report.Scaling.size(); ++i)
    text += (i == 0 ? "" : i + 1 == report.Scaling.size() ? " and " : ", ") + std::to_string(report.Scaling[i].Threads);
  return text;
}

namespace {

// The kernel that ran and has figures, or nullptr.
const TKernelReport* FindKernel(const TRunReport& report, TKernelId id) {
  for (const TKernelReport& k : report.Kernels)
    if (k.Id == id && !k.Error) return &k;
  return nullptr;
}

// Both kernels need Wall filled in already, since the ratio of medians reads it; the quartiles
// come from the raw passes instead.
TRatio RatioOf(const TKernelReport& first, const TKernelReport& second) {
  const std::vector<double> pairs = PairRatios(first, second);
  return {.OfMedians = first.Wall.Median / second.Wall.Median,
          .PairMedian = Quantile(pairs, 0.5),
          .PairQ1 = Quantile(pairs, 0.25),
          .PairQ3 = Quantile(pairs, 0.75)};
}

}  // namespace

namespace {

// The figures of one count's kernels, and their warnings, each kernel's named `suffix`
// after it.
void AnalyseKernels(std::vector<TKernelReport>& kernels, const TRunReport& report, int threads,
                    const std::string& suffix, std::vector<std::string>& warnings) {
  const double pixels = static_cast<double>(report.Size.Width) * report.Size.Height;
  const TKernelReport* first = nullptr;
  for (TKernelReport& k : kernels) {
    if (k.Error || k.Ms.empty()) continue;
    k.Wall = Summarize(k.Ms);
    // Milliseconds become seconds, and pixels become millions: 2,000,000 pixels at a median of 50
    // ms give 2e6 / 0.05 / 1e6 = 40.
    k.MpixelsPerS = pixels / (k.Wall.Median / 1000.0) / 1e6;
    k.PreemptedPasses = PreemptedPasses(k.Ms, k.CpuMs, k.ThreadsRan, report.Context.LogicalCpus);
    if (k.Iterations > 0) {
      k.NsPerIteration = k.Wall.Median * 1e6 / static_cast<double>(k.Iterations);
      // Counted cycles take precedence, by their median over the passes. Without them the figure
      // is time multiplied by the clock: 2 ns at 4 GHz is 8 cycles. With neither it stays 0.
      if (!k.Cycles.empty()) {
        std::vector<double> cycles(k.Cycles.begin(), k.Cycles.end());
        k.CyclesPerIteration = Quantile(cycles, 0.5) / static_cast<double>(k.Iterations);
      } else if (report.ClockGhz > 0.0) {
        k.CyclesPerIteration = k.NsPerIteration * report.ClockGhz;
      }
    }
    // The reference is the first kernel that has figures, not necessarily the first in the list,
    // and it gets no ratio to itself. The pointer stays valid because the vector is not resized
    // here.
    if (first == nullptr) {
      first = &k;
      continue;
    }
    k.TimeRatioToFirst = RatioOf(k, *first);
  }
  for (TKernelReport& k : kernels)
    if (!k.Error && k.LaneIterations > 0)
      k.LanesBusy = static_cast<double>(k.BusyLaneIterations) / static_cast<double>(k.LaneIterations);
  // The floors, against the kernels' time per iteration on each thread they kept busy.
  const int busy = std::max(1, std::min(threads, std::max(report.Context.LogicalCpus, 1)));
  for (TKernelReport& k : kernels) {
    // A floor of 0 means it was not timed; such a kernel keeps an efficiency of 0 and an empty
    // Limit.
    if (k.Error || k.FloorNsPerIteration <= 0.0 || k.NsPerIteration <= 0.0) continue;
    // Time per iteration is wall time over the iterations of all threads, so it is scaled back to
    // one thread. With 8 threads on 4 CPUs `busy` is 4: a floor of 0.5 ns against 0.25 ns gives
    // 0.5 / (0.25 * 4) = 0.5.
    k.Efficiency = k.FloorNsPerIteration / (k.NsPerIteration * busy);
    const TKernelInfo& info = KernelInfo(k.Id);
    const std::string bookkeeping(info.Bookkeeping);
    k.Limit = k.Name + " runs at " + Fixed(k.Efficiency, 2) + " of its floor, a loop bound by " +
              std::string(info.FloorLimit);
    // The unrounded value decides, so 0.897 prints as 0.90 yet still gets the bookkeeping wording.
    if (k.Efficiency >= 0.9)
      k.Limit += ": that is what limits it here.";
    else if (k.LanesBusy > 0)
      k.Limit += "; its lanes were busy " + Fixed(100 * k.LanesBusy, 0) +
                 " % of the time, and the rest goes to its bookkeeping: " + bookkeeping + ".";
    else
      k.Limit += "; the rest of its time goes to its bookkeeping: " + bookkeeping + ".";
  }
  // Ratios to another kernel, or to one thread in a run on several counts.
  const bool ratios = kernels.size() > 1 || !report.Scaling.empty();
  for (const TKernelReport& k : kernels)
    if (!k.Error && !k.Ms.empty())
      for (std::string& w : KernelWarnings({k.Name + suffix, k.Wall, k.PreemptedPasses, ratios}))
        warnings.push_back(std::move(w));
}

}  // namespace

void Analyse(TRunReport& report) {
  std::vector<std::string> kernelWarnings;
  AnalyseKernels(report.Kernels, report, report.Threads, "", kernelWarnings);
  const TKernelReport* fpu = FindKernel(report, WindowKernel(TWindowChoice::Unchecked).Id);
  const TKernelReport* sse = FindKernel(report, WindowKernel(TWindowChoice::Checked).Id);
  if (fpu != nullptr && sse != nullptr) report.WindowRatio = RatioOf(*fpu, *sse);
  // A scaling run: each count as a run of its own, then against the first, one thread.
  int most = report.Threads;
  for (TThreadCount& count : report.Scaling) {
    most = std::max(most, count.Threads);
    // This count's figures are copied from the main table below; analysing it here as well would
    // repeat its warnings.
    if (count.Threads == report.Threads) continue;  // its warnings are the table's, above
    AnalyseKernels(count.Kernels, report, count.Threads, " on " + std::to_string(count.Threads) + " threads",
                   kernelWarnings);
  }
  // Must follow the analysis of report.Kernels, as it copies the finished figures, and precede the
  // loop below, which reads the medians of every count. It relies on the first count being the one
  // of the main table.
  if (!report.Scaling.empty()) report.Scaling.front().Kernels = report.Kernels;
  for (TThreadCount& count : report.Scaling)
    for (std::size_t i = 0; i < count.Kernels.size() && i < report.Kernels.size(); ++i) {
      // Kernels are matched by index, so each count must list them in the run's order.
      TKernelReport& k = count.Kernels[i];
      const TKernelReport& one = report.Kernels[i];
      if (k.Error || one.Error || k.Ms.empty() || one.Ms.empty()) continue;
      // One thread's times go on top, so above 1 means faster: 100 ms against 40 ms on 4 threads
      // is a speed-up of 2.5 and an efficiency of 0.625.
      k.SpeedUp = RatioOf(one, k);
      k.ScalingEfficiency = k.SpeedUp->OfMedians / count.Threads;
    }
  // Assignment discards earlier warnings, so a second call does not pile them up. The load is
  // judged against the largest count of threads in the run.
  report.Warnings = LoadWarnings(report.Context.LoadAverage, report.Context.LogicalCpus, most);
  for (std::string& w : ClockWarnings(report.ClockBeforeGhz, report.ClockAfterGhz))
    report.Warnings.push_back(std::move(w));
  for (std::string& w : kernelWarnings) report.Warnings.push_back(std::move(w));
}

}  // namespace zavrine::tool
