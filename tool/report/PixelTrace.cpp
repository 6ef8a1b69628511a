/*
 * Follows one pixel through the reference and the SSE2 kernel and words where and why they part.
 * TracePixel computes the point, both orbits and the verdict; TraceReport adds the range of
 * iterations to show. Writers can then walk that range with StepAt and describe the outcome with
 * ReasonKey and VerdictText.
 */
#include "tool/report/PixelTrace.h"

#include <algorithm>

#include "core/plane/Mapping.h"
#include "core/plane/View.h"

namespace zavrine::tool {

TPixelTrace TracePixel(TSize size, const TView& view, int column, int row) {
  TPixelTrace trace;
  const TGrid grid = TGrid::Of(view, size.Width, size.Height);
  trace.Cx = grid.Cx(column);
  trace.Cy = grid.Cy(row);
  trace.Fpu = ReferenceOrbit(trace.Cx, trace.Cy, kDefaultBailout);
  trace.Sse = SseOrbit(trace.Cx, trace.Cy, kDefaultBailout);
  // Both orbits and the explanation must use the same bailout, or the counts would differ for a
  // reason that is not the kernels'.
  trace.Verdict = Explain(trace.Fpu, trace.Sse, kDefaultBailout);
  return trace;
}

namespace {

// How many iterations before the first difference a report shows.
constexpr int kLeadIn = 3;

}  // namespace

TTraceReport TraceReport(TSize size, const TView& view, int column, int row, bool all) {
  TTraceReport report{.Column = column, .Row = row, .Size = size, .View = view};
  report.Trace = TracePixel(size, view, column, row);
  const TVerdict& v = report.Trace.Verdict;
  // The longer orbit sets the end, so for the last iterations StepAt may give nullptr for the
  // other.
  report.Last = static_cast<int>(std::max(report.Trace.Fpu.Steps.size(), report.Trace.Sse.Steps.size()));
  // A first difference at iteration 10 starts the range at 7, and one at 2 starts it at 1. Where
  // the orbits agree, the last iterations are shown: with 50 steps, from 47.
  if (!all) report.First = std::max(1, (v.FirstDifference ? *v.FirstDifference : report.Last) - kLeadIn);
  return report;
}

// Iterations count from 1, so the step lies at index iteration - 1. Only the upper end is tested;
// callers must not pass 0 or less.
const TOrbitStep* StepAt(const TOrbit& orbit, int iteration) {
  return iteration <= static_cast<int>(orbit.Steps.size()) ? &orbit.Steps[static_cast<std::size_t>(iteration - 1)]
                                                           : nullptr;
}

const char* ReasonKey(TDivergence reason) {
  switch (reason) {
    case TDivergence::ExtendedRounding:
      return "extended_rounding";
    case TDivergence::ExactLimit:
      return "exact_limit";
    case TDivergence::Overflow:
      return "overflow";
    case TDivergence::None:
      break;
  }
  return "none";
}

// Joins two independent findings: where the orbits part, and why the counts do. Orbits may differ
// by some ulps while the reason is still None.
std::string VerdictText(const TVerdict& v) {
  std::string text;
  if (v.FirstDifference)
    text = "orbits first differ at iteration " + std::to_string(*v.FirstDifference) + " by " + std::to_string(v.Ulps) +
           (v.Ulps == 1 ? " ulp" : " ulps");
  else
    text = "orbits agree wherever both kernels ran";
  // An overflow stops the reference kernel's pass at the pixel: it has no count there.
  const std::string fpuCount = v.Reason == TDivergence::Overflow ? "none" : std::to_string(v.FpuCount);
  text += "; counts fpu " + fpuCount + ", sse " + std::to_string(v.SseCount) + ": ";
  switch (v.Reason) {
    case TDivergence::ExtendedRounding:
      text += "the reference kernel's 64-bit intermediates rounded otherwise at iteration " +
              std::to_string(v.ReasonIteration);
      break;
    case TDivergence::ExactLimit:
      text += "the squared magnitude met the limit exactly at iteration " + std::to_string(v.ReasonIteration) +
              ", which only the SSE2 kernel counts as an escape";
      break;
    case TDivergence::Overflow:
      text += "a stored value overflowed at iteration " + std::to_string(v.ReasonIteration) +
              " and stopped the reference kernel";
      break;
    case TDivergence::None:
      text += "the kernels agree";
      break;
  }
  return text;
}

}  // namespace zavrine::tool
