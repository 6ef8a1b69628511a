/*
 * Writes a run, a comparison of runs and a pixel's trace as JSON, each as one object on one line.
 * Small helpers return finished fragments for lists, figures and orbit steps, with null where a
 * figure is missing, and the three public functions join them in a fixed order of keys. ReportJson
 * opens the context object and ContextJson supplies its last members, so the two have to agree on
 * commas and braces. Kernels are keyed by name, and a failed one holds its error in place of
 * figures.
 */
#include <sstream>

#include "tool/io/Format.h"
#include "tool/report/Diff.h"
#include "tool/report/PixelTrace.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// Joins what `each` returns for every value: 1, 2 becomes "[1, 2]", and an empty vector "[]".
// `each` must return a std::string, as a separator literal cannot be added to another literal.
// JsonNumber can be passed by its bare name only while it has a single overload.
template <class T, class F>
std::string JsonList(const std::vector<T>& values, F&& each) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + each(values[i]);
  return out + "]";
}

// The caller decides what counts as present; the clock, for one, is null unless it is above zero.
std::string Optional(double value, bool present) { return present ? JsonNumber(value) : "null"; }

std::string JsonValue(const TValue& value) {
  switch (value.Kind) {
    case TValue::TKind::Number:
      return JsonNumber(value.Number);
    case TValue::TKind::Whole:
      return std::to_string(value.Whole);
    case TValue::TKind::Text:
      return JsonString(value.Text);
    // A missing figure leaves the switch and becomes null, so its key stays in the object. With no
    // default case, a compiler can warn when a new kind is not handled here.
    case TValue::TKind::Missing:
      break;
  }
  return "null";
}

// The values go in as strings, since JSON has no hexadecimal number literal. A null step makes the
// whole entry null, while a step without a magnitude keeps its coordinates and has only "mag"
// null.
std::string JsonStep(const TOrbitStep* step) {
  if (step == nullptr) return "null";
  return "{\"zr\": " + JsonString(HexDouble(step->Zr)) + ", \"zi\": " + JsonString(HexDouble(step->Zi)) +
         ", \"mag\": " + (step->Mag ? JsonString(HexDouble(*step->Mag)) : "null") + "}";
}

// What the run's context says beyond its first entries: the processor exactly, the
// state it ran in, the source, and each timed kernel's own flags.
std::string ContextJson(const TRunReport& r) {
  const TContext& c = r.Context;
  const auto whole = [](const std::optional<int>& value) { return value ? std::to_string(*value) : "null"; };
  // Failed kernels are listed too, as the flags belong to the build and not to the passes.
  std::string kernelFlags;
  for (const TKernelReport& k : r.Kernels)
    kernelFlags +=
        (kernelFlags.empty() ? "" : ", ") + JsonString(k.Name) + ": " + JsonString(KernelInfo(k.Id).FileFlags);
  // A bare run of members, with no outer braces and no leading comma: the caller writes both.
  // Boost has three states, so the outer test asks whether it is known and the inner one whether
  // it is on.
  return "\"cpu_family\": " + whole(c.CpuFamily) + ", \"cpu_model\": " + whole(c.CpuModel) +
         ", \"cpu_stepping\": " + whole(c.CpuStepping) + ", \"affinity\": " + JsonString(c.Affinity) +
         ", \"governor\": " + (c.Governor ? JsonString(*c.Governor) : "null") +
         ", \"boost\": " + (c.Boost ? (*c.Boost ? "true" : "false") : "null") +
         ", \"commit\": " + JsonString(c.Commit) + ", \"kernel_flags\": {" + kernelFlags + "}";
}

}  // namespace

