// The run report's machine-readable forms: CSV and JSON give each figure under one key,
// and agree on its value, also where a figure is missing; and diff's reading of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tool/io/Format.h"
#include "tool/io/JsonValue.h"
#include "tool/report/Diff.h"
#include "tool/report/Measure.h"
#include "tool/report/Platform.h"
#include "tool/report/Report.h"

namespace zavrine::tool {
namespace {

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::istringstream in(line); std::getline(in, cell, ',');) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

// Three kernels: one with every figure; one whose cycles are unknown (no counter, no
// clock); one whose iterations were never counted.
TRunReport Fixture() {
  TRunReport r;
  r.Size = {64, 48};
  r.Runs = 3;
  r.Floors = true;
  const TKernelId ids[] = {TKernelId::Fpu, TKernelId::Sse, TKernelId::Avx2};
  for (int i = 0; i < 3; ++i) {
    TKernelReport k;
    k.Id = ids[i];
    k.Name = std::string(KernelInfo(ids[i]).Name);
    k.Ms = {4.0 + i, 4.5 + i, 5.0 + i};
    k.CpuMs = k.Ms;
    k.ThreadsRan = {1, 1, 1};
    if (i == 0) k.Cycles = {1000, 1100, 1200};
    if (i != 2) k.Iterations = 5000;
    k.FloorNsPerIteration = 0.25;
    r.Kernels.push_back(k);
  }
  Analyse(r);
  return r;
}

TEST(Report, CsvAndJsonAgreeOnEveryFigure) {
  const TRunReport report = Fixture();
  std::istringstream csv(ReportCsv(report));
  const TJsonValue json = TJsonValue::Parse(ReportJson(report));
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> keys = Cells(line);
  ASSERT_EQ(keys.front(), "kernel");
  int rows = 0;
  for (; std::getline(csv, line); ++rows) {
    const std::vector<std::string> cells = Cells(line);
    ASSERT_EQ(cells.size(), keys.size()) << line;
    const TJsonValue* kernel = json.Find("kernels")->Find(cells[0]);
    ASSERT_NE(kernel, nullptr) << cells[0];
    for (std::size_t i = 1; i < keys.size(); ++i) {
      const TJsonValue* value = kernel->Find(keys[i]);
      if (value == nullptr) continue;  // a figure JSON gives elsewhere (runs)
      // JSON gives the ratio to the first kernel with its pairs' quartiles.
      if (value->IsObject()) value = value->Find("of_medians");
      ASSERT_NE(value, nullptr) << keys[i];
      if (value->IsNull()) {
        EXPECT_EQ(cells[i], "") << cells[0] << " " << keys[i];
      } else {
        ASSERT_FALSE(cells[i].empty()) << cells[0] << " " << keys[i];
        EXPECT_EQ(TJsonValue::Parse(cells[i]).Number(), value->Number()) << cells[0] << " " << keys[i];
      }
    }
  }
  EXPECT_EQ(rows, 3);
}

// A scaling run of two kernels on 1, 2 and 4 threads. fpu: 9 ms on one thread, 4.5 on
// two (speed-up 2, efficiency 1), 3 on four (3, 0.75). sse: 3 ms, 2 (1.5, 0.75), 1.5 (2,
// 0.5). Each count's passes are the one-thread passes scaled, so the pairs agree too.
TRunReport ScalingFixture() {
  TRunReport r;
  r.Size = {64, 48};
  r.Runs = 3;
  r.Floors = true;
  const struct {
    TKernelId Id;
    double OneThread;
    double Divisors[3];
  } kernels[] = {{TKernelId::Fpu, 9.0, {1.0, 2.0, 3.0}}, {TKernelId::Sse, 3.0, {1.0, 1.5, 2.0}}};
  for (const int threads : {1, 2, 4}) {
    TThreadCount count{.Threads = threads};
    const int c = threads == 1 ? 0 : threads == 2 ? 1 : 2;
    for (const auto& kernel : kernels) {
      TKernelReport k;
      k.Id = kernel.Id;
      k.Name = std::string(KernelInfo(kernel.Id).Name);
      k.Threads = threads;
      for (const double ms : {0.9, 1.0, 1.2}) k.Ms.push_back(ms * kernel.OneThread / kernel.Divisors[c]);
      k.CpuMs = k.Ms;
      k.ThreadsRan = {threads, threads, threads};
      k.Iterations = 5000;
      k.FloorNsPerIteration = 0.25;
      count.Kernels.push_back(k);
    }
    r.Scaling.push_back(count);
  }
  r.Kernels = r.Scaling.front().Kernels;
  Analyse(r);
  return r;
}

struct TScalingFigure {
  const char* Kernel;
  int Threads;
  double SpeedUp;
  double Efficiency;
};
const TScalingFigure kScalingFigures[] = {
    {"fpu", 1, 1.0, 1.0}, {"fpu", 2, 2.0, 1.0},  {"fpu", 4, 3.0, 0.75},
    {"sse", 1, 1.0, 1.0}, {"sse", 2, 1.5, 0.75}, {"sse", 4, 2.0, 0.5},
};

// The speed-up is one thread's time over N threads', and the efficiency that over N: in
// the JSON, pass by pass too, and in the CSV, one row a kernel at a count.
TEST(Report, ScalingFiguresInJsonAndCsv) {
  const TRunReport report = ScalingFixture();
  const TJsonValue json = TJsonValue::Parse(ReportJson(report));
  ASSERT_NE(json.Find("thread_counts"), nullptr);
  EXPECT_EQ(*json.Find("thread_counts")->Numbers(), (std::vector<double>{1, 2, 4}));
  // The report's own table is one thread's, as diff reads it.
  EXPECT_EQ(json.Find("threads")->Number(), 1);
  EXPECT_EQ(json.Find("kernels")->Find("fpu")->Find("median_ms")->Number(), 9.0);

  std::istringstream csv(ReportCsv(report));
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> keys = Cells(line);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], "kernel");
  EXPECT_EQ(keys[1], "threads");
  const auto column = [&](std::string_view key) {
    return static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
  };
  ASSERT_LT(column("speed_up"), keys.size());
  ASSERT_LT(column("scaling_efficiency"), keys.size());
  std::vector<std::vector<std::string>> rows;
  while (std::getline(csv, line)) rows.push_back(Cells(line));
  ASSERT_EQ(rows.size(), std::size(kScalingFigures));

  for (std::size_t i = 0; i < std::size(kScalingFigures); ++i) {
    const TScalingFigure& f = kScalingFigures[i];
    SCOPED_TRACE(std::string(f.Kernel) + " on " + std::to_string(f.Threads));
    const std::vector<TJsonValue>& points = json.Find("scaling")->Find(f.Kernel)->Array();
    ASSERT_EQ(points.size(), 3u);
    const TJsonValue& point = points[i % 3];
    EXPECT_EQ(point.Find("threads")->Number(), f.Threads);
    EXPECT_DOUBLE_EQ(point.Find("speed_up")->Number(), f.SpeedUp);
    EXPECT_DOUBLE_EQ(point.Find("speed_up_pair_median")->Number(), f.SpeedUp);
    EXPECT_DOUBLE_EQ(point.Find("scaling_efficiency")->Number(), f.Efficiency);
    EXPECT_EQ(point.Find("ms")->Numbers()->size(), 3u);

    const std::vector<std::string>& row = rows[i];
    ASSERT_EQ(row.size(), keys.size());
    EXPECT_EQ(row[0], f.Kernel);
    EXPECT_EQ(row[1], std::to_string(f.Threads));
    EXPECT_DOUBLE_EQ(TJsonValue::Parse(row[column("speed_up")]).Number(), f.SpeedUp);
    EXPECT_DOUBLE_EQ(TJsonValue::Parse(row[column("scaling_efficiency")]).Number(), f.Efficiency);
  }
}

