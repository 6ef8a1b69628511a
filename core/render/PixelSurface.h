#pragma once

#include <cstdint>
#include <memory>

#include "core/kernels/Types.h"

namespace zavrine {

// The pixel surface: W x H 32-bit pixel words, top row first. It is sized once and
// never reallocated, so a row address taken once stays valid for its whole life.
class TPixelSurface {
 public:
  // Throws std::bad_alloc where the pixels cannot be had.
  TPixelSurface(int width, int height);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // Address of column 0 of row `row` (0 = top).
  PIntegerArray ScanLine(int row) { return FPixels.get() + static_cast<std::ptrdiff_t>(row) * FWidth; }
  const std::int32_t* ScanLine(int row) const { return FPixels.get() + static_cast<std::ptrdiff_t>(row) * FWidth; }

  // Rows lie one after the other, each Width() words long.
  const std::int32_t* Bits() const { return FPixels.get(); }
  int BytesPerLine() const { return FWidth * 4; }

  std::uint32_t Pixel(int column, int row) const { return static_cast<std::uint32_t>(ScanLine(row)[column]); }

 private:
  int FWidth;
  int FHeight;
  std::unique_ptr<std::int32_t[]> FPixels;
};

}  // namespace zavrine
