#pragma once

#include <cstdint>
#include <memory>

#include "core/kernels/Kernels.h"
#include "core/kernels/RowPool.h"
#include "core/plane/View.h"
#include "core/render/RenderState.h"

namespace zavrine {

// Gives a render state the palette of counts: entry k is k, so a pass stores each
// pixel's iteration count (0 for one that never escapes) as its pixel word, where the
// window's palette shows some counts in one colour (64 and 65, 128 and 129, ...).
void UseCountPalette(TRenderState& state);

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
