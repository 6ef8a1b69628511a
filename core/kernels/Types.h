#pragma once

#include <cstdint>

namespace zavrine {

// A pixel word and a palette colour share one layout: blue in bits 0-7, green in
// bits 8-15, red in bits 16-23, zero in bits 24-31. No conversion ever happens.
using TColor = std::int32_t;

// One row of the pixel surface, column 0 first.
using PIntegerArray = std::int32_t*;

}  // namespace zavrine
