#pragma once

#include <span>

namespace zavrine::tool {

// Each subcommand takes the arguments after its name and returns the exit status.
// Bad input throws UsageError, other failures RunError.
int RenderCommand(std::span<char* const> args);
int CompareCommand(std::span<char* const> args);
int RunCommand(std::span<char* const> args);

extern const char* const kRenderHelp;
extern const char* const kCompareHelp;
extern const char* const kRunHelp;

}  // namespace zavrine::tool
