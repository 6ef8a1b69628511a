#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/plane/View.h"
#include "core/render/Caption.h"
#include "core/render/HeadlessWindow.h"
#include "core/render/Iterations.h"
#include "tool/cli/Commands.h"
#include "tool/io/Format.h"
#include "tool/io/OutputFile.h"
#include "tool/report/Machine.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// One kernel's window and what its passes measured.
struct TKernelRun {
  TKernelRun(TKernelId id, TSize size, std::shared_ptr<TRowPool> pool)
      : Id(id), Window(size.Width, size.Height, std::move(pool)) {
    Report.Name = std::string(KernelInfo(id).Name);
  }
  TKernelId Id;
  THeadlessRender Window;
  TKernelReport Report;
};

// A one-line progress bar on a terminal: passes done, the first kernel's current median
// and the time left, redrawn in place. Says nothing where stderr is not a terminal, or
// before the run has taken a second.
class TProgress {
 public:
  explicit TProgress(int total)
      : FTotal(total), FEnabled(::isatty(STDERR_FILENO) == 1), FStart(std::chrono::steady_clock::now()) {}
  void Show(int done, const TKernelReport& first) {
    if (!FEnabled) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - FStart;
    if (elapsed.count() < 1.0) return;
    constexpr int kBar = 24;
    const int filled = kBar * done / FTotal;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBar, '.');
    std::string median = "-";
    if (!first.Ms.empty()) median = Fixed(Summarize(first.Ms).Median, 2) + " ms";
    const double left = done > 0 ? elapsed.count() / done * (FTotal - done) : 0.0;
    std::fprintf(stderr, "\r\033[K[%s] pass %d of %d, %s median %s, %.0f s left", bar.c_str(), done, FTotal,
                 first.Name.c_str(), median.c_str(), left);
    FShown = true;
  }
  ~TProgress() {
    if (FShown) std::fprintf(stderr, "\r\033[K");
  }

 private:
  int FTotal;
  bool FEnabled;
  bool FShown = false;
  std::chrono::steady_clock::time_point FStart;
};

void Export(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  WriteOutputFile(path, [&](std::FILE* file, std::string&) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  });
}

}  // namespace

int RunCommand(const TSettings& settings) {
  TRunReport report;
  report.Size = settings.Size;
  report.View = settings.View;
  report.Runs = settings.Runs;
  report.Warmup = settings.Warmup;
  report.Threads = settings.Threads;
  report.Context = ReadContext();  // the load average before this run adds to it

  // Made before the threads, so that it counts the cycles of all of them.
  TCycleCounter counter;
  // One set of threads for every kernel and the count, one kernel at a time.
  const std::shared_ptr<TRowPool> pool = MakeRowPool(settings.Threads);
  std::vector<std::unique_ptr<TKernelRun>> kernels;
  for (const TKernelId id : settings.KernelList)
    kernels.push_back(std::make_unique<TKernelRun>(id, settings.Size, pool));

  const double clockBefore = counter.Available() ? 0.0 : MultiplyChainGhz();
  {
    const int total = (settings.Warmup + settings.Runs) * static_cast<int>(kernels.size());
    TProgress progress(total);
    int done = 0;
    for (int pass = 0; pass < settings.Warmup + settings.Runs; ++pass) {
      const bool timed = pass >= settings.Warmup;
      for (auto& k : kernels) {
        ++done;
        if (k->Report.Error) continue;
        // CPU time and cycles are read just outside the pass, never inside its timed interval.
        const std::int64_t cpu0 = CpuNanoseconds(settings.Threads > 1);
        counter.Start();
        k->Report.Error = k->Window.TryRender(settings.View, k->Id);
        const std::uint64_t cycles = counter.Stop();
        const std::int64_t cpu1 = CpuNanoseconds(settings.Threads > 1);
        if (k->Report.Error || !timed) continue;
        const TPassTiming& t = k->Window.State.FLastPass;
        k->Report.Ms.push_back(static_cast<double>(ElapsedMilliseconds(t.Counts, t.Frequency)));
        k->Report.CpuMs.push_back(static_cast<double>(cpu1 - cpu0) / 1e6);
        if (counter.Available()) k->Report.Cycles.push_back(cycles);
        k->Report.ThreadsRan.push_back(pool ? pool->WorkingThreads() : 1);
      }
      progress.Show(done, kernels.front()->Report);
    }
  }
  if (counter.Available()) {
    double cycles = 0.0, cpuMs = 0.0;
    for (const auto& k : kernels) {
      for (std::uint64_t c : k->Report.Cycles) cycles += static_cast<double>(c);
      for (double ms : k->Report.CpuMs) cpuMs += ms;
    }
    report.ClockGhz = cpuMs > 0.0 ? cycles / (cpuMs * 1e6) : 0.0;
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
  report.Floors = settings.Floor;
  if (settings.Floor)
    for (auto& k : kernels)
      if (!k->Report.Error) k->Report.FloorNsPerIteration = FloorNsPerIteration(KernelInfo(k->Id));

  bool failed = false;
  for (auto& k : kernels) {
    failed = failed || k->Report.Error.has_value();
    if (!k->Report.Error) {
      const TIterationCounts counts =
          CountIterations(settings.Size.Width, settings.Size.Height, settings.View, k->Id, pool);
      k->Report.Iterations = counts.Iterations;
      k->Report.LaneIterations = counts.LaneIterations;
      k->Report.BusyLaneIterations = counts.BusyLaneIterations;
    }
    report.Kernels.push_back(std::move(k->Report));
  }
  Analyse(report);

  for (const std::string& warning : report.Warnings) std::cerr << "zavrine-bench: warning: " << warning << '\n';
  // The paths were checked before the first pass; a write that still fails costs only
  // its own file: the others are written and the report printed, then status 1.
  std::vector<std::string> unwritten;
  for (const auto& [path, text] :
       {std::pair(&settings.ExportJson, ReportJson(report)),
        std::pair(&settings.ExportMarkdown, ReportMarkdown(report)), std::pair(&settings.ExportCsv, ReportCsv(report)),
        std::pair(&settings.Plot, ReportSvg(report))}) {
    try {
      Export(*path, text);
    } catch (const RunError& error) {
      unwritten.emplace_back(error.what());
    }
  }
  std::cout << (settings.Json ? ReportJson(report) : ReportText(report));
  for (const std::string& error : unwritten) std::cerr << "zavrine-bench: " << error << '\n';
  return failed || !unwritten.empty() ? 1 : 0;
}

}  // namespace zavrine::tool
