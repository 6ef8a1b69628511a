#include "core/render/PerfCounter.h"

#include <time.h>

namespace zavrine {

// CLOCK_MONOTONIC never runs backward and is read through the vDSO, without a system call.
std::int64_t QueryPerformanceCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t QueryPerformanceFrequency() { return 1'000'000'000; }

}  // namespace zavrine
