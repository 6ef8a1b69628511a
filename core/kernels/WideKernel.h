#pragma once

#include <cstdint>

#include "core/kernels/KernelJob.h"

// The wide kernels: the SSE2 kernel's arithmetic, lane by lane, on several pixels at a
// time. Each screens every pixel for a few checked iterations and runs the survivors in
// blocks without tests, replaying the lanes that escaped in a block (KernelAvx512.cpp
// has the account; KernelAvx2.cpp and KernelSse2Packed.cpp do the same with sixteen
// registers). For an escape limit under which an escape need not last, AVX-512 screens
// to the end, AVX2 checks its lanes every few iterations (WideBatchBody.h), and packed
// SSE2 keeps a vector's pixels until all have escaped (WideKernelBody.h). Each is compiled in a file of
// its own with only its instruction sets' flags, and each reads the job's column table.

namespace zavrine {

void WideRowsSse2(const TKernelJob& job, int rowBegin, int rowEnd);
void WideRowsAvx2(const TKernelJob& job, int rowBegin, int rowEnd);
void WideRowsAvx512(const TKernelJob& job, int rowBegin, int rowEnd);

// The hot loop alone, `iterations` times over every vector in flight (the floors); the
// result only keeps the loop from being optimized away.
double WideFloorSse2(std::int64_t iterations);
double WideFloorAvx2(std::int64_t iterations);
double WideFloorAvx512(std::int64_t iterations);
// Every floor, the scalar ones too, iterates c = kFloorCx (inside the set, so it never
// escapes) with the window's bailout, kDefaultBailout.
inline constexpr double kFloorCx = -0.2;
// Vectors in flight in each wide kernel's blocks, its floor: the floor runs that many
// times its lanes lane-iterations per iteration.
inline constexpr int kSlotsSse2 = 4, kSlotsAvx2 = 4, kSlotsAvx512 = 8;

}  // namespace zavrine
