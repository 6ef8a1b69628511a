#pragma once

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

}  // namespace zavrine::tool
