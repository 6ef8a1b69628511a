/*
 * Holds the constant table behind Exports(): each row ties a command-line option to the TSettings
 * string that keeps its path and to the function that turns a run report into that form's text.
 * The path is a pointer to member, so one constant row serves whichever TSettings it is applied
 * to.
 */
#include "tool/cli/Exports.h"

#include "tool/report/ReportGbench.h"

namespace zavrine::tool {

namespace {

// A row that leaves out Picture gets false, so only the --plot row ties the file's name to the
// ending of its ValueName, here .svg.
constexpr TExport kExports[] = {
    {.Option = "--export-json",
     .ValueName = "FILE",
     .Help = "also write the JSON report to FILE",
     .Path = &TSettings::ExportJson,
     .Write = ReportJson},
    {.Option = "--export-markdown",
     .ValueName = "FILE",
     .Help = "also write the report as a Markdown table to FILE",
     .Path = &TSettings::ExportMarkdown,
     .Write = ReportMarkdown},
    {.Option = "--export-csv",
     .ValueName = "FILE",
     .Help = "also write one CSV row per kernel with its statistics to FILE (in a scaling run one per kernel and "
             "count, with the speed-up)",
     .Path = &TSettings::ExportCsv,
     .Write = ReportCsv},
    {.Option = "--export-gbench",
     .ValueName = "FILE",
     .Help = "also write the report as Google Benchmark's JSON to FILE, one benchmark Kernel/NAME/WxH per kernel "
             "with a repetition per pass, in microseconds, and the aggregates, for the tools that read it (such as "
             "compare.py of libbenchmark-tools)",
     .Path = &TSettings::ExportGbench,
     .Write = ReportGbench},
    {.Option = "--plot",
     .ValueName = "FILE.svg",
     .Help = "also draw every timed pass, time against pass number, one colour per kernel with its median marked, as "
             "an SVG picture; in a scaling run also each kernel's speed-up against the threads, beside the ideal line",
     .Path = &TSettings::Plot,
     .Write = ReportSvg,
     .Picture = true},
};

}  // namespace

// The span views static storage, so it and pointers to its rows stay valid until the program ends.
std::span<const TExport> Exports() { return kExports; }

}  // namespace zavrine::tool
