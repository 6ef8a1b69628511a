/*
 * Checks the two Mandelbrot kernels against known counts and against each other, from the
 * pixel-to-plane mapping up to whole images, overflow and the CPU feature check. Most tests
 * prepare a render state, replace its palette by the identity, run one kernel on a chosen view and
 * read the pixel words back as iteration counts. The kernels are called directly, outside the
 * timed pass, so no caption or time plays a part. Many expected figures hang on the last bit of
 * the arithmetic, so a change in rounding or in the escape test can fail them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <span>
#include <tuple>
#include <vector>

#include "core/kernels/Kernels.h"
#include "core/plane/FloatError.h"
#include "core/plane/Mapping.h"
#include "core/render/HeadlessWindow.h"
#include "core/render/RenderState.h"

namespace zavrine {
namespace {

enum class Kernel { FPU, SSE };

// A render state whose palette maps every count to itself, so each pixel word is the
// iteration count the kernel found there.
class TCountingState {
 public:
  // The palette is overwritten after PrepareRenderState because that call builds the colour
  // palette; in the other order the identity entries would be lost and the pixels would hold
  // colours instead of counts.
  explicit TCountingState(int width = 480, int height = 480) : Window(width, height) {
    State.PrepareRenderState();
    std::iota(State.FPalette.begin(), State.FPalette.end(), 0);
  }

  // Replaces the view rectangle but keeps the escape limit that PrepareRenderState set. A later
  // run on the same state overwrites the earlier counts, and an exception from the kernel passes
  // through to the test.
  void Run(Kernel kernel, const TView& view) {
    SetView(State, view);
    if (kernel == Kernel::FPU)
      State.ComputeFPU();
    else
      State.ComputeSSE();
  }

  int Count(int column, int row) const { return State.FScanLines[static_cast<std::size_t>(row)][column]; }

  // Presets the pixels with a marker. The identity palette yields 0 to 511, so -1 afterwards means
  // that the kernel did not write that pixel.
  void Fill(std::int32_t word) {
    for (auto line : State.FScanLines) std::fill(line, line + Window.Width, word);
  }

  // Window stands before State because State keeps a reference to it: members are constructed in
  // this order and destroyed in reverse.
  THeadlessWindow Window;
  TRenderState State{Window};
};

// The name becomes part of a generated test name, where GoogleTest accepts no spaces or
// punctuation.
std::string KernelName(Kernel kernel) { return kernel == Kernel::FPU ? "FPU" : "SSE"; }
void PrintTo(Kernel kernel, std::ostream* out) { *out << KernelName(kernel); }

// ---------------------------------------------------------------------------------
// The mapping both kernels share.

TEST(Mapping, DefaultViewValues) {
  const double dx = PixelStep(-2.25, 0.75, 480);
  const double dy = PixelStep(-1.5, 1.5, 480);
  // 3 / 480 = 0.00625 has no exact double; the nearest one lies 0.4 units of its last place, 0.4 *
  // 2^-60, too high. The values below show that small excess multiplied by the pixel index.
  EXPECT_EQ(dx, 0x1.999999999999Ap-8);
  EXPECT_EQ(dy, 0x1.999999999999Ap-8);
  EXPECT_EQ(ColumnX(0, dx, -2.25), -2.25);
  EXPECT_EQ(RowY(0, dy, 1.5), 1.5);
  // The excess at index 240 is 96 * 2^-60, three quarters of the spacing of doubles just above
  // -0.75, so the result rounds one double up. At column 360 the exact part cancels and the excess
  // alone remains: 144 * 2^-60 = 1.125 * 2^-53. Row 240 keeps 96 * 2^-60 = 1.5 * 2^-54, negative
  // because rows count down from the top edge.
  EXPECT_EQ(ColumnX(240, dx, -2.25), -0.7499999999999999);
  EXPECT_EQ(ColumnX(360, dx, -2.25), 1.125 * 0x1p-53);
  EXPECT_EQ(RowY(240, dy, 1.5), -1.5 * 0x1p-54);
}

// Rounding the product to double before the sum changes the point of many pixels; the
// extended evaluation must not agree with that shortcut.
TEST(Mapping, ProductIsNotRoundedBeforeTheSum) {
  const double dx = PixelStep(-2.25, 0.75, 480);
  int columns = 0, rows = 0;
  for (int i = 0; i < 480; ++i) {
    const double productX = i * dx;
    // The column step serves for the rows too: both sides of the default view span 3.0 over 480
    // pixels.
    const double productY = i * dx;
    columns += ColumnX(i, dx, -2.25) != productX + -2.25;
    rows += RowY(i, dx, 1.5) != 1.5 - productY;
  }
  EXPECT_EQ(columns, 249);
  EXPECT_EQ(rows, 225);
}

// The span of 3.4e308 is itself beyond the largest double, about 1.8e308, yet half of it fits. The
// second expectation therefore holds only if the span is formed in a wider format and the range is
// checked on the finished step.
TEST(Mapping, StepTooLargeForADoubleRaisesOverflow) {
  EXPECT_THROW(PixelStep(-1.7e308, 1.7e308, 1), EOverflow);
  EXPECT_EQ(PixelStep(-1.7e308, 1.7e308, 2), 1.7e308);
}

// ---------------------------------------------------------------------------------
// Single pixels on which both kernels agree.

struct TPixelCase {
  const char* Name;
  TView View;
  int Column, Row;
  int Count;
};

void PrintTo(const TPixelCase& c, std::ostream* out) { *out << c.Name; }

// The views are given as MinX, MaxX, MinY, MaxY, and pixel (0, 0) samples MinX and MaxY, so the
// first and last numbers of a custom view are its point c. For c = 10.5 the first squared
// magnitude is 110.25, above the limit of 100, hence count 1. A count of 0 marks a point that used
// up its iterations: the two rows near 0.25 pin that edge between iterations 255 and 256, and -2
// settles on 2 for good.
const TPixelCase kAgreeingPixels[] = {
    {"DefaultTopLeft", kDefaultView, 0, 0, 3},
    {"DefaultTopRight", kDefaultView, 479, 0, 3},
    {"DefaultBottomLeft", kDefaultView, 0, 479, 3},
    {"DefaultBottomRight", kDefaultView, 479, 479, 3},
    {"DefaultNearOrigin", kDefaultView, 360, 240, 0},
    {"DefaultRow240Column40", kDefaultView, 40, 240, 30},
    {"DefaultRow240Column41", kDefaultView, 41, 240, 59},
    {"C10_5EscapesOnFirstIteration", {10.5, 11.5, -1.0, 0.0}, 0, 0, 1},
    {"C0_25015ReachesBailoutOnIteration256", {0.25015, 1.0, -1.0, 0.0}, 0, 0, 0},
    {"C0_2501515ReachesBailoutOnIteration255", {0.2501515, 1.0, -1.0, 0.0}, 0, 0, 255},
    {"Minus2StaysOnTheRealAxis", {-2.0, 1.0, -1.5, 0.0}, 0, 0, 0},
};

class AgreeingPixel : public ::testing::TestWithParam<std::tuple<Kernel, TPixelCase>> {};

TEST_P(AgreeingPixel, HasItsCount) {
  const auto& [kernel, c] = GetParam();
  TCountingState state;
  state.Run(kernel, c.View);
  EXPECT_EQ(state.Count(c.Column, c.Row), c.Count);
}

INSTANTIATE_TEST_SUITE_P(BothKernels, AgreeingPixel,
                         ::testing::Combine(::testing::Values(Kernel::FPU, Kernel::SSE),
                                            ::testing::ValuesIn(kAgreeingPixels)),
                         [](const auto& p) {
                           return KernelName(std::get<0>(p.param)) + "_" + std::get<1>(p.param).Name;
                         });

// Where the kernels must differ: the escape test (> against >=) and the precision.
struct TDifferingPixel {
  const char* Name;
  TView View;
  int Column, Row;
  int Fpu, Sse;
};

void PrintTo(const TDifferingPixel& c, std::ostream* out) { *out << c.Name; }

// For c = 6 + 8i the first squared magnitude is 36 + 64 = 100, exactly the limit. The reference
// kernel tests with > and goes on to iteration 2, the SSE kernel tests with >= and stops at 1.
// Pixel (360, 80) lies within 2^-52 of c = i, whose orbit is bounded but unstable, so rounding
// differences grow until the counts part.
const TDifferingPixel kDifferingPixels[] = {
    {"C6Plus8iMagnitudeEqualsBailout", {6.0, 7.0, 7.0, 8.0}, 0, 0, 2, 1},
    {"Default360_80", kDefaultView, 360, 80, 50, 48},
};

class DifferingPixel : public ::testing::TestWithParam<TDifferingPixel> {};

TEST_P(DifferingPixel, HasEachKernelsCount) {
  const TDifferingPixel& c = GetParam();
  TCountingState state;
  state.Run(Kernel::FPU, c.View);
  EXPECT_EQ(state.Count(c.Column, c.Row), c.Fpu);
  state.Run(Kernel::SSE, c.View);
  EXPECT_EQ(state.Count(c.Column, c.Row), c.Sse);
}

INSTANTIATE_TEST_SUITE_P(Kernels, DifferingPixel, ::testing::ValuesIn(kDifferingPixels),
                         [](const auto& p) { return std::string(p.param.Name); });

// ---------------------------------------------------------------------------------
// Whole images.

class WholeImage : public ::testing::TestWithParam<Kernel> {};

TEST_P(WholeImage, DefaultViewCountsAndColours) {
  TCountingState state;
  state.Run(GetParam(), kDefaultView);
  // The search for the lowest count starts at 256, above the highest count expected here, and
  // zeros are skipped so that points inside the set do not become the minimum.
  int zeros = 0, lowest = 256, highest = 0;
  bool row240Escapes[92] = {};
  for (int row = 0; row < 480; ++row)
    for (int column = 0; column < 480; ++column) {
      const int count = state.Count(column, row);
      if (count == 0) {
        ++zeros;
        continue;
      }
      lowest = std::min(lowest, count);
      highest = std::max(highest, count);
      // Columns 40 to 131 of the row next to the real axis are 92 pixels, of which 79 escape. The
      // same totals serve both kernels, since the pixels on which they differ have nonzero counts
      // in both.
      if (row == 240 && column >= 40 && column <= 131) row240Escapes[column - 40] = true;
    }
  EXPECT_EQ(zeros, 38968);
  EXPECT_EQ(lowest, 3);
  EXPECT_EQ(highest, 254);
  EXPECT_EQ(std::count(std::begin(row240Escapes), std::end(row240Escapes), true), 79);
}

TEST_P(WholeImage, PixelWordsComeFromThePalette) {
  THeadlessWindow window(480, 480);
  TRenderState state(window);
  state.PrepareRenderState();
  // The preset -1 has a top byte of 0xFF, so a pixel the kernel skipped fails the top-byte check
  // at the end.
  for (auto line : state.FScanLines) std::fill(line, line + 480, -1);
  if (GetParam() == Kernel::FPU)
    state.ComputeFPU();
  else
    state.ComputeSSE();
  EXPECT_EQ(state.FBitmap->Pixel(0, 0), 0x080827u);  // count 3
  EXPECT_EQ(state.FBitmap->Pixel(360, 240), 0u);     // inside the set: black
  for (int row = 0; row < 480; ++row)
    for (int column = 0; column < 480; ++column)
      ASSERT_EQ(state.FBitmap->Pixel(column, row) >> 24, 0u) << column << "," << row;
}

// A view of zero width gives dx = 0: every column the same point, no error.
TEST_P(WholeImage, ZeroWidthViewRepeatsColumnZero) {
  TCountingState state(64, 64);
  state.Run(GetParam(), {-0.75, -0.75, -1.5, 1.5});
  for (int row = 0; row < 64; ++row)
    for (int column = 1; column < 64; ++column) ASSERT_EQ(state.Count(column, row), state.Count(0, row));
  // Rows must still vary: row 0 lies at cy = 1.5 and row 32 at 1.5 - 32 * 3/64 = 0.
  EXPECT_NE(state.Count(0, 0), state.Count(0, 32));
}

// Non-square, odd-sized surfaces: the kernels read W and H from the surface.
TEST_P(WholeImage, OddSurfaceUsesItsOwnWidthAndHeight) {
  // A wide and a tall surface together would expose a kernel that swaps width and height.
  TCountingState wide(7, 3);
  wide.Run(GetParam(), kDefaultView);
  TCountingState tall(3, 7);
  tall.Run(GetParam(), kDefaultView);
  // Column 0 and row 0 map to the same edges whatever the size.
  EXPECT_EQ(wide.Count(0, 0), 3);
  EXPECT_EQ(tall.Count(0, 0), 3);
  // Column 5 of 7 and row 1 of 3, rendered again as the top-left pixel of a 1 x 1 view.
  TCountingState single(1, 1);
  // With 3 rows the vertical step is 1, so row 1 lies at 1.5 - 1 = 0.5, the top edge given here.
  // The right and bottom edges, 1.0 and -1.0, do not affect pixel (0, 0); they just have to give a
  // finite step.
  single.Run(GetParam(), {ColumnX(5, PixelStep(-2.25, 0.75, 7), -2.25), 1.0, -1.0, 0.5});
  EXPECT_EQ(wide.Count(5, 1), single.Count(0, 0));
}

INSTANTIATE_TEST_SUITE_P(BothKernels, WholeImage, ::testing::Values(Kernel::FPU, Kernel::SSE),
                         [](const auto& p) { return KernelName(p.param); });

// Exactly these 28 pixels of the default view differ between the kernels.
TEST(KernelsCompared, DefaultViewDiffersInExactlyTheKnownPixels) {
  // Keys are column and row, values the reference count and the SSE count. Comparing whole maps
  // catches a new difference as well as one that has vanished.
  const std::map<std::pair<int, int>, std::pair<int, int>> expected = {
      {{360, 80}, {50, 48}},    {{42, 240}, {66, 65}},    {{51, 240}, {71, 72}},    {{53, 240}, {66, 65}},
      {{54, 240}, {67, 68}},    {{62, 240}, {103, 102}},  {{72, 240}, {100, 99}},   {{74, 240}, {184, 188}},
      {{88, 240}, {81, 80}},    {{89, 240}, {90, 89}},    {{90, 240}, {87, 86}},    {{98, 240}, {109, 108}},
      {{103, 240}, {101, 100}}, {{106, 240}, {110, 111}}, {{107, 240}, {98, 99}},   {{109, 240}, {96, 93}},
      {{113, 240}, {101, 103}}, {{114, 240}, {107, 109}}, {{116, 240}, {126, 127}}, {{117, 240}, {126, 132}},
      {{119, 240}, {133, 131}}, {{122, 240}, {165, 166}}, {{125, 240}, {155, 170}}, {{126, 240}, {174, 170}},
      {{127, 240}, {176, 177}}, {{128, 240}, {210, 186}}, {{130, 240}, {229, 225}}, {{131, 240}, {200, 193}},
  };
  TCountingState fpu, sse;
  fpu.Run(Kernel::FPU, kDefaultView);
  sse.Run(Kernel::SSE, kDefaultView);
  std::map<std::pair<int, int>, std::pair<int, int>> found;
  for (int row = 0; row < 480; ++row)
    for (int column = 0; column < 480; ++column)
      if (fpu.Count(column, row) != sse.Count(column, row))
        found[{column, row}] = {fpu.Count(column, row), sse.Count(column, row)};
  EXPECT_EQ(found, expected);
}

// ---------------------------------------------------------------------------------
// Overflow: only the reference kernel stores the iterate as it goes.

TEST(Overflow, ReferenceKernelStopsAtTheFirstOverflowingPixel) {
  TCountingState state(4, 3);
  state.Fill(-1);
  // Column 0 lies at cx = 0; column 1 at 5e154, whose square is beyond any double.
  try {
    // The step is 2e155 / 4 = 5e154. The reference kernel finishes a column before it moves right,
    // so all three pixels of column 0 are stored before column 1 fails at row 0, and the columns
    // to the right keep their marker.
    state.Run(Kernel::FPU, {0.0, 2e155, -1.0, 0.0});
    FAIL() << "no overflow";
  } catch (const EPixelOverflow& error) {
    EXPECT_EQ(error.Column, 1);
    EXPECT_EQ(error.Row, 0);
    EXPECT_STREQ(error.what(), "Floating point overflow");
  }
  for (int row = 0; row < 3; ++row) {
    EXPECT_NE(state.Count(0, row), -1) << "column 0 was written before the overflow";
    for (int column = 1; column < 4; ++column) EXPECT_EQ(state.Count(column, row), -1);
  }
}

// Here cx is at least 1e155, so its square becomes infinity in a double. Infinity passes the SSE
// kernel's >= test at once, which gives count 1 without an exception.
TEST(Overflow, SseKernelCountsOverflowingSquaresAsEscapedOnTheFirstIteration) {
  TCountingState state;
  EXPECT_THROW(state.Run(Kernel::FPU, {1e155, 2e155, -1.0, 0.0}), EPixelOverflow);
  state.Run(Kernel::SSE, {1e155, 2e155, -1.0, 0.0});
  for (int row = 0; row < 480; ++row)
    for (int column = 0; column < 480; ++column) ASSERT_EQ(state.Count(column, row), 1);
}

// The horizontal step is 3.4e308 for a single column and fits no double. It is computed before the
// pixel loop, so even the SSE kernel, which tolerates overflowing iterates, throws here and leaves
// the marker in place.
TEST(Overflow, StepTooLargeStopsEitherKernelBeforeAnyPixel) {
  for (Kernel kernel : {Kernel::FPU, Kernel::SSE}) {
    TCountingState state(1, 1);
    state.Fill(-1);
    EXPECT_THROW(state.Run(kernel, {-1.7e308, 1.7e308, -1.0, 0.0}), EOverflow) << KernelName(kernel);
    EXPECT_EQ(state.Count(0, 0), -1);
  }
}

// A kernel runs only where every feature its file is built for is present; the refusal
// names the ones missing, in the table's order.
TEST(KernelTable, RunsOnlyWithEveryFeature) {
  // The probes return fixed answers, so the expected results do not depend on the machine running
  // the test. The spans below refer to this array without owning it.
  constexpr TCpuFeature kFeatures[] = {
      {"here", [] { return true; }}, {"gone", [] { return false; }}, {"also-gone", [] { return false; }}};
  const struct {
    const char* Name;
    std::span<const TCpuFeature> Needs;
    bool Available;
    const char* Missing;
  } kCases[] = {
      {"NoneNeeded", {}, true, ""},
      {"AllPresent", std::span(kFeatures, 1), true, ""},
      {"OneMissing", std::span(kFeatures, 2), false, "gone"},
      {"TwoMissing", kFeatures, false, "gone, also-gone"},
  };
  for (const auto& c : kCases) {
    // Works on a local copy, so replacing the needed features leaves the kernel table's own entry
    // as it was for other tests.
    TKernelInfo kernel = KernelInfo(TKernelId::Sse);
    kernel.Needs = c.Needs;
    EXPECT_EQ(kernel.Available(), c.Available) << c.Name;
    EXPECT_EQ(MissingFeatures(kernel), c.Missing) << c.Name;
  }
}

}  // namespace
}  // namespace zavrine
