#pragma once

#include <atomic>
#include <cstdint>

#include "core/kernels/Types.h"
#include "core/plane/Mapping.h"
#include "core/plane/View.h"

// The one contract every kernel keeps: fill rows [rowBegin, rowEnd) of a job.

namespace zavrine {

// What a caller hands over for one pass: the surface's row table and size, the view,
// the escape limit and the palette.
struct TPassInput {
  const PIntegerArray* Rows;  // Rows[row][column] is the pixel word
  int Width;
  int Height;
  TView View;
  double Bailout;
  const TColor* Palette;  // kPaletteSize entries
};

// What a kernel reads in one pass, fixed for the pass and shared by its threads.
struct TKernelJob {
  const PIntegerArray* Rows;
  int Width;
  int Height;
  TGrid Grid;  // c of every pixel, formed as the mapping says
  double Bailout;
  const TColor* Palette;
  // For the kernels that ask for it: cx of every column as Grid gives it, then
  // kColumnPadding points that escape on the first iteration.
  const double* ColumnX = nullptr;
  // Where given, each block of rows of a wide kernel adds the lane-iterations it
  // executed, idle lanes included; never counted in a hot loop.
  std::atomic<std::int64_t>* LaneIterations = nullptr;
};

// The padding of the column table: a point far outside the escape radius, and room for
// any kernel to load a whole vector (or block) past the last column.
inline constexpr double kPaddingX = 16.0;
inline constexpr int kColumnPadding = 64;

// A kernel's rows: every pixel of rows rowBegin to rowEnd - 1 gets what the whole pass
// gives it, on any thread. EPixelOverflow where the kernel meets a value too large for
// a double, at the first such pixel in the order it visits them.
using TRowsFunction = void (*)(const TKernelJob& job, int rowBegin, int rowEnd);

// The job of a pass without a column table: the grid formed once (EOverflow where a
// pixel's width or height is too large for a double).
inline TKernelJob JobFor(const TPassInput& pass) {
  return {pass.Rows,    pass.Width,  pass.Height, TGrid::Of(pass.View, pass.Width, pass.Height),
          pass.Bailout, pass.Palette};
}

// Stores palette entry (count AND kPaletteMask) in element `column` of row `row`; checks
// no bound. Out of line, so that a kernel that stores through it pays a real call per
// pixel, which looks the row and the palette entry up again.
void PutPixel(const PIntegerArray* rows, const TColor* palette, int column, int row, int count);

}  // namespace zavrine
