#include "core/Kernels.h"

#include "core/WideKernel.h"

namespace zavrine {

namespace {

// The latency of the dependent chain (a multiply, then two adds, per iteration) bounds
// a loop with one vector in flight, and three 8-lane vectors' worth of adds still fit in
// it; five vectors of four additions and a compare each keep both adders busy, and their
// throughput bounds the loop.
constexpr std::string_view kLatency = "the latency of the recurrence's dependent chain";
constexpr std::string_view kLatencyThree = "the latency of the recurrence's chain, three vectors in flight";
constexpr std::string_view kThroughput = "the throughput of the floating-point adders, five vectors in flight";

constexpr TKernelInfo kKernels[] = {
    {TKernelId::Fpu, "fpu", "the x87 reference kernel: 64-bit significands, named values stored as doubles", "", 1,
     FpuFloor, 1, "the latency of the x87 chain with its stores and reloads"},
    {TKernelId::Sse, "sse", "the scalar SSE2 kernel: one pixel at a time, the whole iteration in registers", "", 1,
     SseFloor, 1, kLatency},
    {TKernelId::Sse2Packed, "sse2-packed", "packed SSE2: 2 pixels per 128-bit vector, the SSE2 kernel's image", "", 2,
     WideFloorSse2, 2 * kSlotsSse2, kLatencyThree},
    {TKernelId::Avx2, "avx2", "AVX2: 4 pixels per 256-bit vector, the SSE2 kernel's image", "AVX2", 4, WideFloorAvx2,
     4 * kSlotsAvx2, kLatencyThree},
    {TKernelId::Avx512, "avx512", "AVX-512F: 8 pixels per 512-bit vector, the SSE2 kernel's image", "AVX-512F", 8,
     WideFloorAvx512, 8 * kSlotsAvx512, kThroughput},
};

}  // namespace

std::span<const TKernelInfo> AllKernels() { return kKernels; }

const TKernelInfo* FindKernelInfo(std::string_view name) {
  for (const TKernelInfo& k : kKernels)
    if (k.Name == name) return &k;
  return nullptr;
}

const TKernelInfo& KernelInfo(TKernelId id) { return kKernels[static_cast<int>(id)]; }

bool Supported(TKernelId id) {
  // libgcc's CPU check also asks the operating system (XCR0) whether it saves the
  // wide registers, so a supported kernel can run.
  switch (id) {
    case TKernelId::Avx2:
      return __builtin_cpu_supports("avx2");
    case TKernelId::Avx512:
      return __builtin_cpu_supports("avx512f");
    default:
      return true;  // x87 and SSE2 are part of every x86-64 processor
  }
}

TKernelId BestKernel() {
  if (Supported(TKernelId::Avx512)) return TKernelId::Avx512;
  if (Supported(TKernelId::Avx2)) return TKernelId::Avx2;
  return TKernelId::Sse2Packed;
}

}  // namespace zavrine
