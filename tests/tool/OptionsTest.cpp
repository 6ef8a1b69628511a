// The option table: what it parses, what it refuses, and the help it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "core/kernels/RowPool.h"
#include "tool/cli/Options.h"
#include "tool/io/Format.h"

namespace zavrine::tool {
namespace {

TSettings Parse(std::string_view command, std::vector<std::string> words, bool* help = nullptr) {
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  bool asked = false;
  TSettings settings = ParseArguments(*FindCommand(command), args, asked);
  if (help) *help = asked;
  return settings;
}

TEST(Options, ValueAfterEqualsOrAsTheNextArgument) {
  const TSettings a =
      Parse("render", {"--kernel=sse", "--size=37x23", "--out=x.png", "--view=-2", "1", "-1.5", "0x1p0"});
  const TSettings b =
      Parse("render", {"--kernel", "sse", "--size", "37x23", "--out", "x.png", "--view", "-2", "1", "-1.5", "0x1p0"});
  for (const TSettings& s : {a, b}) {
    EXPECT_EQ(s.Kernel, TKernelId::Sse);
    EXPECT_EQ(s.Size.Width, 37);
    EXPECT_EQ(s.Size.Height, 23);
    EXPECT_EQ(s.Out, "x.png");
    EXPECT_EQ(s.View, (TView{-2.0, 1.0, -1.5, 1.0}));
  }
  // A file name may hold '=' itself: only the first one splits.
  EXPECT_EQ(Parse("render", {"--kernel=fpu", "--out=a=b.png"}).Out, "a=b.png");
}

// compare takes its two kernels as every command does, and its older spelling too.
TEST(Options, CompareKernelsUnderEitherSpelling) {
  const std::vector<TKernelId> sseFpu{TKernelId::Sse, TKernelId::Fpu};
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--kernel", "sse,fpu"}, {"--kernel=sse,fpu"}, {"--kernels", "sse,fpu"}, {"--kernels=sse,fpu"}})
    EXPECT_EQ(Parse("compare", args).KernelList, sseFpu) << args[0];
  EXPECT_EQ(Parse("compare", {}).KernelList, (std::vector<TKernelId>{TKernelId::Fpu, TKernelId::Sse}));
  // The help names the one spelling and mentions the other; run has no older one.
  for (const TOption* option : FindCommand("compare")->Options) {
    if (option->Named("--kernels")) {
      EXPECT_NE(option->Description().find("older spelling --kernels"), std::string::npos);
    }
  }
  EXPECT_THROW(Parse("run", {"--kernels", "sse"}), UsageError);
}

TEST(Options, DefaultsAndHelp) {
  const TSettings s = Parse("run", {});
  EXPECT_EQ(s.Runs, 11);
  EXPECT_EQ(s.Warmup, 2);
  EXPECT_EQ(s.KernelList, (std::vector<TKernelId>{TKernelId::Fpu, TKernelId::Sse}));
  EXPECT_EQ(s.View, kDefaultView);
  bool help = false;
  Parse("render", {"--size", "bad", "--help"}, &help);  // help wins over the mistake before it
  EXPECT_TRUE(help);
}

// Every default the help shows, given back as the option's value, yields the settings
// a command starts from: the help, the manual page and the README cannot promise a
// default the code does not hold.
TEST(Options, HelpDefaultsAreTheSettingsDefaults) {
  // What each command cannot run without, the same on both sides.
  const std::string out = ::testing::TempDir() + "defaults.png";
  const std::map<std::string_view, std::vector<std::string>> needed = {{"render", {"--kernel", "sse", "--out", out}},
                                                                       {"trace", {"--pixel", "1,2"}},
                                                                       {"diff", {"BASE.json", "NEW.json"}},
                                                                       {"ab", {"BASE", "NEW"}}};
  int shown = 0;
  for (const TCommand& command : Commands()) {
    const auto found = needed.find(command.Name);
    const std::vector<std::string> base = found != needed.end() ? found->second : std::vector<std::string>{};
    const TSettings defaults = Parse(command.Name, base);
    for (const TOption* option : command.Options) {
      const std::string description = option->Description();
      const auto at = description.find(" (default ");
      if (at == std::string::npos) continue;
      const auto end = description.find(')', at);
      ASSERT_NE(end, std::string::npos) << description;
      const std::string value = description.substr(at + 10, end - at - 10);
      std::vector<std::string> words = base;
      words.emplace_back(option->Name);
      for (std::istringstream in(value); in >> words.emplace_back();) {
      }
      words.pop_back();
      EXPECT_EQ(Parse(command.Name, words), defaults) << command.Name << " " << option->Name << " " << value;
      ++shown;
    }
  }
  EXPECT_GT(shown, 0);
}

struct TRefusal {
  const char* Name;
  const char* Command;
  std::vector<std::string> Args;
  const char* Message;
};

void PrintTo(const TRefusal& c, std::ostream* out) { *out << c.Name; }

class Refused : public ::testing::TestWithParam<TRefusal> {};

TEST_P(Refused, WithItsMessage) {
  try {
    Parse(GetParam().Command, GetParam().Args);
    FAIL() << "accepted";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().Message);
  }
}

const TRefusal kRefusals[] = {
    {"FlagWithValue", "run", {"--json=yes"}, "--json: takes no value"},
    {"EmptyInlineFile", "render", {"--kernel=fpu", "--out="}, "--out: empty file name"},
    {"ViewInlineTooFew", "run", {"--view=1", "2", "3"}, "--view: needs four values, MINX MAXX MINY MAXY"},
    {"UnknownWithValue", "run", {"--colour=red"}, "unknown option '--colour=red'"},
    {"RangeFromTheTable", "run", {"--runs=0"}, "--runs: '0' must lie from 1 to 1000000"},
    {"HugeWholeNumber",
     "compare",
     {"--limit", "99999999999999999999"},
     "--limit: '99999999999999999999' must lie from 0 to 1000000000"},
    {"RequiredWithChoices",
     "render",
     {"--out", "x.png"},
     "--kernel: missing (fpu, sse, sse2-packed, avx2, avx512 or best)"},
    {"ChoicesListed",
     "run",
     {"--kernel", "avx"},
     "--kernel: unknown kernel 'avx' (fpu, sse, sse2-packed, avx2, avx512, best or both)"},
    {"KernelTwice", "run", {"--kernel", "sse,fpu,sse"}, "--kernel: kernel 'sse' named twice"},
    {"BothInsideAList",
     "run",
     {"--kernel", "fpu,both"},
     "--kernel: both stands alone (it is fpu,sse); name the kernels instead"},
    {"CompareNeedsTwo", "compare", {"--kernel", "sse"}, "--kernel: needs exactly 2 kernels, A,B"},
    {"ThreadsZero", "run", {"--threads", "0"}, "--threads: '0' must lie from 1 to 256"},
    // run's list of thread counts.
    {"ThreadsZeroInAList", "run", {"--threads", "1,0"}, "--threads: '0' must lie from 1 to 256"},
    {"ThreadsTooManyInAList", "run", {"--threads", "1,257"}, "--threads: '257' must lie from 1 to 256"},
    {"ThreadsJunkInAList", "run", {"--threads", "1,2x"}, "--threads: '2x' is not a whole number"},
    {"ThreadsEmptyInAList", "run", {"--threads", "1,,2"}, "--threads: '' is not a whole number"},
    {"ThreadsTrailingComma", "run", {"--threads", "1,2,"}, "--threads: '' is not a whole number"},
    {"ThreadsTwice", "run", {"--threads", "1,4,2,4"}, "--threads: 4 threads named twice"},
    {"ThreadsAutoTwice", "run", {"--threads", "1,auto,auto"}, "--threads: auto named twice"},
    {"ThreadsWithoutOne",
     "run",
     {"--threads", "8,2,4"},
     "--threads: '8,2,4' lacks 1: a list of counts is timed against one thread"},
    {"ThreadsSeventeenCounts",
     "run",
     {"--threads", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"},
     "--threads: at most 16 thread counts"},
    {"ThreadsListForOnePass",
     "render",
     {"--kernel", "sse", "--out", "x.png", "--threads", "1,2"},
     "--threads: '1,2' is not a whole number"},
};

INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.Name); });

