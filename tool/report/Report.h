#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernels/Kernels.h"
#include "core/plane/View.h"
#include "tool/report/Machine.h"
#include "tool/report/Statistics.h"

// What `zavrine-bench run` measured and what follows from it. Each form it is written in
// has a file of its own: ReportText, ReportJson, ReportMarkdown, ReportCsv, ReportSvg;
// each of them also writes diff's comparison and trace's orbit in its form.

namespace zavrine::tool {

// One kernel's times over another's (or, as a speed-up, the other's over its own).
struct TRatio {
  double OfMedians = 0.0;   // the one median over the other
  double PairMedian = 0.0;  // the median of the per-pass ratios (passes alternate, so each has a partner)
  double PairQ1 = 0.0;
  double PairQ3 = 0.0;
};

struct TKernelReport {
  TKernelId Id = TKernelId::Fpu;
  std::string Name;                  // the kernel table's name of Id
  std::optional<std::string> Error;  // the kernel failed: no figures
  std::vector<double> Ms;            // wall time of each timed pass, as the caption gives it
  // CPU time of each of those passes: the thread's; on more threads, each one's own over
  // its rows, summed.
  std::vector<double> CpuMs;
  std::vector<std::uint64_t> Cycles;  // the cycle counter over each pass, where it can be read
  std::vector<int> ThreadsRan;        // the threads that took rows in each pass
  TSummary Wall;
  int PreemptedPasses = 0;
  std::int64_t Iterations = 0;  // escape-time iterations in one pass
  double NsPerIteration = 0.0;
  double CyclesPerIteration = 0.0;
  double MpixelsPerS = 0.0;
  // This kernel's times over the first kernel's, above 1 where it is slower: for every
  // kernel after the first.
  std::optional<TRatio> TimeRatioToFirst;
  // The kernel's floor loop (the kernel table's), per lane-iteration, where timed; and
  // the floor over the kernel's own time per iteration on each thread it kept busy.
  double FloorNsPerIteration = 0.0;
  double Efficiency = 0.0;
  // A wide kernel's lane-iterations in one pass, and those on a pixel still inside; their
  // ratio is the share of its lanes that were busy (0 for a scalar kernel).
  std::int64_t LaneIterations = 0;
  std::int64_t BusyLaneIterations = 0;
  double LanesBusy = 0.0;
  std::string Limit;  // one sentence: what bounds the kernel on this view
  int Threads = 1;    // that shared out the rows of its passes
  // In a scaling run: the kernel's one-thread times over these, and that ratio of medians
  // over Threads.
  std::optional<TRatio> SpeedUp;
  double ScalingEfficiency = 0.0;
};

// One count of a scaling run: every kernel's passes on that many threads.
struct TThreadCount {
  int Threads = 1;
  std::vector<TKernelReport> Kernels = {};  // in the run's order of kernels
};

// The most threads a run may share its rows out among (run --threads), and the most
// counts of threads one run may time.
inline constexpr int kMaxThreads = 256;
inline constexpr std::size_t kMaxThreadCounts = 16;

// The version of the layout of the JSON reports (run's and diff's): raised where a key
// changes its meaning or goes; a key added leaves it.
inline constexpr int kReportSchemaVersion = 1;

struct TRunReport {
  std::optional<std::string> Label;  // run --name: which build or setting this run is of
  TSize Size;
  TView View = kDefaultView;
  int Runs = 0;
  int Warmup = 0;
  int Threads = 1;
  std::vector<TKernelReport> Kernels;
  // A scaling run's counts, ascending from 1 (run --threads 1,2,...); Kernels is then a
  // copy of the first, one thread's, and Threads 1. Empty for a run on one count.
  std::vector<TThreadCount> Scaling;
  std::vector<std::string> Warnings;
  TContext Context;
  double ClockGhz = 0.0;
  std::string ClockMethod;
  // The two estimates behind ClockGhz, where it comes from the multiply chain.
  double ClockBeforeGhz = 0.0;
  double ClockAfterGhz = 0.0;
  bool Floors = false;  // whether the floors were timed
  // The reference kernel's times over the SSE2 kernel's, the window's two, as the window
  // compares them, where both ran.
  std::optional<TRatio> WindowRatio;
};

// Fills in each kernel's summary, iteration figures, ratios and the warnings, from the
// raw times, counts and clock already in the report; in a scaling run, at every count,
// with each count's speed-up and efficiency against one thread.
void Analyse(TRunReport& report);

// The first kernel's times over the second's, pass by pass: the kernels alternate, so
// each pass of one has a partner of the other beside it.
std::vector<double> PairRatios(const TKernelReport& first, const TKernelReport& second);
// "-2.25 0.75 -1.5 1.5": each edge the shortest text that reads back as it.
std::string ViewText(const TView& view);
// [-2.25, 0.75, -1.5, 1.5]
std::string ViewJson(const TView& view);
// A scaling run's counts: "1, 2, 4 and 8".
std::string ThreadCountsText(const TRunReport& report);

// A figure's exact value, for CSV and JSON: missing (empty in CSV, null in JSON), a
// number, a whole number or a text.
struct TValue {
  enum class TKind { Missing, Number, Whole, Text } Kind = TKind::Missing;
  double Number = 0.0;
  long long Whole = 0;
  std::string Text = {};
};

// One figure of a kernel, as every format shows it (Columns.cpp).
struct TColumn {
  std::string_view Key;            // the CSV header's and the JSON object's name
  std::string_view Text = {};      // heading in the text table, at most Width characters; empty: not in the tables
  std::string_view Markdown = {};  // heading in the Markdown table
  int Width = 0;
  std::string (*Cell)(const TKernelReport& kernel) = nullptr;  // rounded for a table; "-" where missing
  TValue (*Value)(const TKernelReport& kernel) = nullptr;
};
// The tables' columns of this report: the lanes' only where a kernel has lanes, the
// floor's only where it was timed.
std::vector<const TColumn*> KernelColumns(const TRunReport& report);
// The CSV's columns, and the figures of each kernel's JSON object, in their order.
std::span<const TColumn* const> CsvColumns();
std::span<const TColumn* const> JsonColumns();
// A scaling run's: the text and Markdown tables' columns, one row a kernel at a count;
// the CSV's, one row each; and the figures of each count's JSON object.
std::span<const TColumn* const> ScalingColumns();
std::span<const TColumn* const> ScalingCsvColumns();
std::span<const TColumn* const> ScalingJsonColumns();

std::string ReportText(const TRunReport& report);
std::string ReportJson(const TRunReport& report);
std::string ReportMarkdown(const TRunReport& report);
std::string ReportCsv(const TRunReport& report);
std::string ReportSvg(const TRunReport& report);

}  // namespace zavrine::tool
