#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/plane/View.h"
#include "tool/io/Errors.h"
#include "tool/report/RankShift.h"
#include "tool/report/Statistics.h"

// Two reports of `zavrine-bench run` set side by side: for each kernel they share, did
// its time change, by how much, and is that more than noise? Written by DiffText,
// DiffMarkdown and DiffSvg, beside the run report's writers of each format.

namespace zavrine::tool {

// What diff reads of a run report (JSON, as `run --json` or `--export-json` writes it).
struct TRunRecord {
  std::string Path;
  TSize Size;
  TView View;
  int Threads = 1;
  std::vector<std::pair<std::string, std::vector<double>>> Kernels;  // name, ms of each timed pass
  // What the run ran on, as (name, value) for the reader: processor, clock, compiler, ...
  std::vector<std::pair<std::string, std::string>> Context;
  double ClockGhz = 0.0;
  double LoadAverage = 0.0;
  std::optional<std::string> Label;  // run --name
};

// Reads a run report; UsageError, naming the file and what is wrong, where it cannot be
// read or is no report.
TRunRecord ReadRunRecord(const std::string& path);

struct TKernelDiff {
  std::string Name;
  std::vector<double> BaseMs, NewMs;
  TSummary Base, New;
  TShift Shift;
  enum class TVerdict { Faster, Slower, Same } Verdict = TVerdict::Same;
};

struct TDiffReport {
  TRunRecord Base, New;  // the first report of each side
  // Every report of each side, where a side has several (DiffRunSets); empty otherwise.
  std::vector<TRunRecord> BaseRuns, NewRuns;
  // The unit of the samples: a pass (one report a side, TKernelDiff's times are the
  // passes) or a report (several, the times are each report's median).
  enum class TUnit { Pass, Report } Unit = TUnit::Pass;
  std::vector<std::string> Warnings;
  double Alpha = 0.0;
  std::vector<TKernelDiff> Kernels;       // in the base report's order
  std::vector<std::string> Unmatched;     // "avx2 only in NEW"
  std::vector<std::string> ContextDiffs;  // "threads 1 -> 2"
};

// Compares every kernel the two share. UsageError where the work differs (size or view)
// and `allowDifferentWork` is false, where no kernel is shared, or where a shared kernel
// has fewer than kMinPasses passes in either.
TDiffReport DiffRuns(TRunRecord base, TRunRecord fresh, double alpha, bool allowDifferentWork);
// Several reports a side, the report as the unit: per kernel, each report's median of its
// passes, and those medians compared between the sides as DiffRuns compares passes
// (Mann-Whitney, Hodges-Lehmann with its Moses interval). The reports of two builds are
// not paired (each side's runs were made when they were, in any number), so a test for
// two independent samples, not a signed-rank test over pairs. UsageError as DiffRuns,
// and where a kernel is shared by no report of both sides.
TDiffReport DiffRunSets(std::vector<TRunRecord> base, std::vector<TRunRecord> fresh, double alpha,
                        bool allowDifferentWork);

// The smallest two-sided p-value Mann-Whitney's exact test gives for m and n values, 2 /
// C(m + n, m) (at most 1): where it is not below alpha, no verdict but no change is possible.
double SmallestRankSumP(std::size_t m, std::size_t n);

// The verdict at `alpha`: where the test finds a change, its direction is the
// estimate's, or, where the estimate is exactly 1, the side of U from half the pairs.
TKernelDiff::TVerdict Verdict(const TShift& shift, std::size_t basePasses, std::size_t newPasses, double alpha);
// "faster", "slower", "no significant change"
std::string VerdictText(TKernelDiff::TVerdict verdict);
// The context that differs, joined with "; ", or "none".
std::string ContextDiffText(const TDiffReport& diff);
// A p-value for a table: four significant digits, or "<0.0001".
std::string PValueText(double p);

// How the figures are made, for the reader, once under each table.
inline constexpr const char* kDiffMethod =
    "new/base: the Hodges-Lehmann estimate of the ratio, from the log times of every pair of a base and a new "
    "pass, with its distribution-free (Moses) interval; p: the two-sided Mann-Whitney U test, exact up to 20 "
    "passes each without ties, else normal with tie and continuity corrections; verdict at alpha ";
// Under a comparison of one report a side: what its interval and p cover, and what does not.
inline constexpr const char* kOneReportNote =
    "one report a side: the interval and p cover the noise from pass to pass within each run only, not from run to "
    "run (each process has an offset of its own: clock, placement, cache state); for two builds give several "
    "reports a side (BASE.json... -- NEW.json...) or use ab";
// Under a comparison of several reports a side.
inline constexpr const char* kReportSetMethod =
    "the report is the unit: per kernel each report's median of its passes; new/base: the Hodges-Lehmann estimate "
    "of the ratio from the log medians of every pair of a base and a new report, with its distribution-free "
    "(Moses) interval; p: the two-sided Mann-Whitney U test over the two sets of medians (exact up to 20 reports "
    "a side without ties); the reports of the two sides are not paired, so a test of two independent samples; "
    "verdict at alpha ";
// The reports of one side, several or one.
std::vector<const TRunRecord*> SideRuns(const TDiffReport& diff, bool base);
// Their paths joined with ", ", and their labels, each once, joined with ", " (empty
// where none has one); as the reports give them: each format escapes them.
std::string SidePaths(const TDiffReport& diff, bool base);
std::string SideLabels(const TDiffReport& diff, bool base);
// The interval of the ratio, with its coverage where the passes are too few for 1 - alpha.
std::string DiffInterval(const TKernelDiff& kernel, double alpha);

std::string DiffText(const TDiffReport& diff);
std::string DiffMarkdown(const TDiffReport& diff);
std::string DiffSvg(const TDiffReport& diff);
std::string DiffJson(const TDiffReport& diff);

}  // namespace zavrine::tool
