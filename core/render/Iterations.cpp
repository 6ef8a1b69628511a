/*
 * Measures a kernel's work by rendering counts instead of colours and summing the pixels.
 */
#include "core/render/Iterations.h"

#include <numeric>
#include <utility>

#include "core/render/HeadlessWindow.h"

namespace zavrine {

void UseCountPalette(TRenderState& state) { std::iota(state.FPalette.begin(), state.FPalette.end(), 0); }

TIterationCounts CountIterations(int width, int height, const TView& view, TKernelId kernel,
                                 std::shared_ptr<TRowPool> pool) {
  THeadlessRender counting(width, height, std::move(pool));
  // Must follow construction, which builds the colour palette, and precede the pass.
  UseCountPalette(counting.State);
  if (counting.TryRender(view, kernel)) return {};
  TIterationCounts counts;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const auto count = static_cast<std::int64_t>(counting.State.FBitmap->Pixel(column, row));
      // A pixel of 7 adds 7 to both sums; a pixel of 0 adds 256 here and 255 below.
      counts.Iterations += count == 0 ? kIterationLimit : count;
      counts.BusyLaneIterations += count == 0 ? kLastTestedIteration : count;
    }
  counts.LaneIterations = counting.Runner().LaneIterations();
  // Without lane-iterations there are no lanes to be busy, so the sum is dropped.
  if (counts.LaneIterations == 0) counts.BusyLaneIterations = 0;
  return counts;
}

}  // namespace zavrine
