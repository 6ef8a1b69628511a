// The tool's command line: every option once, and the subcommands that take them.
#include "tool/cli/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/kernels/RowPool.h"
#include "tool/cli/Exports.h"
#include "tool/io/Format.h"
#include "tool/io/OutputFile.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// The readers index v without looking at its length, so the parser must hand over as many words as
// the option takes: one here, four in ReadView, none for a flag.
void ReadSize(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.Size = ParseSize(o.Name, v[0], o.Min, o.Max);
}

void ReadView(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  // The edges are gathered in a local array first, so a word that ParseDouble refuses by throwing
  // leaves s.View as it was. Their order has to stay that of the value names and of ab's
  // RunArguments, which writes MinX, MaxX, MinY, MaxY for its child runs to read back here.
  double edges[4];
  for (std::size_t i = 0; i < 4; ++i) edges[i] = ParseDouble(o.Name, v[i]);
  s.View = {edges[0], edges[1], edges[2], edges[3]};
}

// A kernel by name, "best" for the widest this processor runs; one the processor cannot
// run is refused here, with the feature it lacks.
TKernelId KernelNamed(const TOption& o, std::string_view name) {
  // "best" is let through before the lookup because it is a choice and not a kernel's own name.
  // For any other name this check is what allows the dereference of FindKernelInfo's result just
  // below.
  if (name != "best" && FindKernelInfo(name) == nullptr)
    throw UsageError(std::string(o.Name) + ": unknown kernel '" + std::string(name) + "' (" + JoinChoices(o.Choices) +
                     ")");
  const TKernelId id = name == "best" ? BestKernel() : FindKernelInfo(name)->Id;
  // The test covers "best" as well as a typed name, so no id leaves this function without having
  // passed Supported. Lists get the same guarantee, as KernelList resolves each of its names here.
  if (!Supported(id))
    throw UsageError(std::string(o.Name) + ": " + std::string(name) + " needs " + MissingFeatures(KernelInfo(id)) +
                     ", which this processor does not have");
  return id;
}

void ReadKernel(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.Kernel = KernelNamed(o, v[0]);
}

