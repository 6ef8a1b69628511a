#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "core/plane/FloatError.h"
#include "tool/cli/Commands.h"
#include "tool/io/Format.h"
#include "tool/report/PixelTrace.h"

namespace zavrine::tool {

namespace {

// How many iterations before the first difference the text shows.
constexpr int kLeadIn = 3;

std::string Value(double value) { return HexDouble(value) + " (" + ShortDecimal(value) + ")"; }

std::string Values(const TOrbitStep* step) {
  if (step == nullptr) return "-";
  return "zr " + Value(step->Zr) + "  zi " + Value(step->Zi) + "  mag " +
         (step->Mag ? Value(*step->Mag) : std::string("(not computed)"));
}

const TOrbitStep* StepAt(const TOrbit& orbit, int iteration) {
  return iteration <= static_cast<int>(orbit.Steps.size()) ? &orbit.Steps[static_cast<std::size_t>(iteration - 1)]
                                                           : nullptr;
}

std::string JsonStep(const TOrbitStep* step) {
  if (step == nullptr) return "null";
  return "{\"zr\": " + JsonString(HexDouble(step->Zr)) + ", \"zi\": " + JsonString(HexDouble(step->Zi)) +
         ", \"mag\": " + (step->Mag ? JsonString(HexDouble(*step->Mag)) : "null") + "}";
}

}  // namespace

int TraceCommand(const TSettings& settings) {
  const auto [column, row] = settings.Pixel;
  if (column >= settings.Size.Width || row >= settings.Size.Height)
    throw UsageError("--pixel: " + std::to_string(column) + "," + std::to_string(row) + " lies outside the " +
                     std::to_string(settings.Size.Width) + "x" + std::to_string(settings.Size.Height) + " image");
  TPixelTrace trace;
  try {
    trace = TracePixel(settings.Size, settings.View, column, row);
  } catch (const EOverflow& error) {
    throw RunError(error.what());
  }
  const TVerdict& v = trace.Verdict;
  const int last = static_cast<int>(std::max(trace.Fpu.Steps.size(), trace.Sse.Steps.size()));
  int first = 1;
  if (!settings.All) first = std::max(1, (v.FirstDifference ? *v.FirstDifference : last) - kLeadIn);

  std::ostringstream out;
  if (settings.Json) {
    out << "{\"pixel\": [" << column << ", " << row << "], \"size\": [" << settings.Size.Width << ", "
        << settings.Size.Height << "], \"view\": [" << JsonNumber(settings.View.MinX) << ", "
        << JsonNumber(settings.View.MaxX) << ", " << JsonNumber(settings.View.MinY) << ", "
        << JsonNumber(settings.View.MaxY) << "], \"cx\": " << JsonString(HexDouble(trace.Cx))
        << ", \"cy\": " << JsonString(HexDouble(trace.Cy))
        << ", \"counts\": {\"fpu\": " << (v.Reason == TDivergence::Overflow ? "null" : std::to_string(v.FpuCount))
        << ", \"sse\": " << v.SseCount
        << "}, \"first_difference\": " << (v.FirstDifference ? std::to_string(*v.FirstDifference) : "null")
        << ", \"ulps\": " << (v.FirstDifference ? std::to_string(v.Ulps) : "null") << ", \"reason\": \""
        << ReasonKey(v.Reason) << "\", \"verdict\": " << JsonString(VerdictText(v)) << ", \"orbit\": [";
    for (int k = first; k <= last; ++k) {
      const TOrbitStep* a = StepAt(trace.Fpu, k);
      const TOrbitStep* b = StepAt(trace.Sse, k);
      out << (k > first ? ", " : "") << "{\"iteration\": " << k << ", \"fpu\": " << JsonStep(a)
          << ", \"sse\": " << JsonStep(b) << ", \"ulps\": " << (a && b ? std::to_string(StepDistance(*a, *b)) : "null")
          << "}";
    }
    out << "]}\n";
  } else {
    out << "pixel " << column << "," << row << " of " << settings.Size.Width << "x" << settings.Size.Height << ", view "
        << Shortest(settings.View.MinX) << " " << Shortest(settings.View.MaxX) << " " << Shortest(settings.View.MinY)
        << " " << Shortest(settings.View.MaxY) << "\n";
    out << "cx " << HexDouble(trace.Cx) << " = " << Shortest(trace.Cx) << "\n";
    out << "cy " << HexDouble(trace.Cy) << " = " << Shortest(trace.Cy) << "\n";
    if (first == 2) out << "(iteration 1 not shown: the same in both kernels)\n";
    if (first > 2) out << "(iterations 1 to " << first - 1 << " not shown: the same in both kernels)\n";
    for (int k = first; k <= last; ++k) {
      const TOrbitStep* a = StepAt(trace.Fpu, k);
      const TOrbitStep* b = StepAt(trace.Sse, k);
      const char mark = v.FirstDifference && k == *v.FirstDifference ? '>' : ' ';
      char head[16];
      std::snprintf(head, sizeof head, "%c%4d", mark, k);
      out << head << "  fpu " << Values(a) << "  |  sse " << Values(b);
      if (a && b) out << "  |  ulps " << StepDistance(*a, *b);
      out << "\n";
    }
    out << "verdict: " << VerdictText(v) << "\n";
  }
  std::cout << out.str();
  return 0;
}

}  // namespace zavrine::tool
