// Every kernel the processor runs, on any number of threads, against the SSE2 kernel:
// the same pixel word at every pixel. Kernels the processor lacks are skipped.
#include <gtest/gtest.h>

#include <numeric>

#include "core/FloatError.h"
#include "core/HeadlessWindow.h"
#include "core/KernelRunner.h"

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
  if (!Supported(kernel)) GTEST_SKIP() << KernelInfo(kernel).Name << " needs " << KernelInfo(kernel).Feature;
  THeadlessWindow window(image.Width, image.Height);
  TRenderState reference(window), wide(window);
  for (TRenderState* state : {&reference, &wide}) {
    state->PrepareRenderState();
    SetView(*state, image.View);
  }
  reference.ComputeSSE();
  for (auto line : wide.FScanLines) std::fill(line, line + image.Width, -1);
  TKernelRunner runner(threads);
  runner.Run(wide, kernel);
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

INSTANTIATE_TEST_SUITE_P(Kernels, WideKernel,
                         ::testing::Combine(::testing::Values(TKernelId::Sse2Packed, TKernelId::Avx2, TKernelId::Avx512,
                                                              TKernelId::Sse),
                                            ::testing::Values(1, 2), ::testing::ValuesIn(kImages)),
                         Name);

// The reference kernel on threads gives the image it gives alone.
TEST(ThreadedReference, GivesItsOwnImage) {
  THeadlessWindow window(97, 61);
  TRenderState alone(window), threaded(window);
  for (TRenderState* state : {&alone, &threaded}) state->PrepareRenderState();
  alone.ComputeFPU();
  TKernelRunner(2).Run(threaded, TKernelId::Fpu);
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
  EXPECT_THROW(TKernelRunner(2).Run(state, TKernelId::Fpu), EPixelOverflow);
  SetView(state, {-1.7e308, 1.7e308, -1.0, 0.0});
  for (auto line : state.FScanLines) line[0] = -1;
  EXPECT_THROW(TKernelRunner(2).Run(state, TKernelId::Sse2Packed), EOverflow);
  EXPECT_EQ(state.FBitmap->Pixel(0, 0), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zavrine
