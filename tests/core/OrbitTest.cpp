// The orbits behind a pixel: their counts are the kernels' own, and the verdict names
// the reason two counts differ.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "core/kernels/Orbit.h"
#include "core/plane/Mapping.h"
#include "core/render/HeadlessWindow.h"

namespace zavrine {
namespace {

struct TPoint {
  double Cx, Cy;
};

// Repeats the mapping the kernels share, including its rounding, so an orbit starts from the very
// same doubles as the pixel. Rows are measured down from MaxY: pixel (0, 0) of the default view is
// (-2.25, 1.5).
TPoint PointOf(const TView& view, int width, int height, int column, int row) {
  return {ColumnX(column, PixelStep(view.MinX, view.MaxX, width), view.MinX),
          RowY(row, PixelStep(view.MinY, view.MaxY, height), view.MaxY)};
}

// Every pixel of a view: the orbits end on the counts the two kernels store.
void ExpectOrbitsGiveTheKernelsCounts(const TView& view, int width, int height) {
  THeadlessWindow window(width, height);
  TRenderState fpu(window), sse(window);
  for (TRenderState* state : {&fpu, &sse}) {
    // PrepareRenderState comes first because it resets the view and builds the colour palette;
    // called later, it would undo the two steps below. With the identity palette, a pixel word is
    // its count.
    state->PrepareRenderState();
    std::iota(state->FPalette.begin(), state->FPalette.end(), 0);
    SetView(*state, view);
  }
  fpu.ComputeFPU();
  sse.ComputeSSE();
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const TPoint p = PointOf(view, width, height, column, row);
      ASSERT_EQ(ReferenceOrbit(p.Cx, p.Cy, kDefaultBailout).Count, static_cast<int>(fpu.FBitmap->Pixel(column, row)))
          << column << "," << row;
      ASSERT_EQ(SseOrbit(p.Cx, p.Cy, kDefaultBailout).Count, static_cast<int>(sse.FBitmap->Pixel(column, row)))
          << column << "," << row;
    }
}

TEST(Orbit, CountsAreTheKernelsOnWholeViews) {
  ExpectOrbitsGiveTheKernelsCounts(kDefaultView, 96, 96);
  ExpectOrbitsGiveTheKernelsCounts({-1.625, -0.375, -0.0625, 1.1875}, 64, 48);  // much boundary
  // Row 240 of the default view, the row of 27 of the 28 pixels where the kernels part.
  // Its top edge is that row's cy, and a one-row image samples only the top edge.
  ExpectOrbitsGiveTheKernelsCounts({-2.25, 0.75, -1.5 * 0x1p-54 - 3.0 / 480, -1.5 * 0x1p-54}, 480, 1);
}

// Guards against two orbit functions that share one arithmetic: they must part where the kernels
// do. The coordinates are tied to the 480 x 480 grid.
TEST(Orbit, CountsAreTheKernelsAtTheDifferingPixels) {
  const std::pair<int, int> pixels[] = {{360, 80}, {42, 240}, {74, 240}, {125, 240}, {128, 240}, {131, 240}};
  for (const auto& [column, row] : pixels) {
    const TPoint p = PointOf(kDefaultView, 480, 480, column, row);
    EXPECT_NE(ReferenceOrbit(p.Cx, p.Cy, kDefaultBailout).Count, SseOrbit(p.Cx, p.Cy, kDefaultBailout).Count);
  }
}

// FirstDifference is the first iteration at which the two iterates differ, empty if they never do,
// and Ulps is their distance there. ReasonIteration is 0 when there is nothing to explain.
struct TVerdictCase {
  const char* Name;
  TView View;
  int Column, Row;
  int Fpu, Sse;
  std::optional<int> FirstDifference;
  std::uint64_t Ulps;
  TDivergence Reason;
  int ReasonIteration;
};

void PrintTo(const TVerdictCase& c, std::ostream* out) { *out << c.Name; }

// In the rounding rows the reason sits at the first difference: pixel (125, 240) parts at
// iteration 6 by 4 ulps and ends on 155 against 170. For 6 + 8i the iterates agree and only the
// comparison with the limit differs. The overflow row expects a reason although both counts are 1,
// so equal counts alone do not mean that there is nothing to report.
const TVerdictCase kVerdicts[] = {
    {"Default360_80", kDefaultView, 360, 80, 50, 48, 3, 1, TDivergence::ExtendedRounding, 3},
    {"Default42_240", kDefaultView, 42, 240, 66, 65, 2, 1, TDivergence::ExtendedRounding, 2},
    {"Default125_240", kDefaultView, 125, 240, 155, 170, 6, 4, TDivergence::ExtendedRounding, 6},
    {"C6Plus8iMeetsTheLimit", {6.0, 7.0, 7.0, 8.0}, 0, 0, 2, 1, std::nullopt, 0, TDivergence::ExactLimit, 1},
    {"OverflowStopsTheReference", {1e155, 2e155, -1.0, 0.0}, 0, 0, 1, 1, std::nullopt, 0, TDivergence::Overflow, 1},
    {"AgreeingPixel", kDefaultView, 0, 0, 3, 3, std::nullopt, 0, TDivergence::None, 0},
};

class Verdict : public ::testing::TestWithParam<TVerdictCase> {};

TEST_P(Verdict, NamesTheReason) {
  const TVerdictCase& c = GetParam();
  const TPoint p = PointOf(c.View, 480, 480, c.Column, c.Row);
  const TVerdict v =
      Explain(ReferenceOrbit(p.Cx, p.Cy, kDefaultBailout), SseOrbit(p.Cx, p.Cy, kDefaultBailout), kDefaultBailout);
  EXPECT_EQ(v.FpuCount, c.Fpu);
  EXPECT_EQ(v.SseCount, c.Sse);
  EXPECT_EQ(v.FirstDifference, c.FirstDifference);
  EXPECT_EQ(v.Ulps, c.Ulps);
  EXPECT_EQ(v.Reason, c.Reason);
  EXPECT_EQ(v.ReasonIteration, c.ReasonIteration);
}

INSTANTIATE_TEST_SUITE_P(Pixels, Verdict, ::testing::ValuesIn(kVerdicts),
                         [](const auto& p) { return std::string(p.param.Name); });

// The distance is symmetric and counts steps between neighbouring doubles. Both zeros are one
// point, so the smallest negative and positive values are 2 apart; infinity follows the largest
// finite double, and a NaN gives the largest possible distance.
TEST(UlpDistance, CountsTheDoublesBetween) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  EXPECT_EQ(UlpDistance(1.0, 1.0), 0u);
  EXPECT_EQ(UlpDistance(1.0, std::nextafter(1.0, 2.0)), 1u);
  EXPECT_EQ(UlpDistance(std::nextafter(1.0, 2.0), 1.0), 1u);
  EXPECT_EQ(UlpDistance(0.0, -0.0), 0u);
  EXPECT_EQ(UlpDistance(-tiny, tiny), 2u);
  EXPECT_EQ(UlpDistance(std::numeric_limits<double>::max(), inf), 1u);
  EXPECT_EQ(UlpDistance(std::nan(""), 1.0), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace zavrine
