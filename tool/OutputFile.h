#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace zavrine::tool {

// Fills an open file; returns false with `error` set where it cannot.
using TFileWriter = std::function<bool(std::FILE* file, std::string& error)>;

// Writes the file at `path` so that it appears whole or not at all. The kernel resolves
// the path, symbolic links and their protections included; a link stays and its target
// is written. A regular file (or a name that does not exist yet) is written under a
// short temporary name in the same folder and renamed into place, with the owner and
// mode of the file it replaces; a file with other hard links, or one whose owner this
// process cannot give a new file, is written in place instead, so it keeps them.
// Anything else (a device, a pipe) is written straight, never replaced. Throws RunError,
// with the system's reason, where that fails; no temporary is left, not even when
// SIGINT, SIGTERM or SIGHUP ends the process during the write.
void WriteOutputFile(const std::string& path, const TFileWriter& write);

// Why `path` could not be written, as far as can be told before writing it ("no such
// folder", "is a folder", a folder or file without write permission), as "cannot write
// PATH: reason"; empty where nothing stands in the way.
std::string OutputPathProblem(const std::string& path);

// Whether two output paths lead to the same file (directly, or through links), so that
// the second write would replace the first. Devices and pipes are never the same file.
bool SameOutputFile(const std::string& a, const std::string& b);

}  // namespace zavrine::tool
