/*
 * Turns the option and command tables into usage lines, help pages and parsed settings. Both
 * directions read the same TOption rows: the help side fills in their text and wraps it to the
 * page width, while ParseArguments matches words against them and hands the values to each row's
 * reader, which writes into one TSettings. Checks that depend on the whole line, such as operand
 * counts, required options and who owns standard output, run only after the last word is read. Bad
 * input leaves as a UsageError, so a returned TSettings has passed all of these checks.
 */
#include "tool/cli/Options.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "tool/io/Format.h"
#include "tool/report/AbReport.h"
#include "tool/report/Statistics.h"

namespace zavrine::tool {

namespace {

constexpr std::size_t kColumns = 80;
// Column at which option descriptions start in HelpText, both beside the option and on
// continuation lines.
constexpr std::size_t kHelpIndent = 21;

std::string Quote(std::string_view text) { return "'" + std::string(text) + "'"; }

// Splits at spaces only, and runs of spaces yield no empty words. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    // find gives npos, the largest value, when no space is left; min turns that into the rest of
    // the text.
    const auto end = std::min(text.find(' '), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty: an empty one matches at every position and the
// loop would not end.
void Replace(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Words of `text` filled into lines of at most kColumns, the first starting at column
// `first` (already written by the caller), the rest indented by `indent` spaces.
std::string Wrap(std::string_view text, std::size_t first, std::size_t indent) {
  std::string out;
  std::size_t column = first;
  bool lineStart = true;
  for (std::string_view word : Words(text)) {
    // The 1 is the space before the word. At column 75 a word of 4 gives 80 and stays, one of 5
    // gives 81 and moves to the next line. A word that starts a line is never moved, so one longer
    // than the line is left whole and sticks out.
    if (!lineStart && column + 1 + word.size() > kColumns) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out;
}

const char* const kCountWords[] = {"no", "one", "two", "three", "four", "five"};

}  // namespace

// The number of values follows from the spaces in the value names: "WxH" is one value, "A B" two,
// "A,B" one, and an empty text makes the option a flag.
int TOption::Values() const { return static_cast<int>(Words(ValueNames).size()); }

std::string TOption::Description() const {
  std::string text(Help);
  Replace(text, "{min}", std::to_string(Min));
  Replace(text, "{max}", std::to_string(Max));
  Replace(text, "{choices}", JoinChoices(Choices));
  Replace(text, "{max-counts}", std::to_string(kMaxThreadCounts));
  // The default is read from a freshly built TSettings, so the help follows a changed member
  // initializer by itself.
  if (Default != nullptr) text += " (default " + Default(TSettings{}) + ")";
  // The prefix test also covers names such as FILE.svg.
  if (ValueNames.starts_with("FILE")) text += "; - for standard output";
  if (!Alias.empty()) text += "; the older spelling " + std::string(Alias) + " works too";
  return text;
}

std::string TCommand::Details() const {
  std::string text(Description);
  Replace(text, "{outlier-score}", Shortest(kOutlierScore));
  Replace(text, "{ab-method}", kAbMethod);
  return text;
}

std::string TOption::ValueText() const {
  // A list of choices (A,B) shows its value names; the choices are in the help.
  if (Choices.empty() || ValueNames.find(',') != std::string_view::npos) return std::string(ValueNames);
  std::string text;
  for (std::size_t i = 0; i < Choices.size(); ++i) text += std::string(i ? "|" : "") + std::string(Choices[i]);
  return text;
}

std::string JoinChoices(std::span<const std::string_view> choices) {
  std::string text;
  // The last choice is tested after the first, so a single choice stands alone; two give "a or b",
  // three "a, b or c".
  for (std::size_t i = 0; i < choices.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + std::string(choices[i]);
  return text;
}

std::string_view FileSuffix(std::string_view valueName) {
  // Only the last dot counts, and it must be followed by something other than a space up to the
  // end: "BASE.json NEW.json" gives ".json", while "BASE.json..." gives nothing because it ends in
  // a dot. The result is a view into the argument.
  const auto dot = valueName.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == valueName.size() ||
      valueName.find(' ', dot) != std::string_view::npos)
    return {};
  return valueName.substr(dot);
}

// The match is exact, including case. The pointer refers to the entry in the table of Commands();
// null means there is no such command, so callers must test it.
const TCommand* FindCommand(std::string_view name) {
  for (const TCommand& command : Commands())
    if (command.Name == name) return &command;
  return nullptr;
}

std::string UsageLine(const TCommand& command) {
  const std::string head = "usage: zavrine-bench " + std::string(command.Name);
  std::string words;
  // Options stay whole on a line: their spaces become no-break marks while wrapping.
  for (const TOption* option : command.Options) {
    std::string item(option->Name);
    // The byte \x1f stands in for a space that must not be a break point, since Words splits at
    // spaces only. An option such as [--size WxH] thus reaches Wrap as one word, and the marks
    // become spaces again once all wrapping is done.
    if (option->Values() > 0) item += "\x1f" + option->ValueText();
    if (!option->Required) item = "[" + item + "]";
    Replace(item, " ", "\x1f");
    words += " " + item;
  }
  // Kept before the operands are added, so that the second usage can repeat the same options with
  // its own operands.
  const std::string options = words;
  for (std::string_view operand : Words(command.Operands)) words += " " + std::string(operand);
  // Continuation lines align under the first option: for "diff" the head is 25 characters, so the
  // words start at column 26.
  std::string line = words.empty() ? head : head + " " + Wrap(words, head.size() + 1, head.size() + 1);
  // The two sides' form, as a second usage.
  if (!command.SidedOperands.empty()) {
    // The seven spaces are as wide as "usage: ", which puts the two command names under each
    // other.
    const std::string second = "       zavrine-bench " + std::string(command.Name);
    std::string sided = options;
    for (std::string_view operand : Words(command.SidedOperands)) sided += " " + std::string(operand);
    line += "\n" + second + " " + Wrap(sided, second.size() + 1, second.size() + 1);
  }
  std::replace(line.begin(), line.end(), '\x1f', ' ');
  return line + "\n";
}

// Paragraphs (separated by a blank line) filled to kColumns.
static std::string Paragraphs(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto end = std::min(text.find("\n\n"), text.size());
    std::string paragraph(text.substr(0, end));
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    out += (out.empty() ? "" : "\n") + Wrap(paragraph, 0, 0) + "\n";
    // The last paragraph has no separator after it; without min the prefix would run past the end
    // of the view.
    text.remove_prefix(std::min(end + 2, text.size()));
  }
  return out;
}

std::string HelpText(const TCommand& command) {
  std::string text = UsageLine(command) + "\n" + Paragraphs(command.Details());
  // The options, if any, as a block of their own between blank lines.
  if (!command.Options.empty()) text += "\n";
  for (const TOption* option : command.Options) {
    std::string head = "  " + std::string(option->Name);
    if (option->Values() > 0) head += " " + option->ValueText();
    // Keeps at least two spaces between an option and its description: a head of 19 characters is
    // padded to 21, one of 20 gets a line to itself and the description starts below.
    if (head.size() + 1 >= kHelpIndent) {
      text += head + "\n" + std::string(kHelpIndent, ' ');
    } else {
      head.resize(kHelpIndent, ' ');
      text += head;
    }
    text += Wrap(option->Description(), kHelpIndent, kHelpIndent) + "\n";
  }
  return text + "\n" + Paragraphs(command.ExitStatus);
}

std::string ToolHelpText() {
  std::string text =
      "usage: zavrine-bench COMMAND [OPTIONS]\n"
      "\n"
      "Renders the Mandelbrot set with the Zavrine window's kernels, without a window.\n"
      "\n"
      "commands:\n";
  for (const TCommand& command : Commands()) {
    std::string head = "  " + std::string(command.Name);
    // resize cuts as well as pads. The two leading spaces and the name share 12 columns, so a
    // command name may have at most nine characters if a gap is to remain.
    head.resize(12, ' ');
    text += head + std::string(command.Summary) + "\n";
  }
  return text +
         "\n"
         "  zavrine-bench COMMAND --help   options of a command\n"
         "  zavrine-bench --version        the version\n"
         "\n"
         "Options take their value as the next argument or after '=' (--size=64x64).\n"
         "\n" +
         Wrap(kStandardOutputConvention, 0, 0) + "\n\n" + Wrap(kRatioConvention, 0, 0) + "\n";
}

// Reads the words from left to right in one pass. Each is a side separator or what follows it, an
// operand, or an option that also consumes its values; the checks on the line as a whole come
// after the loop.
TSettings ParseArguments(const TCommand& command, std::span<char* const> args, bool& help) {
  TSettings settings;
  // Options met on the line, as the pointers held in the command's table, so that the later search
  // for required ones can compare addresses.
  std::vector<const TOption*> given;
  // A call for help wins over anything else on the line, mistakes included.
  help = std::any_of(args.begin(), args.end(), [](const char* word) {
    return word == std::string_view("--help") || word == std::string_view("-h");
  });
  if (help) return settings;
  bool sided = false;  // "--" seen: what follows is the second side's operands
  for (std::size_t next = 0; next < args.size();) {
    std::string_view word = args[next++];
    if (!command.SidedOperands.empty() && (sided || word == "--")) {
      if (!sided) {
        sided = true;
        // The operands read so far are the first side. For "a b -- c" this is 2 of 3, and the
        // second side starts at index 2.
        settings.BaseOperands = settings.Operands.size();
      } else {
        // A report named as an option is far likelier an option put after the "--".
        const std::string_view name = word.substr(0, word.find('='));
        if (std::any_of(command.Options.begin(), command.Options.end(),
                        [&](const TOption* option) { return option->Named(name); }))
          throw UsageError(std::string(name) + " after --: options go before the --, reports after it (a report " +
                           "named so: ./" + std::string(word) + ")");
        settings.Operands.emplace_back(word);
      }
      continue;
    }
    std::string_view name = word;
    std::string_view inlineValue;
    bool hasInline = false;
    if (word.starts_with("--")) {
      // Only the first '=' separates, so a value may itself contain one: --name=a=b gives "a=b".
      // Words with a single dash are not split.
      if (const auto equals = word.find('='); equals != std::string_view::npos) {
        name = word.substr(0, equals);
        inlineValue = word.substr(equals + 1);
        hasInline = true;
      }
    }
    // A word that is no option is an operand, where the command takes them.
    if (!command.Operands.empty() && (!word.starts_with("-") || word == "-")) {
      // Two sides may be of any length; whether they are is known at the end.
      if (command.SidedOperands.empty() && settings.Operands.size() == Words(command.Operands).size())
        throw UsageError("too many operands: takes " + std::string(command.Operands));
      settings.Operands.emplace_back(word);
      continue;
    }
    // Named also matches the older spelling, so both lead to the same row; messages further down
    // then use the row's main name.
    const auto found = std::find_if(command.Options.begin(), command.Options.end(),
                                    [&](const TOption* option) { return option->Named(name); });
    // A bare word ends up here too when the command takes no operands.
    if (found == command.Options.end()) throw UsageError("unknown option " + Quote(word));
    const TOption& option = **found;
    const int count = option.Values();
    if (count == 0 && hasInline) throw UsageError(std::string(option.Name) + ": takes no value");
    std::vector<std::string_view> values;
    // An inline value is the first of the option's values and the rest are taken from the
    // following words. These are taken as they stand, even with a leading dash, which is what lets
    // a negative number be a value.
    if (hasInline) values.push_back(inlineValue);
    while (static_cast<int>(values.size()) < count && next < args.size()) values.emplace_back(args[next++]);
    if (static_cast<int>(values.size()) < count) {
      if (count == 1) throw UsageError(std::string(option.Name) + ": missing value");
      throw UsageError(std::string(option.Name) + ": needs " + kCountWords[std::min(count, 5)] + " values, " +
                       std::string(option.ValueNames));
    }
    option.Read(option, values, settings);
    given.push_back(&option);
  }
  if (sided) {
    // Zero means nothing came before the --, and equality means nothing came after it.
    if (settings.BaseOperands == 0 || settings.BaseOperands == settings.Operands.size())
      throw UsageError("-- needs a report on each side: " + std::string(command.SidedOperands));
  } else {
    const std::size_t wanted = Words(command.Operands).size();
    // A command without a sided form was already stopped in the loop at its first surplus operand,
    // so the second form named in this message is not empty here.
    if (settings.Operands.size() > wanted)
      throw UsageError("too many operands: takes " + std::string(command.Operands) + ", or " +
                       std::string(command.SidedOperands));
    if (settings.Operands.size() < wanted) throw UsageError("missing " + std::string(command.Operands));
    // Without -- the first operand is the first side, so users of BaseOperands need not tell the
    // two forms apart.
    if (!command.SidedOperands.empty()) settings.BaseOperands = 1;
  }
  // A report printed in another form would share standard output with the file sent there.
  if (const std::string_view taken = StandardOutputOption(settings); !taken.empty())
    for (const TOption* option : given)
      if (option->Name == "--json" || option->Name == "--markdown")
        throw UsageError(std::string(option->Name) + ": standard output is taken by " + std::string(taken) + " -");
  // Tested last, so a mistake in a word that is present is reported before an option that is
  // absent.
  for (const TOption* option : command.Options)
    if (option->Required && std::find(given.begin(), given.end(), option) == given.end()) {
      std::string message = std::string(option->Name) + ": missing";
      if (!option->Choices.empty()) message += " (" + JoinChoices(option->Choices) + ")";
      throw UsageError(message);
    }
  return settings;
}

// The sign and the 0x prefix are removed by hand because from_chars accepts neither a '+' nor a
// 0x. For "-0x1.8p+0" it sees "1.8p+0" in hex format, reads 1.5, and the sign is put back at the
// end.
double ParseDouble(std::string_view option, std::string_view text) {
  const std::string problem = std::string(option) + ": " + Quote(text) + " is not a finite number";
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  auto format = std::chars_format::general;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    format = std::chars_format::hex;
    digits.remove_prefix(2);
  }
  // from_chars takes no sign of its own but '-', and never looks at the locale.
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') throw UsageError(problem);
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
  if (error == std::errc::result_out_of_range) {
    // from_chars says the same of both ends; strtod in the C locale tells them apart: a
    // value too large comes back infinite, one too small as zero or subnormal.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string copy(text);
    // strtod_l gets the whole text because it handles sign and prefix itself: "1e999" comes back
    // infinite, "1e-999" does not. If the locale could not be made, the general range message is
    // used.
    const bool tiny = c != nullptr && !std::isinf(::strtod_l(copy.c_str(), nullptr, c));
    throw UsageError(
        std::string(option) + ": " + Quote(text) +
        (tiny ? " is too small for a double (it would underflow to zero)" : " is out of the range of a double"));
  }
  // The end must be reached, so "1.5x" fails, and the finite test turns away "inf" and "nan",
  // which from_chars accepts.
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) throw UsageError(problem);
  return negative ? -value : value;
}

int ParseInt(std::string_view option, std::string_view text, long long min, long long max) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // On overflow from_chars still moves past all the digits, so a number that is too long passes
  // this test and gets the range message below, while "12a" is called no whole number. A leading
  // '+' is not accepted.
  if (text.empty() || end != text.data() + text.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range))
    throw UsageError(std::string(option) + ": " + Quote(text) + " is not a whole number");
  if (error == std::errc::result_out_of_range || value < min || value > max)
    throw UsageError(std::string(option) + ": " + Quote(text) + " must lie from " + std::to_string(min) + " to " +
                     std::to_string(max));
  // The range check makes this cast lossless only if min and max themselves fit an int.
  return static_cast<int>(value);
}

