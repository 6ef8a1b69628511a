#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace zavrine::tool {

// Fills an open file; returns false with `error` set where it cannot.
using TFileWriter = std::function<bool(std::FILE* file, std::string& error)>;

// Writes the file at `path` so that it appears whole or not at all. A regular file (or
// a path that does not exist yet) is written under a short temporary name in the same
// folder and renamed into place; a symbolic link is followed, so its target is written
// and the link stays. Anything else that exists there (a device, a pipe) is written
// straight, never replaced. Throws RunError where that fails; no temporary is left.
void WriteOutputFile(const std::string& path, const TFileWriter& write);

}  // namespace zavrine::tool
