#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tool/io/Format.h"
#include "tool/report/Diff.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// Taken by index modulo the count, so a seventh kernel gets the first colour again.
const char* const kColours[] = {"#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

// A round top for a time axis: 1, 2 or 5 times a power of ten, above the slowest pass;
// finite and positive for any finite time. Near the largest double no round top is
// finite, and below the least normal one the power of ten is lost: the slowest pass
// itself is the top there.
double AxisTop(double top) {
  if (!(top > 0.0) || !std::isfinite(top)) return 1.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(top)));
  const double wanted = std::isfinite(top * 1.05) ? top * 1.05 : top;
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (const double round = step * magnitude; std::isfinite(round) && round >= wanted) return round;
  return top;
}

// Escapes the title itself, so callers pass it as plain text; escaping it before would show the
// escapes. The caller must close the svg element.
std::string Header(double width, double height, const std::string& title) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>" << XmlText(title) << "</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  return out.str();
}

// A time axis from 0 to `axisTop` at x = `left`, from y = `top` down `height`, with a
// grid `width` wide and five ticks.
std::string TimeAxis(double left, double top, double width, double height, double axisTop) {
  std::ostringstream out;
  const auto y = [&](double ms) { return top + height * (1.0 - ms / axisTop); };
  out << "<g stroke=\"#444\" fill=\"none\"><path d=\"M" << left << " " << top << " V" << top + height << " H"
      << left + width << "\"/></g>\n";
  for (int t = 0; t <= 5; ++t) {
    // Rounded once, as t * top / 5, where the product fits a double; its label to six
    // digits, so that 3 * 0.2 / 5 reads 0.12, not the 0.12000000000000002 it comes to.
    const double product = axisTop * t;
    const double ms = std::isfinite(product) ? product / 5.0 : axisTop / 5.0 * t;
    out << "<line x1=\"" << left - 4 << "\" x2=\"" << left + width << "\" y1=\"" << Fixed(y(ms), 1) << "\" y2=\""
        << Fixed(y(ms), 1) << "\" stroke=\"#ddd\"/>"
        << "<text x=\"" << left - 8 << "\" y=\"" << Fixed(y(ms) + 4, 1) << "\" text-anchor=\"end\">" << ShortDecimal(ms)
        << "</text>\n";
  }
  return out.str();
}

// A box plot of `values` centred at x: the box from the first to the third quartile, the
// median across it, whiskers to the least and the greatest.
std::string Box(double x, double halfWidth, const TSummary& s, const std::function<double(double)>& y,
                const char* colour) {
  // The order of drawing matters: the white box covers the middle of the whisker line, and the
  // median goes over both. The box starts at Q3, the higher edge on screen, and is at least 0.5
  // high so that equal quartiles still show.
  std::ostringstream out;
  out << "<g class=\"box\" stroke=\"" << colour << "\" fill=\"none\">"
      << "<line x1=\"" << Fixed(x, 1) << "\" x2=\"" << Fixed(x, 1) << "\" y1=\"" << Fixed(y(s.Min), 1) << "\" y2=\""
      << Fixed(y(s.Max), 1) << "\"/>"
      << "<rect x=\"" << Fixed(x - halfWidth, 1) << "\" y=\"" << Fixed(y(s.Q3), 1) << "\" width=\""
      << Fixed(2 * halfWidth, 1) << "\" height=\"" << Fixed(std::max(0.5, y(s.Q1) - y(s.Q3)), 1)
      << "\" fill=\"white\"/>"
      << "<line class=\"box-median\" stroke-width=\"2\" x1=\"" << Fixed(x - halfWidth, 1) << "\" x2=\""
      << Fixed(x + halfWidth, 1) << "\" y1=\"" << Fixed(y(s.Median), 1) << "\" y2=\"" << Fixed(y(s.Median), 1)
      << "\"/></g>\n";
  return out.str();
}

