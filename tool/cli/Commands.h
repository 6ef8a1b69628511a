#pragma once

#include <string>
#include <vector>

#include "tool/cli/Options.h"

namespace zavrine::tool {

// Each subcommand runs on its parsed settings and returns the exit status. Failures
// that are not the caller's input throw RunError.
int RenderCommand(const TSettings& settings);
int CompareCommand(const TSettings& settings);
int RunCommand(const TSettings& settings);
int TraceCommand(const TSettings& settings);
int KernelsCommand(const TSettings& settings);
int DiffCommand(const TSettings& settings);
int AbCommand(const TSettings& settings);

// Whether a progress line may be drawn on stderr: not turned off (--no-progress), stderr
// a terminal, and one that can move the cursor (TERM set, and not dumb).
bool ProgressShown(const TSettings& settings);
// The report on standard output, written out, then each warning on stderr: on a terminal
// the warnings come last, after the report, where they are seen.
void PrintReport(const std::string& report, const std::vector<std::string>& warnings);

}  // namespace zavrine::tool
