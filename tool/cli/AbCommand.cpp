#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tool/cli/Commands.h"
#include "tool/io/ChildProcess.h"
#include "tool/io/Format.h"
#include "tool/io/OutputFile.h"
#include "tool/report/AbReport.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// A run's report is a few kilobytes a kernel; its warnings a few lines.
constexpr std::size_t kMaxReportBytes = 64 << 20;
constexpr std::size_t kMaxWarningBytes = 64 << 10;

// The run options ab was given, as `run` takes them: both builds get the same.
std::vector<std::string> RunArguments(const TSettings& s) {
  std::vector<std::string> args = {"run", "--json", "--size",
                                   std::to_string(s.Size.Width) + "x" + std::to_string(s.Size.Height), "--view"};
  for (const double edge : {s.View.MinX, s.View.MaxX, s.View.MinY, s.View.MaxY}) args.push_back(Shortest(edge));
  std::string kernels;
  for (const TKernelId id : s.KernelList) kernels += (kernels.empty() ? "" : ",") + std::string(KernelInfo(id).Name);
  for (const std::string& word : {std::string("--kernel"), kernels, std::string("--runs"), std::to_string(s.Runs),
                                  std::string("--warmup"), std::to_string(s.Warmup), std::string("--threads"),
                                  std::to_string(s.Threads), std::string(s.Floor ? "--floor" : "--no-floor")})
    args.push_back(word);
  return args;
}

// The last line the child wrote to stderr, where it wrote one.
std::string LastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const auto start = text.find_last_of('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

// One line on a terminal: the round, and the build running. Nothing where it is not
// shown (ProgressShown).
class TRoundProgress {
 public:
  explicit TRoundProgress(bool enabled) : FEnabled(enabled) {}
  void Show(std::size_t round, std::size_t total, const std::string& side) {
    if (!FEnabled) return;
    std::fprintf(stderr, "\r\033[Kround %zu of %zu: %s", round, total, side.c_str());
    FShown = true;
  }
  ~TRoundProgress() {
    if (FShown) std::fprintf(stderr, "\r\033[K");
  }
  TRoundProgress(const TRoundProgress&) = delete;
  TRoundProgress& operator=(const TRoundProgress&) = delete;

 private:
  bool FEnabled = false;
  bool FShown = false;
};

// What differs between the work a build's run reports and the work it was asked for
// (a build that ignores an option would otherwise be compared with another that ignores
// it too); empty where none.
std::string NotAsAsked(const TSettings& s, const TAbRun& run) {
  std::string kernels;
  for (const TKernelId id : s.KernelList) kernels += (kernels.empty() ? "" : ",") + std::string(KernelInfo(id).Name);
  std::string reported;
  for (const auto& k : run.Kernels) reported += (reported.empty() ? "" : ",") + k.Name;
  if (reported != kernels) reported = ReportedKernelsText(run);
  const auto pair = [](std::string what, const std::string& got, const std::string& asked) {
    return got == asked ? std::string() : what + " " + got + ", not " + asked;
  };
  for (const std::string& d :
       {pair("size", std::to_string(run.Size.Width) + "x" + std::to_string(run.Size.Height),
             std::to_string(s.Size.Width) + "x" + std::to_string(s.Size.Height)),
        pair("view", ViewText(run.View), ViewText(s.View)),
        pair("threads", std::to_string(run.Threads), std::to_string(s.Threads)),
        pair("runs", std::to_string(run.Runs), std::to_string(s.Runs)),
        pair("warmup", std::to_string(run.Warmup), std::to_string(s.Warmup)), pair("kernels", reported, kernels)})
    if (!d.empty()) return d;
  return {};
}

}  // namespace

