#include <cmath>

#include "core/plane/View.h"
#include "core/render/RenderState.h"

namespace zavrine {

namespace {

int Channel(TColor color, int channel) { return (color >> (8 * channel)) & 0xFF; }

}  // namespace

void TRenderState::InitColors() {
  // Pixel words, blue in the low byte: dark blue, white, medium blue, light cyan, strong blue.
  FColors = {0x000020, 0xFFFFFF, 0x0000A0, 0x40FFFF, 0x2020FF};
}

void TRenderState::BuildPalette() {
  FPalette.assign(static_cast<std::size_t>(kPaletteSize), 0);
  // Four segments of 64 entries after black. The divisor is 63, so a segment runs from
  // its start stop to its end stop inclusive, and each inner stop fills two entries.
  // The exact blend is never within 1/126 of a half, so no rounding tie can occur and
  // any floating-point precision gives the same table.
  for (int segment = 0; segment < 4; ++segment) {
    const TColor from = FColors[static_cast<std::size_t>(segment)];
    const TColor to = FColors[static_cast<std::size_t>(segment) + 1];
    double step[3];
    for (int c = 0; c < 3; ++c) step[c] = (Channel(to, c) - Channel(from, c)) / 63.0;
    for (int j = 0; j < 64; ++j) {
      TColor word = 0;
      for (int c = 0; c < 3; ++c) {
        const long value = std::lround(j * step[c] + Channel(from, c));
        word |= static_cast<TColor>(value) << (8 * c);
      }
      FPalette[static_cast<std::size_t>(1 + 64 * segment + j)] = word;
    }
  }
  // Entries 257 on repeat 1 on: a count is masked with kPaletteMask, never above 255.
  for (int k = kIterationLimit + 1; k < kPaletteSize; ++k)
    FPalette[static_cast<std::size_t>(k)] = FPalette[static_cast<std::size_t>(k - kIterationLimit)];
}

}  // namespace zavrine
