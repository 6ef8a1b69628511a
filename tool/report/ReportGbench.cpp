/*
 * Turns a run into one JSON text, written by hand into a single stream: a context object, then a
 * flat array of entries. A failed kernel adds one error entry; any other adds an entry per timed
 * pass, then one per row of kAggregates. The lambda that opens an entry also places the comma, so
 * the order of calls is the order in the array. Times arrive in milliseconds and leave in
 * microseconds.
 */
#include "tool/report/ReportGbench.h"

#include <cmath>
#include <sstream>

#include "tool/io/Format.h"
#include "tool/report/Statistics.h"

namespace zavrine::tool {

namespace {

// Microseconds: the unit that shows a pass of a small view in digits, not as 0 ms.
constexpr double kUsPerMs = 1000.0;

// One row serves twice: Of is applied to the wall summary for real_time and to the CPU summary for
// cpu_time. Name and Unit go out without escaping, so they must hold nothing JsonString would have
// to change.
struct TAggregate {
  const char* Name;
  const char* Unit;  // "time", or "percentage" for a fraction
  double (*Of)(const TSummary& summary);
};
constexpr TAggregate kAggregates[] = {
    {"mean", "time", [](const TSummary& s) { return s.Mean * kUsPerMs; }},
    {"median", "time", [](const TSummary& s) { return s.Median * kUsPerMs; }},
    {"stddev", "time", [](const TSummary& s) { return s.StdDev * kUsPerMs; }},
    {"cv", "percentage", [](const TSummary& s) { return s.Cv; }},
};

}  // namespace

std::string ReportGbench(const TRunReport& r) {
  const TContext& c = r.Context;
  std::ostringstream out;
  out << "{\n  \"context\": {\"date\": " << JsonString(c.Date)
      << ", \"host_name\": \"\", \"executable\": " << JsonString("zavrine-bench run")
      << ", \"num_cpus\": " << c.LogicalCpus
      << ", \"mhz_per_cpu\": " << static_cast<long long>(std::lround(r.ClockGhz * 1000.0))
      << ", \"caches\": [], \"load_avg\": [" << JsonNumber(c.LoadAverage)
      << "], \"library_build_type\": " << JsonString(c.BuildType) << ", \"cpu\": " << JsonString(c.Cpu)
      << ", \"compiler\": " << JsonString(c.Compiler) << ", \"flags\": " << JsonString(c.Flags)
      << ", \"version\": " << JsonString(c.Version) << "},\n"
      << "  \"benchmarks\": [";
  // 800 by 600 on four threads gives "/800x600/threads:4"; on one thread the last part is left
  // out.
  const std::string suffix = "/" + std::to_string(r.Size.Width) + "x" + std::to_string(r.Size.Height) +
                             (r.Threads > 1 ? "/threads:" + std::to_string(r.Threads) : "");
  // The cast comes first, so that the product is formed in double.
  const double pixels = static_cast<double>(r.Size.Width) * r.Size.Height;
  bool first = true;
  // Call it once per object: it writes the separator and the opening brace, and the caller writes
  // the closing one.
  const auto entry = [&]() -> std::ostringstream& {
    out << (first ? "\n    {" : ",\n    {");
    first = false;
    return out;
  };
  for (std::size_t family = 0; family < r.Kernels.size(); ++family) {
    const TKernelReport& k = r.Kernels[family];
    const std::string name = "Kernel/" + k.Name + suffix;
    const std::string head = "\"family_index\": " + std::to_string(family) +
                             ", \"per_family_instance_index\": 0, \"run_name\": " + JsonString(name);
    const std::string count = std::to_string(k.Ms.size());
    if (k.Error) {
      // With the times and unit of no iteration, as Google Benchmark writes a benchmark
      // that failed: compare.py reads those of every entry that is no aggregate.
      entry() << "\"name\": " << JsonString(name) << ", " << head
              << ", \"run_type\": \"iteration\", \"repetitions\": 0, \"threads\": " << r.Threads
              << ", \"error_occurred\": true, \"error_message\": " << JsonString(*k.Error)
              << ", \"iterations\": 0, \"real_time\": 0, \"cpu_time\": 0, \"time_unit\": \"us\"}";
      continue;
    }
    for (std::size_t i = 0; i < k.Ms.size(); ++i) {
      // A pass without a CPU time of its own reports its wall time instead.
      const double cpuMs = i < k.CpuMs.size() ? k.CpuMs[i] : k.Ms[i];
      entry() << "\"name\": " << JsonString(name) << ", " << head
              << ", \"run_type\": \"iteration\", \"repetitions\": " << count << ", \"repetition_index\": " << i
              << ", \"threads\": " << r.Threads
              << ", \"iterations\": 1, \"real_time\": " << JsonNumber(k.Ms[i] * kUsPerMs)
              << ", \"cpu_time\": " << JsonNumber(cpuMs * kUsPerMs)
              << ", \"time_unit\": \"us\", \"items_per_second\": " << JsonNumber(pixels / (k.Ms[i] / 1000.0)) << "}";
    }
    const TSummary cpu = Summarize(k.CpuMs.empty() ? k.Ms : k.CpuMs);
    for (const TAggregate& a : kAggregates) {
      // The string_view makes this compare characters; two plain pointers would compare addresses.
      const bool fraction = a.Unit == std::string_view("percentage");
      entry() << "\"name\": " << JsonString(name + "_" + a.Name) << ", " << head
              << ", \"run_type\": \"aggregate\", \"repetitions\": " << count << ", \"threads\": " << r.Threads
              << ", \"aggregate_name\": \"" << a.Name << "\", \"aggregate_unit\": \"" << a.Unit
              << "\", \"iterations\": " << count << ", \"real_time\": " << JsonNumber(a.Of(k.Wall))
              << ", \"cpu_time\": " << JsonNumber(a.Of(cpu)) << ", \"time_unit\": \"us\"";
      // A rate over a spread means nothing, so only mean and median get one. A median of 2000 us
      // is 0.002 s, and 480000 pixels then make 240000000 a second.
      if (!fraction && a.Name != std::string_view("stddev"))
        out << ", \"items_per_second\": " << JsonNumber(pixels / (a.Of(k.Wall) / kUsPerMs / 1000.0));
      out << "}";
    }
  }
  out << "\n  ]\n}\n";
  return out.str();
}

}  // namespace zavrine::tool
