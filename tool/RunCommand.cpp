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
#include "tool/Arguments.h"
#include "tool/Commands.h"
#include "tool/Format.h"
#include "tool/HeadlessWindow.h"

namespace zavrine::tool {

const char* const kRunHelp =
    "usage: zavrine-bench run [--runs N] [--warmup K] [--size WxH] [--view MINX MAXX MINY MAXY]\n"
    "                         [--kernel fpu|sse|both] [--json]\n"
    "\n"
    "Times render passes: K untimed passes, then N timed ones of each kernel, the\n"
    "kernels alternating pass by pass so that a drift in the machine's speed hits both\n"
    "alike. Each time is the pass's own timed interval, the kernel alone, as the window's\n"
    "caption reports it. Prints min, median and max milliseconds and megapixels per\n"
    "second of each kernel, and the ratio of the medians (reference / SSE2).\n"
    "\n"
    "  --runs N           timed passes per kernel, 1 to 1000000 (default 11)\n"
    "  --warmup K         untimed passes per kernel first, 0 to 1000000 (default 2)\n"
    "  --size WxH         image size in pixels, each side 1 to 16384 (default 480x480)\n"
    "  --view MINX MAXX MINY MAXY\n"
    "                     the part of the plane (default -2.25 0.75 -1.5 1.5)\n"
    "  --kernel fpu|sse|both   which kernels to time (default both)\n"
    "  --json             print one JSON object instead of the table\n"
    "\n"
    "Exit status: 0 done, 1 the reference kernel overflowed (reported; the SSE2 kernel's\n"
    "runs go on), 2 bad arguments.\n";

namespace {

struct TKernelRuns {
  const char* Name;
  bool Sse;
  THeadlessWindow Window;
  std::vector<double> Ms;
  std::optional<std::string> Error;

  TKernelRuns(const char* name, bool sse, TSize size) : Name(name), Sse(sse), Window(size) {}

  // One pass; false once the kernel has failed.
  bool Pass(const TView& view, bool timed) {
    if (Error) return false;
    Error = Window.TryRender(view, Sse);
    if (Error) return false;
    const TPassTiming& t = Window.State().FLastPass;
    if (timed) Ms.push_back(static_cast<double>(ElapsedMilliseconds(t.Counts, t.Frequency)));
    return true;
  }

  double Min() const { return *std::min_element(Ms.begin(), Ms.end()); }
  double Max() const { return *std::max_element(Ms.begin(), Ms.end()); }
  double Median() const {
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

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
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
    if (FShown) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool FEnabled;
  bool FShown = false;
  std::chrono::steady_clock::time_point FStart;
};

}  // namespace

int RunCommand(std::span<char* const> args) {
  TArgumentReader reader(args);
  int runs = 11, warmup = 2;
  TSize size;
  TView view;
  TKernels kernels = TKernels::Both;
  bool json = false;
  while (!reader.Done()) {
    const std::string_view option = reader.Next();
    if (option == "--help" || option == "-h") {
      std::cout << kRunHelp;
      return 0;
    }
    if (ReadImageOption(option, reader, size, view)) continue;
    if (option == "--runs")
      runs = ParseInt(option, reader.Value(option), 1, 1'000'000);
    else if (option == "--warmup")
      warmup = ParseInt(option, reader.Value(option), 0, 1'000'000);
    else if (option == "--kernel")
      kernels = ParseKernels(option, reader.Value(option), true);
    else if (option == "--json")
      json = true;
    else
      throw UsageError("unknown option '" + std::string(option) + "'");
  }

  std::vector<std::unique_ptr<TKernelRuns>> all;
  if (kernels != TKernels::Sse) all.push_back(std::make_unique<TKernelRuns>("fpu", false, size));
  if (kernels != TKernels::Fpu) all.push_back(std::make_unique<TKernelRuns>("sse", true, size));

  {
    TProgress progress;
    const int total = warmup + runs;
    for (int pass = 0; pass < total; ++pass) {
      progress.Show(pass, total);
      for (auto& k : all) k->Pass(view, pass >= warmup);
    }
  }

  const double pixels = static_cast<double>(size.Width) * size.Height;
  auto mpixels = [&](double ms) { return pixels / (ms / 1000.0) / 1e6; };
  const TKernelRuns* fpu = kernels != TKernels::Sse ? all.front().get() : nullptr;
  const TKernelRuns* sse = kernels != TKernels::Fpu ? all.back().get() : nullptr;
  std::optional<double> ratio;
  if (fpu && sse && !fpu->Error && !sse->Error) ratio = fpu->Median() / sse->Median();
  const bool failed = std::any_of(all.begin(), all.end(), [](const auto& k) { return k->Error.has_value(); });

  std::ostringstream out;
  if (json) {
    out << "{\"size\": [" << size.Width << ", " << size.Height << "], \"view\": [" << Shortest(view.MinX) << ", "
        << Shortest(view.MaxX) << ", " << Shortest(view.MinY) << ", " << Shortest(view.MaxY) << "], \"runs\": " << runs
        << ", \"warmup\": " << warmup << ", \"kernels\": {";
    for (std::size_t i = 0; i < all.size(); ++i) {
      const TKernelRuns& k = *all[i];
      out << (i ? ", " : "") << '"' << k.Name << "\": {";
      if (k.Error) {
        out << "\"error\": " << JsonString(*k.Error) << "}";
        continue;
      }
      out << "\"ms\": [";
      for (std::size_t r = 0; r < k.Ms.size(); ++r) out << (r ? ", " : "") << Shortest(k.Ms[r]);
      out << "], \"min_ms\": " << Shortest(k.Min()) << ", \"median_ms\": " << Shortest(k.Median())
          << ", \"max_ms\": " << Shortest(k.Max()) << ", \"mpixels_per_s\": " << Shortest(mpixels(k.Median())) << "}";
    }
    out << "}, \"ratio_fpu_sse\": " << (ratio ? Shortest(*ratio) : "null") << ", \"cpu\": " << JsonString(CpuName())
        << ", \"compiler\": " << JsonString("g++ " __VERSION__) << ", \"flags\": " << JsonString(ZAVRINE_BUILD_FLAGS)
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
