#include "tool/report/Machine.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include "core/kernels/Cpus.h"
#include "tool/report/Platform.h"

namespace zavrine::tool {

namespace {

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);)
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      // Skips the colon and the space after it. The bound keeps substr from throwing when the
      // colon ends the line.
      if (colon != std::string::npos && colon + 2 <= line.size()) return line.substr(colon + 2);
    }
  return "unknown";
}

std::string OperatingSystem() {
  std::string name = "Linux";
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);)
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      name = line.substr(12);
      // The length test keeps a lone quote from counting as both the opening and the closing one.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    }
  utsname uts{};
  if (::uname(&uts) == 0) name += std::string(", kernel ") + uts.release;
  return name;
}

// A chain of 2^18 multiplies is about a quarter of a millisecond at 3 GHz: most runs fall
// between two of the scheduler's ticks (every 1 to 4 ms), and the fastest is one that did.
constexpr int kChainLog2 = 18;
constexpr int kChainRuns = 5;

}  // namespace

TContext ReadContext() {
  TContext c;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  c.Date = date;
  c.Version = ZAVRINE_VERSION;
  c.Cpu = CpuModel();
  c.LogicalCpus = ProcessCpus();
  double load[1] = {0.0};
  if (::getloadavg(load, 1) == 1) c.LoadAverage = load[0];
  c.Os = OperatingSystem();
  c.Compiler = ZAVRINE_COMPILER;
  c.Flags = ZAVRINE_BUILD_FLAGS;
  c.BuildType = ZAVRINE_BUILD_TYPE;
  const TCpuSignature signature = ReadCpuSignature();
  c.CpuFamily = signature.Family;
  c.CpuModel = signature.Model;
  c.CpuStepping = signature.Stepping;
  const std::vector<int> cpus = AffinityCpus();
  c.Affinity = CpuListText(cpus);
  c.Governor = FrequencyGovernor(cpus);
  c.Boost = BoostEnabled();
  c.Commit = SourceCommit();
  return c;
}

double MultiplyChainGhz() {
  constexpr std::int64_t kMultiplies = std::int64_t{1} << kChainLog2;
  double best = 0.0;
  for (int run = 0; run < kChainRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t value = MultiplyChain(kMultiplies);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    asm volatile("" : : "r"(value));
    best = std::max(best, static_cast<double>(kMultiplyCycles) * kMultiplies / elapsed.count());
  }
  return best;
}

std::string MultiplyChainMethod() {
  return "dependent imul r64 chain, " + std::to_string(kMultiplyCycles) + " cycles per multiply, fastest of " +
         std::to_string(kChainRuns) + " runs of 2^" + std::to_string(kChainLog2);
}

TCycleCounter::TCycleCounter() {
  perf_event_attr attr{};
  attr.type = PERF_TYPE_HARDWARE;
  attr.size = sizeof attr;
  attr.config = PERF_COUNT_HW_CPU_CYCLES;
  // Created stopped, so nothing is counted until Start.
  attr.disabled = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  attr.inherit = 1;  // threads started later count too; reading the counter sums them
  // Pid 0 and cpu -1 follow the calling thread on whichever processor it runs. A refusal returns
  // -1, which Available() reports and the other methods test.
  FDescriptor = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

TCycleCounter::~TCycleCounter() {
  if (FDescriptor >= 0) ::close(FDescriptor);
}

void TCycleCounter::Start() {
  if (FDescriptor < 0) return;
  ::ioctl(FDescriptor, PERF_EVENT_IOC_RESET, 0);
  ::ioctl(FDescriptor, PERF_EVENT_IOC_ENABLE, 0);
}

// A failed or short read gives 0, the same as an unavailable counter.
std::uint64_t TCycleCounter::Stop() {
  if (FDescriptor < 0) return 0;
  ::ioctl(FDescriptor, PERF_EVENT_IOC_DISABLE, 0);
  std::uint64_t cycles = 0;
  if (::read(FDescriptor, &cycles, sizeof cycles) != static_cast<ssize_t>(sizeof cycles)) return 0;
  return cycles;
}

void TFloorTimer::Calibrate() {
  // A millisecond: long enough that a scheduler's tick every millisecond falls into every
  // run alike, as into the passes; short enough to leave most runs clear of other work.
  // The runs' length sets the share of the tick in each, so it is sized on a run long
  // enough to read it within a few per cent: the same in every process.
  constexpr double kRunNs = 1e6, kCalibrationNs = 0.2e6;
  FIterations = 1 << 12;
  double ns = std::max(Time(), 1.0);
  while (ns < kCalibrationNs) {
    FIterations *= 2;
    ns = std::max(Time(), 1.0);
  }
  FIterations = static_cast<std::int64_t>(kRunNs / ns * static_cast<double>(FIterations));
}

double TFloorTimer::Time() const {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  volatile double keep = FKernel->Floor(FIterations);
  (void)keep;
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void TFloorTimer::TimeRun() {
  if (FIterations == 0) Calibrate();
  FRunsNs.push_back(Time());
}

double TFloorTimer::NsPerIteration() const {
  if (FRunsNs.empty()) return 0.0;
  std::vector<double> runs = FRunsNs;
  const auto quartile = runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 4);
  std::nth_element(runs.begin(), quartile, runs.end());
  return *quartile / (static_cast<double>(FIterations) * FKernel->FloorLanes());
}

std::optional<std::uint64_t> AvailableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  std::uint64_t kilobytes = 0;
  while (meminfo >> key >> kilobytes >> unit)
    if (key == "MemAvailable:" && unit == "kB") return kilobytes * 1024;
  return std::nullopt;
}

std::int64_t ProcessCpuNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace zavrine::tool