// run takes a list of thread counts, in ascending order; an auto that comes to a count
// already named is left out, so that one list serves any machine.
TEST(Options, RunTakesAListOfThreadCounts) {
  const int cpus = std::clamp(AutoThreads(), 1, kMaxThreads);
  std::vector<int> withAuto{1, 2, 4};
  if (std::find(withAuto.begin(), withAuto.end(), cpus) == withAuto.end()) withAuto.push_back(cpus);
  std::sort(withAuto.begin(), withAuto.end());
  const struct {
    const char* Text;
    std::vector<int> Counts;
  } cases[] = {
      {"1", {1}},
      {"7", {7}},
      {"auto", {cpus}},
      {"8,1,2", {1, 2, 8}},
      {"1,256", {1, 256}},
      {"1,2,4,auto", withAuto},
      {"auto,4,2,1", withAuto},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse("run", {"--threads", c.Text}).ThreadList, c.Counts) << c.Text;
  EXPECT_EQ(Parse("run", {}).ThreadList, std::vector<int>{1});
  // The usage line and the help offer the list.
  EXPECT_NE(UsageLine(*FindCommand("run")).find("[--threads N,...]"), std::string::npos);
  for (const TOption* option : FindCommand("run")->Options)
    if (option->Named("--threads")) {
      EXPECT_NE(option->Description().find("at most " + std::to_string(kMaxThreadCounts) + " counts"),
                std::string::npos);
    }
  EXPECT_NE(UsageLine(*FindCommand("render")).find("[--threads N]"), std::string::npos);
}

