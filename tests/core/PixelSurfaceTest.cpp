// The pixel surface: black when new, a slack past the last row, and pages that are in
// before the first pass, so that the pass the caption times takes no page fault.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/kernels/Kernels.h"
#include "core/render/HeadlessWindow.h"
#include "core/render/PixelSurface.h"
#include "tests/Sanitized.h"

namespace zavrine {
namespace {

long PageFaults(int who = RUSAGE_THREAD) {
  rusage usage{};
  ::getrusage(who, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

struct TSurfaceSize {
  const char* Name;
  int Width, Height;
};

const TSurfaceSize kSizes[] = {
    {"Empty", 0, 0},       {"OnePixel", 1, 1},      {"RowsFillWholePages", 1024, 4}, {"SevenByThree", 7, 3},
    {"Default", 480, 480}, {"WidestRow", 16384, 1}, {"OneColumn", 1, 1000},
};

class Surface : public ::testing::TestWithParam<TSurfaceSize> {};

// Black when new; rows one after the other; at least a vector's width of slack after the
// last pixel, to the end of a page; and every byte of it, slack included, written
// without a page fault.
TEST_P(Surface, IsBlackWithSlackAndFaultsNoPageWhenWritten) {
  const TSurfaceSize& size = GetParam();
  TPixelSurface surface(size.Width, size.Height);
  const std::size_t pixels = static_cast<std::size_t>(size.Width) * static_cast<std::size_t>(size.Height);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_GE(surface.MappedBytes(), pixels * 4 + TPixelSurface::kSlackBytes);
  EXPECT_EQ(surface.MappedBytes() % page, 0u);
  for (int row = 1; row < size.Height; ++row) ASSERT_EQ(surface.ScanLine(row), surface.ScanLine(row - 1) + size.Width);
  for (std::size_t i = 0; i < pixels; ++i) ASSERT_EQ(surface.Bits()[i], 0) << "word " << i;

  auto* bytes = reinterpret_cast<unsigned char*>(surface.ScanLine(0));
  const long before = PageFaults();
  std::memset(bytes, 0x5A, surface.MappedBytes());
  [[maybe_unused]] const long faults = PageFaults() - before;
#ifndef ZAVRINE_SANITIZED
  EXPECT_EQ(faults, 0);
#endif
  EXPECT_EQ(bytes[surface.MappedBytes() - 1], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Surface, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<TSurfaceSize>& p) { return std::string(p.param.Name); });

// The first pass of a new render state, the one the window times when it opens, takes no
// page fault: the surface's pages were all in when it was made. (The kernel's code is
// brought in by a pass of another state first.)
TEST(Surface, FirstPassTakesNoPageFault) {
  for (const TKernelId kernel : {TKernelId::Sse, TKernelId::Fpu}) {
    THeadlessRender(480, 480).Render(kDefaultView, kernel);
    THeadlessRender fresh(480, 480);
    const long before = PageFaults();
    fresh.Render(kDefaultView, kernel);
    [[maybe_unused]] const long faults = PageFaults() - before;
#ifndef ZAVRINE_SANITIZED
    EXPECT_EQ(faults, 0) << KernelInfo(kernel).Name;
#endif
    const std::int32_t* bits = fresh.State.FBitmap->Bits();
    EXPECT_TRUE(std::any_of(bits, bits + 480 * 480, [](std::int32_t word) { return word != 0; }));
  }
}

// Nor on threads, nor with a wide kernel, in any thread of the process: the threads'
// stacks, where a wide kernel's frame takes tens of KiB, and the column table it reads
// (an allocation of its own at 16384 columns) were in before the pass. The threads of
// the pool and the render state are new, as those of the tool's one timed render are.
TEST(Surface, FirstPassOnNewThreadsTakesNoPageFaultInAnyThread) {
  struct TCase {
    int Width, Height;
  };
  for (const TKernelId kernel : {TKernelId::Sse, TKernelId::Sse2Packed, TKernelId::Avx2, TKernelId::Avx512}) {
    if (!Supported(kernel)) continue;
    for (const TCase size : {TCase{480, 480}, TCase{16384, 8}})
      for (const int threads : {1, 4}) {
        THeadlessRender(size.Width, size.Height, threads).Render(kDefaultView, kernel);
        THeadlessRender fresh(size.Width, size.Height, threads);
        const long before = PageFaults(RUSAGE_SELF);
        fresh.Render(kDefaultView, kernel);
        [[maybe_unused]] const long faults = PageFaults(RUSAGE_SELF) - before;
#ifndef ZAVRINE_SANITIZED
        EXPECT_EQ(faults, 0) << KernelInfo(kernel).Name << ", " << size.Width << "x" << size.Height << ", " << threads
                             << " threads";
#endif
      }
  }
}

}  // namespace
}  // namespace zavrine