std::string ReportJson(const TRunReport& r) {
  std::ostringstream out;
  out << "{\"report\": \"zavrine-bench run\", \"size\": [" << r.Size.Width << ", " << r.Size.Height
      << "], \"view\": " << ViewJson(r.View) << ", \"runs\": " << r.Runs << ", \"warmup\": " << r.Warmup
      << ", \"threads\": " << r.Threads << ", \"kernels\": {";
  for (std::size_t i = 0; i < r.Kernels.size(); ++i) {
    const TKernelReport& k = r.Kernels[i];
    out << (i ? ", " : "") << JsonString(k.Name) << ": {";
    if (k.Error) {
      out << "\"error\": " << JsonString(*k.Error) << "}";
      // The error branch has closed its object already; going on would add a second brace.
      continue;
    }
    out << "\"ms\": " << JsonList(k.Ms, JsonNumber) << ", \"cpu_ms\": " << JsonList(k.CpuMs, JsonNumber);
    // The column list decides which figures appear, so a column added there shows up here with no
    // change to this loop.
    for (const TColumn* c : JsonColumns()) out << ", " << JsonString(c->Key) << ": " << JsonValue(c->Value(k));
    // Unlike the missing figures above, cycles and the ratio below leave out their key altogether
    // when there is nothing to report.
    if (!k.Cycles.empty())
      out << ", \"cycles\": " << JsonList(k.Cycles, [](std::uint64_t c) { return std::to_string(c); });
    if (const auto& t = k.TimeRatioToFirst)
      out << ", \"time_ratio_to_first\": {\"of_medians\": " << JsonNumber(t->OfMedians)
          << ", \"pair_median\": " << JsonNumber(t->PairMedian) << ", \"pair_q1\": " << JsonNumber(t->PairQ1)
          << ", \"pair_q3\": " << JsonNumber(t->PairQ3) << "}";
    out << "}";
  }
  out << "}";
  // A scaling run: its counts, and per kernel one object a count, in ascending order.
  if (!r.Scaling.empty()) {
    out << ", \"thread_counts\": " << JsonList(r.Scaling, [](const TThreadCount& count) {
      return std::to_string(count.Threads);
    }) << ", \"scaling\": {";
    // The report stores kernels within counts, and the output wants counts within kernels, so the
    // loops are turned round.
    for (std::size_t i = 0; i < r.Kernels.size(); ++i) {
      out << (i ? ", " : "") << JsonString(r.Kernels[i].Name) << ": [";
      for (std::size_t c = 0; c < r.Scaling.size(); ++c) {
        // The index comes from r.Kernels, so each count must hold the same kernels in the same
        // order.
        const TKernelReport& k = r.Scaling[c].Kernels[i];
        // The count goes out before the error test, so that a failed entry still says which count
        // it was.
        out << (c ? ", " : "") << "{\"threads\": " << k.Threads;
        if (k.Error) {
          out << ", \"error\": " << JsonString(*k.Error) << "}";
          continue;
        }
        out << ", \"ms\": " << JsonList(k.Ms, JsonNumber) << ", \"cpu_ms\": " << JsonList(k.CpuMs, JsonNumber)
            << ", \"threads_ran\": " << JsonList(k.ThreadsRan, [](int n) { return std::to_string(n); });
        for (const TColumn* column : ScalingJsonColumns())
          out << ", " << JsonString(column->Key) << ": " << JsonValue(column->Value(k));
        out << "}";
      }
      out << "]";
    }
    out << "}";
  }
  // Both keys are written either way, as null without a ratio, so a reader need not test for them.
  if (const auto& w = r.WindowRatio)
    out << ", \"ratio_fpu_sse\": " << JsonNumber(w->OfMedians)
        << ", \"pair_ratio\": {\"median\": " << JsonNumber(w->PairMedian) << ", \"q1\": " << JsonNumber(w->PairQ1)
        << ", \"q3\": " << JsonNumber(w->PairQ3) << "}";
  else
    out << ", \"ratio_fpu_sse\": null, \"pair_ratio\": null";
  const TContext& c = r.Context;
  // The processor, compiler and flags appear here at the top level and again inside "context",
  // both times from the same fields; a change to one place belongs in the other as well.
  out << ", \"warnings\": " << JsonList(r.Warnings, [](const std::string& w) { return JsonString(w); })
      << ", \"cpu\": " << JsonString(c.Cpu) << ", \"compiler\": " << JsonString(c.Compiler)
      << ", \"flags\": " << JsonString(c.Flags) << ", \"context\": {\"date\": " << JsonString(c.Date)
      << ", \"version\": " << JsonString(c.Version) << ", \"cpu\": " << JsonString(c.Cpu)
      << ", \"logical_cpus\": " << c.LogicalCpus << ", \"clock_ghz\": " << Optional(r.ClockGhz, r.ClockGhz > 0)
      << ", \"clock_method\": " << JsonString(r.ClockMethod) << ", \"load_average\": " << JsonNumber(c.LoadAverage)
      << ", \"os\": " << JsonString(c.Os) << ", \"compiler\": " << JsonString(c.Compiler)
      << ", \"flags\": " << JsonString(c.Flags) << ", \"build_type\": " << JsonString(c.BuildType);
  // The brace after ContextJson closes "context". A run without a label gives null, which stays
  // distinct from an empty label.
  out << ", " << ContextJson(r) << "}, \"label\": " << (r.Label ? JsonString(*r.Label) : "null")
      << ", \"schema_version\": " << kReportSchemaVersion << "}\n";
  return out.str();
}