TSize ParseSize(std::string_view option, std::string_view text, long long min, long long max) {
  // Splits at the first x in either case. A second one, as in "1x2x3", stays in the height and
  // fails there; "0x10" is width 0 and height 10, not a hexadecimal number.
  const auto x = text.find_first_of("xX");
  const std::string problem = std::string(option) + ": " + Quote(text) + " is not of the form WxH";
  if (x == std::string_view::npos) throw UsageError(problem);
  auto side = [&](std::string_view part) {
    long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || end != part.data() + part.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range))
      throw UsageError(problem);
    // The error is tested besides the value because from_chars leaves the value at 0 on overflow,
    // which could lie inside the range.
    if (error == std::errc::result_out_of_range || value < min || value > max)
      throw UsageError(std::string(option) + ": each side must lie from " + std::to_string(min) + " to " +
                       std::to_string(max) + ", not " + Quote(part));
    return static_cast<int>(value);
  };
  // Each side is its own statement: the order in which they are read stays fixed.
  const int width = side(text.substr(0, x));
  const int height = side(text.substr(x + 1));
  return {width, height};
}

std::string_view StandardOutputOption(const TSettings& settings) {
  // The comparison is with the exact text, so ./- does not count as standard output. With several
  // matches the first one given is named.
  for (const auto& [option, path] : settings.Outputs)
    if (path == "-") return option;
  return {};
}

const std::string& WindowPair() {
  // Built on the first call and kept, so the reference, and views into the string, stay valid for
  // later use.
  static const std::string pair = std::string(WindowKernel(TWindowChoice::Unchecked).Name) + "," +
                                  std::string(WindowKernel(TWindowChoice::Checked).Name);
  return pair;
}

}  // namespace zavrine::tool
