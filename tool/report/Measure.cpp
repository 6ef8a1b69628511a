#include "tool/report/Measure.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "core/kernels/Cpus.h"
#include "core/kernels/RowPool.h"
#include "core/render/Caption.h"
#include "core/render/HeadlessWindow.h"
#include "core/render/Iterations.h"
#include "tool/io/Errors.h"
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

std::uint64_t ImageBytes(const TMeasurePlan& plan) {
  const std::uint64_t images = plan.Kernels.size() * plan.Threads.size() + 1;
  return images * static_cast<std::uint64_t>(plan.Size.Width) * static_cast<std::uint64_t>(plan.Size.Height) *
         sizeof(std::int32_t);
}

std::string MemoryProblem(const TMeasurePlan& plan, std::optional<std::uint64_t> available) {
  const std::uint64_t bytes = ImageBytes(plan);
  if (!available || bytes <= *available) return {};
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  const std::size_t images = plan.Kernels.size() * plan.Threads.size();
  return std::to_string(plan.Size.Width) + "x" + std::to_string(plan.Size.Height) + " with " +
         std::to_string(plan.Kernels.size()) + (plan.Kernels.size() == 1 ? " kernel" : " kernels") + " on " +
         std::to_string(plan.Threads.size()) + (plan.Threads.size() == 1 ? " count" : " counts") +
         " of threads holds " + std::to_string(images) + (images == 1 ? " image" : " images") + " and one more " +
         "to count the iterations, " + Fixed(static_cast<double>(bytes) / kGiB, 1) + " GiB, more than the " +
         Fixed(static_cast<double>(*available) / kGiB, 1) +
         " GiB of memory available: name fewer kernels or thread counts, or a smaller size";
}

TRunReport Measure(const TMeasurePlan& plan, const TMeasureProgress& progress) {
  // Refused before the first image: each is filled as it is made, and a run that outgrew
  // the memory would be ended by the system, or end another process, half-way.
  if (const std::string problem = MemoryProblem(plan, AvailableMemoryBytes()); !problem.empty())
    throw UsageError(problem);
  const bool scaling = plan.Threads.size() > 1;
  TRunReport report;
  report.Size = plan.Size;
  report.View = plan.View;
  report.Runs = plan.Runs;
  report.Warmup = plan.Warmup;
  report.Threads = plan.Threads.front();
  report.Context = ReadContext();  // the load average before this run adds to it

  // Made before the threads, so that it counts the cycles of all of them.
  TCycleCounter counter;
  // One set of threads per count, for every kernel, one kernel at a time; each kernel has
  // a window at each count.
  std::vector<std::shared_ptr<TRowPool>> pools;
  std::vector<std::vector<std::unique_ptr<TKernelRun>>> counts(plan.Threads.size());
  for (std::size_t c = 0; c < plan.Threads.size(); ++c) {
    pools.push_back(MakeRowPool(plan.Threads[c]));
    for (const TKernelId id : plan.Kernels) {
      counts[c].push_back(std::make_unique<TKernelRun>(id, plan.Size, pools[c]));
      counts[c].back()->Report.Threads = plan.Threads[c];
    }
  }

  // The floors' runs are spread evenly over the gaps after each round of passes, the
  // kernels taking turns run by run in each. None comes before the first round: a
  // process's first milliseconds are where the loop most often shares its core.
  std::vector<TFloorTimer> floors;
  if (plan.Floors)
    for (const TKernelId id : plan.Kernels) floors.emplace_back(KernelInfo(id));
  const int rounds = plan.Warmup + plan.Runs;
  // The runs after round `round` (from 1): floor runs may have put the pools' threads to sleep.
  const auto timeFloors = [&](int round) {
    const int runs = round * TFloorTimer::kRuns / rounds - (round - 1) * TFloorTimer::kRuns / rounds;
    for (int run = 0; run < runs; ++run)
      for (auto& floor : floors) floor.TimeRun();
    return runs > 0 && !floors.empty();
  };
  // The clock before the passes and again after.
  const double clockBefore = counter.Available() ? 0.0 : MultiplyChainGhz();
  double processCpuMs = 0.0;
  const int total = rounds * static_cast<int>(plan.Kernels.size() * plan.Threads.size());
  int done = 0;
  bool floored = false;  // floor runs since the last pass
  for (int pass = 0; pass < rounds; ++pass) {
    const bool timed = pass >= plan.Warmup;
    for (std::size_t c = 0; c < counts.size(); ++c) {
      const std::shared_ptr<TRowPool>& pool = pools[c];
      // Where counts take turns or floor runs came between, a pool's threads have slept
      // since its last pass: woken outside the timed passes, they wait for the first pass
      // of this turn spinning, as for the passes after it.
      if ((scaling || floored) && pool) pool->Run(pool->Threads(), [](int, int) {});
      for (auto& k : counts[c]) {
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
      // The next count's threads take the CPUs these would spin on.
      if (scaling && pool) pool->Rest();
    }
    if (pass + 1 < rounds) floored = timeFloors(pass + 1);
    if (progress && !plan.Kernels.empty()) progress(done, total, counts.front().front()->Report);
  }
  timeFloors(rounds);
  if (counter.Available()) {
    double cycles = 0.0;
    for (const auto& count : counts)
      for (const auto& k : count)
        for (std::uint64_t c : k->Report.Cycles) cycles += static_cast<double>(c);
    report.ClockGhz = processCpuMs > 0.0 ? cycles / (processCpuMs * 1e6) : 0.0;
    report.ClockMethod = "the processor's cycle counter (perf_event_open) over each pass, against its CPU time";
  } else {
    const double clockAfter = MultiplyChainGhz();
    report.ClockGhz = (clockBefore + clockAfter) / 2;
    report.ClockBeforeGhz = clockBefore;
    report.ClockAfterGhz = clockAfter;
    report.ClockMethod = MultiplyChainMethod() + "; " + Fixed(clockBefore, 3) + " GHz before the passes, " +
                         Fixed(clockAfter, 3) + " GHz after";
  }

  report.Floors = plan.Floors;
  // A kernel's floor and its iterations are the same at every count (so is its image).
  for (std::size_t i = 0; i < plan.Kernels.size(); ++i) {
    const bool ran =
        std::any_of(counts.begin(), counts.end(), [&](const auto& count) { return !count[i]->Report.Error; });
    if (!ran) continue;
    const TIterationCounts iterations =
        CountIterations(plan.Size.Width, plan.Size.Height, plan.View, plan.Kernels[i], pools.back());
    for (auto& count : counts) {
      TKernelReport& k = count[i]->Report;
      if (k.Error) continue;
      if (i < floors.size()) k.FloorNsPerIteration = floors[i].NsPerIteration();
      k.Iterations = iterations.Iterations;
      k.LaneIterations = iterations.LaneIterations;
      k.BusyLaneIterations = iterations.BusyLaneIterations;
    }
  }
  for (std::size_t c = 0; c < counts.size(); ++c) {
    TThreadCount count{.Threads = plan.Threads[c]};
    for (auto& k : counts[c]) count.Kernels.push_back(std::move(k->Report));
    if (c == 0) report.Kernels = count.Kernels;
    if (scaling) report.Scaling.push_back(std::move(count));
  }
  return report;
}

}  // namespace zavrine::tool
