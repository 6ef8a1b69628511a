// Standard output through a buffer of the tool's own, which keeps the reason of the first
// write that failed: a stream's error flag says only that something was lost, and errno
// is long overwritten by the time the tool ends.
#pragma once

namespace zavrine::tool {

// Puts std::cout on file descriptor 1 through that buffer. Call once, before any output.
void InstallStandardOutput();

// Writes what is buffered; 0 when everything ever written to std::cout arrived, else the
// errno of the first write that failed.
int FlushStandardOutput();

}  // namespace zavrine::tool
