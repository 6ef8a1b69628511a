// Every figure a report gives per kernel, once: its key in CSV and JSON, its heading and
// cell in the text and Markdown tables, and its exact value. Each format takes the
// figures it shows, in its own order, from here.
#include <algorithm>

#include "tool/io/Format.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// Table cell for a figure that may be missing: a dash stands in for it, so that a reader does not
// take a placeholder zero for a measurement. The caller decides what counts as present.
std::string Figure(double value, int decimals, bool present = true) { return present ? Fixed(value, decimals) : "-"; }

// Exact counterpart of Figure: the double goes out unrounded, and a missing one becomes a default
// TValue instead of a number.
TValue Number(double value, bool present = true) {
  return present ? TValue{.Kind = TValue::TKind::Number, .Number = value} : TValue{};
}
// Counts stay integers instead of passing through Number, since a double no longer holds every
// integer above 2^53 and iteration totals can grow large.
TValue Whole(long long value, bool present = true) {
  return present ? TValue{.Kind = TValue::TKind::Whole, .Whole = value} : TValue{};
}
// A count of zero means that iterations were not counted, so figures divided by it have no
// meaning. The per-iteration columns below ask this before they give a value.
bool Counted(const TKernelReport& k) { return k.Iterations > 0; }

const TColumn kKernel{.Key = "kernel", .Value = [](const TKernelReport& k) {
                        return TValue{.Kind = TValue::TKind::Text, .Text = k.Name};
                      }};
const TColumn kRuns{.Key = "runs", .Value = [](const TKernelReport& k) { return Whole(std::ssize(k.Ms)); }};
const TColumn kMedian{.Key = "median_ms",
                      .Text = "median ms",
                      .Markdown = "median ms",
                      .Width = 9,
                      .Cell = [](const TKernelReport& k) { return Fixed(k.Wall.Median, 2); },
                      .Value = [](const TKernelReport& k) { return Number(k.Wall.Median); }};
const TColumn kMean{.Key = "mean_ms",
                    .Text = "mean ms",
                    .Markdown = "mean ms",
                    .Width = 9,
                    .Cell = [](const TKernelReport& k) { return Fixed(k.Wall.Mean, 2); },
                    .Value = [](const TKernelReport& k) { return Number(k.Wall.Mean); }};
const TColumn kStdDev{.Key = "stddev_ms",
                      .Text = "sd ms",
                      .Markdown = "sd ms",
                      .Width = 9,
                      .Cell = [](const TKernelReport& k) { return Fixed(k.Wall.StdDev, 2); },
                      .Value = [](const TKernelReport& k) { return Number(k.Wall.StdDev); }};
const TColumn kCv{.Key = "cv",
                  .Text = "cv",
                  .Markdown = "cv",
                  .Width = 6,
                  .Cell = [](const TKernelReport& k) { return Fixed(100.0 * k.Wall.Cv, 1) + "%"; },
                  .Value = [](const TKernelReport& k) { return Number(k.Wall.Cv); }};
const TColumn kMin{.Key = "min_ms",
                   .Text = "min ms",
                   .Markdown = "min ms",
                   .Width = 9,
                   .Cell = [](const TKernelReport& k) { return Fixed(k.Wall.Min, 2); },
                   .Value = [](const TKernelReport& k) { return Number(k.Wall.Min); }};
const TColumn kQ1{.Key = "q1_ms", .Value = [](const TKernelReport& k) { return Number(k.Wall.Q1); }};
const TColumn kQ3{.Key = "q3_ms", .Value = [](const TKernelReport& k) { return Number(k.Wall.Q3); }};
const TColumn kMax{.Key = "max_ms",
                   .Text = "max ms",
                   .Markdown = "max ms",
                   .Width = 9,
                   .Cell = [](const TKernelReport& k) { return Fixed(k.Wall.Max, 2); },
                   .Value = [](const TKernelReport& k) { return Number(k.Wall.Max); }};
const TColumn kOutliers{.Key = "outliers",
                        .Text = "out",
                        .Markdown = "outliers",
                        .Width = 4,
                        .Cell = [](const TKernelReport& k) { return std::to_string(k.Wall.Outliers); },
                        .Value = [](const TKernelReport& k) { return Whole(k.Wall.Outliers); }};
const TColumn kPreempted{.Key = "preempted_passes",
                         .Value = [](const TKernelReport& k) { return Whole(k.PreemptedPasses); }};
const TColumn kMpixels{.Key = "mpixels_per_s",
                       .Text = "Mpixel/s",
                       .Markdown = "Mpixel/s",
                       .Width = 9,
                       .Cell = [](const TKernelReport& k) { return Fixed(k.MpixelsPerS, 2); },
                       .Value = [](const TKernelReport& k) { return Number(k.MpixelsPerS); }};
const TColumn kIterations{.Key = "iterations",
                          .Value = [](const TKernelReport& k) { return Whole(k.Iterations, Counted(k)); }};
