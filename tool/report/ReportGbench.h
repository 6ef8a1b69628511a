#pragma once

#include <string>

#include "tool/report/Report.h"

// A run report as Google Benchmark writes its JSON (--benchmark_format=json), so that
// the tools users have for it read ours as they stand: Debian's compare.py
// (libbenchmark-tools), github-action-benchmark's googlecpp extractor. Each kernel is
// one benchmark, "Kernel/NAME/WxH" (with "/threads:N" beyond one thread), each timed
// pass one repetition of one iteration in microseconds, then the mean, median, standard
// deviation and coefficient of variation as aggregates; a kernel that failed is one
// entry with error_occurred.

namespace zavrine::tool {

std::string ReportGbench(const TRunReport& report);

}  // namespace zavrine::tool
