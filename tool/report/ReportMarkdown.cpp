/*
 * Renders a run, and a comparison of two sides, as Markdown to be read by people. Lists of columns
 * drive the run's tables, each column giving its heading and its cell, so heading, rule and rows
 * have to walk the same list. ReportMarkdown ends with a context list that MarkdownContext carries
 * on, while DiffMarkdown has a fixed table of seven columns. The blank lines written between the
 * parts are needed, since they end one table or list before the next begins.
 */
#include <algorithm>
#include <sstream>

#include "tool/io/Format.h"
#include "tool/report/Diff.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// The context's entries beyond the first: the processor exactly, the state it ran in, the
// source, and each timed kernel's own flags ("unknown" where the machine does not say).
std::string MarkdownContext(const TRunReport& r) {
  const TContext& c = r.Context;
  const auto whole = [](const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string("unknown");
  };
  // Each line is a list item ending in a line break, since the text is appended to a list already
  // begun.
  std::string text = "- CPU family " + whole(c.CpuFamily) + ", model " + whole(c.CpuModel) + ", stepping " +
                     whole(c.CpuStepping) +
                     "\n- CPUs this process may run on: " + (c.Affinity.empty() ? std::string("unknown") : c.Affinity) +
                     "\n- frequency governor: " + MarkdownText(c.Governor.value_or("unknown")) +
                     "\n- boost: " + (c.Boost ? (*c.Boost ? "on" : "off") : "unknown") +
                     "\n- commit: " + MarkdownText(c.Commit) + "\n";
  for (const TKernelReport& k : r.Kernels) {
    const std::string flags = KernelInfo(k.Id).FileFlags;
    // Empty flags get words instead, because two backticks with nothing between them make no code
    // span.
    text += "- " + MarkdownText(k.Name) + "'s file: " + (flags.empty() ? "the common flags" : "`" + flags + "`") + "\n";
  }
  return text;
}

}  // namespace

std::string ReportMarkdown(const TRunReport& r) {
  std::ostringstream out;
  out << "# zavrine-bench run\n\n";
  if (r.Label) out << "Label: " << MarkdownText(*r.Label) << "\n\n";
  // With several kernels it reads "20 timed passes per kernel after 3 untimed, the kernels
  // alternating pass by pass, on 1 thread"; with one, "20 timed passes after 3 untimed, on 1
  // thread".
  out << r.Size.Width << "×" << r.Size.Height << " pixels, view " << ViewText(r.View) << "; " << r.Runs
      << (r.Kernels.size() > 1 ? " timed passes per kernel after " : " timed passes after ") << r.Warmup
      << (r.Kernels.size() > 1 ? " untimed, the kernels alternating pass by pass, on " : " untimed, on ") << r.Threads
      << (r.Threads == 1 ? " thread" : " threads") << ".\n\n";
  // Fetched once, so that the heading, the rule and the rows below cannot differ in their columns.
  const std::vector<const TColumn*> columns = KernelColumns(r);
  // The ratios to the first kernel, where there is more than one.
  const bool ratios = r.Kernels.size() > 1;
  out << "| kernel |";
  for (const TColumn* c : columns) out << " " << c->Markdown << " |";
  if (ratios) out << " time / first (pair IQR) |";
  out << "\n|---|";
  // The kernel's own column has its rule already. Five columns and the ratio add six more, seven
  // in all.
  for (std::size_t i = 0; i < columns.size() + (ratios ? 1 : 0); ++i) out << "---|";
  out << "\n";
  for (const TKernelReport& k : r.Kernels) {
    if (k.Error) {
      // The message takes the first figure's cell and bare pipes fill the rest. With five columns
      // and ratios a row has seven cells: name, message and five empty ones. Without ratios it has
      // six, so one pipe fewer; there must then be at least one column, or the unsigned
      // subtraction wraps.
      out << "| " << k.Name << " | " << *k.Error << " |" << std::string(columns.size() - (ratios ? 0 : 1), '|') << "\n";
      continue;
    }
    out << "| " << k.Name << " |";
    for (const TColumn* c : columns) out << " " << c->Cell(k) << " |";
    if (ratios) {
      out << " ";
      // A kernel without a ratio leaves its cell blank; the closing pipe is written regardless, to
      // keep the row's width.
      if (const auto& t = k.TimeRatioToFirst)
        out << RatioFigure(t->OfMedians) << " (" << RatioFigure(t->PairQ1) << " to " << RatioFigure(t->PairQ3) << ")";
      out << " |";
    }
    out << "\n";
  }
  out << "\n";
  for (const TKernelReport& k : r.Kernels)
    if (!k.Error && !k.Limit.empty()) out << "- " << k.Limit << "\n";
  if (r.Floors) out << "\n";
  if (!r.Scaling.empty()) {
    // By this definition, 80 ms on one thread and 25 ms on four make a speed-up of 3.2 and an
    // efficiency of 0.8.
    out << "## Scaling\n\nEach kernel on " << ThreadCountsText(r)
        << " threads, the counts taking turns pass by pass; the table above is one thread's. The speed-up is one "
           "thread's median over the median on N threads, the efficiency that over N.\n\n| kernel |";
    for (const TColumn* c : ScalingColumns()) out << " " << c->Markdown << " |";
    out << "\n|---|";
    for (std::size_t i = 0; i < ScalingColumns().size(); ++i) out << "---|";
    out << "\n";
    for (std::size_t i = 0; i < r.Kernels.size(); ++i)
      for (const TThreadCount& count : r.Scaling) {
        // Rows are grouped by kernel and then by count, with one index for both lists, so every
        // count must hold the kernels in the report's order.
        const TKernelReport& k = count.Kernels[i];
        out << "| " << k.Name << " |";
        if (k.Error) {
          // Count and message fill two of the scaling columns, hence the 2: of six columns, four
          // are left empty. This relies on the thread count being the first of them.
          out << " " << count.Threads << " | " << *k.Error << " |" << std::string(ScalingColumns().size() - 2, '|')
              << "\n";
          continue;
        }
        for (const TColumn* c : ScalingColumns()) out << " " << c->Cell(k) << " |";
        out << "\n";
      }
    out << "\n";
  }
  if (!r.Warnings.empty()) {
    out << "## Warnings\n\n";
    for (const std::string& w : r.Warnings) out << "- " << w << "\n";
    out << "\n";
  }
  const TContext& c = r.Context;
  out << "## Context\n\n"
      << "- date: " << c.Date << "\n- version: " << c.Version << "\n- CPU: " << c.Cpu << " (" << c.LogicalCpus
      << " logical)\n- clock: " << (r.ClockGhz > 0 ? Fixed(r.ClockGhz, 2) + " GHz" : std::string("unknown")) << ", "
      << r.ClockMethod << "\n- load average at the start: " << Fixed(c.LoadAverage, 2) << "\n- OS: " << c.Os
      << "\n- compiler: " << c.Compiler << "\n- flags: `" << c.Flags << "`\n- build type: " << c.BuildType << "\n";
  // No blank line before this, as its items continue the list above.
  out << MarkdownContext(r);
  return out.str();
}

