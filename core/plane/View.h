#pragma once

namespace zavrine {

// The part of the complex plane an image shows: real axis from MinX to MaxX, imaginary
// axis from MinY to MaxY, row 0 at MaxY. The render state keeps the same four edges as
// the fields FMinX, FMaxX, FMinY and FMaxY.
struct TView {
  double MinX;
  double MaxX;
  double MinY;
  double MaxY;
  bool operator==(const TView&) const = default;
};

// The view the program opens with and "Reset" returns to. Each edge is exact in double.
inline constexpr TView kDefaultView{-2.25, 0.75, -1.5, 1.5};

// An image's size in pixels: the window's 480 x 480 unless told otherwise. No side may
// exceed kMaxSide, so that a row's words and a column's index stay well inside an int.
struct TSize {
  int Width = 480;
  int Height = 480;
  bool operator==(const TSize&) const = default;
};
inline constexpr int kMaxSide = 16384;

// The escape limit on the squared magnitude: a radius of 10.
inline constexpr double kDefaultBailout = 100.0;

// The fixed rules of every pass, beside the view and the escape limit. Iterations 1 to
// kLastTestedIteration are tested against the escape limit; a pixel that has not
// escaped by then counts 0, whatever iteration kIterationLimit would give (the SSE2
// kernel computes it and never tests it). A pixel stores palette entry (count AND
// kPaletteMask), of kPaletteSize entries; only 0 to 255 are ever shown.
inline constexpr int kIterationLimit = 256;
inline constexpr int kLastTestedIteration = kIterationLimit - 1;
inline constexpr int kPaletteSize = 512;
inline constexpr int kPaletteMask = kPaletteSize - 1;

}  // namespace zavrine
