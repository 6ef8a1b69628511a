#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tool/cli/Commands.h"
#include "tool/cli/Exports.h"
#include "tool/io/Format.h"
#include "tool/io/OutputFile.h"
#include "tool/report/Measure.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// A one-line progress bar on a terminal: passes done, the first kernel's current median
// and the time left, redrawn in place. Says nothing where it is not shown (ProgressShown),
// or before the run has taken a second.
class TProgress {
 public:
  explicit TProgress(bool enabled) : FEnabled(enabled), FStart(std::chrono::steady_clock::now()) {}
  void Show(int done, int total, const TKernelReport& first) {
    if (!FEnabled) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - FStart;
    if (elapsed.count() < 1.0) return;
    constexpr int kBar = 24;
    const int filled = kBar * done / total;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBar, '.');
    std::string median = "-";
    if (!first.Ms.empty()) median = Fixed(Summarize(first.Ms).Median, 2) + " ms";
    const double left = done > 0 ? elapsed.count() / done * (total - done) : 0.0;
    std::fprintf(stderr, "\r\033[K[%s] pass %d of %d, %s median %s, %.0f s left", bar.c_str(), done, total,
                 first.Name.c_str(), median.c_str(), left);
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

int RunCommand(const TSettings& settings) {
  // The bar is cleared once the passes are done, before the floors and the counts.
  std::optional<TProgress> progress(std::in_place, ProgressShown(settings));
  TRunReport report = Measure({.Size = settings.Size,
                               .View = settings.View,
                               .Kernels = settings.KernelList,
                               .Runs = settings.Runs,
                               .Warmup = settings.Warmup,
                               .Threads = settings.ThreadList,
                               .Floors = settings.Floor},
                              [&](int done, int total, const TKernelReport& first) {
                                if (!progress) return;
                                progress->Show(done, total, first);
                                if (done == total) progress.reset();
                              });
  report.Label = settings.Label;
  const bool failed = std::any_of(report.Kernels.begin(), report.Kernels.end(),
                                  [](const TKernelReport& k) { return k.Error.has_value(); });
  Analyse(report);

  // The paths were checked before the first pass; a write that still fails costs only
  // its own file: the others are written and the report printed, then status 1.
  std::vector<std::string> unwritten;
  for (const TExport& e : Exports()) {
    if ((settings.*e.Path).empty()) continue;
    try {
      const std::string text = e.Write(report);
      WriteOutputFile(settings.*e.Path, [&](std::FILE* file, std::string&) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
      });
    } catch (const RunError& error) {
      unwritten.emplace_back(error.what());
    }
  }
  // An export sent to standard output (`-`) takes the report's place there.
  PrintReport(
      StandardOutputOption(settings).empty() ? settings.Json ? ReportJson(report) : ReportText(report) : std::string(),
      report.Warnings);
  for (const std::string& error : unwritten) PrintError(error);
  return failed || !unwritten.empty() ? 1 : 0;
}

}  // namespace zavrine::tool
