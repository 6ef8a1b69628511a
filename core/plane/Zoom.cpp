/*
 * Turns a dragged square into new view edges. Each edge moves by the share of the old extent lying
 * between it and the square.
 */
#include "core/plane/Zoom.h"

#include "core/plane/Mapping.h"

namespace zavrine {

std::int64_t SquareSide(std::int32_t x, std::int32_t y, std::int32_t downX, std::int32_t downY) {
  const std::int64_t dx = std::int64_t{x} - downX;
  const std::int64_t dy = std::int64_t{y} - downY;
  // Dragging from (10, 10) to (50, 30) gives 40; a drag up and left gives a negative side.
  return dy >= dx ? dy : dx;
}

void ZoomEdges(double& minX, double& maxX, double& minY, double& maxY, std::int32_t downX, std::int32_t downY,
               std::int64_t side, int width, int height) {
  const std::int64_t x1 = downX + side;  // right and bottom edges of the square, exclusive
  const std::int64_t y1 = downY + side;
  // The integer factors convert exactly: the extended format has a 64-bit significand.
  const double w = StoreDouble(static_cast<long double>(maxX) - minX);
  minX = StoreDouble(minX + static_cast<long double>(downX) * w / width);
  // The square is not clamped: x1 beyond width makes the factor negative, so maxX moves outward.
  maxX = StoreDouble(maxX - static_cast<long double>(width - x1) * w / width);
  const double h = StoreDouble(static_cast<long double>(maxY) - minY);
  minY = StoreDouble(minY + static_cast<long double>(height - y1) * h / height);
  maxY = StoreDouble(maxY - static_cast<long double>(downY) * h / height);
}

TView Zoomed(TView view, std::int32_t downX, std::int32_t downY, std::int64_t side, int width, int height) {
  // Works on the by-value copy, so an overflow midway leaves the caller's view whole.
  ZoomEdges(view.MinX, view.MaxX, view.MinY, view.MaxY, downX, downY, side, width, height);
  return view;
}

}  // namespace zavrine
