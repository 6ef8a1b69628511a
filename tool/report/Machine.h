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

// A kernel's floor loop (the kernel table's) on this thread, timed in sets of short runs
// of about half a millisecond, shorter than the scheduler's tick: `run` takes one set
// before its passes and one after. The floor is the first quartile of the runs: what
// else happens meanwhile only adds time, so the loop's own pace is among the fastest
// runs, while a brief spell faster than that pace moves the quartile no more than a slow
// spell does.
class TFloorTimer {
 public:
  // Sizes the runs: one short calibrating run.
  explicit TFloorTimer(const TKernelInfo& kernel);
  // Times one more set of runs.
  void TimeSet();
  // Nanoseconds per lane-iteration of the runs so far (0 before any).
  double NsPerIteration() const;

 private:
  double Time() const;
  const TKernelInfo* FKernel;
  std::int64_t FIterations = 0;
  std::vector<double> FRunsNs;
};

// The whole process's CPU time in nanoseconds, all its threads.
std::int64_t ProcessCpuNanoseconds();

}  // namespace zavrine::tool
