#include "tool/report/Diff.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tool/io/Format.h"
#include "tool/io/JsonValue.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// A run report's files are a few kilobytes; anything far larger is no report.
constexpr std::streamsize kMaxReportBytes = 64 << 20;

// The context entry of a kernel's own flags: "flags of avx2".
const std::string kKernelFlagsKey = "flags of ";

// Callers rely on [[noreturn]]: after a null check that ends here, they dereference the pointer
// without an else branch.
[[noreturn]] void NotAReport(const std::string& path, const std::string& why) {
  throw UsageError(path + ": not a report of zavrine-bench run (" + why + ")");
}

// The reference points into `object`, so the parsed document must outlive its use. A member of the
// wrong kind is reported the same way as an absent one.
const TJsonValue& Member(const std::string& path, const TJsonValue& object, std::string_view name,
                         TJsonValue::TKind kind) {
  const TJsonValue* value = object.Find(name);
  if (value == nullptr || value->Kind() != kind) NotAReport(path, "no " + std::string(name));
  return *value;
}

// Absent, null and other kinds all become "-", so two reports that both lack a key compare as
// equal there.
std::string Text(const TJsonValue* value) {
  if (value == nullptr || value->IsNull()) return "-";
  if (value->IsString()) return value->String();
  if (value->IsNumber()) return Shortest(value->Number());
  return "-";
}

}  // namespace

TRunRecord ReadRunRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(path + ": cannot read: " + std::strerror(errno));
  std::string text;
  std::error_code sizeError;
  if (const auto bytes = std::filesystem::file_size(path, sizeError); !sizeError)
    text.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(bytes, kMaxReportBytes + 1)));
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (static_cast<std::streamsize>(text.size()) > kMaxReportBytes) NotAReport(path, "far too large");
  }
  if (in.bad()) throw UsageError(path + ": cannot read: " + std::strerror(errno));
  TJsonValue document;
  try {
    document = TJsonValue::Parse(text);
  } catch (const EJsonSyntax& error) {
    NotAReport(path, std::string("not JSON: ") + error.what());
  } catch (const EJsonTooLarge& error) {
    NotAReport(path, std::string("far too large: ") + error.what());
  }
  text = std::string();
  if (!document.IsObject()) NotAReport(path, "not a JSON object");
  TRunRecord r;
  r.Path = path;
  const std::vector<double>* size = Member(path, document, "size", TJsonValue::TKind::Array).Numbers();
  const std::vector<double>* view = Member(path, document, "view", TJsonValue::TKind::Array).Numbers();
  if (size == nullptr || size->size() != 2) NotAReport(path, "no size");
  if (view == nullptr || view->size() != 4) NotAReport(path, "no view");
  // Only what run could have written is converted to a whole number.
  for (const double side : *size)
    if (!(side >= 1 && side <= kMaxSide && side == std::floor(side)))
      NotAReport(path, "size " + Shortest((*size)[0]) + "x" + Shortest((*size)[1]) + " is out of range: each side " +
                           "is a whole number from 1 to " + std::to_string(kMaxSide));
  r.Size = {static_cast<int>((*size)[0]), static_cast<int>((*size)[1])};
  r.View = {(*view)[0], (*view)[1], (*view)[2], (*view)[3]};
  if (const TJsonValue* threads = document.Find("threads"); threads != nullptr && threads->IsNumber()) {
    const double count = threads->Number();
    if (!(count >= 1 && count <= kMaxThreads && count == std::floor(count)))
      NotAReport(path, "threads " + Shortest(count) + " is out of range: a whole number from 1 to " +
                           std::to_string(kMaxThreads));
    r.Threads = static_cast<int>(count);
  }
  // Every name the report gives, a failed kernel's too: a report may name many kernels,
  // and each is looked up once.
  std::unordered_set<std::string_view> seen;
  for (const auto& [name, kernel] : Member(path, document, "kernels", TJsonValue::TKind::Object).Members()) {
    if (!kernel.IsObject()) NotAReport(path, "kernel " + name + " is no object");
    if (!seen.insert(name).second) NotAReport(path, "kernel " + name + " appears twice");
    if (kernel.Find("error") != nullptr) continue;  // it failed in that run: nothing to compare
    const std::vector<double>* ms = Member(path, kernel, "ms", TJsonValue::TKind::Array).Numbers();
    if (ms == nullptr || !std::all_of(ms->begin(), ms->end(), [](double t) { return t > 0.0; }))
      NotAReport(path, "kernel " + name + " has a time that is no positive number");
    r.Kernels.emplace_back(name, *ms);
  }
  const TJsonValue* context = document.Find("context");
  if (context == nullptr || !context->IsObject()) NotAReport(path, "no context");
  for (const char* key : {"cpu", "logical_cpus", "compiler", "flags", "build_type", "version", "os", "commit"})
    r.Context.emplace_back(key, Text(context->Find(key)));
  // What each timed kernel's own file was built for, where the report says.
  if (const TJsonValue* flags = context->Find("kernel_flags"); flags != nullptr && flags->IsObject())
    for (const auto& [name, value] : flags->Members()) r.Context.emplace_back(kKernelFlagsKey + name, Text(&value));
  r.Context.emplace_back("threads", std::to_string(r.Threads));
  if (const TJsonValue* label = document.Find("label"); label != nullptr && label->IsString())
    r.Label = label->String();
  if (const TJsonValue* clock = context->Find("clock_ghz"); clock != nullptr && clock->IsNumber())
    r.ClockGhz = clock->Number();
  if (const TJsonValue* load = context->Find("load_average"); load != nullptr && load->IsNumber())
    r.LoadAverage = load->Number();
  return r;
}