// The text and Markdown tables give the same figures, rounded, a row a kernel at a count.
TEST(Report, ScalingFiguresInTextAndMarkdown) {
  const TRunReport report = ScalingFixture();
  const std::string text = ReportText(report);
  const std::string markdown = ReportMarkdown(report);
  EXPECT_NE(text.find("on 1, 2 and 4 threads in turn"), std::string::npos) << text;
  for (const TScalingFigure& f : kScalingFigures) {
    SCOPED_TRACE(std::string(f.Kernel) + " on " + std::to_string(f.Threads));
    // kernel, threads, median ms, Mpixel/s, speed-up, pair median (IQR), per thread
    const std::regex row(std::string(f.Kernel) + " +" + std::to_string(f.Threads) + " +[0-9.]+ +[0-9.]+ +" +
                         Fixed(f.SpeedUp, 2) + " +" + Fixed(f.SpeedUp, 2) + " \\([0-9. to]+\\) +" +
                         Fixed(f.Efficiency, 2) + "\n");
    EXPECT_TRUE(std::regex_search(text, row)) << text;
    const std::string cells = "| " + std::string(f.Kernel) + " | " + std::to_string(f.Threads) + " | ";
    const auto at = markdown.find(cells);
    ASSERT_NE(at, std::string::npos) << markdown;
    const std::string line = markdown.substr(at, markdown.find('\n', at) - at);
    EXPECT_NE(line.find(" | " + Fixed(f.SpeedUp, 2) + " | "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" | " + Fixed(f.Efficiency, 2) + " |")) << line;
  }
}

