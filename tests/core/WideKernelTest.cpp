// Every kernel the processor runs, on any number of threads, against the SSE2 kernel:
// the same iteration count at every pixel (the window's palette would show some
// neighbouring counts in one colour). Kernels the processor lacks are skipped.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <utility>
#include <vector>

#include "core/kernels/KernelRunner.h"
#include "core/kernels/RowPool.h"
#include "core/plane/FloatError.h"
#include "core/render/HeadlessWindow.h"
#include "core/render/Iterations.h"

namespace zavrine {
namespace {

struct TImageCase {
  const char* Name;
  int Width, Height;
  TView View;
};

const TImageCase kImages[] = {
    {"DefaultView", 480, 480, kDefaultView},
    {"OnePixel", 1, 1, kDefaultView},
    {"SevenByThree", 7, 3, kDefaultView},
    // Every vector's new pixels come from several rows.
    {"OneColumn", 1, 50, {-2.0, 0.5, -1.25, 1.25}},
    {"OddSizes", 37, 23, {-1.9, 0.6, -1.2, 1.3}},
    {"NotAMultipleOfAnyWidth", 479, 481, kDefaultView},
    // Every square overflows on the first iteration: count 1 everywhere.
    {"SquaresOverflow", 64, 16, {1e155, 2e155, -1.0, 0.0}},
    // Squares of about 1e-320: subnormal, never flushed.
    {"SubnormalSquares", 64, 64, {-1e-160, 1e-160, -1e-160, 1e-160}},
    {"ZoomTwoTenMillionthsWide", 96, 96, {-0.7436439, -0.7436437, 0.1318258, 0.1318260}},
    // Full of boundary: a fused multiply-add changed 2 of these pixels, nothing smaller caught it.
    {"BoundaryAt1024x768", 1024, 768, {-1.625, -0.375, -0.0625, 1.1875}},
};

void PrintTo(const TImageCase& c, std::ostream* out) { *out << c.Name; }

class WideKernel : public ::testing::TestWithParam<std::tuple<TKernelId, int, TImageCase>> {};

TEST_P(WideKernel, GivesTheSseKernelsImage) {
  const auto& [kernel, threads, image] = GetParam();
  if (!Supported(kernel)) GTEST_SKIP() << KernelInfo(kernel).Name << " needs " << MissingFeatures(KernelInfo(kernel));
  THeadlessWindow window(image.Width, image.Height);
  TRenderState reference(window), wide(window);
  for (TRenderState* state : {&reference, &wide}) {
    state->PrepareRenderState();
    UseCountPalette(*state);
    SetView(*state, image.View);
  }
  reference.ComputeSSE();
  for (auto line : wide.FScanLines) std::fill(line, line + image.Width, -1);
  TKernelRunner runner(threads);
  runner.Run(PassOf(wide), kernel);
  int differing = 0;
  for (int row = 0; row < image.Height; ++row)
    for (int column = 0; column < image.Width; ++column)
      if (wide.FBitmap->Pixel(column, row) != reference.FBitmap->Pixel(column, row) && differing++ < 5)
        ADD_FAILURE() << "pixel " << column << "," << row;
  EXPECT_EQ(differing, 0);
}

std::string Name(const ::testing::TestParamInfo<std::tuple<TKernelId, int, TImageCase>>& p) {
  std::string name(KernelInfo(std::get<0>(p.param)).Name);
  for (char& c : name)
    if (c == '-') c = '_';
  return name + "_" + std::to_string(std::get<1>(p.param)) + "Threads_" + std::get<2>(p.param).Name;
}

// Every kernel of the table that promises the SSE2 kernel's image (all but the reference
// kernel, whose image is its own), the SSE2 kernel itself through the runner included: a
// kernel added to the table is tested here.
std::vector<TKernelId> SseImageKernels() {
  std::vector<TKernelId> kernels;
  for (const TKernelInfo& k : AllKernels())
    if (k.Window != TWindowChoice::Unchecked) kernels.push_back(k.Id);
  return kernels;
}

INSTANTIATE_TEST_SUITE_P(Kernels, WideKernel,
                         ::testing::Combine(::testing::ValuesIn(SseImageKernels()), ::testing::Values(1, 2),
                                            ::testing::ValuesIn(kImages)),
                         Name);

// The reference kernel on threads gives the counts it gives alone.
TEST(ThreadedReference, GivesItsOwnImage) {
  THeadlessWindow window(97, 61);
  TRenderState alone(window), threaded(window);
  for (TRenderState* state : {&alone, &threaded}) {
    state->PrepareRenderState();
    UseCountPalette(*state);
  }
  alone.ComputeFPU();
  TKernelRunner(2).Run(PassOf(threaded), TKernelId::Fpu);
  for (int row = 0; row < 61; ++row)
    for (int column = 0; column < 97; ++column)
      ASSERT_EQ(threaded.FBitmap->Pixel(column, row), alone.FBitmap->Pixel(column, row)) << column << "," << row;
}

// Overflow stops every kernel the way it stops the window's: the reference kernel's
// error passes through the threads, and a column width beyond a double stops the wide
// ones before any pixel, as it stops the SSE2 kernel.
TEST(ThreadedOverflow, PassesThrough) {
  THeadlessWindow window(1, 16);
  TRenderState state(window);
  state.PrepareRenderState();
  SetView(state, {1e155, 2e155, -1.0, 0.0});
  EXPECT_THROW(TKernelRunner(2).Run(PassOf(state), TKernelId::Fpu), EPixelOverflow);
  SetView(state, {-1.7e308, 1.7e308, -1.0, 0.0});
  for (auto line : state.FScanLines) line[0] = -1;
  EXPECT_THROW(TKernelRunner(2).Run(PassOf(state), TKernelId::Sse2Packed), EOverflow);
  EXPECT_EQ(state.FBitmap->Pixel(0, 0), 0xFFFFFFFFu);
}

// Which pixel an overflow names does not depend on the threads: it is the one the
// reference kernel meets first alone, going down each column in turn. Many rows of
// column 0 overflow here, so the threads' blocks race for it.
TEST(ThreadedOverflow, NamesThePixelTheKernelMeetsFirstAlone) {
  THeadlessWindow window(48, 96);
  TRenderState state(window);
  state.PrepareRenderState();
  SetView(state, {-1.0, 0.0, -1e155, 1.0});
  const auto pixel = [&](TKernelRunner& runner) {
    try {
      runner.Run(PassOf(state), TKernelId::Fpu);
    } catch (const EPixelOverflow& overflow) {
      return std::pair(overflow.Column, overflow.Row);
    }
    return std::pair(-1, -1);
  };
  TKernelRunner alone(1), threaded(8);
  const auto expected = pixel(alone);
  ASSERT_EQ(expected.first, 0) << "the view does not overflow in column 0";
  for (int pass = 0; pass < 20; ++pass) ASSERT_EQ(pixel(threaded), expected) << "pass " << pass;
}

// A pool the system will not give all its threads is refused whole: the error, with
// the threads already started joined, not an abort. Run in a child process held to one
// process (root is not held to it, so the child becomes nobody first).
[[noreturn]] void StartPoolHeldToOneProcess() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
  const rlimit one{1, 1};
  if (::setrlimit(RLIMIT_NPROC, &one) != 0) std::_Exit(4);
  try {
    TRowPool pool(8);
  } catch (const EThreadStart& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::_Exit(0);
  }
  std::_Exit(5);
}

TEST(RowPoolDeathTest, RefusesWhatTheSystemWillNotStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartPoolHeldToOneProcess(), ::testing::ExitedWithCode(0),
              "cannot start 8 threads: Resource temporarily unavailable");
}

}  // namespace
}  // namespace zavrine
