#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernels/Kernels.h"
#include "core/plane/View.h"
#include "tool/io/Errors.h"
#include "tool/report/Report.h"

// The tool's command line as data: every option is declared once, with its value names,
// its help text, its reader and its range, and every subcommand lists the options it
// takes. Usage lines, help pages, parsing and the error messages all come from these
// tables, so they cannot drift apart.

namespace zavrine::tool {

// Everything any subcommand can be told; each reads the fields of its own options. The
// defaults here are the ones the help, the manual page and the README show.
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
  bool Progress = true;  // run's and ab's progress line, where stderr is a terminal that can show it
  bool Floor = true;     // run: time each kernel's floor loop too
  // diff's
  double Alpha = 0.05;
  double FailIfSlower = -1.0;  // percent; negative: no gate
  bool AllowDifferentWork = false;
  bool Markdown = false;
  // ab's: rounds of the two builds, and the seconds each build's run may take
  int Rounds = 10;
  int Timeout = 600;
  std::pair<int, int> Pixel{0, 0};  // column, row
  bool All = false;
  bool Explain = false;
  bool Counts = false;  // compare: the iteration counts, not the colours
  // run's and compare's, in order; the window's two where none are named
  std::vector<TKernelId> KernelList{WindowKernel(TWindowChoice::Unchecked).Id, WindowKernel(TWindowChoice::Checked).Id};
  int Threads = 1;  // render's and compare's
  // run's, ascending; several: every kernel at each, against one thread
  std::vector<int> ThreadList{1};
  std::string ExportJson;
  std::string ExportMarkdown;
  std::string ExportCsv;
  std::string ExportGbench;
  std::string Plot;
  std::vector<std::string> Operands;  // as many as the command names
  // Of a command whose operands are two sides (diff's BASE.json... -- NEW.json...): how
  // many of Operands are the first side's.
  std::size_t BaseOperands = 0;
  std::optional<std::string> Label;                // run --name
  std::optional<std::string> BaseLabel, NewLabel;  // ab --base-name, --new-name
  // Every file option given, with its path, in order: no two may name one file.
  std::vector<std::pair<std::string_view, std::string>> Outputs;

  bool operator==(const TSettings&) const = default;
};

struct TOption;
// Takes the option's values (as many as it has value names) into the settings.
using TOptionReader = void (*)(const TOption& option, std::span<const std::string_view> values, TSettings& settings);

struct TOption {
  std::string_view Name;             // "--size"
  std::string_view ValueNames = {};  // "WxH"; words separated by spaces, one per value; empty for a flag
  // One paragraph; {min}, {max} and {choices} stand for the range, {max-counts} for the
  // most thread counts a list may hold.
  std::string_view Help = {};
  TOptionReader Read = nullptr;
  long long Min = 0;  // the range of a whole number, or of each side of a size
  long long Max = 0;
  std::span<const std::string_view> Choices = {};  // the words a value may be, where it is one of a few
  // The value a default TSettings holds for this option, as the option would take it
  // ("480x480"); shown in the help. Null where the option has no default to show.
  std::string (*Default)(const TSettings& settings) = nullptr;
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
  std::string_view Description;  // paragraphs, between the usage line and the options; see Details
  std::span<const TOption* const> Options = {};
  std::string_view ExitStatus;
  int (*Run)(const TSettings& settings);
  std::string_view Operands = {};  // words after the options, "BASE.json NEW.json"; empty for none
  // Where the operands may also be two sides of any length, split by "--" ("BASE.json...
  // -- NEW.json..."): that form, for the usage line; empty where they may not. Without
  // "--" the operands are Operands.
  std::string_view SidedOperands = {};

  // The description with the figures it names from the code filled in: {outlier-score},
  // and {ab-method}, the paragraph on how ab makes its figures.
  std::string Details() const;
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

// The one way round of every ratio the tool prints, said in the tool's help and in the
// manual page.
inline constexpr std::string_view kRatioConvention =
    "Every ratio is of times, the one named first over the other: NEW/BASE in diff and ab, each kernel over the "
    "first in run. Above 1 it took longer: slower. A speed-up (run --threads) is the other way up, one thread's "
    "time over N threads', and is always called a speed-up.";

// What a FILE of `-` means, said in the tool's help and in the manual page.
inline constexpr std::string_view kStandardOutputConvention =
    "A FILE of - is standard output: the command then prints nothing else there (its report or caption is left "
    "out), and only one output may be -; ./- names a file called -.";

// The option whose file is standard output (`-`), with that name; empty where none.
std::string_view StandardOutputOption(const TSettings& settings);

// "a, b or c".
std::string JoinChoices(std::span<const std::string_view> choices);
// The word a list of kernels takes, alone, for the window's two.
inline constexpr std::string_view kWindowPairWord = "both";
// The ending a file's value name gives it: ".svg" of "FILE.svg", ".json" of
// "BASE.json"; empty for "FILE". A picture's file must end so; completion offers the
// files that do.
std::string_view FileSuffix(std::string_view valueName);
// The window's two kernels, unchecked first ("fpu,sse"): what "both" means, and the
// kernels that run and compare take where none are named.
const std::string& WindowPair();

// Readers of single values, shared by the option readers and the tests.
// Decimal or hexadecimal floating point ("-0x1.8p+0"), exactly, whatever the locale.
// Rejects anything else, NaN and infinities.
double ParseDouble(std::string_view option, std::string_view text);
// A whole number from `min` to `max`.
int ParseInt(std::string_view option, std::string_view text, long long min, long long max);
// WxH, each side a whole number from `min` to `max`.
TSize ParseSize(std::string_view option, std::string_view text, long long min, long long max);

}  // namespace zavrine::tool
