#include "core/kernels/Kernels.h"

#include "core/kernels/WideKernel.h"

namespace zavrine {

void FpuRows(const TKernelJob& job, int rowBegin, int rowEnd);
void SseRows(const TKernelJob& job, int rowBegin, int rowEnd);

namespace {

// The latency of the dependent chain (a multiply, then two adds, per iteration) bounds
// a loop with one vector in flight. The wide kernels spend most of their time in
// unchecked blocks: vectors of three or four multiplies and three or four additions each
// (no count, no compare). Eight 512-bit vectors keep the multipliers and the adders busy,
// and their throughput bounds the loop; the four vectors that sixteen registers hold (for
// packed SSE2 and AVX2) do not cover the chain's latency, which bounds theirs.
constexpr std::string_view kLatency = "the latency of the recurrence's dependent chain";
constexpr std::string_view kBlocksLatency =
    "the latency of the recurrence's chain in its unchecked blocks, four vectors in flight";
constexpr std::string_view kBlocksThroughput =
    "the throughput of the multipliers and adders in its unchecked blocks, eight vectors in flight";
constexpr std::string_view kTwoPhases =
    "the checked screen of every pixel's first iterations, the test at each block's end, the replay of the lanes "
    "that escaped in a block, and storing and refilling lanes";

// One spelling per feature: the check and the name come from the same word. libgcc's
// check also asks the operating system (XCR0) whether it saves the wide registers.
// clang-format off
#define ZAVRINE_CPU_FEATURE(flag) TCpuFeature{#flag, [] { return __builtin_cpu_supports(#flag) != 0; }}
// clang-format on

// The flags each wide kernel's file is built with (core/kernels/CMakeLists.txt).
constexpr TCpuFeature kAvx2[] = {ZAVRINE_CPU_FEATURE(avx2), ZAVRINE_CPU_FEATURE(bmi2), ZAVRINE_CPU_FEATURE(popcnt)};
constexpr TCpuFeature kAvx512[] = {ZAVRINE_CPU_FEATURE(avx512f),  ZAVRINE_CPU_FEATURE(avx512dq),
                                   ZAVRINE_CPU_FEATURE(avx512bw), ZAVRINE_CPU_FEATURE(avx512vl),
                                   ZAVRINE_CPU_FEATURE(bmi2),     ZAVRINE_CPU_FEATURE(popcnt)};

#undef ZAVRINE_CPU_FEATURE

// x87 and SSE2 are part of every x86-64 processor: the first three need nothing more.
constexpr TKernelInfo kKernels[] = {
    {.Id = TKernelId::Fpu,
     .Name = "fpu",
     .Description = "the x87 reference kernel: 64-bit significands, named values stored as doubles",
     .Lanes = 1,
     .Rows = FpuRows,
     .Order = TPixelOrder::ColumnByColumn,
     .Window = TWindowChoice::Unchecked,
     .Floor = FpuFloor,
     .FloorLimit = "the latency of the x87 chain with its stores and reloads",
     .Bookkeeping = "forming c and a call per pixel to store it"},
    {.Id = TKernelId::Sse,
     .Name = "sse",
     .Description = "the scalar SSE2 kernel: one pixel at a time, the whole iteration in registers",
     .Lanes = 1,
     .Rows = SseRows,
     .Window = TWindowChoice::Checked,
     .Floor = SseFloor,
     .FloorLimit = kLatency,
     .Bookkeeping = "forming c and the loop's exit and store per pixel"},
    {.Id = TKernelId::Sse2Packed,
     .Name = "sse2-packed",
     .Description = "packed SSE2: 2 pixels per 128-bit vector, the SSE2 kernel's image",
     .Lanes = 2,
     .Rows = WideRowsSse2,
     .FileFlags = kWideFlagsSse2,
     .ReadsColumnTable = true,
     .Floor = WideFloorSse2,
     .FloorVectors = kSlotsSse2,
     .FloorLimit = kBlocksLatency,
     .Bookkeeping = kTwoPhases},
    {.Id = TKernelId::Avx2,
     .Name = "avx2",
     .Description = "AVX2: 4 pixels per 256-bit vector, the SSE2 kernel's image",
     .Needs = kAvx2,
     .Lanes = 4,
     .Rows = WideRowsAvx2,
     .FileFlags = kWideFlagsAvx2,
     .ReadsColumnTable = true,
     .Floor = WideFloorAvx2,
     .FloorVectors = kSlotsAvx2,
     .FloorLimit = kBlocksLatency,
     .Bookkeeping = kTwoPhases},
    {.Id = TKernelId::Avx512,
     .Name = "avx512",
     .Description = "AVX-512: 8 pixels per 512-bit vector, the SSE2 kernel's image",
     .Needs = kAvx512,
     .Lanes = 8,
     .Rows = WideRowsAvx512,
     .FileFlags = kWideFlagsAvx512,
     .ReadsColumnTable = true,
     .Floor = WideFloorAvx512,
     .FloorVectors = kSlotsAvx512,
     .FloorLimit = kBlocksThroughput,
     .Bookkeeping = kTwoPhases},
};

static_assert(
    [] {
      for (int i = 0; i < static_cast<int>(std::size(kKernels)); ++i)
        if (static_cast<int>(kKernels[i].Id) != i) return false;
      return true;
    }(),
    "the table is in the order of the ids");

}  // namespace

bool TKernelInfo::Available() const {
  for (const TCpuFeature& feature : Needs)
    if (!feature.Present()) return false;
  return true;
}

std::string MissingFeatures(const TKernelInfo& kernel) {
  std::string missing;
  for (const TCpuFeature& feature : kernel.Needs)
    if (!feature.Present()) missing += (missing.empty() ? "" : ", ") + std::string(feature.Name);
  return missing;
}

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
