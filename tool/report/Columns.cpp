#include <algorithm>

#include "tool/io/Format.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

std::string Figure(double value, int decimals, bool present = true) { return present ? Fixed(value, decimals) : "-"; }

}  // namespace

std::vector<TColumn> KernelColumns(const TRunReport& report) {
  std::vector<TColumn> columns = {
      {"median ms", "median ms", 9, [](const TKernelReport& k) { return Fixed(k.Wall.Median, 2); }},
      {"mean ms", "mean ms", 9, [](const TKernelReport& k) { return Fixed(k.Wall.Mean, 2); }},
      {"sd ms", "sd ms", 9, [](const TKernelReport& k) { return Fixed(k.Wall.StdDev, 2); }},
      {"cv", "cv", 6, [](const TKernelReport& k) { return Fixed(100.0 * k.Wall.Cv, 1) + "%"; }},
      {"min ms", "min ms", 9, [](const TKernelReport& k) { return Fixed(k.Wall.Min, 2); }},
      {"max ms", "max ms", 9, [](const TKernelReport& k) { return Fixed(k.Wall.Max, 2); }},
      {"out", "outliers", 4, [](const TKernelReport& k) { return std::to_string(k.Wall.Outliers); }},
      {"Mpixel/s", "Mpixel/s", 9, [](const TKernelReport& k) { return Fixed(k.MpixelsPerS, 2); }},
      {"ns/iter", "ns/iteration", 8,
       [](const TKernelReport& k) { return Figure(k.NsPerIteration, 3, k.Iterations > 0); }},
      {"cyc/iter", "cycles/iteration", 9,
       [](const TKernelReport& k) { return Figure(k.CyclesPerIteration, 2, k.CyclesPerIteration > 0); }},
  };
  const auto hasBusy = [](const TKernelReport& k) { return k.LanesBusy > 0; };
  if (std::any_of(report.Kernels.begin(), report.Kernels.end(), hasBusy))
    columns.push_back({"busy", "lanes busy", 5, [](const TKernelReport& k) {
                         return k.LanesBusy > 0 ? Fixed(100 * k.LanesBusy, 0) + "%" : std::string("-");
                       }});
  if (report.Floors) {
    columns.push_back({"floor ns", "floor ns/iteration", 9, [](const TKernelReport& k) {
                         return Figure(k.FloorNsPerIteration, 3, k.FloorNsPerIteration > 0);
                       }});
    columns.push_back(
        {"effic", "efficiency", 6, [](const TKernelReport& k) { return Figure(k.Efficiency, 2, k.Efficiency > 0); }});
  }
  return columns;
}

}  // namespace zavrine::tool
