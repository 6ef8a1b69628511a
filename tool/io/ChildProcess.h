#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// Another program run to its end, as a benchmark driver runs the builds it compares: by
// its path with an argument vector (never through a shell, never looked up on PATH),
// standard input from /dev/null, standard output and standard error caught, each up to
// a bound, and a deadline. The child leads a process group of its own, so that what it
// starts in turn ends with it, even what it leaves running when it exits. SIGINT,
// SIGTERM, SIGHUP, SIGQUIT or SIGPIPE to this process while it waits end the child's
// group first, then this process, as the signal says; one the caller ignores stays
// ignored. SIGCHLD takes its default action meanwhile, so that the child's end is seen.

namespace zavrine::tool {

struct TChildRun {
  enum class TEnd {
    Exited,         // Status is its exit status
    Signalled,      // Status is the signal that ended it
    TimedOut,       // killed at the deadline
    TooMuchOutput,  // killed once its standard output passed the bound
  } End = TEnd::Exited;
  int Status = 0;
  std::string Out;
  std::string Err;  // the first bytes of it, up to its bound
};

// RunError, with the system's reason, where the program cannot be started (missing, not
// executable, no processes left).
TChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::size_t maxOut,
                   std::size_t maxErr);

// "exited with status 1", "was killed by signal 11 (Segmentation fault)", "ran longer
// than 5 s and was killed", "printed more than 64 MiB and was killed".
std::string ChildEndText(const TChildRun& run, std::chrono::milliseconds timeout, std::size_t maxOut);

}  // namespace zavrine::tool
