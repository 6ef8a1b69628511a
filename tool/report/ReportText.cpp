/*
 * Turns finished run, diff and trace reports into plain text for reading. The functions keep no
 * state between calls and print nothing themselves: each builds a string from its report and
 * returns it. In the run tables, heading and cells both come from the same column list, so a
 * column changed there stays aligned here. The diff text is assembled from one line per side, a
 * fixed-width table whose interval cell comes from DiffInterval, and closing notes; the trace text
 * sets two kernels side by side, iteration by iteration.
 */
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tool/io/Format.h"
#include "tool/report/Diff.h"
#include "tool/report/PixelTrace.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// A cell of a text table: right-aligned in `width`.
std::string RightAligned(std::string_view text, int width) {
  // The size is cast to int before the subtraction so that a text longer than the width gives a
  // negative number, which max turns into no padding; in unsigned arithmetic it would wrap to a
  // huge count. Width 9 with "12.34" gives four spaces, while a text of 11 characters comes back
  // whole and pushes the row wider.
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') +
         std::string(text);
}

}  // namespace

std::string ReportText(const TRunReport& r) {
  std::ostringstream out;
  if (r.Label) out << "label " << OneLine(*r.Label) << "\n";
  out << r.Size.Width << "x" << r.Size.Height << ", view " << ViewText(r.View) << ", " << r.Runs
      << (r.Kernels.size() > 1 ? " timed passes per kernel after " : " timed passes after ") << r.Warmup
      << (r.Kernels.size() > 1 ? " untimed, alternating" : " untimed")
      << (r.Threads > 1 ? ", " + std::to_string(r.Threads) + " threads" : std::string())
      << (r.Scaling.empty() ? std::string()
                            : ", on " + ThreadCountsText(r) + " threads in turn (the table: one thread)")
      << "\n";
  // The same column list serves the heading and every row below, so both use one set of widths.
  const std::vector<const TColumn*> columns = KernelColumns(r);
  std::string head = "kernel      ";
  for (const TColumn* c : columns) head += " " + RightAligned(c->Text, c->Width);
  out << head << "\n";
  // The first kernel that ran without error, which is not necessarily the first in the list; the
  // ratio lines name it as their denominator.
  const TKernelReport* first = nullptr;
  for (const TKernelReport& k : r.Kernels) {
    if (k.Error) {
      out << k.Name << ": " << *k.Error << '\n';
      // A failed kernel gets its message in place of figures, so no column's Cell is called on it.
      continue;
    }
    if (first == nullptr) first = &k;
    std::string line = k.Name;
    // Pads the name to the 12 characters of the heading's first field. The max keeps resize from
    // cutting a longer name, which shifts its row instead.
    line.resize(std::max<std::size_t>(line.size(), 12), ' ');
    for (const TColumn* c : columns) line += " " + RightAligned(c->Cell(k), c->Width);
    out << line << "\n";
  }
  // Ratios and limits get loops of their own, after the table, so that its rows stay together and
  // `first` is already settled.
  for (const TKernelReport& k : r.Kernels)
    if (const auto& t = k.TimeRatioToFirst)
      out << "ratio " << k.Name << " / " << first->Name << ": " << RatioFigure(t->OfMedians)
          << " of medians; per pair median " << RatioFigure(t->PairMedian) << ", IQR " << RatioFigure(t->PairQ1)
          << " to " << RatioFigure(t->PairQ3) << '\n';
  for (const TKernelReport& k : r.Kernels)
    if (!k.Error && !k.Limit.empty()) out << k.Limit << '\n';
  if (!r.Scaling.empty()) {
    // For example, a median of 80 ms on one thread and 25 ms on 4 is a speed-up of 3.2, and 0.8
    // per thread.
    out << "scaling: the speed-up is one thread's median over the median on N threads, per thread that over N\n";
    head = "kernel      ";
    for (const TColumn* c : ScalingColumns()) head += " " + RightAligned(c->Text, c->Width);
    out << head << "\n";
    // Kernels outside, thread counts inside: all the counts of one kernel stand in adjacent rows.
    // The index i is shared, so each entry of Scaling must hold its kernels in the order of
    // r.Kernels, and at least as many.
    for (std::size_t i = 0; i < r.Kernels.size(); ++i)
      for (const TThreadCount& count : r.Scaling) {
        const TKernelReport& k = count.Kernels[i];
        std::string line = k.Name;
        line.resize(std::max<std::size_t>(line.size(), 12), ' ');
        if (k.Error) {
          // The thread count is still shown, since the same kernel may fail on one count and
          // succeed on another.
          out << line << " " << RightAligned(std::to_string(count.Threads), 7) << "  " << *k.Error << "\n";
          continue;
        }
        for (const TColumn* c : ScalingColumns()) line += " " + RightAligned(c->Cell(k), c->Width);
        out << line << "\n";
      }
  }
  // A clock of 0 or less leaves the line out rather than showing a meaningless speed.
  if (r.ClockGhz > 0.0) out << "clock " << Fixed(r.ClockGhz, 2) << " GHz (" << r.ClockMethod << ")\n";
  // Only passes that took turns with others give a figure that the machine's state does
  // not move; a single kernel on a single count took turns with nothing.
  if (r.Kernels.size() > 1)
    out << "Absolute times follow the machine's state; the ratios, from passes that alternate, are the robust "
           "figure.\n";
  else if (!r.Scaling.empty())
    out << "Absolute times follow the machine's state; the speed-ups, from passes that alternate, are the robust "
           "figure.\n";
  else
    out << "Absolute times follow the machine's state: to compare, time the kernels in one run, or two builds with "
           "ab.\n";
  return out.str();
}