namespace {

// The work a report timed, as the messages name it: "480x480 view -2.25 0.75 -1.5 1.5".
std::string WorkText(const TRunRecord& r) {
  return std::to_string(r.Size.Width) + "x" + std::to_string(r.Size.Height) + " view " + Shortest(r.View.MinX) + " " +
         Shortest(r.View.MaxX) + " " + Shortest(r.View.MinY) + " " + Shortest(r.View.MaxY);
}

// A side's values of one thing, each once, in the order of its reports: "GNU 12.2.0" or
// "GNU 12.2.0, GNU 13.1.0".
std::string SideValues(std::span<const TRunRecord> side, const std::function<std::string(std::size_t)>& of) {
  std::vector<std::string> seen;
  std::unordered_set<std::string> known;
  for (std::size_t i = 0; i < side.size(); ++i)
    if (std::string value = of(i); known.insert(value).second) seen.push_back(std::move(value));
  std::string text;
  for (const std::string& value : seen) text += (text.empty() ? "" : ", ") + value;
  return text;
}

// Every context entry either side has, by its name, in the order the reports give them,
// whose values differ between the sides: "compiler GNU 12.2.0 -> Clang 14.0.6". A
// kernel's own flags only for the kernels compared. Each entry is looked up once: a
// report may hold many.
std::vector<std::string> ContextDifferences(std::span<const TRunRecord> base, std::span<const TRunRecord> fresh,
                                            const std::vector<TKernelDiff>& compared) {
  std::unordered_set<std::string> comparedFlags;
  for (const TKernelDiff& k : compared) comparedFlags.insert(kKernelFlagsKey + k.Name);
  using TEntries = std::vector<std::unordered_map<std::string_view, std::string_view>>;
  std::vector<std::string_view> keys;
  std::unordered_set<std::string_view> known;
  const auto entries = [&](std::span<const TRunRecord> side) {
    TEntries maps;
    for (const TRunRecord& r : side) {
      auto& map = maps.emplace_back();
      for (const auto& [key, value] : r.Context) {
        if (key.starts_with(kKernelFlagsKey) && !comparedFlags.contains(key)) continue;
        map.emplace(key, value);  // the first of a name, where a report gives it twice
        if (known.insert(key).second) keys.push_back(key);
      }
    }
    return maps;
  };
  const TEntries baseEntries = entries(base), freshEntries = entries(fresh);
  std::vector<std::string> differences;
  for (const std::string_view key : keys) {
    const auto of = [&key](const TEntries& maps) {
      return [&maps, &key](std::size_t i) {
        const auto found = maps[i].find(key);
        return found == maps[i].end() ? std::string("-") : std::string(found->second);
      };
    };
    const std::string was = SideValues(base, of(baseEntries)), is = SideValues(fresh, of(freshEntries));
    if (was != is) differences.push_back(std::string(key) + " " + was + " -> " + is);
  }
  return differences;
}

double MedianOf(const std::vector<TRunRecord>& side, double TRunRecord::*field) {
  std::vector<double> values;
  for (const TRunRecord& r : side)
    if (r.*field > 0) values.push_back(r.*field);
  return values.empty() ? 0.0 : Quantile(values, 0.5);
}

}  // namespace

