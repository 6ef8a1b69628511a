#include "core/render/PixelSurface.h"

#include <stdexcept>

namespace zavrine {

TPixelSurface::TPixelSurface(int width, int height) : FWidth(width), FHeight(height) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative surface size");
  // Zero-filled, so a surface that no pass has written yet reads as black.
  FPixels = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

}  // namespace zavrine
