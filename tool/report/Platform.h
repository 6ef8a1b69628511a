#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a report says about the state the processor ran in, beyond its name: which
// processor exactly, the CPUs this process may use, how their clock is governed, and
// which source the build came from. Each reader returns nothing where the machine does
// not say (a virtual machine often has no cpufreq), never a guess.

namespace zavrine::tool {

// Family, model and stepping, as /proc/cpuinfo gives them for the first processor.
struct TCpuSignature {
  std::optional<int> Family, Model, Stepping;
};
TCpuSignature ReadCpuSignature();
// The same from the text of a cpuinfo file.
TCpuSignature ParseCpuSignature(std::string_view cpuinfo);

// The CPUs this process may run on (sched_getaffinity), in increasing order; empty where
// it cannot be read.
std::vector<int> AffinityCpus();
// "0-3,8,10-11": CPUs as a list of ranges, as taskset -c takes them.
std::string CpuListText(const std::vector<int>& cpus);

// The frequency governor of the given CPUs (cpufreq's scaling_governor): one name where
// they agree, the names joined by "," where they differ; nothing where none says.
std::optional<std::string> FrequencyGovernor(const std::vector<int>& cpus);
// Whether the processor may boost above its base clock (cpufreq's boost, or
// intel_pstate's no_turbo); nothing where neither is there.
std::optional<bool> BoostEnabled();

// `git describe --always --dirty` of the source tree at build time, or "unknown" where it
// was no git checkout.
std::string SourceCommit();

}  // namespace zavrine::tool
