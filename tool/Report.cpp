/*
 * Turns the raw pass times of a benchmark run into statistics and writes them as plain text, JSON,
 * Markdown, CSV or an SVG chart. Analyse works in place on the report and has to run first, since
 * the writers print the summaries, rates and ratios it stores and leave the report unchanged. The
 * first kernel with times and no error is the base the later ones are compared with. A kernel with
 * an error gets no statistics: text, JSON and Markdown show its message, while CSV and SVG leave
 * it out.
 */
#include "tool/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tool/Format.h"

namespace zavrine::tool {

namespace {

// Finds a kernel by name that ran without an error, or returns null. The result points into the
// report's own list, so it holds only while that list keeps its elements in place.
const TKernelReport* FindKernel(const TRunReport& report, std::string_view name) {
  for (const TKernelReport& k : report.Kernels)
    if (k.Name == name && !k.Error) return &k;
  return nullptr;
}

std::string View(const TView& v) {
  return Shortest(v.MinX) + " " + Shortest(v.MaxX) + " " + Shortest(v.MinY) + " " + Shortest(v.MaxY);
}

template <class T, class F>
std::string JsonList(const std::vector<T>& values, F&& each) {
  std::string out = "[";
  // The callable must return a std::string, since the separator before it is a plain character
  // pointer and two of those cannot be added. An empty list gives [].
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + each(values[i]);
  return out + "]";
}

std::string Optional(double value, bool present) { return present ? JsonNumber(value) : "null"; }

// The first kernel's times over the second's, pass by pass: the kernels alternate, so
// each pass of one has a partner of the other beside it.
std::vector<double> PairRatios(const TKernelReport& first, const TKernelReport& second) {
  std::vector<double> pairs;
  // Passes without a partner are dropped: times of 12, 10, 11 against 4, 5 give two ratios, 3 and
  // 2.
  for (std::size_t i = 0; i < first.Ms.size() && i < second.Ms.size(); ++i) pairs.push_back(first.Ms[i] / second.Ms[i]);
  return pairs;
}

const char* const kColours[] = {"#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

}  // namespace

void Analyse(TRunReport& report) {
  const double pixels = static_cast<double>(report.Size.Width) * report.Size.Height;
  const TKernelReport* first = nullptr;
  for (TKernelReport& k : report.Kernels) {
    if (k.Error || k.Ms.empty()) continue;
    k.Wall = Summarize(k.Ms);
    // Milliseconds become seconds, then pixels become millions: 640 × 480 pixels in a median of 10
    // ms give 307200 / 0.01 / 1e6 = 30.72.
    k.MpixelsPerS = pixels / (k.Wall.Median / 1000.0) / 1e6;
    k.PreemptedPasses = PreemptedPasses(k.Ms, k.CpuMs, k.ThreadsRan, report.Context.LogicalCpus);
    // Without an iteration count the two figures below are left unset, which also avoids a
    // division by zero.
    if (k.Iterations > 0) {
      // The median pass in nanoseconds over the iteration count: 10 ms and 5,000,000 iterations
      // give 2 ns.
      k.NsPerIteration = k.Wall.Median * 1e6 / static_cast<double>(k.Iterations);
      // Counted cycles come before an estimate: the median count is used where there is one,
      // otherwise time multiplied by clock, where 2 ns at 3 GHz make 6 cycles. With neither, the
      // figure is not set.
      if (!k.Cycles.empty()) {
        std::vector<double> cycles(k.Cycles.begin(), k.Cycles.end());
        k.CyclesPerIteration = Quantile(cycles, 0.5) / static_cast<double>(k.Iterations);
      } else if (report.ClockGhz > 0.0) {
        k.CyclesPerIteration = k.NsPerIteration * report.ClockGhz;
      }
    }
    // The first usable kernel becomes the base and gets no ratio to itself. The pointer stays
    // valid because the loop changes elements but not the list's length.
    if (first == nullptr) {
      first = &k;
      continue;
    }
    TRatio ratio;
    // Above 1 the later kernel is faster: a base median of 30 ms against 10 ms gives 3. The pair
    // ratios below compare neighbouring passes instead, so a slow spell that hits both partners
    // largely cancels out.
    ratio.OfMedians = first->Wall.Median / k.Wall.Median;
    const std::vector<double> pairs = PairRatios(*first, k);
    ratio.PairMedian = Quantile(pairs, 0.5);
    ratio.PairQ1 = Quantile(pairs, 0.25);
    ratio.PairQ3 = Quantile(pairs, 0.75);
    k.RatioToFirst = ratio;
  }
  report.Warnings = LoadWarnings(report.Context.LoadAverage, report.Context.LogicalCpus);
  for (std::string& w : ClockWarnings(report.ClockBeforeGhz, report.ClockAfterGhz))
    report.Warnings.push_back(std::move(w));
  // Needs the loop above to have finished with these kernels, since the warnings are drawn from
  // the summary and the preempted count it stores.
  for (const TKernelReport& k : report.Kernels)
    if (!k.Error && !k.Ms.empty())
      for (std::string& w : KernelWarnings({k.Name, k.Wall, k.PreemptedPasses}))
        report.Warnings.push_back(std::move(w));
}

std::string ReportText(const TRunReport& r) {
  std::ostringstream out;
  out << r.Size.Width << "x" << r.Size.Height << ", view " << View(r.View) << ", " << r.Runs
      << " timed passes per kernel after " << r.Warmup << " untimed, alternating"
      << (r.Threads > 1 ? ", " + std::to_string(r.Threads) + " threads" : std::string()) << "\n";
  out << "kernel       median ms   mean ms     sd ms     cv    min ms    max ms  out  Mpixel/s  ns/iter  cyc/iter\n";
  const TKernelReport* first = nullptr;
  for (const TKernelReport& k : r.Kernels) {
    if (k.Error) {
      out << k.Name << ": " << *k.Error << '\n';
      continue;
    }
    // Names the base in the ratio lines. Analyse sets a ratio only where an earlier kernel had
    // times, so this is not null when those lines read it.
    if (first == nullptr) first = &k;
    char line[256];
    // The widths match the heading line, so change both together. The strings behind c_str() are
    // temporaries that live until the end of this statement, long enough for snprintf. Cv is a
    // fraction shown in percent: 0.034 becomes 3.4%.
    std::snprintf(line, sizeof line, "%-12s %9s %9s %9s %5s%% %9s %9s %4d %9s %8s %9s\n", k.Name.c_str(),
                  Fixed(k.Wall.Median, 2).c_str(), Fixed(k.Wall.Mean, 2).c_str(), Fixed(k.Wall.StdDev, 2).c_str(),
                  Fixed(100.0 * k.Wall.Cv, 1).c_str(), Fixed(k.Wall.Min, 2).c_str(), Fixed(k.Wall.Max, 2).c_str(),
                  k.Wall.Outliers, Fixed(k.MpixelsPerS, 2).c_str(), Fixed(k.NsPerIteration, 3).c_str(),
                  k.CyclesPerIteration > 0 ? Fixed(k.CyclesPerIteration, 2).c_str() : "-");
    out << line;
  }
  for (const TKernelReport& k : r.Kernels)
    if (k.RatioToFirst)
      out << "ratio " << first->Name << " / " << k.Name << ": " << Fixed(k.RatioToFirst->OfMedians, 3)
          << " of medians; per pair median " << Fixed(k.RatioToFirst->PairMedian, 3) << ", IQR "
          << Fixed(k.RatioToFirst->PairQ1, 3) << " to " << Fixed(k.RatioToFirst->PairQ3, 3) << '\n';
  if (r.ClockGhz > 0.0) out << "clock " << Fixed(r.ClockGhz, 2) << " GHz (" << r.ClockMethod << ")\n";
  out << "Absolute times follow the machine's state; the ratios, from passes that alternate, are the robust figure.\n";
  return out.str();
}

std::string ReportJson(const TRunReport& r) {
  std::ostringstream out;
  out << "{\"size\": [" << r.Size.Width << ", " << r.Size.Height << "], \"view\": [" << JsonNumber(r.View.MinX) << ", "
      << JsonNumber(r.View.MaxX) << ", " << JsonNumber(r.View.MinY) << ", " << JsonNumber(r.View.MaxY)
      << "], \"runs\": " << r.Runs << ", \"warmup\": " << r.Warmup << ", \"threads\": " << r.Threads
      << ", \"kernels\": {";
  for (std::size_t i = 0; i < r.Kernels.size(); ++i) {
    const TKernelReport& k = r.Kernels[i];
    out << (i ? ", " : "") << JsonString(k.Name) << ": {";
    if (k.Error) {
      out << "\"error\": " << JsonString(*k.Error) << "}";
      continue;
    }
    // Without an iteration count, the count and both figures derived from it are written as null;
    // the keys themselves stay.
    const bool counted = k.Iterations > 0;
    out << "\"ms\": " << JsonList(k.Ms, JsonNumber) << ", \"cpu_ms\": " << JsonList(k.CpuMs, JsonNumber)
        << ", \"min_ms\": " << JsonNumber(k.Wall.Min) << ", \"median_ms\": " << JsonNumber(k.Wall.Median)
        << ", \"max_ms\": " << JsonNumber(k.Wall.Max) << ", \"mean_ms\": " << JsonNumber(k.Wall.Mean)
        << ", \"stddev_ms\": " << JsonNumber(k.Wall.StdDev) << ", \"cv\": " << JsonNumber(k.Wall.Cv)
        << ", \"q1_ms\": " << JsonNumber(k.Wall.Q1) << ", \"q3_ms\": " << JsonNumber(k.Wall.Q3)
        << ", \"outliers\": " << k.Wall.Outliers << ", \"preempted_passes\": " << k.PreemptedPasses
        << ", \"mpixels_per_s\": " << JsonNumber(k.MpixelsPerS)
        << ", \"iterations\": " << (counted ? std::to_string(k.Iterations) : "null")
        << ", \"ns_per_iteration\": " << Optional(k.NsPerIteration, counted)
        << ", \"cycles_per_iteration\": " << Optional(k.CyclesPerIteration, counted && k.CyclesPerIteration > 0);
    if (!k.Cycles.empty())
      out << ", \"cycles\": " << JsonList(k.Cycles, [](std::uint64_t c) { return std::to_string(c); });
    if (k.RatioToFirst)
      out << ", \"ratio_to_first\": {\"of_medians\": " << JsonNumber(k.RatioToFirst->OfMedians)
          << ", \"pair_median\": " << JsonNumber(k.RatioToFirst->PairMedian)
          << ", \"pair_q1\": " << JsonNumber(k.RatioToFirst->PairQ1)
          << ", \"pair_q3\": " << JsonNumber(k.RatioToFirst->PairQ3) << "}";
    out << "}";
  }
  out << "}";
  // The reference kernel against the SSE2 kernel, as the window compares them.
  const TKernelReport* fpu = FindKernel(r, "fpu");
  const TKernelReport* sse = FindKernel(r, "sse");
  if (fpu && sse) {
    const std::vector<double> pairs = PairRatios(*fpu, *sse);
    out << ", \"ratio_fpu_sse\": " << JsonNumber(fpu->Wall.Median / sse->Wall.Median)
        << ", \"pair_ratio\": {\"median\": " << JsonNumber(Quantile(pairs, 0.5))
        << ", \"q1\": " << JsonNumber(Quantile(pairs, 0.25)) << ", \"q3\": " << JsonNumber(Quantile(pairs, 0.75))
        << "}";
  } else {
    out << ", \"ratio_fpu_sse\": null, \"pair_ratio\": null";
  }
  // The processor, compiler and flags are written both at the top level and inside context, so a
  // change to one place belongs in the other too.
  const TContext& c = r.Context;
  out << ", \"warnings\": " << JsonList(r.Warnings, [](const std::string& w) { return JsonString(w); })
      << ", \"cpu\": " << JsonString(c.Cpu) << ", \"compiler\": " << JsonString(c.Compiler)
      << ", \"flags\": " << JsonString(c.Flags) << ", \"context\": {\"date\": " << JsonString(c.Date)
      << ", \"version\": " << JsonString(c.Version) << ", \"cpu\": " << JsonString(c.Cpu)
      << ", \"logical_cpus\": " << c.LogicalCpus << ", \"clock_ghz\": " << Optional(r.ClockGhz, r.ClockGhz > 0)
      << ", \"clock_method\": " << JsonString(r.ClockMethod) << ", \"load_average\": " << JsonNumber(c.LoadAverage)
      << ", \"os\": " << JsonString(c.Os) << ", \"compiler\": " << JsonString(c.Compiler)
      << ", \"flags\": " << JsonString(c.Flags) << ", \"build_type\": " << JsonString(c.BuildType) << "}}\n";
  return out.str();
}

std::string ReportMarkdown(const TRunReport& r) {
  std::ostringstream out;
  // The heading row, the rule under it, the error row and the kernel row must keep the same number
  // of cells, so a new column touches all four.
  out << "# zavrine-bench run\n\n"
      << r.Size.Width << "×" << r.Size.Height << " pixels, view " << View(r.View) << "; " << r.Runs
      << " timed passes per kernel after " << r.Warmup << " untimed, the kernels alternating pass by pass, on "
      << r.Threads << (r.Threads == 1 ? " thread" : " threads") << ".\n\n"
      << "| kernel | median ms | mean ms | sd ms | cv | min ms | max ms | outliers | Mpixel/s | ns/iteration | "
         "cycles/iteration | ratio to first (pair IQR) |\n"
      << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const TKernelReport& k : r.Kernels) {
    if (k.Error) {
      out << "| " << k.Name << " | " << *k.Error << " |||||||||||\n";
      continue;
    }
    out << "| " << k.Name << " | " << Fixed(k.Wall.Median, 2) << " | " << Fixed(k.Wall.Mean, 2) << " | "
        << Fixed(k.Wall.StdDev, 2) << " | " << Fixed(100 * k.Wall.Cv, 1) << " % | " << Fixed(k.Wall.Min, 2) << " | "
        << Fixed(k.Wall.Max, 2) << " | " << k.Wall.Outliers << " | " << Fixed(k.MpixelsPerS, 2) << " | "
        << (k.Iterations > 0 ? Fixed(k.NsPerIteration, 3) : "-") << " | "
        << (k.CyclesPerIteration > 0 ? Fixed(k.CyclesPerIteration, 2) : "-") << " | ";
    if (k.RatioToFirst)
      out << Fixed(k.RatioToFirst->OfMedians, 3) << " (" << Fixed(k.RatioToFirst->PairQ1, 3) << " to "
          << Fixed(k.RatioToFirst->PairQ3, 3) << ")";
    out << " |\n";
  }
  out << "\n";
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
  return out.str();
}

std::string ReportCsv(const TRunReport& r) {
  std::ostringstream out;
  out << "kernel,runs,median_ms,mean_ms,stddev_ms,cv,min_ms,q1_ms,q3_ms,max_ms,outliers,mpixels_per_s,iterations,"
         "ns_per_iteration,cycles_per_iteration,ratio_to_first\n";
  for (const TKernelReport& k : r.Kernels) {
    // A failed kernel gets no row. In the others the runs column counts the times recorded, not
    // the number asked for; a missing iteration count stays 0 here, where JSON has null, and the
    // base kernel's ratio field is empty.
    if (k.Error) continue;
    out << k.Name << ',' << k.Ms.size() << ',' << Shortest(k.Wall.Median) << ',' << Shortest(k.Wall.Mean) << ','
        << Shortest(k.Wall.StdDev) << ',' << Shortest(k.Wall.Cv) << ',' << Shortest(k.Wall.Min) << ','
        << Shortest(k.Wall.Q1) << ',' << Shortest(k.Wall.Q3) << ',' << Shortest(k.Wall.Max) << ',' << k.Wall.Outliers
        << ',' << Shortest(k.MpixelsPerS) << ',' << k.Iterations << ',' << Shortest(k.NsPerIteration) << ','
        << Shortest(k.CyclesPerIteration) << ',' << (k.RatioToFirst ? Shortest(k.RatioToFirst->OfMedians) : "") << '\n';
  }
  return out.str();
}

std::string ReportSvg(const TRunReport& r) {
  constexpr double kWidth = 740, kHeight = 400, kLeft = 70, kRight = 170, kTop = 30, kBottom = 50;
  double top = 0.0;
  std::size_t passes = 1;
  for (const TKernelReport& k : r.Kernels)
    if (!k.Error && !k.Ms.empty()) {
      top = std::max(top, k.Wall.Max);
      passes = std::max(passes, k.Ms.size());
    }
  // The logarithm of 0 is minus infinity, so a report without times gets a top of 1 ms.
  if (top <= 0.0) top = 1.0;
  // A round top for the time axis: 1, 2 or 5 times a power of ten, above the slowest pass.
  const double magnitude = std::pow(10.0, std::floor(std::log10(top)));
  double axisTop = magnitude;
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * magnitude >= top * 1.05) {
      axisTop = step * magnitude;
      break;
    }
  const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
  auto x = [&](std::size_t pass) {
    // The pass counts from 0. Of 11 passes, number 5 lies at 70 + 500 × 5 / 10 = 320; a single
    // pass goes to the middle, which avoids dividing by zero.
    return kLeft + (passes > 1 ? plotW * static_cast<double>(pass) / static_cast<double>(passes - 1) : plotW / 2);
  };
  // SVG counts y downwards, so the value is turned over: 0 ms lies at 350, the bottom, and with an
  // axis top of 50, 25 ms lies at 30 + 320 × 0.5 = 190.
  auto y = [&](double ms) { return kTop + plotH * (1.0 - ms / axisTop); };

  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" viewBox=\"0 0 " << kWidth << " " << kHeight << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>zavrine-bench run: " << r.Size.Width << "x" << r.Size.Height << ", " << r.Runs
      << " timed passes per kernel</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Axes, with five ticks on the time axis.
  out << "<g stroke=\"#444\" fill=\"none\"><path d=\"M" << kLeft << " " << kTop << " V" << kTop + plotH << " H"
      << kLeft + plotW << "\"/></g>\n";
  // Runs from 0 to 5, so the baseline is drawn and labelled as well: an axis top of 50 gives 0,
  // 10, 20, 30, 40 and 50.
  for (int t = 0; t <= 5; ++t) {
    const double ms = axisTop * t / 5.0;
    out << "<line x1=\"" << kLeft - 4 << "\" x2=\"" << kLeft + plotW << "\" y1=\"" << Fixed(y(ms), 1) << "\" y2=\""
        << Fixed(y(ms), 1) << "\" stroke=\"#ddd\"/>"
        << "<text x=\"" << kLeft - 8 << "\" y=\"" << Fixed(y(ms) + 4, 1) << "\" text-anchor=\"end\">" << Shortest(ms)
        << "</text>\n";
  }
  out << "<text x=\"" << kLeft + plotW / 2 << "\" y=\"" << kHeight - 12
      << "\" text-anchor=\"middle\">timed pass (the kernels alternate)</text>\n"
      << "<text transform=\"translate(16 " << kTop + plotH / 2
      << ") rotate(-90)\" text-anchor=\"middle\">milliseconds</text>\n"
      << "<text x=\"" << kLeft + 1 << "\" y=\"" << Fixed(kTop + plotH + 16, 1) << "\">1</text>"
      << "<text x=\"" << kLeft + plotW << "\" y=\"" << Fixed(kTop + plotH + 16, 1) << "\" text-anchor=\"end\">"
      << passes << "</text>\n";
  std::size_t index = 0;
  for (const TKernelReport& k : r.Kernels) {
    if (k.Error || k.Ms.empty()) continue;
    // The index counts only the kernels drawn, so skipped ones use up no colour; after the sixth
    // the colours start again.
    const char* colour = kColours[index % std::size(kColours)];
    // The group's stroke and fill pass down to its children. The polyline sets fill to none, or
    // the area under the curve would be filled, and the label below sets stroke to none, or its
    // letters would be outlined.
    out << "<g class=\"kernel\" data-kernel=\"" << k.Name << "\" stroke=\"" << colour << "\" fill=\"" << colour
        << "\">\n<polyline fill=\"none\" stroke-opacity=\"0.5\" points=\"";
    for (std::size_t i = 0; i < k.Ms.size(); ++i)
      out << (i ? " " : "") << Fixed(x(i), 1) << "," << Fixed(y(k.Ms[i]), 1);
    out << "\"/>\n";
    // A second loop over the times puts the dots on top of the line, as SVG paints in document
    // order. The titles count passes from 1, like the axis labels.
    for (std::size_t i = 0; i < k.Ms.size(); ++i)
      out << "<circle class=\"pass\" cx=\"" << Fixed(x(i), 1) << "\" cy=\"" << Fixed(y(k.Ms[i]), 1)
          << "\" r=\"3\"><title>" << k.Name << " pass " << i + 1 << ": " << Fixed(k.Ms[i], 3)
          << " ms</title></circle>\n";
    out << "<line class=\"median\" x1=\"" << kLeft << "\" x2=\"" << kLeft + plotW << "\" y1=\""
        << Fixed(y(k.Wall.Median), 1) << "\" y2=\"" << Fixed(y(k.Wall.Median), 1) << "\" stroke-dasharray=\"6 4\"/>\n"
        << "<text stroke=\"none\" x=\"" << kLeft + plotW + 8 << "\" y=\"" << Fixed(y(k.Wall.Median) + 4, 1) << "\">"
        << k.Name << " median " << Fixed(k.Wall.Median, 2) << " ms</text>\n</g>\n";
    ++index;
  }
  out << "</svg>\n";
  return out.str();
}

}  // namespace zavrine::tool
