// The tool's command line: every option once, and the subcommands that take them.
#include "tool/Commands.h"

#include <algorithm>

namespace zavrine::tool {

namespace {

// ParseSize() brings its own limits, 1 to kMaxSide, and is not given o.Min or o.Max.
void ReadSize(const TOption& o, std::span<const std::string_view> v, TSettings& s) { s.Size = ParseSize(o.Name, v[0]); }

// Reads v[0] to v[3] without a check, so the caller must pass four values. They come in the order
// MINX MAXX MINY MAXY, and s.View changes only once all four have parsed.
void ReadView(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  double edges[4];
  for (std::size_t i = 0; i < 4; ++i) edges[i] = ParseDouble(o.Name, v[i]);
  s.View = {edges[0], edges[1], edges[2], edges[3]};
}

// The option's own Choices decide what is accepted: with kOneKernel, "both" is refused, though the
// mapping below has a result for it.
void ReadKernels(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  const auto found = std::find(o.Choices.begin(), o.Choices.end(), v[0]);
  if (found == o.Choices.end())
    throw UsageError(std::string(o.Name) + ": unknown kernel '" + std::string(v[0]) + "' (" + JoinChoices(o.Choices) + ")");
  // Whatever is neither fpu nor sse becomes Both, so a name added to the choices needs a case here
  // as well.
  s.Kernels = v[0] == "fpu" ? TKernels::Fpu : v[0] == "sse" ? TKernels::Sse : TKernels::Both;
}

// Shared by the options that name a file, so that an empty argument is reported under the option's
// name while the arguments are being read.
std::string FileName(const TOption& o, std::string_view value) {
  if (value.empty()) throw UsageError(std::string(o.Name) + ": empty file name");
  return std::string(value);
}

// A comma-separated list of kernels, each one of the choices, none twice; "both" for
// the window's two.
void ReadKernelList(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  // Filled locally and moved into the settings at the end, so a bad name halfway leaves
  // s.KernelList as it was. The order typed is kept, because ratios are given against the first
  // kernel.
  std::vector<std::string> list;
  std::string_view text = v[0];
  // Rewritten as a list, so that it goes through the same loop as one typed out.
  if (text == "both") text = "fpu,sse";
  // For "sse,fpu" the first round cuts "sse" at the comma and leaves "fpu"; the second finds no
  // comma, adds "fpu" and stops. An empty name, as after the comma of "fpu,", is not among the
  // choices and is refused.
  while (true) {
    const auto comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    // "both" is one of kKernelSets, so inside a list such as "fpu,both" it has to be refused by
    // name.
    if (std::find(o.Choices.begin(), o.Choices.end(), name) == o.Choices.end() || name == "both")
      throw UsageError(std::string(o.Name) + ": unknown kernel '" + std::string(name) + "' (" + JoinChoices(o.Choices) +
                       ")");
    if (std::find(list.begin(), list.end(), name) != list.end())
      throw UsageError(std::string(o.Name) + ": kernel '" + std::string(name) + "' named twice");
    list.emplace_back(name);
    // This test comes after the name is stored: with no comma left, substr(0, npos) has already
    // taken the whole rest as the last name.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  s.KernelList = std::move(list);
}

void ReadOut(const TOption& o, std::span<const std::string_view> v, TSettings& s) { s.Out = FileName(o, v[0]); }
void ReadDiff(const TOption& o, std::span<const std::string_view> v, TSettings& s) { s.Diff = FileName(o, v[0]); }
void ReadExportJson(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.ExportJson = FileName(o, v[0]);
}
void ReadExportMarkdown(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.ExportMarkdown = FileName(o, v[0]);
}
void ReadExportCsv(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.ExportCsv = FileName(o, v[0]);
}
void ReadPlot(const TOption& o, std::span<const std::string_view> v, TSettings& s) { s.Plot = FileName(o, v[0]); }
// The bounds come from the option's table entry, 0 to 1'000'000'000 for kLimit, so a bound changed
// there changes what is accepted here. ReadRuns() and ReadWarmup() work the same way.
void ReadLimit(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.Limit = ParseInt(o.Name, v[0], o.Min, o.Max);
}
void ReadRuns(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.Runs = ParseInt(o.Name, v[0], o.Min, o.Max);
}
void ReadWarmup(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  s.Warmup = ParseInt(o.Name, v[0], o.Min, o.Max);
}
// For a flag, being present is the whole message: v is not looked at and may be empty.
void ReadJson(const TOption&, std::span<const std::string_view>, TSettings& s) { s.Json = true; }
void ReadAll(const TOption&, std::span<const std::string_view>, TSettings& s) { s.All = true; }
void ReadExplain(const TOption&, std::span<const std::string_view>, TSettings& s) { s.Explain = true; }

// "12,34" gives column 12 and row 34; "1,2,3" is split at its first comma and fails on "2,3". The
// bounds are those of the largest image, not of the size in use, since --size may follow --pixel:
// 500,0 passes here even for 480x480.
void ReadPixel(const TOption& o, std::span<const std::string_view> v, TSettings& s) {
  const auto comma = v[0].find(',');
  if (comma == std::string_view::npos)
    throw UsageError(std::string(o.Name) + ": '" + std::string(v[0]) + "' is not of the form COLUMN,ROW");
  const int column = ParseInt(o.Name, v[0].substr(0, comma), o.Min, o.Max);
  const int row = ParseInt(o.Name, v[0].substr(comma + 1), o.Min, o.Max);
  s.Pixel = {column, row};
}

// The table entries below name these arrays as their choices, and the readers search them, so
// adding a name here makes it acceptable at once. A new kernel therefore needs support in the
// readers first.
constexpr std::string_view kOneKernel[] = {"fpu", "sse"};
constexpr std::string_view kKernelSets[] = {"fpu", "sse", "both"};

// The bounds 1 and kMaxSide match the {min} and {max} of the help text, but ReadSize() does not
// read them: a new limit has to go into ParseSize() too. The default text repeats the 480 by 480
// of TSize and must agree with it.
const TOption kSize{"--size", "WxH", "image size in pixels, each side {min} to {max}", ReadSize, 1, kMaxSide, {},
                    "480x480"};
// The four words of the value text correspond to the four values ReadView() takes. Its bounds are
// 0 and 0 because ReadView() uses none: any finite number passes.
const TOption kView{"--view",
                    "MINX MAXX MINY MAXY",
                    "the part of the plane, decimal or hexadecimal floating point such as -0x1.8p+0",
                    ReadView,
                    0,
                    0,
                    {},
                    "-2.25 0.75 -1.5 1.5"};
// Shares the name --kernel with kRunKernels but accepts a single kernel. The two do not clash,
// because render lists this one and run the other; no command may list both.
const TOption kRenderKernel{"--kernel",
                            "KERNEL",
                            "{choices}: fpu is the x87 reference kernel, sse the scalar SSE2 kernel",
                            ReadKernels,
                            0,
                            0,
                            kOneKernel,
                            {},
                            true};
const TOption kOut{"--out", "FILE.png", "where to write the image", ReadOut, 0, 0, {}, {}, true};
// Entries that stop after the reader, like this one, leave the remaining fields at their initial
// values, as their readers need neither bounds nor choices.
const TOption kDiff{"--diff", "FILE.png",
                    "also write the reference image with every differing pixel in magenta (0xFF00FF), a colour the "
                    "palette never uses",
                    ReadDiff};
const TOption kLimit{"--limit", "N", "list at most N pixels, {min} to {max}; 0 lists none", ReadLimit, 0,
                     1'000'000'000, {}, "100"};
// At least one timed pass, since a median or a ratio needs a time to work on; the untimed passes
// of kWarmup may be 0.
const TOption kRuns{"--runs", "N", "timed passes per kernel, {min} to {max}", ReadRuns, 1, 1'000'000, {}, "11"};
const TOption kWarmup{"--warmup", "K", "untimed passes per kernel first, {min} to {max}", ReadWarmup, 0, 1'000'000,
                      {}, "2"};
// Takes kKernelSets, which includes "both", because ReadKernelList() expands that word itself; the
// default text is the same pair written out.
const TOption kRunKernels{"--kernel",
                          "KERNEL,...",
                          "the kernels to time, separated by commas, from {choices} (both: fpu,sse); ratios are "
                          "given against the first",
                          ReadKernelList,
                          0,
                          0,
                          kKernelSets,
                          "fpu,sse"};
const TOption kExportJson{"--export-json", "FILE", "also write the JSON report to FILE", ReadExportJson};
const TOption kExportMarkdown{"--export-markdown", "FILE", "also write the report as a Markdown table to FILE",
                              ReadExportMarkdown};
const TOption kExportCsv{"--export-csv", "FILE", "also write one CSV row per kernel with its statistics to FILE",
                         ReadExportCsv};
const TOption kPlot{"--plot", "FILE.svg",
                    "also draw every timed pass, time against pass number, one colour per kernel with its median "
                    "marked, as an SVG picture",
                    ReadPlot};
// The empty value text goes with a reader that ignores v; --all and --explain are built the same
// way.
const TOption kJson{"--json", "", "print one JSON object instead of the text report", ReadJson};
// kMaxSide - 1 is 16383, the last column or row of the largest image, as pixels count from 0.
const TOption kPixel{"--pixel", "COLUMN,ROW",
                     "the pixel to follow, counted from 0 at the top left; each from {min} to one less than the size",
                     ReadPixel, 0, kMaxSide - 1, {}, {}, true};
const TOption kAll{"--all", "", "show every iteration, not only those from a few before the first difference",
                   ReadAll};
const TOption kExplain{"--explain", "",
                       "after each listed pixel, the verdict of its trace: where the two orbits part and why",
                       ReadExplain};

// Lists of pointers, so an option that several commands take, such as kSize and kView, is defined
// once and a change to it reaches them all. They stand below the options and above kCommands
// because each refers to what comes before it.
const TOption* const kRenderOptions[] = {&kRenderKernel, &kSize, &kView, &kOut};
// No --kernel here: compare renders with both kernels, so there is nothing to choose.
const TOption* const kCompareOptions[] = {&kSize, &kView, &kDiff, &kLimit, &kExplain};
const TOption* const kRunOptions[] = {&kRuns,       &kWarmup,         &kSize,      &kView, &kRunKernels,
                                     &kJson,       &kExportJson,     &kExportMarkdown, &kExportCsv, &kPlot};
const TOption* const kTraceOptions[] = {&kPixel, &kSize, &kView, &kAll, &kJson};

// Each row holds the command's name, a short summary, its description, its options, the text on
// exit statuses and the function to call. The texts restate what the functions do, so a changed
// status or output there needs the same change here. For compare, an overflow of the reference
// kernel gives 1, while differing pixels still give 0.
const TCommand kCommands[] = {
    {"render", "one timed pass with one kernel, written to a PNG",
     "Runs one timed render pass, exactly as the window does, writes the image as an\n"
     "8-bit RGB PNG and prints the window's caption, the kernel's own time.\n",
     kRenderOptions,
     "Exit status: 0 done, 1 the reference kernel overflowed or the file could not be\n"
     "written (no file is left), 2 bad arguments.\n",
     RenderCommand},
    {"compare", "both kernels on one view, pixel by pixel",
     "Renders the view with both kernels and compares the images pixel for pixel. Prints\n"
     "'N of M pixels differ', then one line per differing pixel: column,row and the\n"
     "reference (fpu) and SSE2 (sse) pixel words.\n",
     kCompareOptions,
     "Exit status: 0 compared, 1 the reference kernel overflowed (reported, the SSE2\n"
     "pass still runs, nothing is compared) or a file could not be written, 2 bad\n"
     "arguments.\n",
     CompareCommand},
    {"run", "timed passes of the kernels, alternating: statistics, ratios, exports",
     "Times render passes: K untimed passes, then N timed ones of each kernel, the\n"
     "kernels alternating pass by pass so that a drift in the machine's speed hits all\n"
     "alike. Each time is the pass's own timed interval, the kernel alone, as the window's\n"
     "caption reports it; the thread's CPU time is read just outside it. Prints per\n"
     "kernel the median, mean, standard deviation, coefficient of variation, min and max\n"
     "milliseconds, the outliers (modified z-score above 3.5), megapixels per second, and\n"
     "nanoseconds and cycles per escape-time iteration; then each kernel's ratio to the\n"
     "first, of the medians and of the alternating pairs. Warnings go to stderr.\n",
     kRunOptions,
     "Exit status: 0 done, 1 the reference kernel overflowed (reported; the SSE2 kernel's\n"
     "runs go on) or the report could not be written, 2 bad arguments.\n",
     RunCommand},
    {"trace", "one pixel's orbit under both kernels, to the first bit where they part",
     "Computes the pixel's point exactly as the kernels do and follows its orbit under\n"
     "both: each iteration's zr, zi and squared magnitude as each kernel stores them\n"
     "(hexadecimal, exact; then six digits), and the distance between the two orbits in\n"
     "units in the last place. Shows a few iterations before the first difference to the\n"
     "escape of both, then a verdict: where the orbits part and why the counts differ (the\n"
     "reference kernel's 64-bit intermediates, the limit met exactly, or an overflow).\n",
     kTraceOptions,
     "Exit status: 0 traced, 1 the view's pixel size overflows a double or the report could\n"
     "not be written, 2 bad arguments.\n",
     TraceCommand},
};

}  // namespace

// The span refers to the static table above, so it stays valid for the whole run and the caller
// has nothing to free.
std::span<const TCommand> Commands() { return kCommands; }

}  // namespace zavrine::tool