const TColumn kNsPerIteration{.Key = "ns_per_iteration",
                              .Text = "ns/iter",
                              .Markdown = "ns/iteration",
                              .Width = 8,
                              .Cell = [](const TKernelReport& k) { return Figure(k.NsPerIteration, 3, Counted(k)); },
                              .Value = [](const TKernelReport& k) { return Number(k.NsPerIteration, Counted(k)); }};
const TColumn kCyclesPerIteration{
    .Key = "cycles_per_iteration",
    .Text = "cyc/iter",
    .Markdown = "cycles/iteration",
    .Width = 9,
    .Cell = [](const TKernelReport& k) { return Figure(k.CyclesPerIteration, 2, k.CyclesPerIteration > 0); },
    .Value =
        [](const TKernelReport& k) { return Number(k.CyclesPerIteration, Counted(k) && k.CyclesPerIteration > 0); }};
// Named for what it holds: the kernel's time over the first's (a report before this
// name held the first's over the kernel's, as ratio_to_first).
const TColumn kRatioToFirst{.Key = "time_ratio_to_first", .Value = [](const TKernelReport& k) {
                              return k.TimeRatioToFirst ? Number(k.TimeRatioToFirst->OfMedians) : TValue{};
                            }};
const TColumn kLanesBusy{
    .Key = "lanes_busy",
    .Text = "busy",
    .Markdown = "lanes busy",
    .Width = 5,
    .Cell =
        [](const TKernelReport& k) { return k.LanesBusy > 0 ? Fixed(100 * k.LanesBusy, 0) + "%" : std::string("-"); },
    .Value = [](const TKernelReport& k) { return Number(k.LanesBusy, k.LanesBusy > 0); }};
const TColumn kFloor{
    .Key = "floor_ns_per_iteration",
    .Text = "floor ns",
    .Markdown = "floor ns/iteration",
    .Width = 9,
    .Cell = [](const TKernelReport& k) { return Figure(k.FloorNsPerIteration, 3, k.FloorNsPerIteration > 0); },
    .Value = [](const TKernelReport& k) { return Number(k.FloorNsPerIteration, k.FloorNsPerIteration > 0); }};
const TColumn kEfficiency{.Key = "efficiency",
                          .Text = "effic",
                          .Markdown = "efficiency",
                          .Width = 6,
                          .Cell = [](const TKernelReport& k) { return Figure(k.Efficiency, 2, k.Efficiency > 0); },
                          .Value = [](const TKernelReport& k) { return Number(k.Efficiency, k.Efficiency > 0); }};
const TColumn kLimit{.Key = "limit", .Value = [](const TKernelReport& k) {
                       return k.Limit.empty() ? TValue{} : TValue{.Kind = TValue::TKind::Text, .Text = k.Limit};
                     }};

// A scaling run's: the count, and the one-thread times over these.
const TColumn kThreads{.Key = "threads",
                       .Text = "threads",
                       .Markdown = "threads",
                       .Width = 7,
                       .Cell = [](const TKernelReport& k) { return std::to_string(k.Threads); },
                       .Value = [](const TKernelReport& k) { return Whole(k.Threads); }};
const TColumn kSpeedUp{
    .Key = "speed_up",
    .Text = "speed-up",
    .Markdown = "speed-up",
    .Width = 8,
    .Cell =
        [](const TKernelReport& k) { return Figure(k.SpeedUp ? k.SpeedUp->OfMedians : 0, 2, k.SpeedUp.has_value()); },
    .Value = [](const TKernelReport& k) { return k.SpeedUp ? Number(k.SpeedUp->OfMedians) : TValue{}; }};
const TColumn kSpeedUpPairs{.Key = "speed_up_pairs",
                            .Text = "pair median (IQR)",
                            .Markdown = "per pair median (IQR)",
                            .Width = 20,
                            .Cell = [](const TKernelReport& k) {
                              if (!k.SpeedUp) return std::string("-");
                              return Fixed(k.SpeedUp->PairMedian, 2) + " (" + Fixed(k.SpeedUp->PairQ1, 2) + " to " +
                                     Fixed(k.SpeedUp->PairQ3, 2) + ")";
                            }};
const TColumn kSpeedUpPairMedian{.Key = "speed_up_pair_median", .Value = [](const TKernelReport& k) {
                                   return k.SpeedUp ? Number(k.SpeedUp->PairMedian) : TValue{};
                                 }};
const TColumn kSpeedUpPairQ1{.Key = "speed_up_pair_q1", .Value = [](const TKernelReport& k) {
                               return k.SpeedUp ? Number(k.SpeedUp->PairQ1) : TValue{};
                             }};
const TColumn kSpeedUpPairQ3{.Key = "speed_up_pair_q3", .Value = [](const TKernelReport& k) {
                               return k.SpeedUp ? Number(k.SpeedUp->PairQ3) : TValue{};
                             }};
