#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "tool/cli/Commands.h"
#include "tool/io/Format.h"
#include "tool/io/OutputFile.h"
#include "tool/report/Diff.h"

namespace zavrine::tool {

namespace {

void WriteWhole(const std::string& path, const std::string& text) {
  WriteOutputFile(path, [&](std::FILE* file, std::string&) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  });
}

}  // namespace

int DiffCommand(const TSettings& settings) {
  if (settings.Json && settings.Markdown) throw UsageError("--json and --markdown: choose one");
  const std::size_t baseCount = settings.BaseOperands;
  // No file written ever replaces a report it is made from.
  for (std::size_t i = 0; i < settings.Operands.size(); ++i)
    for (const auto& [option, path] : {std::pair{"--plot", &settings.Plot}, {"--export-json", &settings.ExportJson}})
      if (!path->empty() && SameOutputFile(settings.Operands[i], *path))
        throw UsageError(std::string(option) + ": " + *path + " is the report diff reads as " +
                         (i < baseCount ? "BASE" : "NEW"));
  // In order, each in a statement of its own: where one is bad, the next is never opened
  // (it may be a pipe that blocks).
  std::vector<TRunRecord> base, fresh;
  for (std::size_t i = 0; i < settings.Operands.size(); ++i)
    (i < baseCount ? base : fresh).push_back(ReadRunRecord(settings.Operands[i]));
  const TDiffReport diff =
      base.size() == 1 && fresh.size() == 1
          ? DiffRuns(std::move(base.front()), std::move(fresh.front()), settings.Alpha, settings.AllowDifferentWork)
          : DiffRunSets(std::move(base), std::move(fresh), settings.Alpha, settings.AllowDifferentWork);
  for (const std::string& warning : diff.Warnings) PrintError("warning: " + warning);
  // A write that fails (a full disk) costs only its own file: the other is written and
  // the comparison printed, then status 1.
  std::vector<std::string> unwritten;
  for (const auto& [path, write] : {std::pair{&settings.ExportJson, &DiffJson}, {&settings.Plot, &DiffSvg}}) {
    if (path->empty()) continue;
    try {
      WriteWhole(*path, write(diff));
    } catch (const RunError& error) {
      unwritten.emplace_back(error.what());
    }
  }
  // A file sent to standard output (`-`) takes the comparison's place there.
  if (StandardOutputOption(settings).empty())
    std::cout << (settings.Json ? DiffJson(diff) : settings.Markdown ? DiffMarkdown(diff) : DiffText(diff));
  for (const std::string& error : unwritten) PrintError(error);
  // The gate still says its verdict; a file not written is the failure the status gives.
  int status = unwritten.empty() ? 0 : 1;
  if (settings.FailIfSlower >= 0.0)
    for (const TKernelDiff& k : diff.Kernels)
      if (k.Verdict == TKernelDiff::TVerdict::Slower && k.Shift.Ratio > 1.0 + settings.FailIfSlower / 100.0) {
        PrintError(k.Name + " is slower by " + Fixed((k.Shift.Ratio - 1.0) * 100.0, 1) + " %, more than the " +
                   Shortest(settings.FailIfSlower) + " % allowed");
        return unwritten.empty() ? 3 : status;
      }
  return status;
}

}  // namespace zavrine::tool
