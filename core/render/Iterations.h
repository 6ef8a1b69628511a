#pragma once

#include <cstdint>
#include <memory>

#include "core/kernels/Kernels.h"
#include "core/kernels/RowPool.h"
#include "core/plane/View.h"

namespace zavrine {

// The work of one pass of a kernel over a view, counted from a pass of its own with a
// palette of counts (the kernels' counts differ at some pixels, so each kernel is
// counted by itself). Iterations: k for a pixel that escapes on iteration k, 256 for one
// that never does (the iterations the SSE2 kernel computes). Lane-iterations, for a wide
// kernel only: those it executed, idle lanes included, and those that did a pixel's
// work, k or 255. All zero where the pass overflowed.
struct TIterationCounts {
  std::int64_t Iterations = 0;
  std::int64_t LaneIterations = 0;
  std::int64_t BusyLaneIterations = 0;
};

TIterationCounts CountIterations(int width, int height, const TView& view, TKernelId kernel,
                                 std::shared_ptr<TRowPool> pool = nullptr);

}  // namespace zavrine