// A scaling run's panel, below the passes at `top`: each kernel's speed-up against the
// threads, beside the ideal line (speed-up equal to the threads).
std::string ScalingPanel(const TRunReport& r, double top) {
  constexpr double kLeft = 70, kWidth = 520, kHeight = 260, kLegend = kLeft + kWidth + 60;
  // A digit's width at the plot's 12-pixel sans-serif, a little generous, and the least
  // space between two labels of the threads axis.
  constexpr double kDigitWidth = 7.5, kLabelGap = 4;
  const int most = r.Scaling.back().Threads;
  double highest = most;
  for (const TThreadCount& count : r.Scaling)
    for (const TKernelReport& k : count.Kernels)
      if (k.SpeedUp) highest = std::max(highest, k.SpeedUp->OfMedians);
  const double axisTop = AxisTop(highest);
  const auto x = [&](double threads) { return kLeft + kWidth * threads / most; };
  const auto y = [&](double speedUp) { return top + kHeight * (1.0 - speedUp / axisTop); };
  std::ostringstream out;
  out << "<g class=\"scaling-panel\">\n"
      << TimeAxis(kLeft, top, kWidth, kHeight, axisTop) << "<text transform=\"translate(16 " << top + kHeight / 2
      << ") rotate(-90)\" text-anchor=\"middle\">speed-up over one thread</text>\n"
      << "<text x=\"" << kLeft + kWidth / 2 << "\" y=\"" << Fixed(top + kHeight + 34, 1)
      << "\" text-anchor=\"middle\">threads</text>\n";
  // A count's label where it keeps clear of the one before (counts such as 1, 2, 4 ...
  // 256 crowd the left end); the first and the last always, the last in place of a
  // neighbour it would run into. Each point's own title names its count.
  const auto labelWidth = [](int threads) { return kDigitWidth * static_cast<double>(std::to_string(threads).size()); };
  std::vector<int> labelled;
  for (const TThreadCount& count : r.Scaling) {
    const auto crowds = [&](int other) {
      return x(count.Threads) - x(other) < (labelWidth(count.Threads) + labelWidth(other)) / 2 + kLabelGap;
    };
    const bool last = &count == &r.Scaling.back();
    while (last && labelled.size() > 1 && crowds(labelled.back())) labelled.pop_back();
    if (labelled.empty() || last || !crowds(labelled.back())) labelled.push_back(count.Threads);
  }
  for (const int threads : labelled)
    out << "<text x=\"" << Fixed(x(threads), 1) << "\" y=\"" << Fixed(top + kHeight + 16, 1)
        << "\" text-anchor=\"middle\">" << threads << "</text>\n";
  out << "<line class=\"ideal\" x1=\"" << Fixed(x(1), 1) << "\" y1=\"" << Fixed(y(1), 1) << "\" x2=\""
      << Fixed(x(most), 1) << "\" y2=\"" << Fixed(y(most), 1) << "\" stroke=\"#888\" stroke-dasharray=\"4 4\"/>\n"
      << "<text x=\"" << kLegend << "\" y=\"" << Fixed(top + 16, 1)
      << "\" fill=\"#888\">- - ideal: the speed-up equal to the threads</text>\n";
  std::size_t index = 0;
  for (std::size_t i = 0; i < r.Kernels.size(); ++i) {
    if (r.Kernels[i].Error || r.Kernels[i].Ms.empty()) continue;
    const char* colour = kColours[index++ % std::size(kColours)];
    out << "<g class=\"scaling\" data-kernel=\"" << r.Kernels[i].Name << "\" stroke=\"" << colour << "\" fill=\""
        << colour << "\">\n<polyline fill=\"none\" points=\"";
    std::string points, marks;
    for (const TThreadCount& count : r.Scaling) {
      const TKernelReport& k = count.Kernels[i];
      if (!k.SpeedUp) continue;
      const std::string at = Fixed(x(count.Threads), 1) + "\" cy=\"" + Fixed(y(k.SpeedUp->OfMedians), 1);
      points += (points.empty() ? "" : " ") + Fixed(x(count.Threads), 1) + "," + Fixed(y(k.SpeedUp->OfMedians), 1);
      marks += "<circle class=\"point\" cx=\"" + at + "\" r=\"3\"><title>" + k.Name + " on " +
               std::to_string(count.Threads) + (count.Threads == 1 ? " thread" : " threads") + ": speed-up " +
               Fixed(k.SpeedUp->OfMedians, 2) + ", efficiency " + Fixed(k.ScalingEfficiency, 2) + "</title></circle>\n";
    }
    out << points << "\"/>\n"
        << marks << "<text stroke=\"none\" x=\"" << kLegend << "\" y=\""
        << Fixed(top + 16 + 18 * static_cast<double>(index), 1) << "\">" << r.Kernels[i].Name << "</text>\n</g>\n";
  }
  out << "</g>\n";
  return out.str();
}

}  // namespace