TDiffReport DiffRuns(TRunRecord base, TRunRecord fresh, double alpha, bool allowDifferentWork) {
  const auto work = WorkText;
  if (!allowDifferentWork && work(base) != work(fresh))
    throw UsageError("the reports time different work: " + work(base) + " against " + work(fresh) +
                     " (--allow-different-work compares them anyway)");
  TDiffReport d;
  d.Alpha = alpha;
  // Each report's kernels by name, each looked up once: a report may name many. The
  // names are unique within a report (ReadRunRecord).
  std::unordered_map<std::string_view, const std::vector<double>*> freshByName, baseByName;
  for (const auto& [name, ms] : fresh.Kernels) freshByName.emplace(name, &ms);
  for (const auto& [name, ms] : base.Kernels) baseByName.emplace(name, &ms);
  for (const auto& [name, baseMs] : base.Kernels) {
    const auto other = freshByName.find(name);
    if (other == freshByName.end()) {
      d.Unmatched.push_back(name + " only in " + base.Path);
      continue;
    }
    const std::vector<double>& freshMs = *other->second;
    for (const auto* run : {&base, &fresh}) {
      const auto& ms = run == &base ? baseMs : freshMs;
      if (ms.size() < kMinPasses)
        throw UsageError(run->Path + ": kernel " + name + " has " + std::to_string(ms.size()) +
                         " timed passes; diff needs at least " + std::to_string(kMinPasses) + " in each report");
    }
    TKernelDiff k;
    k.Name = name;
    k.BaseMs = baseMs;
    k.NewMs = freshMs;
    k.Base = Summarize(k.BaseMs);
    k.New = Summarize(k.NewMs);
    k.Shift = CompareSamples(k.BaseMs, k.NewMs, alpha);
    k.Verdict = Verdict(k.Shift, k.BaseMs.size(), k.NewMs.size(), alpha);
    d.Kernels.push_back(std::move(k));
  }
  for (const auto& kernel : fresh.Kernels)
    if (!baseByName.contains(kernel.first)) d.Unmatched.push_back(kernel.first + " only in " + fresh.Path);
  if (d.Kernels.empty()) throw UsageError("the reports have no kernel with times in common");

  // What the reader should know before trusting the comparison.
  if (work(base) != work(fresh)) d.ContextDiffs.push_back("work " + work(base) + " -> " + work(fresh));
  for (std::string& difference : ContextDifferences(std::span(&base, 1), std::span(&fresh, 1), d.Kernels))
    d.ContextDiffs.push_back(std::move(difference));
  if (base.ClockGhz > 0 && fresh.ClockGhz > 0 &&
      std::fabs(fresh.ClockGhz / base.ClockGhz - 1.0) > 0.02)  // the estimate itself moves by a percent or so
    d.ContextDiffs.push_back("clock " + Fixed(base.ClockGhz, 2) + " GHz -> " + Fixed(fresh.ClockGhz, 2) + " GHz");
  if (std::fabs(fresh.LoadAverage - base.LoadAverage) > 0.5)
    d.ContextDiffs.push_back("load average " + Fixed(base.LoadAverage, 2) + " -> " + Fixed(fresh.LoadAverage, 2));
  d.Base = std::move(base);
  d.New = std::move(fresh);
  return d;
}

double SmallestRankSumP(std::size_t m, std::size_t n) {
  // C(m + n, m), built up as a double: it only has to be compared with 2 / alpha.
  double orderings = 1.0;
  for (std::size_t i = 1; i <= std::min(m, n); ++i)
    orderings = orderings * static_cast<double>(m + n - std::min(m, n) + i) / static_cast<double>(i);
  return std::min(1.0, 2.0 / orderings);
}

