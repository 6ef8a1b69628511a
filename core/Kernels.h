#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Every kernel the headless tool can run: the window's two, and the wide ones that give
// exactly the SSE2 kernel's image with several pixels per vector.

namespace zavrine {

enum class TKernelId { Fpu, Sse, Sse2Packed, Avx2, Avx512 };

struct TKernelInfo {
  TKernelId Id;
  std::string_view Name;         // as the tool spells it
  std::string_view Description;  // one line
  std::string_view Feature;      // what the processor must offer, in words ("AVX2"); empty for none beyond x86-64
  int Lanes;                     // pixels per vector
  // The kernel's floor: its hot loop alone, `iterations` times, on a point that never
  // escapes, without the bookkeeping around it (the result only keeps the loop alive).
  // Each of its iterations is FloorLanes lane-iterations (lanes times the vectors in
  // flight). FloorLimit says what bounds that loop on a current core.
  double (*Floor)(std::int64_t iterations);
  int FloorLanes;
  std::string_view FloorLimit;
};

double SseFloor(std::int64_t iterations);
double FpuFloor(std::int64_t iterations);

// In the order the tool lists them.
std::span<const TKernelInfo> AllKernels();
const TKernelInfo* FindKernelInfo(std::string_view name);
const TKernelInfo& KernelInfo(TKernelId id);

// Whether this processor (and the operating system) can run the kernel.
bool Supported(TKernelId id);
// The widest kernel this processor runs: the fastest.
TKernelId BestKernel();

}  // namespace zavrine
