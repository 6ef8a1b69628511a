/*
 * Compares two builds by the JSON reports their benchmark runs print. Each report is parsed and
 * checked into a TAbRun, where a kernel's times shrink at once to their median, so a round adds
 * one pair of numbers per kernel however many passes it ran. The rounds are then reduced to one
 * signed-rank test and one verdict per kernel, and the result is rendered as a table for people or
 * as JSON for programs. The analysis pairs kernels by position and does not check them, so its
 * runs must already agree on their work, which WorkDifference is there to tell.
 */
#include "tool/report/AbReport.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "tool/io/Errors.h"
#include "tool/io/Format.h"
#include "tool/io/JsonValue.h"
#include "tool/report/Diff.h"
#include "tool/report/Report.h"
#include "tool/report/Statistics.h"

namespace zavrine::tool {

namespace {

// The context keys that say what a build is; the others (date, load) differ between any
// two runs.
constexpr const char* kBuildKeys[] = {"compiler", "flags", "build_type", "version", "commit", "cpu"};

// A name or a text from a build's report as its messages show it: a hostile build's
// kernel name or error may be megabytes long, and each message is one line.
std::string Shortened(const std::string& text) {
  // Counted in bytes and without the dots: a text of 200 bytes stays whole, one of 500 becomes its
  // first 200 and "...".
  constexpr std::size_t kMaxText = 200;
  return text.size() <= kMaxText ? text : text.substr(0, kMaxText) + "...";
}

// Never returns, so the checks in ReadAbRun and WholeMember may use a pointer right after the test
// that refuses a null one.
[[noreturn]] void NoReport(const std::string& who, const std::string& why) {
  throw UsageError(who + " printed no report of run (" + why + ")");
}

// Both bounds are inclusive. Callers that cast the result to int rely on `high` fitting one, as
// 1e9 does.
double WholeMember(const std::string& who, const TJsonValue& object, std::string_view name, double low, double high) {
  const TJsonValue* value = object.Find(name);
  if (value == nullptr || !value->IsNumber()) NoReport(who, "no " + std::string(name));
  const double number = value->Number();
  // Asks whether the number is good and negates that, since NaN compares false with everything and
  // would slip through a test for bad values.
  if (!(number >= low && number <= high && number == std::floor(number)))
    NoReport(who, std::string(name) + " " + Shortest(number) + " is out of range");
  return number;
}

// A missing key, a null and a value of another type all give "-", so two builds that both lack a
// key show no difference in it, while a key only one of them has does.
std::string ContextText(const TJsonValue* value) {
  if (value == nullptr || value->IsNull()) return "-";
  if (value->IsString()) return value->String();
  if (value->IsNumber()) return Shortest(value->Number());
  return "-";
}

std::string SizeText(const TSize& size) { return std::to_string(size.Width) + "x" + std::to_string(size.Height); }

// Keeps the report's order, so in WorkDifference the same kernels in another order count as other
// work.
std::string KernelNames(const TAbRun& run) {
  std::string names;
  for (const auto& k : run.Kernels) names += (names.empty() ? "" : ",") + k.Name;
  return names;
}

}  // namespace

// A long list is cut and its kernel count added, so the message still tells how much was left out:
// 40 kernels with 500 bytes of names show 200 bytes, "..." and " (40 kernels)".
std::string ReportedKernelsText(const TAbRun& run) {
  const std::string names = KernelNames(run);
  return names.size() == Shortened(names).size()
             ? names
             : Shortened(names) + " (" + std::to_string(run.Kernels.size()) + " kernels)";
}

// Checks everything the later steps take for granted and throws UsageError at the first thing
// wrong, with `who` at the head of the message. Numbers are range-checked before they are cast, as
// a double outside int's range has no defined conversion.
TAbRun ReadAbRun(std::string_view json, const std::string& who) {
  TJsonValue document;
  try {
    document = TJsonValue::Parse(json);
  } catch (const EJsonSyntax& error) {
    NoReport(who, std::string("not JSON: ") + error.what());
  } catch (const EJsonTooLarge& error) {
    NoReport(who, std::string("far too large: ") + error.what());
  }
  if (!document.IsObject()) NoReport(who, "not a JSON object");
  const TJsonValue* kind = document.Find("report");
  if (kind == nullptr || !kind->IsString() || kind->String() != "zavrine-bench run")
    NoReport(who, "no \"report\": \"zavrine-bench run\"");
  TAbRun r;
  const TJsonValue* size = document.Find("size");
  const TJsonValue* view = document.Find("view");
  // A member that is absent and one that gives no list of numbers both end as a null pointer here,
  // and so share one message below.
  const std::vector<double>* sides = size != nullptr ? size->Numbers() : nullptr;
  const std::vector<double>* edges = view != nullptr ? view->Numbers() : nullptr;
  if (sides == nullptr || sides->size() != 2) NoReport(who, "no size");
  if (edges == nullptr || edges->size() != 4) NoReport(who, "no view");
  for (const double side : *sides)
    if (!(side >= 1 && side <= kMaxSide && side == std::floor(side))) NoReport(who, "size out of range");
  r.Size = {static_cast<int>((*sides)[0]), static_cast<int>((*sides)[1])};
  r.View = {(*edges)[0], (*edges)[1], (*edges)[2], (*edges)[3]};
  r.Threads = static_cast<int>(WholeMember(who, document, "threads", 1, kMaxThreads));
  r.Runs = static_cast<int>(WholeMember(who, document, "runs", 1, 1e9));
  r.Warmup = static_cast<int>(WholeMember(who, document, "warmup", 0, 1e9));
  const TJsonValue* kernels = document.Find("kernels");
  if (kernels == nullptr || !kernels->IsObject() || kernels->Members().empty()) NoReport(who, "no kernels");
  // Holds views of the names, not copies, so the names must stay where they are while the loop
  // runs.
  std::set<std::string_view> seen;
  for (const auto& [name, kernel] : kernels->Members()) {
    const std::string shown = "kernel " + Shortened(name);
    if (!kernel.IsObject()) NoReport(who, shown + " is no object");
    // Looked at before the times: a kernel that failed is reported with its own reason, not as one
    // whose times are missing.
    if (const TJsonValue* error = kernel.Find("error"))
      throw UsageError(who + ": " + shown + " failed: " + Shortened(ContextText(error)));
    const TJsonValue* ms = kernel.Find("ms");
    const std::vector<double>* times = ms != nullptr ? ms->Numbers() : nullptr;
    // AnalyseAb takes logarithms of the medians, so a zero, negative or infinite time must not get
    // through; NaN fails the first comparison.
    if (times == nullptr || times->empty() ||
        !std::all_of(times->begin(), times->end(), [](double t) { return t > 0.0 && std::isfinite(t); }))
      NoReport(who, shown + " has no times, or one that is no positive number");
    // run times every pass it was asked for: other counts are other work.
    if (times->size() != static_cast<std::size_t>(r.Runs))
      NoReport(who, shown + " has " + std::to_string(times->size()) + " times for " + std::to_string(r.Runs) + " runs");
    // A JSON object can repeat a member name. The names become keys again in AbJson, where each
    // must stand for one kernel.
    if (!seen.insert(name).second) NoReport(who, shown + " appears twice");
    // Iterations stays a double, since counts up to 1e18 are allowed and an int would not hold
    // them.
    r.Kernels.push_back({.Name = name,
                         .MedianMs = Quantile(*times, 0.5),
                         .Iterations = WholeMember(who + ": " + shown, kernel, "iterations", 0, 1e18)});
  }
  const TJsonValue* context = document.Find("context");
  if (context == nullptr || !context->IsObject()) NoReport(who, "no context");
  // Adds an entry for each build key, present or not, so any two runs have their contexts in the
  // same order and AnalyseAb can compare them by index.
  for (const char* key : kBuildKeys) r.Context.emplace_back(key, ContextText(context->Find(key)));
  // Warnings are optional, and an entry that is not a string is passed over; neither makes the
  // report invalid.
  if (const TJsonValue* warnings = document.Find("warnings"); warnings != nullptr)
    for (const TJsonValue& w : warnings->Array())
      if (w.IsString()) r.Warnings.push_back(w.String());
  return r;
}

// Returns the first difference found, or an empty string where the two runs did the same work.
std::string WorkDifference(const TAbRun& base, const TAbRun& fresh) {
  if (base.Size.Width != fresh.Size.Width || base.Size.Height != fresh.Size.Height)
    return "size " + SizeText(base.Size) + " against " + SizeText(fresh.Size);
  // Views are compared as the text a message would show, so a difference reported here is one the
  // reader can see.
  if (ViewText(base.View) != ViewText(fresh.View))
    return "view " + ViewText(base.View) + " against " + ViewText(fresh.View);
  if (base.Threads != fresh.Threads)
    return "threads " + std::to_string(base.Threads) + " against " + std::to_string(fresh.Threads);
  if (base.Runs != fresh.Runs) return "runs " + std::to_string(base.Runs) + " against " + std::to_string(fresh.Runs);
  if (base.Warmup != fresh.Warmup)
    return "warmup " + std::to_string(base.Warmup) + " against " + std::to_string(fresh.Warmup);
  if (KernelNames(base) != KernelNames(fresh))
    return "kernels " + ReportedKernelsText(base) + " against " + ReportedKernelsText(fresh);
  for (std::size_t i = 0; i < base.Kernels.size(); ++i)
    if (base.Kernels[i].Iterations != fresh.Kernels[i].Iterations)
      return "iterations of " + base.Kernels[i].Name + " " + Shortest(base.Kernels[i].Iterations) + " against " +
             Shortest(fresh.Kernels[i].Iterations);
  return {};
}

// Needs at least one round, and in every run the kernels of the first round's base run in the same
// order. The labels are not set here.
TAbReport AnalyseAb(std::string base, std::string fresh, std::vector<TAbRound> rounds, double alpha) {
  TAbReport a;
  a.Base = std::move(base);
  a.New = std::move(fresh);
  a.Alpha = alpha;
  a.Rounds = std::move(rounds);
  // Refers to the report's own rounds, as the parameter has been moved from. a.Rounds must not
  // grow while this reference is in use.
  const TAbRound& first = a.Rounds.front();
  for (std::size_t i = 0; i < first.Base.Kernels.size(); ++i) {
    TAbKernel k;
    k.Name = first.Base.Kernels[i].Name;
    std::vector<double> logRatios;
    for (const TAbRound& round : a.Rounds) {
      k.BaseMs.push_back(round.Base.Kernels[i].MedianMs);
      k.NewMs.push_back(round.New.Kernels[i].MedianMs);
      // Logarithms make a change and its reverse equally large: 10 ms to 20 ms gives about 0.693,
      // and 20 ms to 10 ms gives -0.693. Above zero means the new build took longer.
      logRatios.push_back(std::log(k.NewMs.back()) - std::log(k.BaseMs.back()));
    }
    k.BaseMedianMs = Quantile(k.BaseMs, 0.5);
    k.NewMedianMs = Quantile(k.NewMs, 0.5);
    k.Test = SignedRankTest(logRatios, alpha);
    // Strictly below alpha: a p-value equal to it leaves the verdict at its default.
    if (k.Test.P < alpha) {
      // An estimate of exactly 1 still leans the way the signed ranks do.
      const double middle = static_cast<double>(k.Test.Nonzero * (k.Test.Nonzero + 1)) / 4;
      // The middle is half the sum of the ranks 1 to n, what WPlus comes to when neither side
      // leads. With 6 nonzero differences it is 42 / 4 = 10.5, so a WPlus of 21 leans 10.5 towards
      // slower and one of 0 leans as far towards faster.
      const double lean = k.Test.Ratio != 1.0 ? k.Test.Ratio - 1.0 : k.Test.WPlus - middle;
      k.Verdict = lean > 0 ? TAbKernel::TVerdict::Slower : lean < 0 ? TAbKernel::TVerdict::Faster : k.Verdict;
    }
    a.Kernels.push_back(std::move(k));
  }
  // Only the first round's runs are compared. An entry reads like "flags -O2 -> -O3", base first.
  for (std::size_t i = 0; i < first.Base.Context.size() && i < first.New.Context.size(); ++i)
    if (first.Base.Context[i].second != first.New.Context[i].second)
      a.ContextDiffs.push_back(first.Base.Context[i].first + " " + first.Base.Context[i].second + " -> " +
                               first.New.Context[i].second);
  const std::size_t count = a.Rounds.size();
  // Uses >= to match the verdict's strict comparison: where even the clearest outcome only equals
  // alpha, no verdict but no change is possible. The search for enough rounds can start at the
  // present count, just found too small.
  if (SmallestSignedRankP(count) >= alpha) {
    std::size_t enough = count;
    while (SmallestSignedRankP(enough) >= alpha) ++enough;
    a.Warnings.push_back("with " + std::to_string(count) + (count == 1 ? " round" : " rounds") +
                         " no p-value can be below " + Shortest(SmallestSignedRankP(count)) + ", nor below alpha " +
                         Shortest(alpha) + ": every verdict is no change; use at least " + std::to_string(enough) +
                         " rounds");
  }
  std::size_t warned = 0;
  std::string example;
  for (const TAbRound& round : a.Rounds)
    for (const TAbRun* run : {&round.Base, &round.New})
      if (!run->Warnings.empty()) {
        // Counts runs, not warnings: a run with three of them adds one. The total it is set
        // against is two runs per round, so 10 for 5 rounds.
        ++warned;
        // The example is the first in round order with base before new, whichever of the two ran
        // first.
        if (example.empty()) example = Shortened(run->Warnings.front());
      }
  if (warned > 0)
    a.Warnings.push_back(std::to_string(warned) + " of " + std::to_string(2 * count) +
                         " runs gave warnings, the first: " + example);
  return a;
}

// These words appear in the table and as "verdict" in the JSON, so rewording one also changes what
// programs read.
std::string AbVerdictText(TAbKernel::TVerdict verdict) {
  switch (verdict) {
    case TAbKernel::TVerdict::Faster:
      return "faster";
    case TAbKernel::TVerdict::Slower:
      return "slower";
    default:
      return "no change";
  }
}

namespace {

// Pads but never cuts: a text wider than its column pushes the rest of the row to the right.
// "12.345" in a width of 9 gets three spaces before it, or after it with `left`.
std::string Cell(std::string text, std::size_t width, bool left = false) {
  if (text.size() >= width) return text;
  return left ? text + std::string(width - text.size(), ' ') : std::string(width - text.size(), ' ') + text;
}

// Rounds to a tenth of a percent: 0.96875 becomes 968.75, then 969, and is shown as 96.9 %.
std::string Percent(double confidence) { return Shortest(std::round(confidence * 1000.0) / 10.0) + " %"; }

}  // namespace

// Needs at least one round and one kernel. The first base run's settings stand for all runs. The
// report's warnings are not part of this text; AbJson includes them.
std::string AbText(const TAbReport& a) {
  std::ostringstream out;
  const TAbRun& work = a.Rounds.front().Base;
  out << "ab: " << a.Rounds.size() << (a.Rounds.size() == 1 ? " round" : " rounds")
      << " in ABBA order, each one run of BASE and one of NEW (" << work.Runs << " passes after " << work.Warmup
      << " untimed, " << SizeText(work.Size) << ", view " << ViewText(work.View) << ", " << work.Threads
      << (work.Threads == 1 ? " thread" : " threads") << ")\n";
  const auto label = [](const std::optional<std::string>& l) { return l ? " (label " + OneLine(*l) + ")" : ""; };
  out << "BASE " << OneLine(a.Base) << label(a.BaseLabel) << "\nNEW  " << OneLine(a.New) << label(a.NewLabel) << "\n";
  // Starts at the length of the heading "kernel". Names are measured after OneLine, the form in
  // which they are printed.
  std::size_t nameWidth = 6;
  for (const TAbKernel& k : a.Kernels) nameWidth = std::max(nameWidth, OneLine(k.Name).size());
  // The widths here must stay equal to those of the rows below. The interval's 16 fits two numbers
  // such as "0.9876 to 1.0123".
  out << Cell("kernel", nameWidth, true) << "  " << Cell("base ms", 9) << "  " << Cell("new ms", 9) << "  "
      << Cell("new/base", 8) << "  " << Cell("interval", 16, true) << "  " << Cell("p", 9, true) << "  verdict\n";
  for (const TAbKernel& k : a.Kernels)
    out << Cell(OneLine(k.Name), nameWidth, true) << "  " << Cell(Fixed(k.BaseMedianMs, 3), 9) << "  "
        << Cell(Fixed(k.NewMedianMs, 3), 9) << "  " << Cell(Fixed(k.Test.Ratio, 4), 8) << "  "
        << Cell(Fixed(k.Test.Low, 4) + " to " + Fixed(k.Test.High, 4), 16, true) << "  "
        << Cell(PValueText(k.Test.P), 9, true) << "  " << AbVerdictText(k.Verdict) << "\n";
  // The confidence quoted is the first kernel's; AbJson gives each kernel its own.
  out << "\nbase ms and new ms: the median over the rounds of each run's median. The interval covers "
      << Percent(a.Kernels.front().Test.Confidence) << "; verdict at alpha " << Shortest(a.Alpha) << ". " << kAbMethod
      << "\n";
  std::string context;
  for (const std::string& d : a.ContextDiffs) context += (context.empty() ? "" : "; ") + d;
  out << "context that differs: " << OneLine(context.empty() ? "none" : context) << "\n";
  return out.str();
}

// Writes one object on a single line, with null for a label that was not given. Like AbText, it
// takes the common settings from the first base run and so needs a round.
std::string AbJson(const TAbReport& a) {
  const TAbRun& work = a.Rounds.front().Base;
  std::ostringstream out;
  const auto label = [](const std::optional<std::string>& l) { return l ? JsonString(*l) : std::string("null"); };
  out << "{\"report\": \"zavrine-bench ab\", \"base\": " << JsonString(a.Base) << ", \"new\": " << JsonString(a.New)
      << ", \"base_label\": " << label(a.BaseLabel) << ", \"new_label\": " << label(a.NewLabel)
      << ", \"alpha\": " << JsonNumber(a.Alpha) << ", \"size\": [" << work.Size.Width << ", " << work.Size.Height
      << "], \"view\": " << ViewJson(work.View) << ", \"threads\": " << work.Threads << ", \"runs\": " << work.Runs
      << ", \"warmup\": " << work.Warmup << ", \"kernels\": {";
  for (std::size_t i = 0; i < a.Kernels.size(); ++i) {
    const TAbKernel& k = a.Kernels[i];
    out << (i ? ", " : "") << JsonString(k.Name) << ": {\"ratio\": " << JsonNumber(k.Test.Ratio)
        << ", \"ratio_low\": " << JsonNumber(k.Test.Low) << ", \"ratio_high\": " << JsonNumber(k.Test.High)
        << ", \"confidence\": " << JsonNumber(k.Test.Confidence) << ", \"p_value\": " << JsonNumber(k.Test.P)
        << ", \"exact\": " << (k.Test.Exact ? "true" : "false") << ", \"w_plus\": " << JsonNumber(k.Test.WPlus)
        << ", \"verdict\": " << JsonString(AbVerdictText(k.Verdict))
        << ", \"base_median_ms\": " << JsonNumber(k.BaseMedianMs)
        << ", \"new_median_ms\": " << JsonNumber(k.NewMedianMs) << "}";
  }
  out << "}, \"rounds\": [";
  for (std::size_t r = 0; r < a.Rounds.size(); ++r) {
    const TAbRound& round = a.Rounds[r];
    // The order array alone tells which build ran first, as the two objects after it come as base,
    // then new, in every round.
    out << (r ? ", " : "") << "{\"order\": " << (round.BaseFirst ? "[\"base\", \"new\"]" : "[\"new\", \"base\"]");
    for (const auto& [side, run] : {std::pair{"base", &round.Base}, std::pair{"new", &round.New}}) {
      out << ", \"" << side << "\": {";
      for (std::size_t i = 0; i < run->Kernels.size(); ++i)
        out << (i ? ", " : "") << JsonString(run->Kernels[i].Name) << ": " << JsonNumber(run->Kernels[i].MedianMs);
      out << "}";
    }
    out << "}";
  }
  out << "], \"context_differs\": [";
  for (std::size_t i = 0; i < a.ContextDiffs.size(); ++i) out << (i ? ", " : "") << JsonString(a.ContextDiffs[i]);
  out << "], \"warnings\": [";
  for (std::size_t i = 0; i < a.Warnings.size(); ++i) out << (i ? ", " : "") << JsonString(a.Warnings[i]);
  out << "], \"method\": " << JsonString(kAbMethod) << "}\n";
  return out.str();
}

}  // namespace zavrine::tool
