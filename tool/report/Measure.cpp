#include "tool/report/Measure.h"

#include <memory>
#include <string>

#include "core/kernels/Cpus.h"
#include "core/kernels/RowPool.h"
#include "core/render/Caption.h"
#include "core/render/HeadlessWindow.h"
#include "core/render/Iterations.h"
#include "tool/io/Format.h"
#include "tool/report/Machine.h"

namespace zavrine::tool {

namespace {

// One kernel's window and what its passes measured.
struct TKernelRun {
  TKernelRun(TKernelId id, TSize size, std::shared_ptr<TRowPool> pool)
      : Window(size.Width, size.Height, std::move(pool)) {
    Report.Id = id;
    Report.Name = std::string(KernelInfo(id).Name);
  }
  THeadlessRender Window;
  TKernelReport Report;
};

}  // namespace

TRunReport Measure(const TMeasurePlan& plan, const TMeasureProgress& progress) {
  TRunReport report;
  report.Size = plan.Size;
  report.View = plan.View;
  report.Runs = plan.Runs;
  report.Warmup = plan.Warmup;
  report.Threads = plan.Threads;
  report.Context = ReadContext();  // the load average before this run adds to it

  // Made before the threads, so that it counts the cycles of all of them.
  TCycleCounter counter;
  // One set of threads for every kernel and the count, one kernel at a time.
  const std::shared_ptr<TRowPool> pool = MakeRowPool(plan.Threads);
  std::vector<std::unique_ptr<TKernelRun>> kernels;
  for (const TKernelId id : plan.Kernels) kernels.push_back(std::make_unique<TKernelRun>(id, plan.Size, pool));

  const double clockBefore = counter.Available() ? 0.0 : MultiplyChainGhz();
  double processCpuMs = 0.0;
  const int total = (plan.Warmup + plan.Runs) * static_cast<int>(kernels.size());
  int done = 0;
  for (int pass = 0; pass < plan.Warmup + plan.Runs; ++pass) {
    const bool timed = pass >= plan.Warmup;
    for (auto& k : kernels) {
      ++done;
      if (k->Report.Error) continue;
      // CPU time and cycles are read just outside the pass, never inside its timed
      // interval: this thread's clock on one thread; on more, each thread's own clock
      // around its rows, summed by the pool (the process's clock misses most of the
      // other threads' time over a pass of a millisecond). The cycle counter counts
      // every thread's cycles, spinning included: the clock divides them by the
      // process's CPU time over the same interval.
      const std::int64_t cpu0 = pool ? 0 : ThreadCpuNanoseconds();
      const std::int64_t process0 = counter.Available() ? ProcessCpuNanoseconds() : 0;
      counter.Start();
      k->Report.Error = k->Window.TryRender(plan.View, k->Report.Id);
      const std::uint64_t cycles = counter.Stop();
      const std::int64_t process = counter.Available() ? ProcessCpuNanoseconds() - process0 : 0;
      const std::int64_t cpu = pool ? pool->CpuNanoseconds() : ThreadCpuNanoseconds() - cpu0;
      if (k->Report.Error || !timed) continue;
      processCpuMs += static_cast<double>(process) / 1e6;
      const TPassTiming& t = k->Window.State.FLastPass;
      k->Report.Ms.push_back(static_cast<double>(ElapsedMilliseconds(t.Counts, t.Frequency)));
      k->Report.CpuMs.push_back(static_cast<double>(cpu) / 1e6);
      if (counter.Available()) k->Report.Cycles.push_back(cycles);
      k->Report.ThreadsRan.push_back(pool ? pool->WorkingThreads() : 1);
    }
    if (progress && !kernels.empty()) progress(done, total, kernels.front()->Report);
  }
  if (counter.Available()) {
    double cycles = 0.0;
    for (const auto& k : kernels)
      for (std::uint64_t c : k->Report.Cycles) cycles += static_cast<double>(c);
    report.ClockGhz = processCpuMs > 0.0 ? cycles / (processCpuMs * 1e6) : 0.0;
    report.ClockMethod = "the processor's cycle counter (perf_event_open) over each pass, against its CPU time";
  } else {
    const double clockAfter = MultiplyChainGhz();
    report.ClockGhz = (clockBefore + clockAfter) / 2;
    report.ClockBeforeGhz = clockBefore;
    report.ClockAfterGhz = clockAfter;
    report.ClockMethod = std::string(kMultiplyChainMethod) + "; " + Fixed(clockBefore, 3) + " GHz before the passes, " +
                         Fixed(clockAfter, 3) + " GHz after";
  }

  // The floors, one kernel at a time on this thread, after the passes.
  report.Floors = plan.Floors;
  if (plan.Floors)
    for (auto& k : kernels)
      if (!k->Report.Error) k->Report.FloorNsPerIteration = FloorNsPerIteration(KernelInfo(k->Report.Id));

  for (auto& k : kernels) {
    if (!k->Report.Error) {
      const TIterationCounts counts = CountIterations(plan.Size.Width, plan.Size.Height, plan.View, k->Report.Id, pool);
      k->Report.Iterations = counts.Iterations;
      k->Report.LaneIterations = counts.LaneIterations;
      k->Report.BusyLaneIterations = counts.BusyLaneIterations;
    }
    report.Kernels.push_back(std::move(k->Report));
  }
  return report;
}

}  // namespace zavrine::tool
