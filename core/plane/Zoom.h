#pragma once

#include <cstdint>

#include "core/plane/View.h"

// The arithmetic of a zoom drag: the side of the dragged square, and the view under it.
// Pure functions of the old view, the press point, the side and the surface size; the
// window's mouse handlers call them and nothing else computes a zoom.

namespace zavrine {

// The side of the square dragged from (downX, downY) to (x, y): the larger of the two
// extents, so the square always reaches right and down from the press point. 64-bit,
// so no coordinate the window system reports can overflow it.
std::int64_t SquareSide(std::int32_t x, std::int32_t y, std::int32_t downX, std::int32_t downY);

// A square of this side or more zooms; a smaller one (zero and negative included) does not.
inline constexpr std::int64_t kMinZoomSide = 4;

// Sets the four edges to the part of the plane under the square of `side` at (downX,
// downY) on a width x height surface, writing them in the order minX, maxX, minY, maxY.
// Each right-hand side is evaluated in the x87 extended format (the integer factor
// times the extent, then divided by the pixel count, then added to or subtracted from
// the old edge) and rounded to double once, where it is stored. The width is taken
// before any edge moves and the height before either y edge does. A stored value too
// large for a double raises EOverflow, leaving the edges written before it in place.
void ZoomEdges(double& minX, double& maxX, double& minY, double& maxY, std::int32_t downX, std::int32_t downY,
               std::int64_t side, int width, int height);

// The same on a copy: the view under the square.
TView Zoomed(TView view, std::int32_t downX, std::int32_t downY, std::int64_t side, int width, int height);

}  // namespace zavrine
