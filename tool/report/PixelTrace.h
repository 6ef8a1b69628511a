#pragma once

#include <string>

#include "core/kernels/Orbit.h"
#include "tool/cli/Options.h"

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

// "extended_rounding", "exact_limit", "overflow" or "none".
const char* ReasonKey(TDivergence reason);
// One line: where the orbits part, both counts, and the reason in words.
std::string VerdictText(const TVerdict& verdict);

}  // namespace zavrine::tool
