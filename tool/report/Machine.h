#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
};

TContext ReadContext();

// The clock the core runs at now, from a chain of dependent 64-bit multiplies: 3 cycles
// each on every current AMD and Intel core, folded by none. The fastest of a few chains
// of 2^22 multiplies, so a preempted one does not count.
double MultiplyChainGhz();
inline constexpr const char* kMultiplyChainMethod =
    "dependent imul r64 chain, 3 cycles per multiply, fastest of 5 runs of 2^22";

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

// The kernel's floor loop (the kernel table's), in nanoseconds per lane-iteration on
// this thread: the median of five runs of about 20 ms each.
double FloorNsPerIteration(const TKernelInfo& kernel);

// The whole process's CPU time in nanoseconds, all its threads.
std::int64_t ProcessCpuNanoseconds();

}  // namespace zavrine::tool
