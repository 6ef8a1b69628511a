#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/View.h"
#include "tool/Machine.h"
#include "tool/Options.h"
#include "tool/Statistics.h"

// What `zavrine-bench run` measured, and the forms it is written in: the text table,
// JSON, Markdown, CSV and an SVG plot of every timed pass.

namespace zavrine::tool {

struct TRatio {
  double OfMedians = 0.0;   // the first kernel's median over this one's
  double PairMedian = 0.0;  // the median of the per-pass ratios (passes alternate, so each has a partner)
  double PairQ1 = 0.0;
  double PairQ3 = 0.0;
};

struct TKernelReport {
  std::string Name;
  std::optional<std::string> Error;  // the kernel failed: no figures
  std::vector<double> Ms;            // wall time of each timed pass, as the caption gives it
  std::vector<double>
      CpuMs;  // CPU time around each of those passes: the thread's, or all threads' where there are more
  std::vector<std::uint64_t> Cycles;  // the cycle counter over each pass, where it can be read
  std::vector<int> ThreadsRan;        // the threads that took rows in each pass
  TSummary Wall;
  int PreemptedPasses = 0;
  std::int64_t Iterations = 0;  // escape-time iterations in one pass
  double NsPerIteration = 0.0;
  double CyclesPerIteration = 0.0;
  double MpixelsPerS = 0.0;
  std::optional<TRatio> RatioToFirst;  // for every kernel after the first
};

struct TRunReport {
  TSize Size;
  TView View = kDefaultView;
  int Runs = 0;
  int Warmup = 0;
  int Threads = 1;
  std::vector<TKernelReport> Kernels;
  std::vector<std::string> Warnings;
  TContext Context;
  double ClockGhz = 0.0;
  std::string ClockMethod;
  // The two estimates behind ClockGhz, where it comes from the multiply chain.
  double ClockBeforeGhz = 0.0;
  double ClockAfterGhz = 0.0;
};

// Fills in each kernel's summary, iteration figures, ratios and the warnings, from the
// raw times, counts and clock already in the report.
void Analyse(TRunReport& report);

std::string ReportText(const TRunReport& report);
std::string ReportJson(const TRunReport& report);
std::string ReportMarkdown(const TRunReport& report);
std::string ReportCsv(const TRunReport& report);
std::string ReportSvg(const TRunReport& report);

}  // namespace zavrine::tool
