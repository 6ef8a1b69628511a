#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kernels/Types.h"

namespace zavrine {

// The pixel surface: W x H 32-bit pixel words, top row first. It is sized once and
// never reallocated, so a row address taken once stays valid for its whole life.
//
// Its pages are the system's, mapped and faulted in whole when it is made, so that no
// pass writing it takes a page fault (the caption times the kernel, not the system),
// and never zero-filled a second time: a new surface reads as black. Past the last row
// lies a slack of at least kSlackBytes, to the end of a page, that no pixel uses.
class TPixelSurface {
 public:
  // Throws std::bad_alloc where the pixels cannot be had.
  TPixelSurface(int width, int height);
  ~TPixelSurface();
  TPixelSurface(const TPixelSurface&) = delete;
  TPixelSurface& operator=(const TPixelSurface&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // Address of column 0 of row `row` (0 = top).
  PIntegerArray ScanLine(int row) { return FPixels + static_cast<std::ptrdiff_t>(row) * FWidth; }
  const std::int32_t* ScanLine(int row) const { return FPixels + static_cast<std::ptrdiff_t>(row) * FWidth; }

  // Rows lie one after the other, each Width() words long.
  const std::int32_t* Bits() const { return FPixels; }
  int BytesPerLine() const { return FWidth * 4; }

  std::uint32_t Pixel(int column, int row) const { return static_cast<std::uint32_t>(ScanLine(row)[column]); }

  // The slack's least size: a whole vector of the widest kernel (8 doubles), so that
  // a store that ran past the last pixel by up to a vector would land in it.
  static constexpr std::size_t kSlackBytes = 64;
  // The bytes mapped: the pixels, then the slack.
  std::size_t MappedBytes() const { return FMapped; }

 private:
  int FWidth;
  int FHeight;
  std::size_t FMapped = 0;
  std::int32_t* FPixels = nullptr;
};

}  // namespace zavrine