int AbCommand(const TSettings& settings) {
  const std::string& basePath = settings.Operands[0];
  const std::string& newPath = settings.Operands[1];
  for (std::size_t i = 0; i < 2 && !settings.ExportJson.empty(); ++i)
    if (SameOutputFile(settings.Operands[i], settings.ExportJson))
      throw UsageError("--export-json: " + settings.ExportJson + " is " + (i == 0 ? "BASE" : "NEW"));
  const std::vector<std::string> args = RunArguments(settings);
  const std::chrono::milliseconds timeout(static_cast<long long>(settings.Timeout) * 1000);
  const auto rounds = static_cast<std::size_t>(settings.Rounds);

  // One build's run in one round, read and checked; a failure of either build ends ab
  // with the line that names it.
  const auto runOne = [&](bool base, std::size_t round) {
    const std::string& path = base ? basePath : newPath;
    const std::string who = std::string(base ? "BASE " : "NEW ") + path + " in round " + std::to_string(round + 1);
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    TChildRun child;
    try {
      child = RunChild(argv, timeout, kMaxReportBytes, kMaxWarningBytes);
    } catch (const RunError& error) {
      throw UsageError(who + ": " + error.what());
    }
    if (child.End != TChildRun::TEnd::Exited || child.Status != 0) {
      const std::string last = LastLine(child.Err);
      throw UsageError(who + " " + ChildEndText(child, timeout, kMaxReportBytes) + (last.empty() ? "" : ": " + last));
    }
    TAbRun run = ReadAbRun(child.Out, who);
    if (const std::string d = NotAsAsked(settings, run); !d.empty())
      throw UsageError(who + " did other work than asked: " + d);
    return run;
  };

  std::vector<TAbRound> done;
  {
    TRoundProgress progress(ProgressShown(settings));
    for (std::size_t r = 0; r < rounds; ++r) {
      TAbRound round;
      round.BaseFirst = r % 2 == 0;
      for (const bool base : {round.BaseFirst, !round.BaseFirst}) {
        progress.Show(r + 1, rounds, base ? "BASE" : "NEW");
        (base ? round.Base : round.New) = runOne(base, r);
      }
      const TAbRun& reference = done.empty() ? round.Base : done.front().Base;
      if (const std::string d = WorkDifference(reference, round.New); !d.empty())
        throw UsageError("NEW " + newPath + " did other work than BASE " + basePath + " in round " +
                         std::to_string(r + 1) + ": " + d);
      if (const std::string d = WorkDifference(reference, round.Base); !d.empty())
        throw UsageError("BASE " + basePath + " did other work in round " + std::to_string(r + 1) +
                         " than in round 1: " + d);
      done.push_back(std::move(round));
    }
  }
  TAbReport report = AnalyseAb(basePath, newPath, std::move(done), settings.Alpha);
  report.BaseLabel = settings.BaseLabel;
  report.NewLabel = settings.NewLabel;
  // The rounds took minutes: a file that cannot be written (a full disk) still leaves the
  // report printed, then status 1.
  std::string unwritten;
  if (!settings.ExportJson.empty()) {
    const std::string json = AbJson(report);
    try {
      WriteOutputFile(settings.ExportJson, [&](std::FILE* file, std::string&) {
        return std::fwrite(json.data(), 1, json.size(), file) == json.size();
      });
    } catch (const RunError& error) {
      unwritten = error.what();
    }
  }
  // The JSON sent to standard output (`-`) takes the report's place there.
  PrintReport(StandardOutputOption(settings).empty() ? settings.Json ? AbJson(report) : AbText(report) : std::string(),
              report.Warnings);
  if (!unwritten.empty()) PrintError(unwritten);
  // The gate still says its verdict; a file not written is the failure the status gives.
  if (settings.FailIfSlower >= 0.0)
    for (const TAbKernel& k : report.Kernels)
      if (k.Verdict == TAbKernel::TVerdict::Slower && k.Test.Ratio > 1.0 + settings.FailIfSlower / 100.0) {
        PrintError(k.Name + " is slower by " + Fixed((k.Test.Ratio - 1.0) * 100.0, 1) + " %, more than the " +
                   Shortest(settings.FailIfSlower) + " % allowed");
        return unwritten.empty() ? 3 : 1;
      }
  return unwritten.empty() ? 0 : 1;
}

}  // namespace zavrine::tool