TDiffReport DiffRunSets(std::vector<TRunRecord> base, std::vector<TRunRecord> fresh, double alpha,
                        bool allowDifferentWork) {
  const TRunRecord& first = base.front();
  for (const auto* side : {&base, &fresh})
    for (const TRunRecord& r : *side)
      if (!allowDifferentWork && WorkText(r) != WorkText(first))
        throw UsageError("the reports time different work: " + WorkText(first) + " in " + first.Path + " against " +
                         WorkText(r) + " in " + r.Path + " (--allow-different-work compares them anyway)");
  // Each run counts once: one report named twice (or a copy of it, or a link) would be
  // counted as two runs, and the test would find more than the runs hold.
  std::vector<const TRunRecord*> runs;
  for (const auto* side : {&base, &fresh})
    for (const TRunRecord& r : *side)
      if (!r.Kernels.empty()) runs.push_back(&r);
  std::sort(runs.begin(), runs.end(), [](const TRunRecord* a, const TRunRecord* b) { return a->Kernels < b->Kernels; });
  for (std::size_t i = 1; i < runs.size(); ++i)
    if (runs[i - 1]->Kernels == runs[i]->Kernels)
      throw UsageError(runs[i - 1]->Path + " and " + runs[i]->Path +
                       " are one run (the same times, pass for pass): each report may be given once");
  TDiffReport d;
  d.Alpha = alpha;
  d.Unit = TDiffReport::TUnit::Report;
  // Each report's kernels by name, looked up once each.
  const auto index = [](const std::vector<TRunRecord>& side) {
    std::vector<std::unordered_map<std::string_view, const std::vector<double>*>> maps;
    for (const TRunRecord& r : side) {
      auto& map = maps.emplace_back();
      for (const auto& [name, ms] : r.Kernels) map.emplace(name, &ms);
    }
    return maps;
  };
  const auto baseIndex = index(base), freshIndex = index(fresh);
  // A kernel is compared where every report of both sides timed it.
  const auto medians = [](const std::vector<TRunRecord>& side, const auto& maps, const std::string& name,
                          std::string& missing) {
    std::vector<double> values;
    for (std::size_t i = 0; i < side.size(); ++i) {
      const auto found = maps[i].find(name);
      if (found == maps[i].end() || found->second->empty()) {
        if (missing.empty()) missing = side[i].Path;
        continue;
      }
      values.push_back(Quantile(*found->second, 0.5));
    }
    return values;
  };
  std::unordered_set<std::string> named;
  for (const auto* side : {&base, &fresh})
    for (const TRunRecord& r : *side)
      for (const auto& kernel : r.Kernels) {
        if (!named.insert(kernel.first).second) continue;
        const std::string& name = kernel.first;
        std::string missing;
        TKernelDiff k;
        k.Name = name;
        k.BaseMs = medians(base, baseIndex, name, missing);
        k.NewMs = medians(fresh, freshIndex, name, missing);
        if (!missing.empty()) {
          d.Unmatched.push_back(name + " not in every report: none in " + missing);
          continue;
        }
        k.Base = Summarize(k.BaseMs);
        k.New = Summarize(k.NewMs);
        k.Shift = CompareSamples(k.BaseMs, k.NewMs, alpha);
        k.Verdict = Verdict(k.Shift, k.BaseMs.size(), k.NewMs.size(), alpha);
        d.Kernels.push_back(std::move(k));
      }
  if (d.Kernels.empty()) throw UsageError("the reports have no kernel with times in every one of them");

  const auto work = [](const std::vector<TRunRecord>& side) {
    return SideValues(side, [&side](std::size_t i) { return WorkText(side[i]); });
  };
  if (work(base) != work(fresh)) d.ContextDiffs.push_back("work " + work(base) + " -> " + work(fresh));
  for (std::string& difference : ContextDifferences(base, fresh, d.Kernels))
    d.ContextDiffs.push_back(std::move(difference));
  const double baseClock = MedianOf(base, &TRunRecord::ClockGhz), freshClock = MedianOf(fresh, &TRunRecord::ClockGhz);
  if (baseClock > 0 && freshClock > 0 && std::fabs(freshClock / baseClock - 1.0) > 0.02)
    d.ContextDiffs.push_back("clock " + Fixed(baseClock, 2) + " GHz -> " + Fixed(freshClock, 2) + " GHz (medians)");
  const auto load = [](const std::vector<TRunRecord>& side) {
    std::vector<double> values;
    for (const TRunRecord& r : side) values.push_back(r.LoadAverage);
    return Quantile(values, 0.5);
  };
  if (std::fabs(load(fresh) - load(base)) > 0.5)
    d.ContextDiffs.push_back("load average " + Fixed(load(base), 2) + " -> " + Fixed(load(fresh), 2) + " (medians)");

  if (const double smallest = SmallestRankSumP(base.size(), fresh.size()); !(smallest < alpha)) {
    std::size_t enough = 1;
    while (!(SmallestRankSumP(enough, enough) < alpha)) ++enough;
    d.Warnings.push_back("with " + std::to_string(base.size()) + " and " + std::to_string(fresh.size()) +
                         " reports no p-value can be below " + Shortest(smallest) + ", nor below alpha " +
                         Shortest(alpha) + ": every verdict is no significant change; give at least " +
                         std::to_string(enough) + " reports a side");
  }
  d.Base = base.front();
  d.New = fresh.front();
  d.BaseRuns = std::move(base);
  d.NewRuns = std::move(fresh);
  return d;
}