namespace {

// A file name as a code span, on one line: fenced with more backticks than it holds in a
// row, and spaced from the fence where it starts or ends with one.
std::string MarkdownCode(std::string_view text) {
  // Flattened first, so that the backticks are counted in the text that is really written.
  const std::string line = OneLine(text);
  std::size_t longest = 0, run = 0;
  // `run` is updated inside the call and falls to 0 at any other character. A name with two
  // backticks in a row gives 2, hence a fence of three.
  for (const char c : line) longest = std::max(longest, run = c == '`' ? run + 1 : 0);
  const std::string fence(longest + 1, '`');
  // Without the space, a backtick at the edge would join the fence and lengthen it. Markdown drops
  // one space at each end of such a span, so the padding does not show.
  const bool spaced = !line.empty() && (line.front() == '`' || line.back() == '`');
  return fence + (spaced ? " " : "") + line + (spaced ? " " : "") + fence;
}

}  // namespace

std::string DiffMarkdown(const TDiffReport& d) {
  // Names, paths and context come from the reports and the command line: escaped, so
  // that none ends a cell or a line or opens HTML.
  std::ostringstream out;
  out << "# zavrine-bench diff\n\n";
  for (const bool base : {true, false}) {
    // Only the thread count is read from this record; the paths come from all the side's runs.
    const TRunRecord& r = base ? d.Base : d.New;
    out << (base ? "- base: " : "- new: ");
    const std::vector<const TRunRecord*> runs = SideRuns(d, base);
    for (std::size_t i = 0; i < runs.size(); ++i) out << (i ? ", " : "") << MarkdownCode(runs[i]->Path);
    if (d.Unit == TDiffReport::TUnit::Report)
      out << " (" << runs.size() << (runs.size() == 1 ? " report)" : " reports)");
    if (const std::string labels = SideLabels(d, base); !labels.empty()) out << ", label " << MarkdownText(labels);
    out << ", " << r.Threads << (r.Threads == 1 ? " thread" : " threads") << "\n";
  }
  // An alpha of 0.05 heads the column "95 % interval". The heading, the rule and the row below
  // each spell out seven columns and must change together.
  out << "\n| kernel | base median ms | new median ms | new/base | " << Fixed(100 * (1 - d.Alpha), 0)
      << " % interval | p | verdict |\n|---|---|---|---|---|---|---|\n";
  for (const TKernelDiff& k : d.Kernels)
    out << "| " << MarkdownText(k.Name) << " | " << Fixed(k.Base.Median, 2) << " | " << Fixed(k.New.Median, 2) << " | "
        << Fixed(k.Shift.Ratio, 3) << " | " << DiffInterval(k, d.Alpha) << " | " << PValueText(k.Shift.P) << " | "
        << VerdictText(k.Verdict) << " |\n";
  out << "\n";
  for (const std::string& u : d.Unmatched) out << "- not compared: " << MarkdownText(u) << "\n";
  // Written even when nothing differs, so ContextDiffText has to supply wording for that case too.
  out << "- context that differs: " << MarkdownText(ContextDiffText(d));
  out << "\n\n"
      << (d.Unit == TDiffReport::TUnit::Report ? kReportSetMethod : kDiffMethod) << Shortest(d.Alpha) << ".\n";
  // The caveat concerns one report a side, where the samples are passes; sets of reports go
  // without it.
  if (d.Unit == TDiffReport::TUnit::Pass) out << "\nNote: " << kOneReportNote << ".\n";
  return out.str();
}

}  // namespace zavrine::tool
