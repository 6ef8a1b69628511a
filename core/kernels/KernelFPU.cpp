#include <cmath>

#include "core/kernels/Kernels.h"
#include "core/plane/View.h"

namespace zavrine {

// Every operation below runs on the x87 unit with a 64-bit significand (long double);
// each named value is rounded to double where it is stored, and only there. The casts
// to double are those stores: the compiler must write the x87 value out to reach a
// double, so each one costs a store and a reload, as it should.
//
// Rows rowBegin to rowEnd - 1, each column from the top of the range down.
void FpuRows(const TKernelJob& job, int rowBegin, int rowEnd) {
  for (int column = 0; column < job.Width; ++column) {
    for (int row = rowBegin; row < rowEnd; ++row) {
      // The reference kernel forms cx afresh for every pixel, as its cost model says;
      // an empty volatile asm makes the column opaque, so the optimizer cannot hoist cx
      // out of the row loop. It emits no instruction.
      int pixelColumn = column;
      asm volatile("" : "+r"(pixelColumn));
      const double cx = job.Grid.Cx(pixelColumn);
      const double cy = job.Grid.Cy(row);
      double zr = 0.0;
      double zi = 0.0;
      int i = 0;
      for (;;) {
        const double nr =
            static_cast<double>(static_cast<long double>(zr) * zr - static_cast<long double>(zi) * zi + cx);
        const double ni = static_cast<double>(2.0L * zr * zi + cy);
        zr = nr;
        zi = ni;
        const double mag = static_cast<double>(static_cast<long double>(nr) * nr + static_cast<long double>(ni) * ni);
        ++i;
        if (mag > job.Bailout) {
          // An overflow of cx, cy, nr, ni or mag on this iteration ends in an infinite
          // mag (the squares are never negative, so no NaN), and only an infinite mag
          // can come from one: testing mag here finds every overflow of the pixel
          // without a test in the loop itself.
          if (std::isinf(mag)) throw EPixelOverflow(column, row);
          break;
        }
        if (i >= kIterationLimit) break;
      }
      PutPixel(job.Rows, job.Palette, column, row, i < kIterationLimit ? i : 0);
    }
  }
}

// Out of line: every pixel of the reference kernel costs a call that looks the row and
// the palette entry up again.
[[gnu::noinline]] void PutPixel(const PIntegerArray* rows, const TColor* palette, int column, int row, int count) {
  rows[row][column] = palette[count & kPaletteMask];
}

}  // namespace zavrine
