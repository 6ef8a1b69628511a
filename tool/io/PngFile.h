#pragma once

#include <string>

#include "core/render/PixelSurface.h"

namespace zavrine::tool {

// Writes `surface` as an 8-bit RGB PNG, each pixel exactly its word's red, green and
// blue bytes. The file appears whole or not at all (WriteOutputFile). Throws RunError
// where that fails.
void WritePng(const TPixelSurface& surface, const std::string& path);

}  // namespace zavrine::tool
