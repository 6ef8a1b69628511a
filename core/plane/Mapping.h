#pragma once

#include <cmath>

#include "core/plane/FloatError.h"
#include "core/plane/View.h"

// The pixel-to-plane mapping both kernels share. Each value is evaluated in the x87
// extended format (64-bit significand: long double on x86-64) and rounded to double
// once, where it is stored, so both kernels give every pixel the very same doubles.

namespace zavrine {

// Rounds an extended result to the double it is stored as. Operands are finite, so an
// infinite double can only come from a value too large for the format.
inline double StoreDouble(long double value) {
  const double stored = static_cast<double>(value);
  if (std::isinf(stored)) throw EOverflow();
  return stored;
}

// Width of one column (or height of one row): the difference first, then the quotient.
inline double PixelStep(double low, double high, int pixels) {
  return StoreDouble((static_cast<long double>(high) - low) / pixels);
}

// cx := column * dx + minX. The product of an int and a double is exact in the
// extended format; it must not be rounded to double before the sum.
inline double ColumnX(int column, double dx, double minX) {
  return static_cast<double>(static_cast<long double>(column) * dx + minX);
}

// cy := maxY - row * dy; the imaginary axis grows upward, so row 0 lies at maxY.
inline double RowY(int row, double dy, double maxY) {
  return static_cast<double>(static_cast<long double>(maxY) - static_cast<long double>(row) * dy);
}

// The grid of c for one pass, built once and read by every kernel and the trace: the
// width of a column and the height of a row, and c at column 0 and row 0.
struct TGrid {
  double Dx = 0.0;
  double Dy = 0.0;
  double MinX = 0.0;  // cx of column 0
  double MaxY = 0.0;  // cy of row 0

  // dx first, then dy; EOverflow where either is too large for a double.
  static TGrid Of(const TView& view, int width, int height) {
    return {PixelStep(view.MinX, view.MaxX, width), PixelStep(view.MinY, view.MaxY, height), view.MinX, view.MaxY};
  }
  double Cx(int column) const { return ColumnX(column, Dx, MinX); }
  double Cy(int row) const { return RowY(row, Dy, MaxY); }
};

}  // namespace zavrine