// The plot draws the speed-up against the threads: the ideal line, and one series per
// kernel with a point at each count.
TEST(Report, ScalingPlotHasTheIdealLineAndEveryKernel) {
  const std::string svg = ReportSvg(ScalingFixture());
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<line class=\"ideal\""), 1u);
  EXPECT_EQ(count("<g class=\"scaling\""), 2u);
  EXPECT_EQ(count("<circle class=\"point\""), 6u);
  for (const char* kernel : {"fpu", "sse"})
    EXPECT_NE(svg.find("<g class=\"scaling\" data-kernel=\"" + std::string(kernel) + "\""), std::string::npos);
  EXPECT_NE(svg.find("<title>fpu on 4 threads: speed-up 3.00, efficiency 0.75</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>sse on 2 threads: speed-up 1.50, efficiency 0.75</title>"), std::string::npos);
}

// A scaling run of sse on `counts` threads, one-thread passes of `ms`, each count's the
// one-thread passes halved at every doubling.
TRunReport ScalingRunOn(const std::vector<int>& counts, std::vector<double> ms) {
  TRunReport r;
  r.Size = {64, 48};
  r.Runs = static_cast<int>(ms.size());
  for (const int threads : counts) {
    TKernelReport k;
    k.Id = TKernelId::Sse;
    k.Name = "sse";
    k.Threads = threads;
    for (const double one : ms) k.Ms.push_back(one / std::sqrt(threads));
    k.CpuMs = k.Ms;
    k.ThreadsRan.assign(ms.size(), threads);
    r.Scaling.push_back({.Threads = threads, .Kernels = {k}});
  }
  r.Kernels = r.Scaling.front().Kernels;
  Analyse(r);
  return r;
}