const TColumn kScalingEfficiency{
    .Key = "scaling_efficiency",
    .Text = "per thread",
    .Markdown = "efficiency (speed-up / threads)",
    .Width = 10,
    .Cell = [](const TKernelReport& k) { return Figure(k.ScalingEfficiency, 2, k.SpeedUp.has_value()); },
    .Value = [](const TKernelReport& k) { return Number(k.ScalingEfficiency, k.SpeedUp.has_value()); }};

// This order is the order of the CSV fields, so an insertion in the middle shifts those after it
// for readers that go by position. The list does not depend on the report: a figure that was not
// measured keeps its field, and files from different runs line up.
const TColumn* const kCsvColumns[] = {&kKernel,
                                      &kRuns,
                                      &kMedian,
                                      &kMean,
                                      &kStdDev,
                                      &kCv,
                                      &kMin,
                                      &kQ1,
                                      &kQ3,
                                      &kMax,
                                      &kOutliers,
                                      &kMpixels,
                                      &kIterations,
                                      &kNsPerIteration,
                                      &kCyclesPerIteration,
                                      &kRatioToFirst,
                                      &kFloor,
                                      &kEfficiency,
                                      &kLanesBusy};
// Leaves out the kernel name, the run count and the ratio to the first kernel, which the CSV list
// has, and adds the preempted passes and the limit.
const TColumn* const kJsonColumns[] = {&kMin,
                                       &kMedian,
                                       &kMax,
                                       &kMean,
                                       &kStdDev,
                                       &kCv,
                                       &kQ1,
                                       &kQ3,
                                       &kOutliers,
                                       &kPreempted,
                                       &kMpixels,
                                       &kIterations,
                                       &kNsPerIteration,
                                       &kCyclesPerIteration,
                                       &kFloor,
                                       &kEfficiency,
                                       &kLanesBusy,
                                       &kLimit};

const TColumn* const kScalingColumns[] = {&kThreads, &kMedian,       &kMpixels,
                                          &kSpeedUp, &kSpeedUpPairs, &kScalingEfficiency};
// The CSV's columns and then the scaling's, the count second.
std::vector<const TColumn*> ScalingCsv() {
  std::vector<const TColumn*> columns(std::begin(kCsvColumns), std::end(kCsvColumns));
  columns.insert(columns.begin() + 1, &kThreads);
  for (const TColumn* c : {&kSpeedUp, &kSpeedUpPairMedian, &kSpeedUpPairQ1, &kSpeedUpPairQ3, &kScalingEfficiency})
    columns.push_back(c);
  return columns;
}
const std::vector<const TColumn*> kScalingCsvColumns = ScalingCsv();
const TColumn* const kScalingJsonColumns[] = {&kMin,
                                              &kMedian,
                                              &kMax,
                                              &kMean,
                                              &kStdDev,
                                              &kCv,
                                              &kQ1,
                                              &kQ3,
                                              &kOutliers,
                                              &kPreempted,
                                              &kMpixels,
                                              &kNsPerIteration,
                                              &kCyclesPerIteration,
                                              &kRatioToFirst,
                                              &kEfficiency,
                                              &kSpeedUp,
                                              &kSpeedUpPairMedian,
                                              &kSpeedUpPairQ1,
                                              &kSpeedUpPairQ3,
                                              &kScalingEfficiency};

}  // namespace

// Chooses the columns of the text and Markdown tables. Ten are always there; the others join only
// where the report has something to put in them, so a report with floors but no busy lanes gets
// twelve. The pointers lead to the constants above and stay valid after the vector is gone. A
// column added here needs headings, a Width and a Cell.
std::vector<const TColumn*> KernelColumns(const TRunReport& report) {
  std::vector<const TColumn*> columns = {
      &kMedian, &kMean, &kStdDev, &kCv, &kMin, &kMax, &kOutliers, &kMpixels, &kNsPerIteration, &kCyclesPerIteration};
  const auto hasBusy = [](const TKernelReport& k) { return k.LanesBusy > 0; };
  // One kernel with the figure is enough to bring in the column for all: with shares of 0 and 0.93
  // the cells read "-" and "93%".
  if (std::any_of(report.Kernels.begin(), report.Kernels.end(), hasBusy)) columns.push_back(&kLanesBusy);
  // Floor and efficiency come as a pair, decided by the report as a whole; a kernel lacking either
  // figure shows a dash.
  if (report.Floors) {
    columns.push_back(&kFloor);
    columns.push_back(&kEfficiency);
  }
  return columns;
}

std::span<const TColumn* const> CsvColumns() { return kCsvColumns; }
std::span<const TColumn* const> JsonColumns() { return kJsonColumns; }
std::span<const TColumn* const> ScalingColumns() { return kScalingColumns; }
std::span<const TColumn* const> ScalingCsvColumns() { return kScalingCsvColumns; }
std::span<const TColumn* const> ScalingJsonColumns() { return kScalingJsonColumns; }

}  // namespace zavrine::tool
