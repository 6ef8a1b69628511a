#pragma once

#include <cstdint>

#include "core/kernels/KernelJob.h"

// The wide kernels: the SSE2 kernel's arithmetic, lane by lane, on several pixels at a
// time. Each screens every pixel for a few checked iterations and runs the survivors in
// blocks without tests, replaying the lanes that escaped in a block (KernelAvx512.cpp
// has the account; AVX2 and packed SSE2 share WideTwoPhaseBody.h, with sixteen
// registers). For an escape limit under which an escape need not last, AVX-512 screens
// to the end, AVX2 checks its lanes every few iterations (WideBatchBody.h), and packed
// SSE2 keeps a vector's pixels until all have escaped (WideKernelBody.h). Each is
// compiled in a file of its own with only its instruction sets' flags, and each reads
// the job's column table.

namespace zavrine {

void WideRowsSse2(const TKernelJob& job, int rowBegin, int rowEnd);
void WideRowsAvx2(const TKernelJob& job, int rowBegin, int rowEnd);
void WideRowsAvx512(const TKernelJob& job, int rowBegin, int rowEnd);

// The instruction-set flags each wide kernel's file is built with, as the build gives
// them to it ("-mavx2 -mbmi2 -mpopcnt").
extern const char kWideFlagsSse2[];
extern const char kWideFlagsAvx2[];
extern const char kWideFlagsAvx512[];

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
// The least escape limit for which an escape, once it happens, lasts: with |z| >= 4 and
// |c| <= |z|, |z^2 + c| >= |z| (|z| - 1) >= 3 |z|, so the magnitude only grows from then
// on (KernelAvx512.cpp has the whole argument, rounding included). Only then may a wide
// kernel test a lane at a block's end alone.
inline constexpr double kLastingBailout = 16.0;

}  // namespace zavrine
