// zavrine-bench: renders and compares the window's two kernels from the command line.
#include <clocale>
#include <iostream>
#include <new>
#include <span>
#include <string_view>

#include "core/FloatControl.h"
#include "tool/Arguments.h"
#include "tool/Commands.h"

namespace {

constexpr const char* kHelp =
    "usage: zavrine-bench COMMAND [OPTIONS]\n"
    "\n"
    "Renders the Mandelbrot set with the Zavrine window's two kernels, without a window.\n"
    "\n"
    "commands:\n"
    "  render    one timed pass with one kernel, written to a PNG\n"
    "  compare   both kernels on one view, pixel by pixel\n"
    "  run       timed passes of both kernels: min, median, max and their ratio\n"
    "\n"
    "  zavrine-bench COMMAND --help   options of a command\n"
    "  zavrine-bench --version        the version\n";

// Run gets only the arguments after the command name, and what it returns becomes the exit status
// of the process.
struct TCommand {
  std::string_view Name;
  int (*Run)(std::span<char* const>);
};

// Searched from the top by exact name. The help text above is not built from this table, so a new
// command needs an entry in both.
constexpr TCommand kCommands[] = {
    {"render", zavrine::tool::RenderCommand},
    {"compare", zavrine::tool::CompareCommand},
    {"run", zavrine::tool::RunCommand},
};

}  // namespace

// Exits with 0 after help or version, 2 for a usage error and 1 for a failed run or lack of
// memory; otherwise with the command's own result.
int main(int argc, char** argv) {
  // The caption follows the user's decimal separator, as the window's does; parsing
  // never looks at the locale.
  std::setlocale(LC_ALL, "");
  // The x87 control word belongs to the thread, so it is set here before a command can compute
  // anything on this one.
  zavrine::SetX87ControlWord();
  // Leaves out the program name: argc 3 gives two arguments. An argc of 0 would otherwise turn -1
  // into a huge unsigned length.
  const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (args.empty()) {
    std::cerr << "zavrine-bench: missing command (see zavrine-bench --help)\n";
    return 2;
  }
  const std::string_view name = args[0];
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << kHelp;
    return 0;
  }
  if (name == "--version") {
    std::cout << "zavrine-bench " << ZAVRINE_VERSION << '\n';
    return 0;
  }
  try {
    for (const TCommand& command : kCommands)
      if (command.Name == name) return command.Run(args.subspan(1));
    // Reached when no name matched; the handler just below prints it, so an unknown command is
    // reported like a command's own usage errors.
    throw zavrine::tool::UsageError("unknown command '" + std::string(name) + "' (see zavrine-bench --help)");
  } catch (const zavrine::tool::UsageError& error) {
    std::cerr << "zavrine-bench: " << error.what() << '\n';
    return 2;
  } catch (const zavrine::tool::RunError& error) {
    std::cerr << "zavrine-bench: " << error.what() << '\n';
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "zavrine-bench: out of memory\n";
    return 1;
  }
}