TKernelDiff::TVerdict Verdict(const TShift& shift, std::size_t basePasses, std::size_t newPasses, double alpha) {
  constexpr auto Faster = TKernelDiff::TVerdict::Faster, Slower = TKernelDiff::TVerdict::Slower,
                 Same = TKernelDiff::TVerdict::Same;
  // Negated so that a P of NaN, like one equal to alpha, counts as no change.
  if (!(shift.P < alpha)) return Same;
  // The ratio is fresh over base, so below 1 means the fresh run took less time.
  if (shift.Ratio != 1.0) return shift.Ratio < 1.0 ? Faster : Slower;
  // The estimate is exactly 1 where most pairs tie; the pairs that do not tie still lean
  // one way, or the test would not have found a change: U counts those where the base
  // pass took longer, against half of all the pairs.
  const double half = static_cast<double>(basePasses) * static_cast<double>(newPasses) / 2;
  // With 10 passes each there are 100 pairs and half is 50: U = 70 gives faster, 30 slower, and
  // exactly 50 no direction.
  return shift.U > half ? Faster : shift.U < half ? Slower : Same;
}

std::string VerdictText(TKernelDiff::TVerdict verdict) {
  switch (verdict) {
    case TKernelDiff::TVerdict::Faster:
      return "faster";
    case TKernelDiff::TVerdict::Slower:
      return "slower";
    default:
      return "no significant change";
  }
}

std::string ContextDiffText(const TDiffReport& d) {
  std::string text;
  for (const std::string& difference : d.ContextDiffs) text += (text.empty() ? "" : "; ") + difference;
  return text.empty() ? "none" : text;
}

std::vector<const TRunRecord*> SideRuns(const TDiffReport& d, bool base) {
  const std::vector<TRunRecord>& runs = base ? d.BaseRuns : d.NewRuns;
  std::vector<const TRunRecord*> side;
  for (const TRunRecord& r : runs) side.push_back(&r);
  if (side.empty()) side.push_back(base ? &d.Base : &d.New);
  return side;
}

std::string SidePaths(const TDiffReport& d, bool base) {
  std::string text;
  for (const TRunRecord* r : SideRuns(d, base)) text += (text.empty() ? "" : ", ") + r->Path;
  return text;
}

std::string SideLabels(const TDiffReport& d, bool base) {
  std::vector<std::string> labels;
  for (const TRunRecord* r : SideRuns(d, base))
    if (r->Label && std::find(labels.begin(), labels.end(), *r->Label) == labels.end()) labels.push_back(*r->Label);
  std::string text;
  for (const std::string& label : labels) text += (text.empty() ? "" : ", ") + label;
  return text;
}

std::string PValueText(double p) {
  // In the general format to_chars turns to an exponent below this same bound, so the cut also
  // keeps exponents out of the table.
  if (p < 1e-4) return "<0.0001";
  char text[32];
  return Written(text, std::to_chars(text, text + sizeof text, p, std::chars_format::general, 4), p, 3);
}

}  // namespace zavrine::tool
