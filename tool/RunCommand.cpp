/*
 * Times render passes of one or two kernels and prints the result as JSON or a text table.
 * RunCommand makes one TKernelRuns per chosen kernel, each with its own window and list of times,
 * and calls Pass on them in turn in each round, so that two kernels alternate. A kernel that fails
 * keeps its error text while the other goes on. Statistics are read after the last round, and only
 * from kernels without an error. The report is built whole in a string before it goes to stdout,
 * and the status is 1 where a kernel failed.
 */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Caption.h"
#include "core/HeadlessWindow.h"
#include "tool/Commands.h"
#include "tool/Format.h"

namespace zavrine::tool {

namespace {

struct TKernelRuns {
  const char* Name;
  bool Sse;
  THeadlessRender Window;
  std::vector<double> Ms;
  std::optional<std::string> Error;

  TKernelRuns(const char* name, bool sse, TSize size) : Name(name), Sse(sse), Window(size.Width, size.Height) {}

  // One pass; false once the kernel has failed.
  bool Pass(const TView& view, bool timed) {
    // The first error sticks: later calls return here without rendering, so the stored message is
    // that of the pass that failed.
    if (Error) return false;
    Error = Window.TryRender(view, Sse);
    if (Error) return false;
    const TPassTiming& t = Window.State.FLastPass;
    // An untimed pass renders just the same, but its time is dropped.
    if (timed) Ms.push_back(static_cast<double>(ElapsedMilliseconds(t.Counts, t.Frequency)));
    return true;
  }

  // Min, Max and Median need at least one timed pass: with Ms empty there is no element to read.
  double Min() const { return *std::min_element(Ms.begin(), Ms.end()); }
  double Max() const { return *std::max_element(Ms.begin(), Ms.end()); }
  double Median() const {
    // Sorts a copy, because the JSON report lists Ms in the order of the passes. Times 5, 1, 3
    // give 3; times 4, 1, 3, 2 give (2 + 3) / 2 = 2.5.
    std::vector<double> sorted = Ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

std::string CpuName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);)
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  return "unknown";
}

// Redraws one line on a terminal; says nothing where stderr is not one, or before the
// run has taken a second.
class TProgress {
 public:
  TProgress() : FEnabled(::isatty(STDERR_FILENO) == 1), FStart(std::chrono::steady_clock::now()) {}
  void Show(int done, int total) {
    if (!FEnabled || std::chrono::steady_clock::now() - FStart < std::chrono::seconds(1)) return;
    std::fprintf(stderr, "\rpass %d of %d", done, total);
    FShown = true;
  }
  ~TProgress() {
    // Goes back to the start of the line and erases it, and only if something was drawn, so a
    // short run leaves stderr untouched.
    if (FShown) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool FEnabled;
  bool FShown = false;
  std::chrono::steady_clock::time_point FStart;
};

}  // namespace

int RunCommand(const TSettings& settings) {
  const int runs = settings.Runs, warmup = settings.Warmup;
  const TSize size = settings.Size;
  const TView& view = settings.View;
  const TKernels kernels = settings.Kernels;
  const bool json = settings.Json;

  std::vector<std::unique_ptr<TKernelRuns>> all;
  // fpu goes in before sse; the front() and back() lookups below rely on that order.
  if (kernels != TKernels::Sse) all.push_back(std::make_unique<TKernelRuns>("fpu", false, size));
  if (kernels != TKernels::Fpu) all.push_back(std::make_unique<TKernelRuns>("sse", true, size));

  {
    // The inner block ends the progress line's life here, so it is erased before the report is
    // printed.
    TProgress progress;
    const int total = warmup + runs;
    for (int pass = 0; pass < total; ++pass) {
      progress.Show(pass, total);
      // With warmup 2 and runs 3, passes 0 and 1 are untimed and passes 2 to 4 are timed.
      for (auto& k : all) k->Pass(view, pass >= warmup);
    }
  }

  // The cast comes first so that the product is formed in double and cannot overflow an int.
  const double pixels = static_cast<double>(size.Width) * size.Height;
  // A 1000 by 1000 image in 20 ms is 1e6 / 0.02 / 1e6 = 50 Mpixel/s.
  auto mpixels = [&](double ms) { return pixels / (ms / 1000.0) / 1e6; };
  const TKernelRuns* fpu = kernels != TKernels::Sse ? all.front().get() : nullptr;
  const TKernelRuns* sse = kernels != TKernels::Fpu ? all.back().get() : nullptr;
  std::optional<double> ratio;
  // Above 1 means sse is faster: medians of 30 ms and 10 ms give 3. It stays empty unless both
  // kernels ran without error.
  if (fpu && sse && !fpu->Error && !sse->Error) ratio = fpu->Median() / sse->Median();
  const bool failed = std::any_of(all.begin(), all.end(), [](const auto& k) { return k->Error.has_value(); });

  std::ostringstream out;
  if (json) {
    out << "{\"size\": [" << size.Width << ", " << size.Height << "], \"view\": [" << JsonNumber(view.MinX) << ", "
        << JsonNumber(view.MaxX) << ", " << JsonNumber(view.MinY) << ", " << JsonNumber(view.MaxY) << "], \"runs\": " << runs
        << ", \"warmup\": " << warmup << ", \"kernels\": {";
    for (std::size_t i = 0; i < all.size(); ++i) {
      const TKernelRuns& k = *all[i];
      out << (i ? ", " : "") << '"' << k.Name << "\": {";
      if (k.Error) {
        out << "\"error\": " << JsonString(*k.Error) << "}";
        continue;
      }
      out << "\"ms\": [";
      for (std::size_t r = 0; r < k.Ms.size(); ++r) out << (r ? ", " : "") << JsonNumber(k.Ms[r]);
      out << "], \"min_ms\": " << JsonNumber(k.Min()) << ", \"median_ms\": " << JsonNumber(k.Median())
          << ", \"max_ms\": " << JsonNumber(k.Max()) << ", \"mpixels_per_s\": " << JsonNumber(mpixels(k.Median())) << "}";
    }
    out << "}, \"ratio_fpu_sse\": " << (ratio ? JsonNumber(*ratio) : "null") << ", \"cpu\": " << JsonString(CpuName())
        << ", \"compiler\": " << JsonString(ZAVRINE_COMPILER) << ", \"flags\": " << JsonString(ZAVRINE_BUILD_FLAGS)
        << "}\n";
  } else {
    out << size.Width << "x" << size.Height << ", view " << Shortest(view.MinX) << " " << Shortest(view.MaxX) << " "
        << Shortest(view.MinY) << " " << Shortest(view.MaxY) << ", " << runs << " timed passes per kernel after "
        << warmup << " untimed\n";
    out << "kernel      min ms   median ms      max ms   Mpixel/s\n";
    for (const auto& k : all) {
      if (k->Error) {
        out << k->Name << ": " << *k->Error << '\n';
        continue;
      }
      char line[128];
      std::snprintf(line, sizeof line, "%-6s %11s %11s %11s %10s\n", k->Name, Fixed(k->Min(), 2).c_str(),
                    Fixed(k->Median(), 2).c_str(), Fixed(k->Max(), 2).c_str(), Fixed(mpixels(k->Median()), 2).c_str());
      out << line;
    }
    if (ratio) out << "ratio of medians, fpu / sse: " << Fixed(*ratio, 3) << '\n';
  }
  std::cout << out.str();
  return failed ? 1 : 0;
}

}  // namespace zavrine::tool