std::string ReportSvg(const TRunReport& r) {
  // Two panels: every timed pass in order, and each kernel's distribution as a box.
  constexpr double kWidth = 1000, kHeight = 400, kLeft = 70, kRight = 430, kTop = 30, kBottom = 50;
  constexpr double kBoxLeft = 790, kBoxWidth = 190;
  double top = 0.0;
  std::size_t passes = 1, kernels = 0;
  for (const TKernelReport& k : r.Kernels)
    if (!k.Error && !k.Ms.empty()) {
      top = std::max(top, k.Wall.Max);
      passes = std::max(passes, k.Ms.size());
      ++kernels;
    }
  const double axisTop = AxisTop(top);
  const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
  auto x = [&](std::size_t pass) {
    return kLeft + (passes > 1 ? plotW * static_cast<double>(pass) / static_cast<double>(passes - 1) : plotW / 2);
  };
  auto y = [&](double ms) { return kTop + plotH * (1.0 - ms / axisTop); };

  // A scaling run's panel goes below the two.
  constexpr double kScalingHeight = 340;
  std::ostringstream out;
  out << Header(kWidth, kHeight + (r.Scaling.empty() ? 0 : kScalingHeight),
                "zavrine-bench run: " + std::to_string(r.Size.Width) + "x" + std::to_string(r.Size.Height) + ", " +
                    std::to_string(r.Runs) + " timed passes per kernel")
      << TimeAxis(kLeft, kTop, plotW, plotH, axisTop) << TimeAxis(kBoxLeft, kTop, kBoxWidth, plotH, axisTop);
  out << "<text x=\"" << kLeft + plotW / 2 << "\" y=\"" << kHeight - 12 << "\" text-anchor=\"middle\">"
      << (r.Kernels.size() > 1 ? "timed pass (the kernels alternate)" : "timed pass") << "</text>\n"
      << "<text x=\"" << kBoxLeft + kBoxWidth / 2 << "\" y=\"" << kHeight - 12
      << "\" text-anchor=\"middle\">quartiles, median, range</text>\n"
      << "<text transform=\"translate(16 " << kTop + plotH / 2
      << ") rotate(-90)\" text-anchor=\"middle\">milliseconds</text>\n"
      << "<text x=\"" << kLeft + 1 << "\" y=\"" << Fixed(kTop + plotH + 16, 1) << "\">1</text>"
      << "<text x=\"" << kLeft + plotW << "\" y=\"" << Fixed(kTop + plotH + 16, 1) << "\" text-anchor=\"end\">"
      << passes << "</text>\n";
  std::size_t boxes = 0;
  for (const TKernelReport& k : r.Kernels) {
    if (k.Error || k.Ms.empty()) continue;
    const double slot = kBoxWidth / static_cast<double>(std::max<std::size_t>(kernels, 1));
    const double centre = kBoxLeft + slot * (static_cast<double>(boxes) + 0.5);
    out << Box(centre, std::min(slot * 0.3, 20.0), k.Wall, y, kColours[boxes % std::size(kColours)]) << "<text x=\""
        << Fixed(centre, 1) << "\" y=\"" << Fixed(kTop + plotH + 16, 1) << "\" text-anchor=\"middle\">" << k.Name
        << "</text>\n";
    ++boxes;
  }
  std::size_t index = 0;
  for (const TKernelReport& k : r.Kernels) {
    if (k.Error || k.Ms.empty()) continue;
    const char* colour = kColours[index % std::size(kColours)];
    out << "<g class=\"kernel\" data-kernel=\"" << k.Name << "\" stroke=\"" << colour << "\" fill=\"" << colour
        << "\">\n<polyline fill=\"none\" stroke-opacity=\"0.5\" points=\"";
    for (std::size_t i = 0; i < k.Ms.size(); ++i)
      out << (i ? " " : "") << Fixed(x(i), 1) << "," << Fixed(y(k.Ms[i]), 1);
    out << "\"/>\n";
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
  if (!r.Scaling.empty()) out << ScalingPanel(r, kHeight + 30);
  out << "</svg>\n";
  return out.str();
}

std::string DiffSvg(const TDiffReport& d) {
  // One panel per kernel, each on its own time axis: the base passes and the new ones
  // side by side, each with its median.
  constexpr double kPanel = 240, kHeight = 420, kLeft = 70, kTop = 50, kBottom = 60;
  const double width = kLeft + kPanel * static_cast<double>(d.Kernels.size()) + 20;
  const double plotH = kHeight - kTop - kBottom;
  std::ostringstream out;
  out << Header(width, kHeight, "zavrine-bench diff: " + SidePaths(d, true) + " against " + SidePaths(d, false));
  out << "<text transform=\"translate(16 " << kTop + plotH / 2
      << ") rotate(-90)\" text-anchor=\"middle\">milliseconds</text>\n";
  for (std::size_t i = 0; i < d.Kernels.size(); ++i) {
    const TKernelDiff& k = d.Kernels[i];
    const double left = kLeft + kPanel * static_cast<double>(i), plotW = kPanel - 60;
    const double axisTop = AxisTop(std::max(k.Base.Max, k.New.Max));
    const auto y = [&](double ms) { return kTop + plotH * (1.0 - ms / axisTop); };
    // The name comes from the reports: escaped, as any text in the picture.
    const std::string name = XmlText(k.Name);
    out << "<g class=\"kernel\" data-kernel=\"" << name << "\">\n"
        << TimeAxis(left, kTop, plotW, plotH, axisTop) << "<text x=\"" << Fixed(left + plotW / 2, 1) << "\" y=\""
        << kTop - 28 << "\" text-anchor=\"middle\" font-weight=\"bold\">" << name << "</text>"
        << "<text x=\"" << Fixed(left + plotW / 2, 1) << "\" y=\"" << kTop - 12 << "\" text-anchor=\"middle\">"
        << "new/base " << Fixed(k.Shift.Ratio, 3) << ", p " << XmlText(PValueText(k.Shift.P)) << ": "
        << VerdictText(k.Verdict) << "</text>\n";
    const struct {
      const char* Name;
      const std::vector<double>* Ms;
      double Median;
      const char* Colour;
      double X;
    } sides[] = {{"base", &k.BaseMs, k.Base.Median, "#1f77b4", left + plotW * 0.3},
                 {"new", &k.NewMs, k.New.Median, "#d62728", left + plotW * 0.7}};
    for (const auto& side : sides) {
      out << "<g class=\"" << side.Name << "\" stroke=\"" << side.Colour << "\" fill=\"" << side.Colour << "\">";
      for (std::size_t p = 0; p < side.Ms->size(); ++p) {
        // Spread across a narrow strip, so equal times stay apart.
        const double dx = (static_cast<double>(p % 7) - 3.0) * 3.0;
        out << "<circle class=\"pass\" cx=\"" << Fixed(side.X + dx, 1) << "\" cy=\"" << Fixed(y((*side.Ms)[p]), 1)
            << "\" r=\"2.5\" fill-opacity=\"0.6\"><title>" << side.Name << " pass " << p + 1 << ": "
            << Fixed((*side.Ms)[p], 3) << " ms</title></circle>";
      }
      out << "<line class=\"median\" stroke-width=\"2\" x1=\"" << Fixed(side.X - 22, 1) << "\" x2=\""
          << Fixed(side.X + 22, 1) << "\" y1=\"" << Fixed(y(side.Median), 1) << "\" y2=\"" << Fixed(y(side.Median), 1)
          << "\" stroke-dasharray=\"6 3\"/>"
          << "<text stroke=\"none\" x=\"" << Fixed(side.X, 1) << "\" y=\"" << Fixed(kTop + plotH + 16, 1)
          << "\" text-anchor=\"middle\">" << side.Name << " " << Fixed(side.Median, 2) << "</text></g>\n";
    }
    out << "</g>\n";
  }
  out << "</svg>\n";
  return out.str();
}

}  // namespace zavrine::tool