// The help of each command lists every option it takes, with the range the table holds.
TEST(Options, HelpComesFromTheTable) {
  for (const TCommand& command : Commands()) {
    const std::string help = HelpText(command);
    EXPECT_EQ(help.rfind("usage: zavrine-bench " + std::string(command.Name), 0), 0u);
    for (const TOption* option : command.Options) {
      EXPECT_NE(help.find("  " + std::string(option->Name)), std::string::npos) << command.Name << option->Name;
      EXPECT_NE(UsageLine(command).find(std::string(option->Name)), std::string::npos);
    }
    std::size_t start = 0;
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = help.substr(start, end - start);
      EXPECT_LE(line.size(), 80u) << line;
      EXPECT_TRUE(line.empty() || line.back() != ' ') << command.Name << ": '" << line << "'";
    }
    // Blocks are separated by one blank line, never two.
    EXPECT_EQ(help.find("\n\n\n"), std::string::npos) << help;
  }
  EXPECT_NE(HelpText(*FindCommand("render")).find("each side 1 to " + std::to_string(kMaxSide)), std::string::npos);
  EXPECT_NE(UsageLine(*FindCommand("render")).find("--kernel fpu|sse|sse2-packed|avx2|avx512|best"), std::string::npos);
  EXPECT_NE(UsageLine(*FindCommand("run")).find("[--kernel KERNEL,...]"), std::string::npos);
  EXPECT_NE(UsageLine(*FindCommand("run")).find("[--view MINX MAXX MINY MAXY]"), std::string::npos);
}

