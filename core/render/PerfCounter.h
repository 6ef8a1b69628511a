#pragma once

#include <cstdint>

namespace zavrine {

// The high-resolution counter the render pass is timed with: a monotonic count and
// its rate in counts per second. Kept in a file of their own so a test can link a
// counter it controls in their place.
std::int64_t QueryPerformanceCounter();
std::int64_t QueryPerformanceFrequency();

}  // namespace zavrine
