#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/plane/View.h"
#include "tool/report/SignedRank.h"

// Two builds of the tool timed against each other in rounds (`zavrine-bench ab`): each
// round one `run --json` of each, in ABBA order, and per kernel the ratio of the two
// builds' medians in each round. The round is the unit of the statistics (SignedRank.h).
// Written by AbText and AbJson.

namespace zavrine::tool {

// What ab reads of one build's `run --json`.
struct TAbRun {
  TSize Size;
  TView View;
  int Threads = 0;
  int Runs = 0;
  int Warmup = 0;
  struct TKernel {
    std::string Name;
    double MedianMs = 0.0;
    double Iterations = 0.0;  // escape-time iterations in one pass: the work itself
  };
  std::vector<TKernel> Kernels;
  // What the build is, as (name, value): compiler, flags, build type, version, commit.
  std::vector<std::pair<std::string, std::string>> Context;
  std::vector<std::string> Warnings;
};

// The report in `json`; where it is none, throws UsageError with what is wrong, after
// `who` ("BASE build/zavrine-bench in round 3").
TAbRun ReadAbRun(std::string_view json, const std::string& who);

// The kernels a run reported, comma-separated, as a one-line message shows them: a
// list longer than any the tool asks for cut short, with its count.
std::string ReportedKernelsText(const TAbRun& run);

// What differs between the work of two runs (size, view, threads, passes, kernels,
// iteration counts), as "size 64x64 against 32x32"; empty where they did the same work.
std::string WorkDifference(const TAbRun& base, const TAbRun& fresh);

struct TAbRound {
  bool BaseFirst = true;
  TAbRun Base, New;
};

struct TAbKernel {
  std::string Name;
  std::vector<double> BaseMs, NewMs;             // each round's median
  double BaseMedianMs = 0.0, NewMedianMs = 0.0;  // the median of those over the rounds
  TSignedRank Test;
  enum class TVerdict { Faster, Slower, Same } Verdict = TVerdict::Same;
};

struct TAbReport {
  std::string Base, New;                           // the two executables' paths, as given
  std::optional<std::string> BaseLabel, NewLabel;  // ab --base-name, --new-name
  double Alpha = 0.05;
  std::vector<TAbRound> Rounds;
  std::vector<TAbKernel> Kernels;         // in the runs' order
  std::vector<std::string> ContextDiffs;  // "compiler GNU 12.2.0 -> Clang 14.0.6"
  std::vector<std::string> Warnings;
};

// The statistics of rounds that all did the same work (WorkDifference empty), at least one.
TAbReport AnalyseAb(std::string base, std::string fresh, std::vector<TAbRound> rounds, double alpha);

// "faster", "slower", "no change".
std::string AbVerdictText(TAbKernel::TVerdict verdict);

// How the figures are made, for the help, the README and under the table.
inline constexpr const char* kAbMethod =
    "new/base is a ratio of times, above 1 where NEW is slower. Each round runs both builds once and gives one "
    "log ratio of their medians; the estimate is the Hodges-Lehmann median of those rounds' Walsh averages, with "
    "its distribution-free interval, and p the two-sided Wilcoxon signed-rank test over the rounds (exact up to "
    "50 rounds, ties included; rounds that tie exactly are left out). The round, not the pass, is the unit: "
    "passes within one process share its offset (clock, placement, cache state), so a test over passes finds "
    "changes between two runs of one build; rounds are independent draws of that offset.";

std::string AbText(const TAbReport& report);
std::string AbJson(const TAbReport& report);

}  // namespace zavrine::tool