std::string DiffJson(const TDiffReport& d) {
  const bool byReport = d.Unit == TDiffReport::TUnit::Report;
  std::ostringstream out;
  out << "{\"report\": \"zavrine-bench diff\", \"schema_version\": " << kReportSchemaVersion
      << ", \"unit\": " << (byReport ? "\"report\"" : "\"pass\"") << ", \"alpha\": " << JsonNumber(d.Alpha);
  for (const bool base : {true, false}) {
    // Size, view and threads are taken from this one record for the whole side, while the paths
    // and labels below come from each of its runs.
    const TRunRecord& first = base ? d.Base : d.New;
    const std::vector<const TRunRecord*> runs = SideRuns(d, base);
    out << ", " << (base ? "\"base\"" : "\"new\"")
        << ": {\"reports\": " << JsonList(runs, [](const TRunRecord* r) { return JsonString(r->Path); })
        << ", \"labels\": "
        << JsonList(runs, [](const TRunRecord* r) { return r->Label ? JsonString(*r->Label) : std::string("null"); })
        << ", \"size\": [" << first.Size.Width << ", " << first.Size.Height << "], \"view\": " << ViewJson(first.View)
        << ", \"threads\": " << first.Threads << "}";
  }
  out << ", \"kernels\": {";
  for (std::size_t i = 0; i < d.Kernels.size(); ++i) {
    const TKernelDiff& k = d.Kernels[i];
    // The samples compared: every pass of the one report, or each report's median.
    const char* samples = byReport ? "report_medians_ms" : "ms";
    // The sample keys are put together from the side and `samples`: "base_ms" and "new_ms" for
    // passes, "base_report_medians_ms" and "new_report_medians_ms" for reports.
    out << (i ? ", " : "") << JsonString(k.Name) << ": {\"ratio\": " << JsonNumber(k.Shift.Ratio)
        << ", \"ratio_low\": " << JsonNumber(k.Shift.Low) << ", \"ratio_high\": " << JsonNumber(k.Shift.High)
        << ", \"confidence\": " << JsonNumber(k.Shift.Confidence) << ", \"p_value\": " << JsonNumber(k.Shift.P)
        << ", \"exact\": " << (k.Shift.Exact ? "true" : "false") << ", \"u\": " << JsonNumber(k.Shift.U)
        << ", \"verdict\": " << JsonString(VerdictText(k.Verdict))
        << ", \"base_median_ms\": " << JsonNumber(k.Base.Median) << ", \"new_median_ms\": " << JsonNumber(k.New.Median)
        << ", \"base_" << samples << "\": " << JsonList(k.BaseMs, JsonNumber) << ", \"new_" << samples
        << "\": " << JsonList(k.NewMs, JsonNumber) << "}";
  }
  const auto strings = [](const std::vector<std::string>& list) {
    return JsonList(list, [](const std::string& text) { return JsonString(text); });
  };
  // Alpha's text is joined straight on to the method's, so both method constants have to end where
  // a number can follow. The note applies to single reports only and is null for sets.
  out << "}, \"not_compared\": " << strings(d.Unmatched) << ", \"context_differs\": " << strings(d.ContextDiffs)
      << ", \"warnings\": " << strings(d.Warnings)
      << ", \"method\": " << JsonString((byReport ? kReportSetMethod : kDiffMethod) + Shortest(d.Alpha))
      << ", \"note\": " << (byReport ? "null" : JsonString(kOneReportNote)) << "}\n";
  return out.str();
}

std::string TraceJson(const TTraceReport& r) {
  const TPixelTrace& trace = r.Trace;
  const TVerdict& v = trace.Verdict;
  std::ostringstream out;
  // On overflow the first count is null, whatever FpuCount holds. The distance in ulps means
  // something only at a first difference, so those two are null together.
  out << "{\"pixel\": [" << r.Column << ", " << r.Row << "], \"size\": [" << r.Size.Width << ", " << r.Size.Height
      << "], \"view\": " << ViewJson(r.View) << ", \"cx\": " << JsonString(HexDouble(trace.Cx))
      << ", \"cy\": " << JsonString(HexDouble(trace.Cy))
      << ", \"counts\": {\"fpu\": " << (v.Reason == TDivergence::Overflow ? "null" : std::to_string(v.FpuCount))
      << ", \"sse\": " << v.SseCount
      << "}, \"first_difference\": " << (v.FirstDifference ? std::to_string(*v.FirstDifference) : "null")
      << ", \"ulps\": " << (v.FirstDifference ? std::to_string(v.Ulps) : "null") << ", \"reason\": \""
      << ReasonKey(v.Reason) << "\", \"verdict\": " << JsonString(VerdictText(v)) << ", \"orbit\": [";
  // Both ends are included: 5 to 7 gives three steps, and a first beyond the last gives an empty
  // orbit. The comma is tested against r.First, as the range need not begin at zero.
  for (int k = r.First; k <= r.Last; ++k) {
    // Either orbit may lack this iteration; its side is then null, and so is the distance, which
    // needs both steps.
    const TOrbitStep* a = StepAt(trace.Fpu, k);
    const TOrbitStep* b = StepAt(trace.Sse, k);
    out << (k > r.First ? ", " : "") << "{\"iteration\": " << k << ", \"fpu\": " << JsonStep(a)
        << ", \"sse\": " << JsonStep(b) << ", \"ulps\": " << (a && b ? std::to_string(StepDistance(*a, *b)) : "null")
        << "}";
  }
  out << "]}\n";
  return out.str();
}

}  // namespace zavrine::tool
