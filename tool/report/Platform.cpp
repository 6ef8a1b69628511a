/*
 * Gathers facts about the processor and its settings from procfs, sysfs and the scheduler, and
 * turns them into optional values or short texts. A source that is missing or empty yields an
 * empty optional, field or list rather than an error. The cpuinfo parser works on text alone and
 * its reader only feeds it. AffinityCpus returns its list in the order that CpuListText needs to
 * form ranges.
 */
#include "tool/report/Platform.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "SourceCommit.h"

namespace zavrine::tool {

namespace {

// The first line of a small file under /sys, without its line break; nothing where the
// file is missing or empty.
std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

// from_chars skips no blanks, so the loop first drops those that follow the colon in cpuinfo.
// Overflow, a missing number and a negative one all give nothing: " 97" yields 97, "-1" none.
std::optional<int> WholeNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value < 0) return std::nullopt;
  // The whole value, not the digits a text begins with: a PA-RISC's "model : 9000/785/J5000"
  // is no model number.
  if (std::any_of(end, text.data() + text.size(), [](char c) { return c != ' ' && c != '\t'; })) return std::nullopt;
  return value;
}

}  // namespace

TCpuSignature ParseCpuSignature(std::string_view cpuinfo) {
  TCpuSignature s;
  // Only the first processor's block: they end at an empty line.
  for (std::size_t at = 0; at < cpuinfo.size();) {
    // A last line without a line break makes find return npos; the clamp then takes the rest of
    // the text, and `at` lands past the end, which stops the loop.
    const std::size_t end = std::min(cpuinfo.find('\n', at), cpuinfo.size());
    const std::string_view line = cpuinfo.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      // Empty lines ahead of the first figure are skipped; only one that follows a figure ends the
      // block.
      if (s.Family || s.Model || s.Stepping) break;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    const std::string_view value = line.substr(colon + 1);
    // The trimmed key must match exactly, or "model name" would be taken for "model". The first
    // value that parses is kept.
    if (key == "cpu family" && !s.Family) s.Family = WholeNumber(value);
    if (key == "model" && !s.Model) s.Model = WholeNumber(value);
    if (key == "stepping" && !s.Stepping) s.Stepping = WholeNumber(value);
  }
  return s;
}

TCpuSignature ReadCpuSignature() {
  std::ifstream in("/proc/cpuinfo");
  std::ostringstream text;
  // If the file did not open, nothing is inserted and the parser gets an empty text, so all three
  // fields stay empty.
  text << in.rdbuf();
  return ParseCpuSignature(text.str());
}

std::vector<int> AffinityCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

std::string CpuListText(const std::vector<int>& cpus) {
  std::string text;
  for (std::size_t i = 0; i < cpus.size();) {
    // Extends a range while the next CPU is exactly one higher, so the list must ascend without
    // duplicates: 0, 1, 2, 5 gives "0-2", then "5".
    std::size_t last = i;
    while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) ++last;
    text += (text.empty() ? "" : ",") + std::to_string(cpus[i]);
    if (last > i) text += "-" + std::to_string(cpus[last]);
    i = last + 1;
  }
  return text;
}

std::optional<std::string> FrequencyGovernor(const std::vector<int>& cpus) {
  std::vector<std::string> names;
  for (const int cpu : cpus)
    if (const auto name = FirstLine("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor"))
      if (std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
  if (names.empty()) return std::nullopt;
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

std::optional<bool> BoostEnabled() {
  if (const auto boost = FirstLine("/sys/devices/system/cpu/cpufreq/boost"); boost && (*boost == "0" || *boost == "1"))
    return *boost == "1";
  // The sense is inverted here: "0" in no_turbo means that boost is on. Content other than "0" or
  // "1" falls through to the next source.
  if (const auto noTurbo = FirstLine("/sys/devices/system/cpu/intel_pstate/no_turbo");
      noTurbo && (*noTurbo == "0" || *noTurbo == "1"))
    return *noTurbo == "0";
  // amd-pstate gives it per policy.
  if (const auto boost = FirstLine("/sys/devices/system/cpu/cpu0/cpufreq/boost");
      boost && (*boost == "0" || *boost == "1"))
    return *boost == "1";
  return std::nullopt;
}

std::string SourceCommit() { return ZAVRINE_SOURCE_COMMIT; }

}  // namespace zavrine::tool
