#include "core/render/PixelSurface.h"

#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <new>
#include <stdexcept>

namespace zavrine {

TPixelSurface::TPixelSurface(int width, int height) : FWidth(width), FHeight(height) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative surface size");
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels > (std::numeric_limits<std::size_t>::max() - kSlackBytes) / 8) throw std::bad_alloc();
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  FMapped = (pixels * sizeof(std::int32_t) + kSlackBytes + page - 1) / page * page;
  // Anonymous pages come zeroed from the system; MAP_POPULATE faults every one in now,
  // in one pass through the kernel, far cheaper than a fault per page during the first
  // render and than zero-filling them once more. Where the system cannot populate them
  // all, the rest fault in on first use: slower, never wrong.
  void* memory = ::mmap(nullptr, FMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  FPixels = static_cast<std::int32_t*>(memory);
}

TPixelSurface::~TPixelSurface() { ::munmap(FPixels, FMapped); }

}  // namespace zavrine
