#include "core/kernels/Kernels.h"

#include "core/kernels/WideKernel.h"

namespace zavrine {

void FpuRows(const TKernelJob& job, int rowBegin, int rowEnd);
void SseRows(const TKernelJob& job, int rowBegin, int rowEnd);

namespace {

// The latency of the dependent chain (a multiply, then two adds, per iteration) bounds
// a loop with one vector in flight, and three 8-lane vectors' worth of adds still fit in
// it; five vectors of four additions and a compare each keep both adders busy, and their
// throughput bounds the loop.
constexpr std::string_view kLatency = "the latency of the recurrence's dependent chain";
constexpr std::string_view kLatencyThree = "the latency of the recurrence's chain, three vectors in flight";
constexpr std::string_view kThroughput = "the throughput of the floating-point adders, five vectors in flight";
constexpr std::string_view kSlots = "the branches on escapes and taking new pixels";
constexpr std::string_view kChecks =
    "its lanes idle after an escape until the next check, and the checks that store finished pixels and take new "
    "ones";

bool Always() { return true; }  // x87 and SSE2 are part of every x86-64 processor
// libgcc's CPU check also asks the operating system (XCR0) whether it saves the wide
// registers, so a supported kernel can run.
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
bool HasAvx512() { return __builtin_cpu_supports("avx512f"); }

constexpr TKernelInfo kKernels[] = {
    {TKernelId::Fpu, "fpu", "the x87 reference kernel: 64-bit significands, named values stored as doubles", "", Always,
     1, FpuRows, false, TPixelOrder::ColumnByColumn, TWindowChoice::Unchecked, FpuFloor, 1,
     "the latency of the x87 chain with its stores and reloads", "forming c and a call per pixel to store it"},
    {TKernelId::Sse, "sse", "the scalar SSE2 kernel: one pixel at a time, the whole iteration in registers", "", Always,
     1, SseRows, false, TPixelOrder::RowByRow, TWindowChoice::Checked, SseFloor, 1, kLatency,
     "forming c and the loop's exit and store per pixel"},
    {TKernelId::Sse2Packed, "sse2-packed", "packed SSE2: 2 pixels per 128-bit vector, the SSE2 kernel's image", "",
     Always, 2, WideRowsSse2, true, TPixelOrder::RowByRow, TWindowChoice::None, WideFloorSse2, 2 * kSlotsSse2,
     kLatencyThree, kSlots},
    {TKernelId::Avx2, "avx2", "AVX2: 4 pixels per 256-bit vector, the SSE2 kernel's image", "AVX2", HasAvx2, 4,
     WideRowsAvx2, true, TPixelOrder::RowByRow, TWindowChoice::None, WideFloorAvx2, 4 * kSlotsAvx2, kLatencyThree,
     kChecks},
    {TKernelId::Avx512, "avx512", "AVX-512F: 8 pixels per 512-bit vector, the SSE2 kernel's image", "AVX-512F",
     HasAvx512, 8, WideRowsAvx512, true, TPixelOrder::RowByRow, TWindowChoice::None, WideFloorAvx512, 8 * kSlotsAvx512,
     kThroughput, kChecks},
};

static_assert(
    [] {
      for (int i = 0; i < static_cast<int>(std::size(kKernels)); ++i)
        if (static_cast<int>(kKernels[i].Id) != i) return false;
      return true;
    }(),
    "the table is in the order of the ids");

}  // namespace

std::span<const TKernelInfo> AllKernels() { return kKernels; }

const TKernelInfo* FindKernelInfo(std::string_view name) {
  for (const TKernelInfo& k : kKernels)
    if (k.Name == name) return &k;
  return nullptr;
}

const TKernelInfo& KernelInfo(TKernelId id) { return kKernels[static_cast<int>(id)]; }

const TKernelInfo& WindowKernel(TWindowChoice choice) {
  for (const TKernelInfo& k : kKernels)
    if (k.Window == choice) return k;
  return kKernels[0];
}

TKernelId BestKernel() {
  const TKernelInfo* best = &kKernels[0];
  for (const TKernelInfo& k : kKernels)
    if (k.Available() && k.Lanes >= best->Lanes) best = &k;
  return best->Id;
}

}  // namespace zavrine