// The texts of the plot's <text> elements whose attributes contain `attributes`, with
// their x.
std::vector<std::pair<double, std::string>> SvgTexts(const std::string& svg, const std::string& attributes) {
  std::vector<std::pair<double, std::string>> texts;
  const std::regex text(R"re(<text x="([-0-9.e+]+)"([^>]*)>([^<]*)</text>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it)
    if ((*it)[2].str().find(attributes) != std::string::npos) texts.emplace_back(std::stod((*it)[1]), (*it)[3]);
  return texts;
}

// The plot's axes read as a person would write them: a time axis of 0.2 ms in steps of
// 0.04 (3 * 0.2 / 5 is 0.12000000000000002 in doubles), and the threads axis with no
// two labels run together however the counts crowd, the first and the last always
// there.
TEST(Report, PlotAxisLabelsAreRoundAndApart) {
  const TRunReport fast = ScalingRunOn({1, 2}, {0.15, 0.16, 0.17});
  const std::string plot = ReportSvg(fast);
  std::vector<std::string> ticks;
  for (const auto& [x, label] : SvgTexts(plot.substr(0, plot.find("scaling-panel")), "text-anchor=\"end\""))
    if (x < 100) ticks.push_back(label);  // the passes' axis, at the left
  EXPECT_EQ(ticks, (std::vector<std::string>{"0", "0.04", "0.08", "0.12", "0.16", "0.2"}));

  const std::vector<int> crowded[] = {
      {1, 2, 4, 8, 16, 32, 64, 128, 256},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255, 256},
      {1, 250, 251, 252, 253, 254, 255, 256},
  };
  constexpr double kDigit = 6.7;  // a digit's width at 12 pixels sans-serif
  for (const std::vector<int>& counts : crowded) {
    SCOPED_TRACE(std::to_string(counts.size()) + " counts up to " + std::to_string(counts.back()));
    const std::string svg = ReportSvg(ScalingRunOn(counts, {3.0, 3.1, 3.2}));
    const std::string panel = svg.substr(svg.find("<g class=\"scaling-panel\">"));
    std::vector<std::pair<double, std::string>> labels;
    for (const auto& [x, label] : SvgTexts(panel, "text-anchor=\"middle\""))
      if (std::regex_match(label, std::regex("[0-9]+"))) labels.emplace_back(x, label);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels.front().second, "1");
    EXPECT_EQ(labels.back().second, std::to_string(counts.back()));
    for (std::size_t i = 1; i < labels.size(); ++i)
      EXPECT_GE(labels[i].first - labels[i - 1].first,
                kDigit * static_cast<double>(labels[i].second.size() + labels[i - 1].second.size()) / 2)
          << labels[i - 1].second << " and " << labels[i].second << " overlap";
  }
}

// A run holds an image per kernel and count, each filled as it is made, and one more to
// count the iterations: a plan that cannot fit them in the memory available is refused
// before the first, where it used to grow until the system ended a process.
TEST(Report, RunWhoseImagesExceedTheMemoryIsRefused) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::vector<TKernelId> four = {TKernelId::Fpu, TKernelId::Sse, TKernelId::Sse2Packed, TKernelId::Avx2};
  std::vector<int> sixteen(16);
  for (int i = 0; i < 16; ++i) sixteen[static_cast<std::size_t>(i)] = i + 1;
  const struct {
    TSize Size;
    std::vector<TKernelId> Kernels;
    std::vector<int> Threads;
    std::optional<std::uint64_t> Available;
    std::uint64_t Bytes;
    bool Refused;
  } cases[] = {
      // 8192x8192 is 256 MiB an image: 65 of them.
      {{8192, 8192}, four, sixteen, 8 * kGiB, 65 * kGiB / 4, true},
      {{8192, 8192}, four, sixteen, 32 * kGiB, 65 * kGiB / 4, false},
      {{8192, 8192}, four, sixteen, std::nullopt, 65 * kGiB / 4, false},
      // The largest side on one count: two images of 1 GiB, exactly what there is, or a byte short.
      {{16384, 16384}, {TKernelId::Sse}, {1}, 2 * kGiB, 2 * kGiB, false},
      {{16384, 16384}, {TKernelId::Sse}, {1}, 2 * kGiB - 1, 2 * kGiB, true},
      {{480, 480}, {TKernelId::Fpu, TKernelId::Sse}, {1, 2, 4}, 64 << 20, 7 * 480 * 480 * 4, false},
  };
  for (const auto& c : cases) {
    const TMeasurePlan plan{.Size = c.Size, .Kernels = c.Kernels, .Threads = c.Threads};
    SCOPED_TRACE(std::to_string(c.Size.Width) + "x" + std::to_string(c.Size.Height) + ", " +
                 std::to_string(c.Kernels.size()) + " kernels on " + std::to_string(c.Threads.size()) + " counts");
    EXPECT_EQ(ImageBytes(plan), c.Bytes);
    const std::string problem = MemoryProblem(plan, c.Available);
    EXPECT_EQ(!problem.empty(), c.Refused) << problem;
  }
  EXPECT_EQ(MemoryProblem({.Size = {8192, 8192}, .Kernels = four, .Threads = sixteen}, 8 * kGiB),
            "8192x8192 with 4 kernels on 16 counts of threads holds 64 images and one more to count the iterations, "
            "16.2 GiB, more than the 8.0 GiB of memory available: name fewer kernels or thread counts, or a smaller "
            "size");
}

