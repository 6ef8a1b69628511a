// The render pass against a counter this test controls, with every heap allocation
// counted: the pass must time only the kernel choice and the kernel, and allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/plane/FloatError.h"
#include "core/render/HeadlessWindow.h"
#include "core/render/PerfCounter.h"
#include "core/render/RenderState.h"

namespace {

std::int64_t g_now = 0;
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

}  // namespace

namespace zavrine {
std::int64_t QueryPerformanceCounter() { return g_now; }
std::int64_t QueryPerformanceFrequency() { return 10'000'000; }
}  // namespace zavrine

// Replacements of the global allocation functions: GCC cannot see that the free below
// matches the malloc above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zavrine {
namespace {

// A window on which each service advances the counter by its own amount, so the
// counts a pass reports say exactly which services lay inside its timed interval.
class TClockedWindow final : public THeadlessWindow {
 public:
  TClockedWindow() : THeadlessWindow(64, 48) {}
  bool KernelChecked() const override {
    g_now += kChoice;
    return THeadlessWindow::KernelChecked();
  }
  void ShowSurface(const TPixelSurface& surface) override {
    g_now += kDisplay;
    THeadlessWindow::ShowSurface(surface);
  }
  void SetCaption(std::string_view text) override {
    g_now += kDisplay;
    THeadlessWindow::SetCaption(text);
  }

  static constexpr std::int64_t kChoice = 21'500;
  static constexpr std::int64_t kDisplay = 1'000'000;
};

class RenderPass : public ::testing::Test {
 protected:
  TClockedWindow Window;
  TRenderState State{Window};
};

TEST_F(RenderPass, CreationSequenceBuildsStateAndRendersOnce) {
  State.CreateRenderState();
  ASSERT_NE(State.FBitmap, nullptr);
  EXPECT_EQ(State.FBitmap->Width(), 64);
  EXPECT_EQ(State.FBitmap->Height(), 48);
  ASSERT_EQ(State.FScanLines.size(), 48u);
  for (int row = 0; row < 48; ++row)
    EXPECT_EQ(State.FScanLines[static_cast<std::size_t>(row)], State.FBitmap->ScanLine(row));
  EXPECT_EQ(State.FBailout, 100.0);
  EXPECT_EQ(State.FPalette.size(), 512u);
  EXPECT_EQ(Window.HandOvers, 2);  // the empty surface, then the first pass
  EXPECT_EQ(Window.Captions, 1);
  EXPECT_EQ(Window.Caption, "2.2 milliseconds");
  EXPECT_EQ(State.FDownX, 0);
  EXPECT_EQ(State.FDownY, 0);
}

// The choice adds 21,500 counts (2.15 ms at 10 MHz), the display 1,000,000 per call:
// a pass reports exactly the choice and the kernel, which reads no counter.
TEST_F(RenderPass, TimesOnlyTheKernelChoiceAndTheKernel) {
  State.CreateRenderState();
  for (bool sse : {false, true}) {
    Window.Sse = sse;
    State.Render();
    EXPECT_EQ(State.FLastPass.Counts, TClockedWindow::kChoice);
    EXPECT_EQ(State.FLastPass.Frequency, 10'000'000);
    EXPECT_EQ(Window.Caption, "2.2 milliseconds");
  }
}

TEST_F(RenderPass, AllocatesNothing) {
  State.CreateRenderState();
  for (bool sse : {false, true}) {
    Window.Sse = sse;
    g_allocations = 0;
    g_counting = true;
    State.Render();
    g_counting = false;
    EXPECT_EQ(g_allocations, 0) << (sse ? "SSE" : "FPU");
  }
}

TEST_F(RenderPass, ResetRestoresTheDefaultsAndTheStartImage) {
  State.CreateRenderState();
  const std::vector<std::int32_t> start(State.FBitmap->Bits(), State.FBitmap->Bits() + 64 * 48);
  const double defaults[] = {State.FBailout, State.FMinY, State.FMaxY, State.FMinX, State.FMaxX};
  State.FMinX = -0.7436438870371587;
  State.FMaxX = -0.7436438870371586;
  State.FMinY = 0.1318259042053119;
  State.FMaxY = 0.1318259042053120;
  State.Render();
  ASSERT_NE(std::vector<std::int32_t>(State.FBitmap->Bits(), State.FBitmap->Bits() + 64 * 48), start);
  State.ResetView();
  const double reset[] = {State.FBailout, State.FMinY, State.FMaxY, State.FMinX, State.FMaxX};
  EXPECT_EQ(std::memcmp(defaults, reset, sizeof reset), 0);
  State.Render();
  EXPECT_EQ(std::vector<std::int32_t>(State.FBitmap->Bits(), State.FBitmap->Bits() + 64 * 48), start);
}

TEST_F(RenderPass, OverflowKeepsThePreviousCaption) {
  State.CreateRenderState();
  Window.Caption = "previous";
  const int handOvers = Window.HandOvers;
  State.FMinX = 1e155;
  State.FMaxX = 2e155;
  EXPECT_THROW(State.Render(), EPixelOverflow);
  EXPECT_EQ(Window.Caption, "previous");
  EXPECT_EQ(Window.HandOvers, handOvers);
  Window.Sse = true;
  State.Render();
  EXPECT_EQ(Window.Caption, "2.2 milliseconds");
}

}  // namespace
}  // namespace zavrine