// A comma-separated list of kernels, none twice ("best" counts as the kernel it names);
// "both" for the window's two. Where `count` is given, exactly that many.
std::vector<TKernelId> KernelList(const TOption& o, std::string_view text, std::size_t count = 0) {
  std::vector<TKernelId> list;
  // The word is replaced by the names it stands for, not by ready ids, so the pair goes through
  // the same processor and duplicate checks as a list typed by hand. Only a text that is the word
  // alone is replaced.
  if (text == kWindowPairWord) text = WindowPair();
  if (text.find(',') != std::string_view::npos) {
    // A first pass over the names, before any is resolved, so that "sse,both" is told that both
    // stands alone and not that it is an unknown kernel. There "sse" passes, four characters are
    // dropped, and the rest, "both", is refused.
    for (std::string_view rest = text; !rest.empty();) {
      const auto comma = std::min(rest.find(','), rest.size());
      if (rest.substr(0, comma) == kWindowPairWord)
        throw UsageError(std::string(o.Name) + ": " + std::string(kWindowPairWord) + " stands alone (it is " +
                         WindowPair() + "); name the kernels instead");
      // On the last name comma equals rest.size(), and one more would step past the end; the min
      // stops at the end, which empties rest and ends the loop.
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  // The test for the end comes after the name is taken, so a list without a comma still yields its
  // one kernel. A trailing comma leaves an empty name, which goes to KernelNamed like the others.
  while (true) {
    const auto comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    const TKernelId id = KernelNamed(o, name);
    // Ids are compared, not the words, so "sse,best" is refused on a processor where best comes to
    // sse. The message gives the kernel's own name, since the word typed may have been "best".
    if (std::find(list.begin(), list.end(), id) != list.end())
      throw UsageError(std::string(o.Name) + ": kernel '" + std::string(KernelInfo(id).Name) + "' named twice");
    // The order typed is kept, because it carries meaning: a run report gives the ratio of each
    // later kernel to the first one in the list.
    list.push_back(id);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Zero, the default, accepts a list of any length. The count is taken after expansion, so "both"
  // is measured by the kernels it names and not as one word.
  if (count != 0 && list.size() != count)
    throw UsageError(std::string(o.Name) + ": needs exactly " + std::to_string(count) + " kernels, A,B");
  return list;
}

void ReadKernelList(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.KernelList = KernelList(o, v[0]);
}
// The pair goes into the same KernelList field that run and ab fill; only the count of 2 sets this
// reader apart, so "sse" alone and a list of three are both refused here.
void ReadKernelPair(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.KernelList = KernelList(o, v[0], 2);
}

// A count of threads: auto is one per CPU the tool may run on (its affinity), within the
// range the option allows.
int ThreadCount(const TOption& o, std::string_view word) {
  // Only auto is clamped: a machine with more CPUs than the option allows gets the maximum without
  // an error, while a number typed by the user goes to ParseInt along with the range. The explicit
  // long long gives clamp one type for its three arguments.
  return word == o.Word ? static_cast<int>(std::clamp<long long>(AutoThreads(), o.Min, o.Max))
                        : ParseInt(o.Name, word, o.Min, o.Max);
}

// Fills Threads, the single count that render, compare and ab use. The --threads of run is another
// option object, read by ReadThreadList into ThreadList.
void ReadThreads(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.Threads = ThreadCount(o, v[0]);
}

// run's counts, separated by commas, in ascending order: none named twice, and 1 among
// them where there are several, the reference of the speed-ups. An auto that comes to a
// count also named is dropped, so that one list serves machines of any size.
void ReadThreadList(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  std::vector<int> named;
  // auto is only noted during the loop and turned into a number after it, because the count it
  // comes to may be typed further on in the list: in "auto,4" on four CPUs the 4 must not be taken
  // for a repeat.
  bool automatic = false;
  std::size_t words = 0;
  for (std::string_view rest = v[0];;) {
    const auto comma = std::min(rest.find(','), rest.size());
    const std::string_view word = rest.substr(0, comma);
    // Every word counts towards the limit, auto too, even where auto is later dropped as a count
    // already named. Whether a list is too long therefore does not depend on the machine.
    if (++words > kMaxThreadCounts)
      throw UsageError(std::string(o.Name) + ": at most " + std::to_string(kMaxThreadCounts) + " thread counts");
    if (word == o.Word) {
      if (automatic) throw UsageError(std::string(o.Name) + ": " + std::string(o.Word) + " named twice");
      automatic = true;
    } else {
      const int count = ParseInt(o.Name, word, o.Min, o.Max);
      if (std::find(named.begin(), named.end(), count) != named.end())
        throw UsageError(std::string(o.Name) + ": " + std::to_string(count) + " threads named twice");
      named.push_back(count);
    }
    // comma equals rest.size() only where no comma follows the word. For "1," the sizes differ (1
    // against 2), so the loop takes one more turn and the empty word after the comma goes to
    // ParseInt.
    if (comma == rest.size()) break;
    rest.remove_prefix(comma + 1);
  }
  if (automatic) {
    // With "1,2,4,auto", four CPUs give 1,2,4 and eight give 1,2,4,8. ThreadCount clamps the
    // number first, so it is the clamped count that is looked up among the named ones.
    const int count = ThreadCount(o, o.Word);
    if (std::find(named.begin(), named.end(), count) == named.end()) named.push_back(count);
  }
  // Sorting is what lets the next test look at front() alone: with the option's minimum at 1, a
  // list that holds 1 has it first. "8,1" is therefore accepted and kept as 1,8.
  std::sort(named.begin(), named.end());
  // A single count passes without a 1, as there is no speed-up to work out against another. The
  // size is that of the final list, after auto has been added or dropped.
  if (named.size() > 1 && named.front() != 1)
    throw UsageError(std::string(o.Name) + ": '" + std::string(v[0]) +
                     "' lacks 1: a list of counts is timed against one thread");
  s.ThreadList = named;
}

// A file to write, checked before any work is done: where it cannot be written, or
// another option names the same file, nothing is run and nothing written. A picture
// must have a name that says what it is: the ending of the option's value name (".svg"),
// unless it goes to standard output (`-`).
void TakeFile(const TOption& o, std::string_view value, bool picture, std::string& field, TSettings& s) {
  // An empty suffix switches the name check off, which is how files other than pictures pass with
  // any ending. For a picture the suffix comes from the value name, so changing the text shown in
  // the help changes the rule too.
  const std::string_view suffix = picture ? FileSuffix(o.ValueNames) : std::string_view();
  if (!suffix.empty() && !value.empty() && value != kStandardOutputPath) {
    // The min keeps the start from going below zero where the name is shorter than the suffix: for
    // "a" against ".svg" it is 1 - 1 = 0, and the whole name is compared.
    std::string ending(value.substr(value.size() - std::min(value.size(), suffix.size())));
    // Only the user's ending is lowered, so "PLOT.SVG" passes, and the suffix in the value name
    // must itself be in lower case. The lambda takes unsigned char because tolower is not defined
    // for negative values, which a plain char may hold for bytes above 127.
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending != suffix)
      throw UsageError(std::string(o.Name) + ": '" + std::string(value) + "' does not end in " + std::string(suffix) +
                       ": the picture is SVG");
  }
  if (value.empty()) throw UsageError(std::string(o.Name) + ": empty file name");
  const std::string path(value);
  // The problem text already names the path and the reason, so only the option is put in front.
  // This is an early look before the passes are run; a disk that fills up later still shows only
  // when WriteOutputFile runs.
  if (const std::string problem = OutputPathProblem(path); !problem.empty())
    throw UsageError(std::string(o.Name) + ": " + problem);
  // The same option given again replaces its file.
  std::erase_if(s.Outputs, [&](const auto& output) { return output.first == o.Name; });
  // The option's own earlier entry is gone by now, so `--out a.png --out a.png` is not held
  // against itself. What is left are the files of other options, and a clash with one of them
  // would let the later write replace the earlier.
  for (const auto& [option, other] : s.Outputs) {
    // Paths are compared by the file they lead to, so two spellings or a link to the same file are
    // caught. Devices never count as the same file here, so two outputs may both go to /dev/null;
    // that is also why standard output needs the separate test below.
    if (SameOutputFile(other, path))
      throw UsageError(std::string(o.Name) + ": " + path + " is the file " + std::string(option) + " writes");
    // `-` gives one output the whole of standard output: no other may write there.
    if ((path == kStandardOutputPath && NamesStandardOutput(other)) ||
        (other == kStandardOutputPath && NamesStandardOutput(path)))
      throw UsageError(std::string(o.Name) + ": standard output is taken by " + std::string(option) + " " + other);
  }
  // Reached only once every check has passed. The two records belong together: the field is what
  // the command writes to, the Outputs entry is what the options after this one are checked
  // against.
  s.Outputs.emplace_back(o.Name, path);
  field = path;
}

// The member to fill is a template argument because all readers share one signature, which has no
// place for a target. Each option names its own instantiation, such as ReadFile<&TSettings::Out>.
template <std::string TSettings::*Field>
void ReadFile(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  TakeFile(o, v[0], false, s.*Field, s);
}
template <std::string TSettings::*Field>
void ReadSvgFile(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  TakeFile(o, v[0], true, s.*Field, s);
}
// An export's file, into the field and with the check its row of the export table names.
void ReadExport(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  // The result is dereferenced without a test for end(). That holds because the options using this
  // reader are built by ExportOptions from the same rows, with Name copied from Option; an option
  // made in another way must not use it.
  const TExport& e =
      *std::find_if(Exports().begin(), Exports().end(), [&](const TExport& row) { return row.Option == o.Name; });
  TakeFile(o, v[0], e.Picture, s.*e.Path, s);
}

// A label: any text but none at all, in UTF-8 so that every report can hold it; shown
// escaped wherever it is shown.
template <std::optional<std::string> TSettings::*Field>
void ReadLabel(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  // An empty label is refused rather than stored, so that a label that is set always has text to
  // show; an optional without a value is what stands for no label.
  if (v[0].empty()) throw UsageError(std::string(o.Name) + ": empty label");
  if (!IsUtf8(v[0])) throw UsageError(std::string(o.Name) + ": '" + std::string(v[0]) + "' is not UTF-8 text");
  s.*Field = std::string(v[0]);
}

// The range comes from the option's own row, so one body serves --limit, --runs, --warmup,
// --rounds and --timeout, each with its own Min and Max.
template <int TSettings::*Field>
void ReadWhole(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.*Field = ParseInt(o.Name, v[0], o.Min, o.Max);
}

// With Value false the same body makes the opposite switch. --floor and --no-floor write one
// field, so the one read last holds, and neither is an error after the other.
template <bool TSettings::*Field, bool Value = true>
void ReadFlag(const TOption&, std::span<const std::string_view>, TSettings& s) {
  s.*Field = Value;
}

// Alpha lies strictly between 0 and 0.5, as its help says; the percent within the
// option's range.
void ReadAlpha(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  const double alpha = ParseDouble(o.Name, v[0]);
  // The condition is written as a negated "inside" test so that NaN is refused too: both
  // comparisons are false for it, and the negation makes that an error. The ends 0 and 0.5 are
  // themselves refused.
  if (!(alpha > 0.0 && alpha < 0.5))
    throw UsageError(std::string(o.Name) + ": '" + std::string(v[0]) + "' must lie between 0 and 0.5");
  s.Alpha = alpha;
}
void ReadPercent(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  // "2" and "2%" alike.
  const double percent = ParseDouble(o.Name, v[0].ends_with('%') ? v[0].substr(0, v[0].size() - 1) : v[0]);
  // Both ends of the range are accepted, unlike in ReadAlpha. The negated form again turns away
  // NaN, which a plain "below Min or above Max" would let through.
  if (!(percent >= static_cast<double>(o.Min) && percent <= static_cast<double>(o.Max)))
    throw UsageError(std::string(o.Name) + ": '" + std::string(v[0]) + "' must lie from " + std::to_string(o.Min) +
                     " to " + std::to_string(o.Max));
  // ab takes any value from 0 up as the gate being on, and the range starts at 0, so a value
  // stored here switches it on. "2%" is stored as 2, which ab turns into a limit of 1.02 on the
  // time ratio.
  s.FailIfSlower = percent;
}

void ReadPixel(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  // Split at the first comma, column before row: "300,20" is column 300 of row 20. Without this
  // test for npos, comma + 1 would wrap to 0 and the whole word would be read as the row.
  const auto comma = v[0].find(',');
  if (comma == std::string_view::npos)
    throw UsageError(std::string(o.Name) + ": '" + std::string(v[0]) + "' is not of the form COLUMN,ROW");
  // The bound is the last index of the largest image allowed, not of this one. The pixel cannot be
  // held against s.Size here, because a --size further along the command line may still change it.
  const int column = ParseInt(o.Name, v[0].substr(0, comma), o.Min, o.Max);
  const int row = ParseInt(o.Name, v[0].substr(comma + 1), o.Min, o.Max);
  s.Pixel = {column, row};
}

// The defaults the help shows, read from a default TSettings, in the form each option
// takes.
std::string SizeText(const TSettings& s) { return std::to_string(s.Size.Width) + "x" + std::to_string(s.Size.Height); }
std::string ViewDefault(const TSettings& s) { return ViewText(s.View); }
std::string AlphaText(const TSettings& s) { return Shortest(s.Alpha); }
// Written in the form ReadKernelList takes, names with commas and no spaces, so the default shown
// can be copied back as an argument.
std::string KernelListText(const TSettings& s) {
  std::string text;
  for (const TKernelId id : s.KernelList) text += (text.empty() ? "" : ",") + std::string(KernelInfo(id).Name);
  return text;
}
template <int TSettings::*Field>
std::string WholeText(const TSettings& s) {
  return std::to_string(s.*Field);
}
// The same form that ReadThreadList reads. The default is shown as it stands in TSettings and does
// not pass through that reader, so its order and its 1 have to be right there.
std::string ThreadListText(const TSettings& s) {
  std::string text;
  for (const int count : s.ThreadList) text += (text.empty() ? "" : ",") + std::to_string(count);
  return text;
}

// Every kernel's name, in the table's order, and "best"; the lists of several kernels
// also take "both", the window's two.
std::vector<std::string_view> KernelChoices(bool sets) {
  // The views point at the names in the kernel table, so the table's rows must stay in place for
  // as long as the option tables are used.
  std::vector<std::string_view> names;
  for (const TKernelInfo& k : AllKernels()) names.push_back(k.Name);
  names.push_back("best");
  // Added only for options read through KernelList, the one function that knows this word.
  // KernelNamed, which reads render's single kernel, would report it as unknown.
  if (sets) names.push_back(kWindowPairWord);
  return names;
}
// Both lists must stay above the options that take them as Choices. They are filled at start-up,
// and within one source file that goes from top to bottom, so an option placed higher would read a
// list not yet built.
const std::vector<std::string_view> kKernelNames = KernelChoices(false);
const std::vector<std::string_view> kKernelSets = KernelChoices(true);

// Min and Max are the one place where the range is set: ReadSize passes them on to the parser, and
// the help has marks where the numbers would stand. A new limit needs no change in either.
const TOption kSize{.Name = "--size",
                    .ValueNames = "WxH",
                    .Help = "image size in pixels, each side {min} to {max}",
                    .Read = ReadSize,
                    .Min = 1,
                    .Max = kMaxSide,
                    .Default = SizeText};
// Four value names go with the four words ReadView indexes, so the two must change together. No
// Min or Max is set, as that reader uses none.
const TOption kView{.Name = "--view",
                    .ValueNames = "MINX MAXX MINY MAXY",
                    .Help = "the part of the plane, decimal or hexadecimal floating point such as -0x1.8p+0",
                    .Read = ReadView,
                    .Default = ViewDefault};
// Marked as required and given no default, unlike the kernel lists of compare and run. Its choices
// leave out "both", since the option sets a single kernel.
const TOption kRenderKernel{.Name = "--kernel",
                            .ValueNames = "KERNEL",
                            .Help =
                                "the kernel, one of {choices} (zavrine-bench kernels lists what each is, and which "
                                "this processor runs; best is the widest of them)",
                            .Read = ReadKernel,
                            .Choices = kKernelNames,
                            .Required = true};
// Readers report errors under Name, so a mistake after --kernels is reported as one of --kernel.
// The default does not pass through ReadKernelPair and its count, so the list in a default
// TSettings has to suit compare by itself.
const TOption kCompareKernels{.Name = "--kernel",
                              .ValueNames = "A,B",
                              .Help = "the two kernels to compare, from {choices}",
                              .Read = ReadKernelPair,
                              .Choices = kKernelSets,
                              .Default = KernelListText,
                              .Alias = "--kernels"};
// Word is what ThreadCount compares the argument with; an argument equal to it is never parsed as
// a number.
const TOption kThreads{.Name = "--threads",
                       .ValueNames = "N",
                       .Help =
                           "threads that share out the rows of each pass, {min} to {max}, or auto for one per "
                           "CPU the tool may run on (as nproc counts them); the image is the same for any number",
                       .Read = ReadThreads,
                       .Min = 1,
                       .Max = kMaxThreads,
                       .Default = WholeText<&TSettings::Threads>,
                       .Word = "auto"};
// It shares its name with kThreads but fills ThreadList and accepts several counts, so a command's
// table may hold only one of the two. The limit on the number of counts is kept by ReadThreadList,
// not by Min and Max, which bound each count.
const TOption kRunThreads{.Name = "--threads",
                          .ValueNames = "N,...",
                          .Help =
                              "threads that share out the rows of each pass, {min} to {max}, or auto for one per "
                              "logical processor; the image is the same for any number. A list, such as 1,2,4,auto "
                              "(at most {max-counts} counts, 1 among them), "
                              "times every kernel at every count, the counts taking turns pass by pass as the "
                              "kernels do, and gives each count's speed-up and efficiency against one thread; an "
                              "auto that comes to a count already named is left out",
                          .Read = ReadThreadList,
                          .Min = 1,
                          .Max = kMaxThreads,
                          .Default = ThreadListText,
                          .Word = "auto"};
// The .png in the value name is a hint for the reader of the help only: ReadFile passes picture as
// false, so a name with another ending is accepted.
const TOption kOut{.Name = "--out",
                   .ValueNames = "FILE.png",
                   .Help =
                       "where to write the image; without it the image is rendered and only the caption printed, "
                       "so that a timer of whole commands (hyperfine) times the pass and not the PNG",
                   .Read = ReadFile<&TSettings::Out>};
const TOption kDiff{.Name = "--diff",
                    .ValueNames = "FILE.png",
                    .Help =
                        "also write the reference image with every differing pixel in magenta (0xFF00FF), a "
                        "colour the palette never uses",
                    .Read = ReadFile<&TSettings::Diff>};
// Zero is a real value here and lists nothing, so it cannot stand for "no limit". The upper bound
// of 1,000,000,000 still fits a 32-bit int, which tops out at 2,147,483,647.
const TOption kLimit{.Name = "--limit",
                     .ValueNames = "N",
                     .Help = "list at most N pixels, {min} to {max}; 0 lists none",
                     .Read = ReadWhole<&TSettings::Limit>,
                     .Min = 0,
                     .Max = 1'000'000'000,
                     .Default = WholeText<&TSettings::Limit>};
const TOption kRuns{.Name = "--runs",
                    .ValueNames = "N",
                    .Help = "timed passes per kernel, {min} to {max}",
                    .Read = ReadWhole<&TSettings::Runs>,
                    .Min = 1,
                    .Max = 1'000'000,
                    .Default = WholeText<&TSettings::Runs>};
// Zero is allowed, unlike for --runs: the untimed passes can be left out, while a median needs at
// least one timed pass.
const TOption kWarmup{.Name = "--warmup",
                      .ValueNames = "K",
                      .Help = "untimed passes per kernel first, {min} to {max}",
                      .Read = ReadWhole<&TSettings::Warmup>,
                      .Min = 0,
                      .Max = 1'000'000,
                      .Default = WholeText<&TSettings::Warmup>};
// No count is asked of the list, so a single kernel is fine; it then simply has no ratio, as
// ratios start with the second kernel.
const TOption kRunKernels{.Name = "--kernel",
                          .ValueNames = "KERNEL,...",
                          .Help =
                              "the kernels to time, separated by commas, from {choices} (both: the window's "
                              "two); each kernel's time is given over the first's",
                          .Read = ReadKernelList,
                          .Choices = kKernelSets,
                          .Default = KernelListText};
// Since the floor is on by default, this switch matters mainly after a --no-floor. ab passes one
// of the two to every child run, so a build's own default never decides what is timed.
const TOption kFloor{.Name = "--floor",
                     .Help =
                         "also time each kernel's floor, its hot loop alone on a point that never escapes, and "
                         "give the kernel's efficiency against it (on by default: it takes about 12 ms a kernel)",
                     .Read = ReadFlag<&TSettings::Floor>};
const TOption kNoFloor{
    .Name = "--no-floor", .Help = "leave the floors out", .Read = ReadFlag<&TSettings::Floor, false>};
const TOption kAlpha{.Name = "--alpha",
                     .ValueNames = "A",
                     .Help = "the significance level of the verdicts, between 0 and 0.5; the interval covers 1 - A",
                     .Read = ReadAlpha,
                     .Default = AlphaText};
const TOption kMarkdown{
    .Name = "--markdown", .Help = "print the comparison as a Markdown table", .Read = ReadFlag<&TSettings::Markdown>};
// It has no default to show because the gate is off unless asked for. In ab a kernel must both
// have the verdict slower and exceed the limit: at 5, a ratio of 1.06 with that verdict ends in
// status 3, while 1.04 does not.
const TOption kFailIfSlower{.Name = "--fail-if-slower",
                            .ValueNames = "PCT",
                            .Help =
                                "exit with status 3 where a kernel is slower by more than PCT percent, "
                                "significantly (a regression gate for CI)",
                            .Read = ReadPercent,
                            .Min = 0,
                            .Max = 1000};
const TOption kAllowDifferentWork{.Name = "--allow-different-work",
                                  .Help = "compare reports of different sizes or views (the times then mean little)",
                                  .Read = ReadFlag<&TSettings::AllowDifferentWork>};
// ReadSvgFile takes the required ending from the value name here, so ".svg" in that text is a rule
// and not just a hint.
const TOption kDiffPlot{.Name = "--plot",
                        .ValueNames = "FILE.svg",
                        .Help =
                            "also draw, per kernel, the base and the new passes side by side with their medians, "
                            "as an SVG picture",
                        .Read = ReadSvgFile<&TSettings::Plot>};
// This is only one of the conditions: ProgressShown also looks at stderr and TERM, so leaving the
// option out does not force a progress line into a log file.
const TOption kNoProgress{.Name = "--no-progress",
                          .Help =
                              "draw no progress line: on a terminal stderr shows one while the passes run, redrawn "
                              "in place (\\r and the erase-line sequence), cleared before the report; never where "
                              "stderr is a file or a pipe, nor where TERM is unset or dumb",
                          .Read = ReadFlag<&TSettings::Progress, false>};
const TOption kJson{
    .Name = "--json", .Help = "print one JSON object instead of the text report", .Read = ReadFlag<&TSettings::Json>};
const TOption kPixel{.Name = "--pixel",
                     .ValueNames = "COLUMN,ROW",
                     .Help =
                         "the pixel to follow, counted from 0 at the top left; each from {min} to one less than "
                         "the size",
                     .Read = ReadPixel,
                     .Min = 0,
                     .Max = kMaxSide - 1,
                     .Required = true};
const TOption kAll{.Name = "--all",
                   .Help = "show every iteration, not only those from a few before the first difference",
                   .Read = ReadFlag<&TSettings::All>};
const TOption kExplain{.Name = "--explain",
                       .Help = "after each listed pixel, the verdict of its trace: where the two orbits part and why",
                       .Read = ReadFlag<&TSettings::Explain>};
const TOption kCounts{.Name = "--counts",
                      .Help =
                          "compare the iteration counts, not the colours, and list the differing counts (the "
                          "palette gives some neighbouring counts one colour, such as 64 and 65); the default "
                          "for two kernels that promise the same image, such as sse and a wide one",
                      .Read = ReadFlag<&TSettings::Counts>};

// R rounds make 2R child runs. ab puts BASE first where the round's index from 0 is even, so four
// rounds run BASE NEW, NEW BASE, BASE NEW, NEW BASE; with an even R each build goes first equally
// often.
const TOption kRounds{.Name = "--rounds",
                      .ValueNames = "R",
                      .Help =
                          "rounds, {min} to {max}, each one run of BASE and one of NEW, in ABBA order; a verdict "
                          "at alpha 0.05 needs at least 6",
                      .Read = ReadWhole<&TSettings::Rounds>,
                      .Min = 1,
                      .Max = 1000,
                      .Default = WholeText<&TSettings::Rounds>};
// The limit holds for each child run and not for the whole command: 10 rounds at 60 seconds may
// take up to 2 x 10 x 60 = 1200 seconds. ab widens the value to long long before it multiplies by
// 1000 for milliseconds.
const TOption kTimeout{.Name = "--timeout",
                       .ValueNames = "S",
                       .Help =
                           "seconds each run of a build may take, {min} to {max}; one that takes longer is "
                           "killed and reported",
                       .Read = ReadWhole<&TSettings::Timeout>,
                       .Min = 1,
                       .Max = 86400,
                       .Default = WholeText<&TSettings::Timeout>};
// ab's and diff's: their one JSON object, which --json prints.
const TOption kObjectExportJson{.Name = "--export-json",
                                .ValueNames = "FILE",
                                .Help = "also write the JSON object to FILE",
                                .Read = ReadFile<&TSettings::ExportJson>};
const TOption kName{.Name = "--name",
                    .ValueNames = "LABEL",
                    .Help =
                        "a label for this run (the build or the setting it is of), kept in the report and shown by "
                        "diff, ab, the CSV and the Markdown",
                    .Read = ReadLabel<&TSettings::Label>};
// ab copies this label and the one for NEW into the finished report. They play no part in running
// the builds, and ab's error lines go on naming a build by its path.
const TOption kBaseName{.Name = "--base-name",
                        .ValueNames = "LABEL",
                        .Help = "a label for BASE, shown beside its path",
                        .Read = ReadLabel<&TSettings::BaseLabel>};
const TOption kNewName{.Name = "--new-name",
                       .ValueNames = "LABEL",
                       .Help = "a label for NEW, shown beside its path",
                       .Read = ReadLabel<&TSettings::NewLabel>};

// One option per row of the export table.
std::vector<TOption> ExportOptions() {
  // Name must be the row's Option unchanged, because ReadExport gets only the option and finds its
  // way back to the row by that name.
  std::vector<TOption> options;
  for (const TExport& e : Exports())
    options.push_back({.Name = e.Option, .ValueNames = e.ValueName, .Help = e.Help, .Read = ReadExport});
  return options;
}
// Kept as a named constant because WithExports hands out pointers to its elements: a temporary
// list would leave them dangling, and const rules out the growth that would move them. It must
// also be defined before kRunOptions, which is filled from it.
const std::vector<TOption> kExportOptions = ExportOptions();

// The array is taken by reference so that a braced list can be passed and its length deduced. Only
// the pointers are copied, so the braces' temporary array may go, but the options they point to
// must last.
template <std::size_t N>
std::vector<const TOption*> WithExports(const TOption* const (&options)[N]) {
  std::vector<const TOption*> list(std::begin(options), std::end(options));
  // The loop variable has to be a reference: taken by value, each address stored would be that of
  // a copy gone at the end of its turn.
  for (const TOption& option : kExportOptions) list.push_back(&option);
  return list;
}

// Commands share option objects by pointer, so a change to kSize reaches render, compare, run, ab
// and trace at once. Where one name has to behave differently between commands, as --kernel does,
// there is a separate object for each form.
const TOption* const kRenderOptions[] = {&kRenderKernel, &kSize, &kView, &kThreads, &kOut};
const TOption* const kCompareOptions[] = {&kCompareKernels, &kSize,  &kView,   &kThreads,
                                          &kDiff,           &kLimit, &kCounts, &kExplain};
const std::vector<const TOption*> kRunOptions = WithExports(
    {&kRuns, &kWarmup, &kSize, &kView, &kRunKernels, &kRunThreads, &kFloor, &kNoFloor, &kNoProgress, &kJson, &kName});
const TOption* const kDiffOptions[] = {&kAlpha,    &kMarkdown,        &kJson, &kFailIfSlower, &kAllowDifferentWork,
                                       &kDiffPlot, &kObjectExportJson};
const TOption* const kAbOptions[] = {
    &kRuns,  &kWarmup,  &kSize,         &kView,       &kRunKernels, &kThreads,          &kFloor,    &kNoFloor, &kRounds,
    &kAlpha, &kTimeout, &kFailIfSlower, &kNoProgress, &kJson,       &kObjectExportJson, &kBaseName, &kNewName};
const TOption* const kTraceOptions[] = {&kPixel, &kSize, &kView, &kAll, &kJson};

// The table comes last because its rows take the option tables above, and kRunOptions holds
// nothing until its own start-up step has run. The ExitStatus texts are written by hand and must
// follow what Run does: AbCommand, for one, returns 0, 1 or 3 and throws UsageError for bad input.
const TCommand kCommands[] = {
    {.Name = "render",
     .Summary = "one timed pass with one kernel, written to a PNG",
     .Description = "Runs one timed render pass, exactly as the window does, writes the image as a PNG\n"
                    "(where --out names a file) and prints the window's caption, the kernel's own time.\n"
                    "The PNG holds exactly the\n"
                    "window's pixels: 8-bit indexed, its palette the colours the image holds (8-bit RGB\n"
                    "where it holds more than 256), rows unfiltered and deflated on the --threads\n"
                    "threads; its bytes are the same for any number of them.\n",
     .Options = kRenderOptions,
     .ExitStatus = "Exit status: 0 done, 1 the reference kernel overflowed or the file could not be\n"
                   "written (no file is left), 2 bad arguments.\n",
     .Run = RenderCommand},
    {.Name = "compare",
     .Summary = "both kernels on one view, pixel by pixel",
     .Description = "Renders the view with both kernels and compares the images pixel for pixel. Prints\n"
                    "'N of M pixels differ', then one line per differing pixel: column,row and the\n"
                    "reference (fpu) and SSE2 (sse) pixel words. With --counts, and for two kernels that\n"
                    "promise the same image, it compares the iteration counts instead: 'N of M iteration\n"
                    "counts differ', then column,row and each kernel's count (0: did not escape).\n",
     .Options = kCompareOptions,
     .ExitStatus = "Exit status: 0 compared, 1 the reference kernel overflowed (reported, the SSE2\n"
                   "pass still runs, nothing is compared) or a file could not be written, 2 bad\n"
                   "arguments.\n",
     .Run = CompareCommand},
    {.Name = "run",
     .Summary = "timed passes of the kernels, alternating: statistics, ratios, exports",
     .Description = "Times render passes: K untimed passes, then N timed ones of each kernel, the\n"
                    "kernels alternating pass by pass so that a drift in the machine's speed hits all\n"
                    "alike. Each time is the pass's own timed interval, the kernel alone, as the window's\n"
                    "caption reports it; the CPU time is read just outside it (on threads, each one's\n"
                    "own over its rows, summed). Prints per kernel the median, mean, standard\n"
                    "deviation, coefficient of variation, min and max milliseconds, the outliers\n"
                    "(modified z-score above {outlier-score}), megapixels per second, and nanoseconds and cycles per\n"
                    "escape-time iteration; then each kernel's time over the first's (above 1: slower),\n"
                    "of the medians and of the alternating pairs. With several counts of threads\n"
                    "(--threads 1,2,4,auto) it times every kernel at every count, the counts alternating\n"
                    "too, and adds each count's speed-up and efficiency against one thread. On a\n"
                    "terminal a progress line shows the passes done, the first kernel's median so far\n"
                    "and the time left (see --no-progress). Warnings go to stderr, after the report.\n",
     .Options = kRunOptions,
     .ExitStatus = "Exit status: 0 done, 1 the reference kernel overflowed (reported; the SSE2 kernel's\n"
                   "runs go on) or the report could not be written, 2 bad arguments.\n",
     .Run = RunCommand},
    {.Name = "trace",
     .Summary = "one pixel's orbit under both kernels, to the first bit where they part",
     .Description = "Computes the pixel's point exactly as the kernels do and follows its orbit under\n"
                    "both: each iteration's zr, zi and squared magnitude as each kernel stores them\n"
                    "(hexadecimal, exact; then six digits), and the distance between the two orbits in\n"
                    "units in the last place. Shows a few iterations before the first difference to the\n"
                    "escape of both, then a verdict: where the orbits part and why the counts differ (the\n"
                    "reference kernel's 64-bit intermediates, the limit met exactly, or an overflow).\n",
     .Options = kTraceOptions,
     .ExitStatus = "Exit status: 0 traced, 1 the view's pixel size overflows a double or the report could\n"
                   "not be written, 2 bad arguments.\n",
     .Run = TraceCommand},
    {.Name = "kernels",
     .Summary = "the kernels this processor runs, one per line",
     .Description = "Lists the kernels this processor can run, one per line: the name that --kernel\n"
                    "takes, then what it is. The wide kernels give exactly the SSE2 kernel's image.\n",
     .ExitStatus = "Exit status: 0 listed, 1 the list could not be written.\n",
     .Run = KernelsCommand},
    {.Name = "diff",
     .Summary = "two run reports compared: did each kernel get faster or slower?",
     .Description = "Reads two reports of run (--json or --export-json), BASE and NEW, and compares each\n"
                    "kernel they share from its per-pass times: the medians, the ratio NEW/BASE (a ratio\n"
                    "of times, above 1 where NEW is slower) as the Hodges-Lehmann estimate on log times\n"
                    "with its distribution-free (Moses) interval, the two-sided Mann-Whitney U p-value\n"
                    "(exact up to 20 passes each without ties, else normal with tie and continuity\n"
                    "corrections), and a verdict at --alpha: faster, slower or no significant change.\n"
                    "Lists what differs between the two runs' context (processor, clock, compiler,\n"
                    "flags, build type, commit, threads, load average, version). With one report a side\n"
                    "the interval and p cover the noise from pass to pass within each run only, not from\n"
                    "run to run, and the output says so.\n"
                    "\n"
                    "With several reports a side, BASE.json... -- NEW.json..., the report is the unit:\n"
                    "per kernel each report's median, and the two sets of medians compared the same\n"
                    "way (Mann-Whitney over the medians, Hodges-Lehmann over every pair of a base and a\n"
                    "new report); a verdict at 0.05 needs at least 4 reports a side.\n"
                    "\n"
                    "The reports must time the same size and view, and each shared kernel needs at\n"
                    "least 3 passes in each where there is one report a side.\n",
     .Options = kDiffOptions,
     .ExitStatus = "Exit status: 0 compared, 1 the output could not be written, 2 bad arguments or a\n"
                   "file that is no report of the same work, 3 a kernel slower by more than\n"
                   "--fail-if-slower.\n",
     .Run = DiffCommand,
     .Operands = "BASE.json NEW.json",
     .SidedOperands = "BASE.json... -- NEW.json..."},
    {.Name = "ab",
     .Summary = "two builds timed against each other in rounds: did NEW get faster or slower?",
     .Description = "Runs two zavrine-bench executables, BASE and NEW (the same one twice is an A/A\n"
                    "test), in R rounds: each round runs `BASE run --json` and `NEW run --json` once\n"
                    "with the same options, in ABBA order (BASE first in the odd rounds, NEW first in\n"
                    "the even), so that a drift of the machine hits both alike. Both must do the same\n"
                    "work: kernels, size, view, threads, passes and iteration counts. Per kernel it\n"
                    "prints the median times, the ratio NEW/BASE with its interval, the p-value and a\n"
                    "verdict at --alpha: faster, slower or no change; then the context that differs\n"
                    "(compiler, flags, build type, version, commit). A progress line on a terminal shows\n"
                    "the round and the build running (see --no-progress); warnings go to stderr, after\n"
                    "the report.\n"
                    "\n"
                    "{ab-method}\n"
                    "\n"
                    "The executables are run by their paths, never through a shell, each with its\n"
                    "standard output caught and --timeout seconds at most.\n",
     .Options = kAbOptions,
     .ExitStatus = "Exit status: 0 compared, 1 the output could not be written, 2 bad arguments, a BASE\n"
                   "or NEW that cannot be run, fails, hangs or prints no report, or work that differs\n"
                   "(one line names it), 3 a kernel slower by more than --fail-if-slower.\n",
     .Run = AbCommand,
     .Operands = "BASE NEW"},
};

}  // namespace

// The span is a view of the static table, valid until the program ends. It must not be read while
// another source file's globals are being set up, since the order of start-up between files is not
// fixed.
std::span<const TCommand> Commands() { return kCommands; }

bool ProgressShown(const TSettings& settings) {
  // getenv returns null where TERM is unset, so the null test below has to come before term[0] and
  // the comparison. stderr is the stream tested because the progress line is drawn there, so a
  // report redirected to a file does not hide it.
  const char* term = std::getenv("TERM");
  return settings.Progress && ::isatty(STDERR_FILENO) == 1 && term != nullptr && term[0] != '\0' &&
         std::string_view(term) != "dumb";
}

void PrintReport(const std::string& report, const std::vector<std::string>& warnings) {
  // The report is pushed out through both cout and the C stream before the first warning, so that
  // on a terminal, where stdout and stderr meet, the warnings come after it. An empty report
  // writes nothing, which ab uses when its JSON export has taken standard output.
  std::cout << report;
  std::cout.flush();
  std::fflush(stdout);
  for (const std::string& warning : warnings) PrintError("warning: " + warning);
}

}  // namespace zavrine::tool