// A run on one count writes no scaling at all: its reports stay as they were.
TEST(Report, OneCountHasNoScaling) {
  const TRunReport report = Fixture();
  EXPECT_EQ(TJsonValue::Parse(ReportJson(report)).Find("scaling"), nullptr);
  EXPECT_EQ(ReportCsv(report).rfind("kernel,runs,", 0), 0u);
  for (const std::string& text : {ReportText(report), ReportMarkdown(report), ReportSvg(report)}) {
    EXPECT_EQ(text.find("scaling"), std::string::npos) << text;
    EXPECT_EQ(text.find("speed-up"), std::string::npos) << text;
  }
}

// A run report naming the given kernels, each as given: {"ms": [...]} or {"error": ...}.
// A report of these kernels, with each kernel's own flags in its context where `flags`
// gives them (a kernel and its flags).
std::string RunReportOf(const std::vector<std::pair<std::string, std::string>>& kernels,
                        const std::vector<std::pair<std::string, std::string>>& flags = {}) {
  std::string text = R"({"report": "zavrine-bench run", "size": [480, 480], "view": [-2.25, 0.75, -1.5, 1.5], )"
                     R"("threads": 1, "kernels": {)";
  for (std::size_t i = 0; i < kernels.size(); ++i)
    text += (i == 0 ? "\"" : ", \"") + kernels[i].first + "\": " + kernels[i].second;
  text += R"(}, "context": {"cpu": "AMD EPYC", "kernel_flags": {)";
  for (std::size_t i = 0; i < flags.size(); ++i)
    text += (i == 0 ? "\"" : ", \"") + flags[i].first + "\": \"" + flags[i].second + "\"";
  return text + "}}}";
}

std::string Times(double factor) {
  std::string text;
  for (const double ms : {10.0, 11.0, 12.0, 13.0, 14.0})
    text += (text.empty() ? "" : ", ") + std::to_string(ms * factor);
  return R"({"ms": [)" + text + "]}";
}

