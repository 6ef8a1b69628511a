#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/Types.h"

// The wide kernels: the SSE2 kernel's arithmetic, lane by lane, on several pixels at a
// time. One body, written once (WideKernelBody.h), compiled in one file per instruction
// set with only that set's flag.

namespace zavrine {

// What one pass of a wide kernel reads; fixed for the pass and shared by its threads.
struct TWideJob {
  const PIntegerArray* Rows;  // the row table
  int Width;
  double Dy;
  double MaxY;
  double Bailout;
  const TColor* Palette;
  // cx of every column as the scalar kernels compute it, then padding to a whole number
  // of vectors with a point that escapes on the first iteration.
  const double* ColumnX;
  // Where given, each block of rows adds the lane-iterations it executed, idle lanes
  // included: counted when a vector takes new pixels and once at the end, never in the
  // hot loop.
  std::atomic<std::int64_t>* LaneIterations = nullptr;
};

// A point far outside the escape radius: padding lanes leave on iteration 1.
inline constexpr double kPaddingX = 16.0;
// The padding the column table needs beyond the width: one block of every kernel.
inline constexpr int kColumnPadding = 64;

void WideRowsSse2(const TWideJob& job, int rowBegin, int rowEnd);
void WideRowsAvx2(const TWideJob& job, int rowBegin, int rowEnd);
void WideRowsAvx512(const TWideJob& job, int rowBegin, int rowEnd);

// The hot loop alone, `iterations` times over every slot of each kernel (the benchmarks'
// floor); the result only keeps the loop from being optimized away.
double WideFloorSse2(std::int64_t iterations);
double WideFloorAvx2(std::int64_t iterations);
double WideFloorAvx512(std::int64_t iterations);
// Slots of each kernel: the floor runs slots x lanes lane-iterations per iteration.
inline constexpr int kSlotsSse2 = 3, kSlotsAvx2 = 3, kSlotsAvx512 = 5;

}  // namespace zavrine
