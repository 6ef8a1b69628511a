#pragma once

#include <string>

#include "core/kernels/Orbit.h"
#include "core/plane/View.h"

namespace zavrine::tool {

// One pixel followed through both kernels: its point, computed as the kernels compute
// it, both orbits, and why their counts differ.
struct TPixelTrace {
  double Cx = 0.0;
  double Cy = 0.0;
  TOrbit Fpu;
  TOrbit Sse;
  TVerdict Verdict;
};

// Throws EOverflow where the view's column width or row height is too large for a double,
// as the kernels do before their first pixel.
TPixelTrace TracePixel(TSize size, const TView& view, int column, int row);

// What trace shows of one pixel: where it lies, its trace, and the iterations shown,
// First to Last (all of them, or from a few before the first difference to the escape
// of both).
struct TTraceReport {
  int Column = 0;
  int Row = 0;
  TSize Size = {};
  TView View = kDefaultView;
  TPixelTrace Trace = {};
  int First = 1;
  int Last = 0;
};
// Throws EOverflow as TracePixel does.
TTraceReport TraceReport(TSize size, const TView& view, int column, int row, bool all);

// Iteration `iteration` (from 1) of an orbit, or nullptr past its end.
const TOrbitStep* StepAt(const TOrbit& orbit, int iteration);

// The report as text, and as one JSON object (ReportText.cpp, ReportJson.cpp).
std::string TraceText(const TTraceReport& report);
std::string TraceJson(const TTraceReport& report);

// "extended_rounding", "exact_limit", "overflow" or "none".
const char* ReasonKey(TDivergence reason);
// One line: where the orbits part, both counts, and the reason in words.
std::string VerdictText(const TVerdict& verdict);

}  // namespace zavrine::tool
