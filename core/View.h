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

// The escape limit on the squared magnitude: a radius of 10.
inline constexpr double kDefaultBailout = 100.0;

}  // namespace zavrine
