#pragma once

#include <cstdint>
#include <string>

namespace zavrine::tool {

// Writes an image of `width` x `height` pixel words (rows one after the other, top row
// first) as an 8-bit RGB PNG, each pixel exactly its word's red (bits 16-23), green
// (8-15) and blue (0-7) bytes. The file appears whole or not at all (WriteOutputFile). Throws RunError
// where that fails.
void WritePng(int width, int height, const std::int32_t* words, const std::string& path);

}  // namespace zavrine::tool
