// zavrine-bench: renders, compares and times the window's kernels from the command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <span>
#include <string_view>

#include "core/kernels/RowPool.h"
#include "core/plane/FloatControl.h"
#include "tool/cli/Commands.h"
#include "tool/cli/Options.h"
#include "tool/io/Errors.h"
#include "tool/io/Format.h"
#include "tool/io/OutputFile.h"

namespace {

using namespace zavrine::tool;

int Fail(std::string_view message, int status) {
  PrintError(message);
  return status;
}

int Dispatch(std::span<char* const> args) {
  if (args.empty()) throw UsageError("missing command (see zavrine-bench --help)");
  const std::string_view name = args[0];
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << ToolHelpText();
    return 0;
  }
  if (name == "--version") {
    std::cout << "zavrine-bench " << ZAVRINE_VERSION << '\n';
    return 0;
  }
  const TCommand* command = FindCommand(name);
  if (command == nullptr) throw UsageError("unknown command '" + std::string(name) + "' (see zavrine-bench --help)");
  bool help = false;
  const TSettings settings = ParseArguments(*command, args.subspan(1), help);
  if (help) {
    std::cout << HelpText(*command);
    return 0;
  }
  return command->Run(settings);
}

}  // namespace

int main(int argc, char** argv) {
  // The caption follows the user's decimal separator, as the window's does; parsing
  // never looks at the locale.
  std::setlocale(LC_ALL, "");
  zavrine::SetX87ControlWord();
  // A signal that ends the tool must reach the thread that writes the files: a pool
  // thread that took one while that thread made a temporary would not know its name.
  zavrine::SetThreadStarter(WithEndingSignalsHeld);
  const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  int status = 0;
  try {
    status = Dispatch(args);
  } catch (const UsageError& error) {
    return Fail(error.what(), 2);
  } catch (const RunError& error) {
    status = Fail(error.what(), 1);
  } catch (const zavrine::EThreadStart& error) {
    status = Fail(error.what(), 1);
  } catch (const std::bad_alloc&) {
    status = Fail("out of memory", 1);
  } catch (const std::exception& error) {
    // Anything else still ends in one line, never in std::terminate's abort.
    status = Fail(error.what(), 1);
  } catch (...) {
    status = Fail("an unknown error", 1);
  }
  // Output that never arrived is a failure, as it is for the standard tools. A write that
  // failed while the output was written (more than the stream holds at once) left its
  // cause in errno, and the stream drops what it could not write, so the flush below
  // finds nothing to fail on: that cause is kept, where it is one a write gives.
  int earlier = 0;
  if (std::ferror(stdout) != 0 || !std::cout)
    for (const int writeError : {ENOSPC, EDQUOT, EFBIG, EIO, EBADF, EPIPE})
      if (errno == writeError) earlier = errno;
  errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout) {
    int cause = earlier != 0 ? earlier : errno;
    std::clearerr(stdout);
    // The stream may have failed long before, its errno since overwritten: a closed
    // standard output still says so.
    if (cause == 0) cause = ::fcntl(STDOUT_FILENO, F_GETFL) == -1 ? errno : EIO;
    return Fail(std::string("cannot write standard output: ") + std::strerror(cause), 1);
  }
  return status;
}