#ifdef ZAVRINE_MAN_PAGE
// The manual page is made from the same table: every command and option is in it.
TEST(Options, ManualPageHasEveryOption) {
  std::ifstream in(ZAVRINE_MAN_PAGE);
  ASSERT_TRUE(in) << ZAVRINE_MAN_PAGE;
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  auto roff = [](std::string_view name) {
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  for (const TCommand& command : Commands()) {
    EXPECT_NE(page.find(".SS " + roff(command.Name) + "\n"), std::string::npos) << command.Name;
    for (const TOption* option : command.Options)
      EXPECT_NE(page.find(".B " + roff(option->Name)), std::string::npos) << command.Name << " " << option->Name;
  }
  // A paragraph break is a request of its own, never text escaped into a line.
  EXPECT_EQ(page.find("\\&.PP"), std::string::npos);
  EXPECT_NE(page.find("\n.PP\nThe reports must time"), std::string::npos);
}
#endif

TEST(Json, NonFiniteNumbersAreNull) {
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(JsonNumber(std::nan("")), "null");
  EXPECT_EQ(JsonNumber(0.1), "0.1");
  EXPECT_EQ(JsonString("a\"b\\c\nd"), "\"a\\\"b\\\\c\\u000ad\"");
}

// A number for a table: in fixed notation while it fits, and in scientific notation
// beyond (a report may hold a clock of 1e300 GHz or a pass of 1e308 ms), never the bytes
// of a buffer it did not fill.
TEST(Format, NumbersTooLargeForFixedNotation) {
  const struct {
    double Value;
    int Decimals;
    const char* Text;
  } cases[] = {
      {12.5, 2, "12.50"},
      {-0.25, 1, "-0.2"},
      {1e20, 0, "100000000000000000000"},
      {0x1p+200, 2,
       "1606938044258990275541962092341162602522202993782792835301376.00"},  // 64 characters, as many as fit
      {1e62, 2, "1.00e+62"},
      {1e300, 2, "1.00e+300"},
      {-1.7976931348623157e308, 3, "-1.798e+308"},
      {1e308, 0, "1e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fixed(c.Value, c.Decimals), c.Text) << c.Value;
  EXPECT_EQ(Shortest(-1.7976931348623157e308), "-1.7976931348623157e+308");
  EXPECT_EQ(HexDouble(-1.7976931348623157e308), "-0x1.fffffffffffffp+1023");
}

// Text from a file or an argument, shown on a terminal, in Markdown or in XML: control
// characters, C1 controls and bytes that are not UTF-8 escaped, the format's own
// characters escaped, and valid UTF-8 kept.
TEST(Format, TextFromOutsideIsEscapedPerFormat) {
  const struct {
    std::string_view Name, Text, Line, Markdown, Xml;
  } cases[] = {
      {"plain", "sse2-packed", "sse2-packed", "sse2-packed", "sse2-packed"},
      {"escape sequence", "\x1b[31mred", "\\x1b[31mred", "\\\\x1b\\[31mred", "\\x1b[31mred"},
      {"line break", "a\nb\tc\x7f", "a\\nb\\tc\\x7f", "a\\\\nb\\\\tc\\\\x7f", "a\\nb\\tc\\x7f"},
      {"markup", "<script>|&'\"", "<script>|&'\"", "\\<script>\\|\\&'\"", "&lt;script&gt;|&amp;&apos;&quot;"},
      {"UTF-8", "\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600"},
      {"C1 control",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b"
       "2J",
       "\\\\xc2\\\\x9b"
       "2J",
       "\\xc2\\x9b"
       "2J"},
      {"not UTF-8", "\xff\xc3(\xed\xa0\x80", "\\xff\\xc3(\\xed\\xa0\\x80", "\\\\xff\\\\xc3(\\\\xed\\\\xa0\\\\x80",
       "\\xff\\xc3(\\xed\\xa0\\x80"},
      // UTF-8, but a line's end or a reordering of what follows (right-to-left override,
      // isolate, pop): "1.019 slower" after them would show as "rewols 910.1". Arabic
      // letters need none of them.
      {"separators and bidi controls", "a\u2028b\u2029\u202e1.019\u202c\u2067x\u2069\u0627",
       "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9\\xe2\\x80\\xae1.019\\xe2\\x80\\xac\\xe2\\x81\\xa7x\\xe2\\x81\\xa9\u0627",
       "a\\\\xe2\\\\x80\\\\xa8b\\\\xe2\\\\x80\\\\xa9\\\\xe2\\\\x80\\\\xae1."
       "019\\\\xe2\\\\x80\\\\xac\\\\xe2\\\\x81\\\\xa7x\\\\xe2\\\\x81\\\\xa9\u0627",
       "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9\\xe2\\x80\\xae1.019\\xe2\\x80\\xac\\xe2\\x81\\xa7x\\xe2\\x81\\xa9\u0627"},
      // UTF-8, but characters XML does not allow.
      {"XML noncharacters", "a\uFFFEb\uFFFFc", "a\uFFFEb\uFFFFc", "a\uFFFEb\uFFFFc",
       "a\\xef\\xbf\\xbeb\\xef\\xbf\\xbfc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OneLine(c.Text), c.Line) << c.Name;
    EXPECT_EQ(MarkdownText(c.Text), c.Markdown) << c.Name;
    EXPECT_EQ(XmlText(c.Text), c.Xml) << c.Name;
  }
}

}  // namespace
}  // namespace zavrine::tool