namespace {

// One side: its reports, their label, the work and, for one report, its passes.
std::string SideLine(const char* head, const TDiffReport& d, bool base) {
  const TRunRecord& r = base ? d.Base : d.New;
  const std::size_t reports = SideRuns(d, base).size();
  std::string line = std::string(head) + OneLine(SidePaths(d, base)) + " (";
  if (d.Unit == TDiffReport::TUnit::Report)
    line += std::to_string(reports) + (reports == 1 ? " report, " : " reports, ");
  if (const std::string labels = SideLabels(d, base); !labels.empty()) line += "label " + OneLine(labels) + ", ";
  line += std::to_string(r.Size.Width) + "x" + std::to_string(r.Size.Height) + ", view " + ViewText(r.View) + ", " +
          std::to_string(r.Threads) + (r.Threads == 1 ? " thread" : " threads");
  if (d.Unit == TDiffReport::TUnit::Pass) {
    // With the pass as the unit, the first kernel's pass count speaks for the whole side, so
    // d.Kernels must not be empty here.
    const TKernelDiff& k = d.Kernels.front();
    line += ", " + std::to_string(base ? k.BaseMs.size() : k.NewMs.size()) + " passes";
  }
  return line + ")\n";
}

}  // namespace

// Low and high bounds of the new/base ratio, with the coverage added only when it falls short.
// With alpha 0.05, a confidence of 0.9 appends " (90.0 %)"; one of 0.95 or more appends nothing.
// The 1e-9 keeps rounding in 1 - alpha from triggering the note.
std::string DiffInterval(const TKernelDiff& k, double alpha) {
  std::string text = Fixed(k.Shift.Low, 3) + " to " + Fixed(k.Shift.High, 3);
  // Too few passes for the coverage asked: say what the widest interval covers.
  if (k.Shift.Confidence < 1.0 - alpha - 1e-9) text += " (" + Fixed(100 * k.Shift.Confidence, 1) + " %)";
  return text;
}

