// The zoom arithmetic: the side of the dragged square and the view under it. Expected
// edges are the exact rational values rounded once to double, worked out apart from
// the code; the rows marked "extended" are ones where plain double arithmetic gives
// another result.
#include <gtest/gtest.h>

#include <cmath>

#include "core/plane/FloatError.h"
#include "core/plane/Zoom.h"

namespace zavrine {
namespace {

constexpr TView kWorkedExampleView{-1.625, -0.375, -0.0625, 1.1875};

struct TZoomCase {
  const char* Name;
  TView From;
  int PressX, PressY, ReleaseX, ReleaseY;
  std::int64_t Side;
  TView To;  // the view afterwards: unchanged where the side is below 4
};

void PrintTo(const TZoomCase& c, std::ostream* out) { *out << c.Name; }

const TZoomCase kZooms[] = {
    {"WorkedExample", kDefaultView, 100, 50, 300, 180, 200, kWorkedExampleView},
    {"LowerLeftExample", kDefaultView, 200, 200, 150, 300, 100, {-1.0, -0.375, -0.375, 0.25}},
    {"Side3DoesNotZoom", kDefaultView, 100, 100, 103, 101, 3, kDefaultView},
    {"Side4Extended",
     kDefaultView,
     100,
     100,
     104,
     102,
     4,
     {-0x1.ap+0, -0x1.999999999999ap+0, 0x1.b333333333333p-1, 0x1.cp-1}},
    {"UpAndLeftDoesNotZoom", kDefaultView, 200, 200, 150, 150, -50, kDefaultView},
    {"UpperRight", kDefaultView, 200, 200, 260, 150, 60, {-1.0, -0.625, -0.125, 0.25}},
    {"PressOffTheImage", kDefaultView, -20, -10, 40, 30, 60, {-2.375, -2.0, 1.1875, 1.5625}},
    {"WholeImage", kDefaultView, 0, 0, 480, 480, 480, kDefaultView},
    {"SquarePastTheRightEdge", kDefaultView, 400, 0, 410, 300, 300, {0.25, 2.125, -0.375, 1.5}},
    {"SecondZoomExtended",
     kWorkedExampleView,
     130,
     60,
     197,
     90,
     67,
     {-0x1.4955555555555p+0, -0x1.1caaaaaaaaaabp+0, 0x1.b6aaaaaaaaaabp-1, 0x1.08p+0}},
};

class Zoom : public ::testing::TestWithParam<TZoomCase> {};

TEST_P(Zoom, GivesTheViewUnderTheSquare) {
  const TZoomCase& c = GetParam();
  const std::int64_t side = SquareSide(c.ReleaseX, c.ReleaseY, c.PressX, c.PressY);
  EXPECT_EQ(side, c.Side);
  const TView view = side >= kMinZoomSide ? Zoomed(c.From, c.PressX, c.PressY, side, 480, 480) : c.From;
  EXPECT_EQ(view, c.To) << std::hexfloat << view.MinX << " " << view.MaxX << " " << view.MinY << " " << view.MaxY;
}

INSTANTIATE_TEST_SUITE_P(Default480, Zoom, ::testing::ValuesIn(kZooms),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(ZoomSide, ExtremeCoordinatesDoNotOverflow) {
  EXPECT_EQ(SquareSide(INT32_MAX, 0, INT32_MIN, 0), std::int64_t{INT32_MAX} - INT32_MIN);
  EXPECT_EQ(SquareSide(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), std::int64_t{INT32_MIN} - INT32_MAX);
}

// The edges are stored one by one; an edge too large for a double stops the zoom there
// and leaves the ones before it written.
TEST(ZoomOverflow, LeavesTheEarlierEdgesWritten) {
  double minX = 0.0, maxX = 1.7e308, minY = -1.0, maxY = 1.0;
  EXPECT_THROW(ZoomEdges(minX, maxX, minY, maxY, 10, 0, 960, 480, 480), EOverflow);
  EXPECT_EQ(minX, 0x1.42c8b75a4d24fp+1018);  // 10 * 1.7e308 / 480, rounded once
  EXPECT_EQ(maxX, 1.7e308);
  EXPECT_EQ(minY, -1.0);
  EXPECT_EQ(maxY, 1.0);

  // A width beyond a double stops it before any edge moves.
  double wideMinX = -1.5e308, wideMaxX = 1.5e308;
  EXPECT_THROW(ZoomEdges(wideMinX, wideMaxX, minY, maxY, 10, 10, 10, 480, 480), EOverflow);
  EXPECT_EQ(wideMinX, -1.5e308);
  EXPECT_EQ(wideMaxX, 1.5e308);
}

}  // namespace
}  // namespace zavrine
