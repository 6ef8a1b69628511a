#pragma once

#include <span>

namespace zavrine::tool {

// Each subcommand takes the arguments after its name and returns the exit status.
// Bad input throws UsageError, other failures RunError.
int RenderCommand(std::span<char* const> args);

extern const char* const kRenderHelp;

}  // namespace zavrine::tool
