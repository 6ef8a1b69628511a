#include <iostream>
#include <utility>

#include "tool/cli/Commands.h"
#include "tool/io/Format.h"
#include "tool/io/OutputFile.h"
#include "tool/report/Diff.h"

namespace zavrine::tool {

int DiffCommand(const TSettings& settings) {
  // The picture never replaces a report it is drawn from.
  for (std::size_t i = 0; i < settings.Operands.size() && !settings.Plot.empty(); ++i)
    if (SameOutputFile(settings.Operands[i], settings.Plot))
      throw UsageError("--plot: " + settings.Plot + " is the report diff reads as " + (i == 0 ? "BASE" : "NEW"));
  // BASE first, in a statement of its own: where it is bad, NEW is never opened (it may be
  // a pipe that blocks).
  TRunRecord base = ReadRunRecord(settings.Operands[0]);
  TRunRecord fresh = ReadRunRecord(settings.Operands[1]);
  const TDiffReport diff = DiffRuns(std::move(base), std::move(fresh), settings.Alpha, settings.AllowDifferentWork);
  // The picture sent to standard output (`-`) takes the comparison's place there.
  if (StandardOutputOption(settings).empty()) std::cout << (settings.Markdown ? DiffMarkdown(diff) : DiffText(diff));
  if (!settings.Plot.empty()) {
    const std::string svg = DiffSvg(diff);
    WriteOutputFile(settings.Plot, [&](std::FILE* file, std::string&) {
      return std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    });
  }
  if (settings.FailIfSlower >= 0.0)
    for (const TKernelDiff& k : diff.Kernels)
      if (k.Verdict == TKernelDiff::TVerdict::Slower && k.Shift.Ratio > 1.0 + settings.FailIfSlower / 100.0) {
        PrintError(k.Name + " is slower by " + Fixed((k.Shift.Ratio - 1.0) * 100.0, 1) + " %, more than the " +
                   Shortest(settings.FailIfSlower) + " % allowed");
        return 3;
      }
  return 0;
}

}  // namespace zavrine::tool
