#include <cmath>

#include "core/kernels/Kernels.h"
#include "core/plane/View.h"

namespace zavrine {

// Scalar SSE2 doubles, one pixel at a time: on x86-64 every double operation below is
// a single mulsd/addsd/subsd, rounded to double, with no extended intermediates (the
// build forbids contraction into fused multiply-adds). c comes from the same grid and
// extended-precision helpers as the reference kernel, so cx and cy match it bit for bit.
void SseRows(const TKernelJob& job, int rowBegin, int rowEnd) {
  const TGrid grid = job.Grid;
  const TColor* const palette = job.Palette;
  const double bailout = job.Bailout;
  for (int row = rowBegin; row < rowEnd; ++row) {
    const PIntegerArray line = job.Rows[row];
    const double cy = grid.Cy(row);
    // cx and cy are stored values, as in the reference kernel; where one overflows,
    // the pass stops at that pixel the same way.
    if (std::isinf(cy)) throw EPixelOverflow(0, row);
    for (int column = 0, width = job.Width; column < width; ++column) {
      const double cx = grid.Cx(column);
      if (std::isinf(cx)) throw EPixelOverflow(column, row);
      double zr = 0.0;
      double zi = 0.0;
      double zr2 = 0.0;  // squares left by the last escape test, reused by the next step
      double zi2 = 0.0;
      int remaining = kIterationLimit;
      for (;;) {
        const double t = (zr2 - zi2) + cx;
        zi = zi * zr;
        zi = zi + zi;  // doubling by addition is exact
        zi = zi + cy;
        zr = t;
        if (--remaining == 0) break;  // iteration 256 is computed but never tested
        zr2 = zr * zr;
        zi2 = zi * zi;
        // NaN or an overflowed square fails this test too and counts as escaped.
        if (!(zr2 + zi2 < bailout)) break;
      }
      int count = kIterationLimit - remaining;
      if (count >= kIterationLimit) count = 0;
      line[column] = palette[count & kPaletteMask];
    }
  }
}

}  // namespace zavrine