// Reports that name many kernels, in different orders: each kernel is compared with its
// namesake, in the base report's order, and what only one report names is listed in that
// report's order. A name given twice, however far apart, is refused, a failed kernel's
// name too.
TEST(Diff, MatchesManyKernelsByName) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zavrine-diff-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = [&](const char* name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path) << text;
    return path;
  };
  constexpr int kKernels = 30'000;
  // Kernel i takes the same time, twice or half as long in the new report.
  const double factors[] = {1.0, 2.0, 0.5};
  const TKernelDiff::TVerdict verdicts[] = {TKernelDiff::TVerdict::Same, TKernelDiff::TVerdict::Slower,
                                            TKernelDiff::TVerdict::Faster};
  std::vector<std::pair<std::string, std::string>> base, fresh;
  for (int i = 0; i < kKernels; ++i) {
    base.emplace_back("k" + std::to_string(i), Times(1.0));
    if (i == kKernels / 2) base.emplace_back("only-base", Times(1.0));
  }
  for (int i = kKernels - 1; i >= 0; --i) {
    fresh.emplace_back("k" + std::to_string(i), Times(factors[i % 3]));
    if (i == kKernels / 3) fresh.emplace_back("only-new", Times(1.0));
  }
  // Each kernel's own flags, those of every 10,000th changed, and those of a kernel not
  // compared: only the changes of compared kernels are listed, in the base's order, each
  // looked up once (not every name against every other).
  std::vector<std::pair<std::string, std::string>> baseFlags, freshFlags;
  for (int i = 0; i < kKernels; ++i) {
    baseFlags.emplace_back("k" + std::to_string(i), "-mavx2");
    freshFlags.emplace_back("k" + std::to_string(kKernels - 1 - i),
                            (kKernels - 1 - i) % 10'000 ? "-mavx2" : "-mavx512f");
  }
  baseFlags.emplace_back("only-base", "-mavx2");
  freshFlags.emplace_back("only-base", "-mavx512f");
  const std::string basePath = file("base.json", RunReportOf(base, baseFlags)),
                    newPath = file("new.json", RunReportOf(fresh, freshFlags));
  const TDiffReport d = DiffRuns(ReadRunRecord(basePath), ReadRunRecord(newPath), 0.05, false);
  EXPECT_EQ(d.ContextDiffs,
            (std::vector<std::string>{"flags of k0 -mavx2 -> -mavx512f", "flags of k10000 -mavx2 -> -mavx512f",
                                      "flags of k20000 -mavx2 -> -mavx512f"}));
  ASSERT_EQ(d.Kernels.size(), static_cast<std::size_t>(kKernels));
  for (int i = 0; i < kKernels; ++i) {
    const TKernelDiff& k = d.Kernels[static_cast<std::size_t>(i)];
    ASSERT_EQ(k.Name, "k" + std::to_string(i));
    // New = factor x base, pass for pass: the median of the pairs' log ratios is the factor's.
    ASSERT_NEAR(k.Shift.Ratio, factors[i % 3], 1e-9) << k.Name;
    ASSERT_EQ(k.Verdict, verdicts[i % 3]) << k.Name;
  }
  EXPECT_EQ(d.Unmatched, (std::vector<std::string>{"only-base only in " + basePath, "only-new only in " + newPath}));

  std::vector<std::pair<std::string, std::string>> twice = base;
  twice.emplace_back("k0", Times(1.0));
  std::vector<std::pair<std::string, std::string>> failedTwice = {{"sse", R"({"error": "overflow"})"}};
  failedTwice.insert(failedTwice.end(), base.begin(), base.end());
  failedTwice.emplace_back("sse", Times(1.0));
  for (const auto& [name, kernels, mentions] :
       {std::tuple("twice.json", twice, "kernel k0 appears twice"),
        std::tuple("failed-twice.json", failedTwice, "kernel sse appears twice")}) {
    const std::string path = file(name, RunReportOf(kernels));
    try {
      ReadRunRecord(path);
      ADD_FAILURE() << name << " read";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(mentions), std::string::npos) << error.what();
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
// The context's readers of the machine, on the texts the machine gives: the first
// processor's signature only (another's may differ on a hybrid part), nothing where a
// field is missing (an ARM cpuinfo has no family); CPUs as taskset -c takes them.
TEST(Platform, ReadsWhatTheMachineSays) {
  const TCpuSignature epyc = ParseCpuSignature(
      "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\nmodel name\t: AMD EPYC 7B13\n"
      "stepping\t: 1\n\nprocessor\t: 1\ncpu family\t: 6\nmodel\t\t: 151\nstepping\t: 2\n");
  EXPECT_EQ(epyc.Family, 25);
  EXPECT_EQ(epyc.Model, 1);
  EXPECT_EQ(epyc.Stepping, 1);
  const TCpuSignature arm = ParseCpuSignature("processor\t: 0\nBogoMIPS\t: 50.00\nCPU part\t: 0xd0c\n");
  EXPECT_FALSE(arm.Family || arm.Model || arm.Stepping);
  // A field whose value is no whole number is none: not the digits it begins with.
  const TCpuSignature odd = ParseCpuSignature(
      "processor\t: 0\ncpu family\t: PA-RISC 2.0\nmodel\t\t: 9000/785/J5000\nstepping\t: 1a\nmodel name\t: x\n");
  EXPECT_FALSE(odd.Family || odd.Model || odd.Stepping) << odd.Model.value_or(-1) << " " << odd.Stepping.value_or(-1);
  const TCpuSignature spaced = ParseCpuSignature("cpu family\t:  25 \nmodel\t\t: 1\t\nstepping\t:1");
  EXPECT_EQ(spaced.Family, 25);
  EXPECT_EQ(spaced.Model, 1);
  EXPECT_EQ(spaced.Stepping, 1);

  const struct {
    std::vector<int> Cpus;
    const char* Text;
  } lists[] = {{{}, ""}, {{3}, "3"}, {{0, 1}, "0-1"}, {{0, 1, 2, 3, 8, 10, 11}, "0-3,8,10-11"}, {{1, 3, 5}, "1,3,5"}};
  for (const auto& c : lists) EXPECT_EQ(CpuListText(c.Cpus), c.Text);
}

}  // namespace zavrine::tool
