#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernels/Kernels.h"
#include "core/plane/View.h"

// The tool's command line as data: every option is declared once, with its value names,
// its help text, its reader and its range, and every subcommand lists the options it
// takes. Usage lines, help pages, parsing and the error messages all come from these
// tables, so they cannot drift apart.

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

struct TSize {
  int Width = 480;
  int Height = 480;
};

inline constexpr int kMaxSide = 16384;
inline constexpr int kMaxThreads = 256;  // --threads

// Everything any subcommand can be told; each reads the fields of its own options.
struct TSettings {
  TSize Size;
  TView View = kDefaultView;
  TKernelId Kernel = WindowKernel(TWindowChoice::Unchecked).Id;  // render's one kernel
  std::string Out;
  std::string Diff;
  int Limit = 100;
  int Runs = 11;
  int Warmup = 2;
  bool Json = false;
  bool Floor = true;  // run: time each kernel's floor loop too
  // diff's
  double Alpha = 0.05;
  double FailIfSlower = -1.0;  // percent; negative: no gate
  bool AllowDifferentWork = false;
  bool Markdown = false;
  std::pair<int, int> Pixel{0, 0};  // column, row
  bool All = false;
  bool Explain = false;
  bool Counts = false;  // compare: the iteration counts, not the colours
  // run's and compare's, in order; the window's two where none are named
  std::vector<TKernelId> KernelList{WindowKernel(TWindowChoice::Unchecked).Id, WindowKernel(TWindowChoice::Checked).Id};
  int Threads = 1;
  std::string ExportJson;
  std::string ExportMarkdown;
  std::string ExportCsv;
  std::string Plot;
  std::vector<std::string> Operands;  // as many as the command names
  // Every file option given, with its path, in order: no two may name one file.
  std::vector<std::pair<std::string_view, std::string>> Outputs;
};

struct TOption;
// Takes the option's values (as many as it has value names) into the settings.
using TOptionReader = void (*)(const TOption& option, std::span<const std::string_view> values, TSettings& settings);

struct TOption {
  std::string_view Name;        // "--size"
  std::string_view ValueNames;  // "WxH"; words separated by spaces, one per value; empty for a flag
  std::string_view Help;        // one paragraph; {min}, {max} and {choices} stand for the range
  TOptionReader Read;
  long long Min = 0;  // the range of a whole number, or of each side of a size
  long long Max = 0;
  std::span<const std::string_view> Choices = {};  // the words a value may be, where it is one of a few
  std::string_view Default = {};                   // shown in the help
  bool Required = false;
  std::string_view Alias = {};  // an older spelling still taken, so that scripts keep working
  std::string_view Word = {};   // a word taken in place of a whole number of the range ("auto")

  int Values() const;
  bool Named(std::string_view name) const { return name == Name || (!Alias.empty() && name == Alias); }
  // The help paragraph with the range filled in and the default appended.
  std::string Description() const;
  // How the usage line shows the value: the value names, or the choices joined by '|'.
  std::string ValueText() const;
};

struct TCommand {
  std::string_view Name;
  std::string_view Summary;      // one line, for the tool's own help
  std::string_view Description;  // paragraphs, between the usage line and the options
  std::span<const TOption* const> Options;
  std::string_view ExitStatus;
  int (*Run)(const TSettings& settings);
  std::string_view Operands = {};  // words after the options, "BASE.json NEW.json"; empty for none
};

// Every subcommand, in the order the help lists them.
std::span<const TCommand> Commands();
const TCommand* FindCommand(std::string_view name);

// "usage: zavrine-bench NAME [OPTIONS...]", wrapped to 80 columns.
std::string UsageLine(const TCommand& command);
// The page `zavrine-bench NAME --help` prints.
std::string HelpText(const TCommand& command);
// The page `zavrine-bench --help` prints.
std::string ToolHelpText();

// The command's arguments as settings; `help` is set (and nothing else read) where
// --help or -h is among them. Accepts --option value and --option=value.
TSettings ParseArguments(const TCommand& command, std::span<char* const> args, bool& help);

// "a, b or c".
std::string JoinChoices(std::span<const std::string_view> choices);
// The window's two kernels, unchecked first ("fpu,sse"): what "both" means, and the
// kernels that run and compare take where none are named.
const std::string& WindowPair();

// Readers of single values, shared by the option readers and the tests.
// Decimal or hexadecimal floating point ("-0x1.8p+0"), exactly, whatever the locale.
// Rejects anything else, NaN and infinities.
double ParseDouble(std::string_view option, std::string_view text);
// A whole number from `min` to `max`.
int ParseInt(std::string_view option, std::string_view text, long long min, long long max);
// WxH, each side from 1 to kMaxSide.
TSize ParseSize(std::string_view option, std::string_view text);

}  // namespace zavrine::tool