std::string DiffText(const TDiffReport& d) {
  std::ostringstream out;
  out << SideLine("base: ", d, true) << SideLine("new:  ", d, false);
  char line[256];
  // An alpha of 0.05 gives "95% interval".
  const std::string interval = Fixed(100 * (1 - d.Alpha), 0) + "% interval";
  std::snprintf(line, sizeof line, "%-12s %9s %9s %9s  %-22s %8s  %s\n", "kernel", "base ms", "new ms", "new/base",
                interval.c_str(), "p", "verdict");
  out << line;
  for (const TKernelDiff& k : d.Kernels) {
    // The field widths repeat those of the heading's format, so a change to one must be made in
    // both. The temporary strings behind the c_str() calls live until the whole call ends, which
    // is long enough for snprintf.
    std::snprintf(line, sizeof line, "%-12s %9s %9s %9s  %-22s %8s  %s\n", OneLine(k.Name).c_str(),
                  Fixed(k.Base.Median, 2).c_str(), Fixed(k.New.Median, 2).c_str(), Fixed(k.Shift.Ratio, 3).c_str(),
                  DiffInterval(k, d.Alpha).c_str(), PValueText(k.Shift.P).c_str(), VerdictText(k.Verdict).c_str());
    out << line;
  }
  // Names and context come from the reports: shown escaped, never obeyed by the terminal.
  for (const std::string& u : d.Unmatched) out << "not compared: " << OneLine(u) << "\n";
  out << "context that differs: " << OneLine(ContextDiffText(d));
  out << "\n" << (d.Unit == TDiffReport::TUnit::Report ? kReportSetMethod : kDiffMethod) << Shortest(d.Alpha) << ".\n";
  if (d.Unit == TDiffReport::TUnit::Pass) out << "note: " << kOneReportNote << ".\n";
  return out.str();
}

namespace {

// The hexadecimal form shows the exact bits, so two values that differ only in the last place
// still look different; the decimal is there for the reader.
std::string Value(double value) { return HexDouble(value) + " (" + ShortDecimal(value) + ")"; }

// A null step, an iteration for which that kernel has no entry, becomes a dash, so the other
// kernel's values can still be shown on the line.
std::string Values(const TOrbitStep* step) {
  if (step == nullptr) return "-";
  return "zr " + Value(step->Zr) + "  zi " + Value(step->Zi) + "  mag " +
         (step->Mag ? Value(*step->Mag) : std::string("(not computed)"));
}

}  // namespace

std::string TraceText(const TTraceReport& r) {
  const TPixelTrace& trace = r.Trace;
  const TVerdict& v = trace.Verdict;
  std::ostringstream out;
  out << "pixel " << r.Column << "," << r.Row << " of " << r.Size.Width << "x" << r.Size.Height << ", view "
      << ViewText(r.View) << "\n";
  out << "cx " << HexDouble(trace.Cx) << " = " << Shortest(trace.Cx) << "\n";
  out << "cy " << HexDouble(trace.Cy) << " = " << Shortest(trace.Cy) << "\n";
  // Only skipped iterations are announced: First = 1 prints neither line, 2 the singular one, and
  // 5 gives "iterations 1 to 4".
  if (r.First == 2) out << "(iteration 1 not shown: the same in both kernels)\n";
  if (r.First > 2) out << "(iterations 1 to " << r.First - 1 << " not shown: the same in both kernels)\n";
  for (int k = r.First; k <= r.Last; ++k) {
    const TOrbitStep* a = StepAt(trace.Fpu, k);
    const TOrbitStep* b = StepAt(trace.Sse, k);
    // FirstDifference may be absent, so it is tested before being read; then no row gets the mark.
    const char mark = v.FirstDifference && k == *v.FirstDifference ? '>' : ' ';
    // Sixteen bytes hold the mark, the longest int with its sign, and the terminator.
    char head[16];
    std::snprintf(head, sizeof head, "%c%4d", mark, k);
    out << head << "  fpu " << Values(a) << "  |  sse " << Values(b);
    // A distance needs both steps, so it is left out where either kernel has none.
    if (a && b) out << "  |  ulps " << StepDistance(*a, *b);
    out << "\n";
  }
  out << "verdict: " << VerdictText(v) << "\n";
  return out.str();
}

}  // namespace zavrine::tool
