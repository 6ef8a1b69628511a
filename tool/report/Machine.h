#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/kernels/Kernels.h"

// What a benchmark report says about the machine and the build it ran on.

namespace zavrine::tool {

struct TContext {
  std::string Date;  // UTC, ISO 8601
  std::string Version;
  std::string Cpu;
  int LogicalCpus = 0;
  double LoadAverage = 0.0;  // over the last minute, at the start
  std::string Os;            // distribution and kernel release
  std::string Compiler;
  std::string Flags;
  std::string BuildType;
  // The processor exactly, and the state it ran in (Platform.h): nothing where the
  // machine does not say.
  std::optional<int> CpuFamily, CpuModel, CpuStepping;
  std::string Affinity;  // the CPUs this process may run on, "0-3,8"
  std::optional<std::string> Governor;
  std::optional<bool> Boost;
  std::string Commit;  // the source the build came from, or "unknown"
};

TContext ReadContext();

// The memory the system could give this process now without swapping (MemAvailable),
// in bytes, where it says.
std::optional<std::uint64_t> AvailableMemoryBytes();

// The clock the core runs at now, from a chain of dependent 64-bit multiplies: 3 cycles
// each on every current AMD and Intel core, folded by none. The fastest of a few chains
// of about a quarter of a millisecond each, shorter than the scheduler's tick, so that one
// preempted or interrupted does not count.
double MultiplyChainGhz();
// How MultiplyChainGhz measures, for the report: "dependent imul r64 chain, ...".
std::string MultiplyChainMethod();

// The processor's cycle counter for this thread and every thread it starts afterwards
// (a row pool made after the counter is counted with it), where the kernel lets a
// process read it (perf_event_open); otherwise Available() is false and nothing is
// counted.
class TCycleCounter {
 public:
  TCycleCounter();
  ~TCycleCounter();
  TCycleCounter(const TCycleCounter&) = delete;
  TCycleCounter& operator=(const TCycleCounter&) = delete;

  bool Available() const { return FDescriptor >= 0; }
  void Start();
  // Cycles since Start.
  std::uint64_t Stop();

 private:
  int FDescriptor = -1;
};

// A kernel's floor loop (the kernel table's) on this thread, timed in runs of about a
// millisecond, a few at a time: `run` spreads them over its rounds of passes, a few after
// each, so that a spell that slows the loop (other work on the same core, which on a
// virtual machine may be a neighbour the system cannot see, most often in a process's
// first milliseconds) meets only some of them. The floor is the first quartile of the
// runs: what else happens meanwhile only adds time, so the loop's own pace is among the
// fastest runs, while a moment faster than that pace moves the quartile no more than a
// slow one does.
class TFloorTimer {
 public:
  // The runs a floor takes in all, about a millisecond each.
  static constexpr int kRuns = 12;
  explicit TFloorTimer(const TKernelInfo& kernel) : FKernel(&kernel) {}
  // Times one more run; the first is sized by a short calibrating run just before it.
  void TimeRun();
  // Nanoseconds per lane-iteration of the runs so far (0 before any).
  double NsPerIteration() const;

 private:
  void Calibrate();
  double Time() const;
  const TKernelInfo* FKernel;
  std::int64_t FIterations = 0;  // 0: not yet sized
  std::vector<double> FRunsNs;
};

// The whole process's CPU time in nanoseconds, all its threads.
std::int64_t ProcessCpuNanoseconds();

}  // namespace zavrine::tool
