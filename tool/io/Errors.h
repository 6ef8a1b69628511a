#pragma once

#include <stdexcept>
#include <string_view>

// The tool's two kinds of failure, and the one place that prints a failure or a warning.

namespace zavrine::tool {

// Bad input on the command line: one line on stderr, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that is not the caller's input (a file that cannot be written): exit status 1.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "zavrine-bench: MESSAGE" on standard error, on one line whatever the message holds:
// line breaks and control characters from an argument, a path or a file are shown
// escaped (OneLine), never obeyed by the terminal.
void PrintError(std::string_view message);

}  // namespace zavrine::tool
