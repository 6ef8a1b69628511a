#include <sstream>

#include "tool/io/Format.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

std::string ReportCsv(const TRunReport& r) {
  std::ostringstream out;
  out << "kernel,runs,median_ms,mean_ms,stddev_ms,cv,min_ms,q1_ms,q3_ms,max_ms,outliers,mpixels_per_s,iterations,"
         "ns_per_iteration,cycles_per_iteration,ratio_to_first,floor_ns_per_iteration,efficiency,lanes_busy\n";
  for (const TKernelReport& k : r.Kernels) {
    if (k.Error) continue;
    out << k.Name << ',' << k.Ms.size() << ',' << Shortest(k.Wall.Median) << ',' << Shortest(k.Wall.Mean) << ','
        << Shortest(k.Wall.StdDev) << ',' << Shortest(k.Wall.Cv) << ',' << Shortest(k.Wall.Min) << ','
        << Shortest(k.Wall.Q1) << ',' << Shortest(k.Wall.Q3) << ',' << Shortest(k.Wall.Max) << ',' << k.Wall.Outliers
        << ',' << Shortest(k.MpixelsPerS) << ',' << k.Iterations << ',' << Shortest(k.NsPerIteration) << ','
        << Shortest(k.CyclesPerIteration) << ',' << (k.RatioToFirst ? Shortest(k.RatioToFirst->OfMedians) : "") << ','
        << (k.FloorNsPerIteration > 0 ? Shortest(k.FloorNsPerIteration) : "") << ','
        << (k.Efficiency > 0 ? Shortest(k.Efficiency) : "") << ',' << (k.LanesBusy > 0 ? Shortest(k.LanesBusy) : "")
        << '\n';
  }
  return out.str();
}

}  // namespace zavrine::tool
