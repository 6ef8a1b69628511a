// Every kernel the processor runs, on any number of threads, against the SSE2 kernel:
// the same iteration count at every pixel (the window's palette would show some
// neighbouring counts in one colour). Kernels the processor lacks are skipped.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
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
  double Bailout = kDefaultBailout;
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
    // With an escape limit of 2, |z|^2 may pass it and come back below: a kernel that
    // tests only now and then misses such escapes.
    {"EscapesComeBackUnderLimit2", 240, 200, {-2.0, 0.5, -1.1, 1.1}, 2.0},
};

void PrintTo(const TImageCase& c, std::ostream* out) { *out << c.Name; }

// A kernel's name as a test's name may spell it.
std::string KernelName(TKernelId kernel) {
  std::string name(KernelInfo(kernel).Name);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// A render state that keeps each pixel's iteration count, on `view` with `bailout`.
void CountOn(TRenderState& state, const TView& view, double bailout = kDefaultBailout) {
  state.PrepareRenderState();
  UseCountPalette(state);
  SetView(state, view);
  state.FBailout = bailout;
}

// The job the runner would give a kernel for `state`'s pass, its column table in `columns`.
TKernelJob JobWithColumns(TRenderState& state, std::vector<double>& columns) {
  TKernelJob job = JobFor(PassOf(state));
  FillColumnTable(columns, job);
  job.ColumnX = columns.data();
  return job;
}

class WideKernel : public ::testing::TestWithParam<std::tuple<TKernelId, int, TImageCase>> {};

TEST_P(WideKernel, GivesTheSseKernelsImage) {
  const auto& [kernel, threads, image] = GetParam();
  if (!Supported(kernel)) GTEST_SKIP() << KernelInfo(kernel).Name << " needs " << MissingFeatures(KernelInfo(kernel));
  THeadlessWindow window(image.Width, image.Height);
  TRenderState reference(window), wide(window);
  for (TRenderState* state : {&reference, &wide}) CountOn(*state, image.View, image.Bailout);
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
  return KernelName(std::get<0>(p.param)) + "_" + std::to_string(std::get<1>(p.param)) + "Threads_" +
         std::get<2>(p.param).Name;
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

// Random views from a fixed seed, each against the SSE2 kernel as iteration counts:
// deep zooms onto the boundary, the whole set, points 5 to 25 from the origin, tiny and
// huge views (up to overflow, which must stop both kernels with the same error at the
// same pixel), other escape limits than the window's, odd sizes, and the rows split
// between the runner's threads or into random blocks run in a random order.
struct TRandomView {
  std::string Kind;
  int Width = 1, Height = 1;
  TView View{};
  double Bailout = kDefaultBailout;
  int Threads = 1;  // 0: the rows in random blocks, on the calling thread
};

class TViews {
 public:
  explicit TViews(std::uint64_t seed) : FRandom(seed) {}

  TRandomView Next(int index) {
    TRandomView v;
    Size(v);
    Place(v, index % 6);
    // Limits other than the window's: where an escape may come back, the blocks must not
    // be trusted (1, 2, 4), around the least they trust (16), and far beyond it.
    const double limits[] = {0.0, 1.0, 2.0, 4.0, 15.99, 16.0, 1e6, std::numeric_limits<double>::infinity()};
    if (Below(3) == 0) v.Bailout = limits[Below(std::size(limits))];
    v.Threads = static_cast<int>(Below(3));
    return v;
  }

  // A random split of rows 0 to height - 1 into blocks, in a random order.
  std::vector<std::pair<int, int>> Split(int height) {
    std::vector<int> cuts{0, height};
    for (int i = static_cast<int>(Below(5)); i > 0; --i)
      cuts.push_back(static_cast<int>(Below(static_cast<std::size_t>(height) + 1)));
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::pair<int, int>> blocks;
    for (std::size_t i = 1; i < cuts.size(); ++i)
      if (cuts[i] > cuts[i - 1]) blocks.emplace_back(cuts[i - 1], cuts[i]);
    for (std::size_t i = blocks.size(); i > 1; --i) std::swap(blocks[i - 1], blocks[Below(i)]);
    return blocks;
  }

 private:
  // Uniform in [a, b) from 53 random bits, the same on every standard library.
  double Uniform(double a, double b) { return a + (b - a) * static_cast<double>(FRandom() >> 11) * 0x1p-53; }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(FRandom() % n); }

  void Size(TRandomView& v) {
    const std::pair<int, int> odd[] = {{1, 1}, {7, 3}, {481, 13}, {3, 7}, {1, 50}, {50, 1}, {9, 9}, {65, 2}};
    if (Below(3) == 0) {
      std::tie(v.Width, v.Height) = odd[Below(std::size(odd))];
    } else {
      v.Width = 1 + static_cast<int>(Below(64));
      v.Height = 1 + static_cast<int>(Below(40));
    }
  }

  // A view around (x, y), `width` wide and about as high.
  void Around(TRandomView& v, double x, double y, double width) {
    const double height = width * Uniform(0.3, 3.0);
    v.View = {x - width / 2, x + width / 2, y - height / 2, y + height / 2};
  }

  void Place(TRandomView& v, int kind) {
    const double pi = 3.141592653589793, angle = Uniform(0.0, 2 * pi);
    switch (kind) {
      case 0: {  // onto the main cardioid's edge or the period-2 disc's, 1e-2 to 1e-13 wide
        v.Kind = "boundary zoom";
        const double w = std::pow(10.0, -Uniform(2.0, 13.0));
        if (Below(2) == 0)
          Around(v, 0.5 * std::cos(angle) - 0.25 * std::cos(2 * angle),
                 0.5 * std::sin(angle) - 0.25 * std::sin(2 * angle), w);
        else
          Around(v, -1.0 + 0.25 * std::cos(angle), 0.25 * std::sin(angle), w);
        return;
      }
      case 1: {  // anywhere over the set
        v.Kind = "the set";
        const double w = Uniform(0.01, 3.0);
        Around(v, Uniform(-2.0, 0.5), Uniform(-1.2, 1.2), w);
        return;
      }
      case 2: {  // |c| from 5 to 25
        v.Kind = "far out";
        const double r = Uniform(5.0, 25.0), w = Uniform(0.1, 8.0);
        Around(v, r * std::cos(angle), r * std::sin(angle), w);
        return;
      }
      case 3: {  // huge: squares beyond a double, or pixels wider than one
        v.Kind = "huge";
        if (Below(2) == 0) {
          const double w = std::pow(10.0, Uniform(100.0, 300.0));
          Around(v, Uniform(-1.0, 1.0) * w, Uniform(-1.0, 1.0) * w, w);
          return;
        }
        // From about -1.8e308 to 1.8e308: one column is wider than a double holds, two are not.
        const double most = std::numeric_limits<double>::max();
        v.Width = 1 + static_cast<int>(Below(2));
        v.View = {-most * Uniform(0.5, 1.0), most * Uniform(0.5, 1.0), -1.0, 1.0};
        return;
      }
      case 4: {  // tiny, around the origin: subnormal squares
        v.Kind = "tiny";
        const double w = std::pow(10.0, -Uniform(100.0, 170.0));
        Around(v, 0.0, 0.0, w);
        return;
      }
      default: {  // the cusp at 1/4 and the tip at -2, where pixels live long or escape slowly
        v.Kind = "cusp or tip";
        const double w = std::pow(10.0, -Uniform(1.0, 10.0));
        Around(v, Below(2) == 0 ? 0.25 : -2.0, 0.0, w);
        return;
      }
    }
  }

  std::mt19937_64 FRandom;
};

// What a pass ended with: nothing thrown, EOverflow, or EPixelOverflow at a pixel.
struct TOutcome {
  int Error = 0;  // 0 none, 1 EOverflow, 2 EPixelOverflow
  int Column = -1, Row = -1;
  bool operator==(const TOutcome&) const = default;
};

template <class F>
TOutcome Outcome(F pass) {
  try {
    pass();
  } catch (const EPixelOverflow& e) {
    return {2, e.Column, e.Row};
  } catch (const EOverflow&) {
    return {1};
  }
  return {};
}

class RandomViews : public ::testing::TestWithParam<TKernelId> {};

TEST_P(RandomViews, GiveTheSseKernelsCounts) {
  const TKernelId kernel = GetParam();
  if (!Supported(kernel)) GTEST_SKIP() << KernelInfo(kernel).Name << " needs " << MissingFeatures(KernelInfo(kernel));
  TViews views(0x5eed2026);
  TKernelRunner runners[] = {TKernelRunner(1), TKernelRunner(2)};
  int overflowing = 0, pastTheScreen = 0, inside = 0;
  for (int index = 0; index < 600; ++index) {
    const TRandomView v = views.Next(index);
    const auto blocks = views.Split(v.Height);
    THeadlessWindow window(v.Width, v.Height);
    TRenderState reference(window), wide(window);
    for (TRenderState* state : {&reference, &wide}) CountOn(*state, v.View, v.Bailout);
    for (auto line : wide.FScanLines) std::fill(line, line + v.Width, -1);
    const TOutcome expected = Outcome([&] { reference.ComputeSSE(); });
    const TOutcome got = Outcome([&] {
      if (v.Threads > 0) return runners[v.Threads - 1].Run(PassOf(wide), kernel);
      std::vector<double> columns;
      const TKernelJob job = JobWithColumns(wide, columns);
      for (const auto& [begin, end] : blocks) KernelInfo(kernel).Rows(job, begin, end);
    });
    std::ostringstream where;
    where << "view " << index << " (" << v.Kind << ") " << v.Width << "x" << v.Height << " " << std::hexfloat
          << v.View.MinX << " " << v.View.MaxX << " " << v.View.MinY << " " << v.View.MaxY << " bailout " << v.Bailout
          << std::defaultfloat << ", threads " << v.Threads;
    ASSERT_EQ(got, expected) << where.str() << ": error " << got.Error << " at " << got.Column << "," << got.Row
                             << ", the SSE2 kernel's " << expected.Error << " at " << expected.Column << ","
                             << expected.Row;
    if (expected.Error != 0) {
      ++overflowing;
      continue;
    }
    for (int row = 0; row < v.Height; ++row)
      for (int column = 0; column < v.Width; ++column) {
        const auto count = reference.FBitmap->Pixel(column, row);
        ASSERT_EQ(wide.FBitmap->Pixel(column, row), count) << where.str() << ", pixel " << column << "," << row;
        pastTheScreen += count > 16 ? 1 : 0;
        inside += count == 0 ? 1 : 0;
      }
  }
  // The views reach every part of the kernels: overflow, long lives, pixels inside.
  EXPECT_GT(overflowing, 10);
  EXPECT_GT(pastTheScreen, 5000);
  EXPECT_GT(inside, 1000);
}

// The kernels that run rows of their own: the wide ones.
std::vector<TKernelId> WideKernels() {
  std::vector<TKernelId> kernels;
  for (TKernelId id : SseImageKernels())
    if (KernelInfo(id).ReadsColumnTable) kernels.push_back(id);
  return kernels;
}

INSTANTIATE_TEST_SUITE_P(Kernels, RandomViews, ::testing::ValuesIn(WideKernels()),
                         [](const ::testing::TestParamInfo<TKernelId>& p) { return KernelName(p.param); });

// A kernel's scratch (queues, lists, lanes past a row's end) starts as whatever its stack
// held: here bytes of 0xA5, which as a count are negative and as an address far outside
// anything. A kernel that reads a slot it never wrote gives other counts, or faults.
[[gnu::noinline]] void FillStack() {
  volatile unsigned char junk[1 << 18];
  for (std::size_t i = 0; i < sizeof junk; ++i) junk[i] = 0xA5;
}

class DirtyStack : public ::testing::TestWithParam<TKernelId> {};

TEST_P(DirtyStack, LeavesTheImageAsOnACleanOne) {
  const TKernelId kernel = GetParam();
  if (!Supported(kernel)) GTEST_SKIP() << KernelInfo(kernel).Name << " needs " << MissingFeatures(KernelInfo(kernel));
  const TImageCase kCases[] = {{"DefaultView", 32, 32, kDefaultView},
                               {"OddSizes", 37, 23, {-1.9, 0.6, -1.2, 1.3}},
                               {"BoundaryAt1024x768", 61, 45, {-1.625, -0.375, -0.0625, 1.1875}}};
  for (const TImageCase& image : kCases) {
    THeadlessWindow window(image.Width, image.Height);
    TRenderState reference(window), wide(window);
    for (TRenderState* state : {&reference, &wide}) CountOn(*state, image.View);
    reference.ComputeSSE();
    std::vector<double> columns;
    const TKernelJob job = JobWithColumns(wide, columns);
    for (int pass = 0; pass < 3; ++pass) {
      for (auto line : wide.FScanLines) std::fill(line, line + image.Width, -1);
      FillStack();
      KernelInfo(kernel).Rows(job, 0, image.Height);
      for (int row = 0; row < image.Height; ++row)
        for (int column = 0; column < image.Width; ++column)
          ASSERT_EQ(wide.FBitmap->Pixel(column, row), reference.FBitmap->Pixel(column, row))
              << image.Name << ", pixel " << column << "," << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, DirtyStack, ::testing::ValuesIn(WideKernels()),
                         [](const ::testing::TestParamInfo<TKernelId>& p) { return KernelName(p.param); });

// Words that end where a page the process may not touch begins: a kernel that reads or
// writes the first byte past the last word faults.
class TGuardedWords {
 public:
  explicit TGuardedWords(std::size_t words) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = words * sizeof(TColor), usable = (bytes + page - 1) / page * page;
    FSize = usable + page;
    FMap = ::mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (FMap == MAP_FAILED) throw std::runtime_error("mmap failed");
    auto* base = static_cast<unsigned char*>(FMap);
    if (::mprotect(base + usable, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    // What lies before the words, on the same page: marked, to see that nothing wrote it.
    std::fill(base, base + usable - bytes, kUntouched);
    FFront = {base, usable - bytes};
    FWords = reinterpret_cast<TColor*>(base + usable - bytes);
  }
  TGuardedWords(const TGuardedWords&) = delete;
  TGuardedWords& operator=(const TGuardedWords&) = delete;
  ~TGuardedWords() { ::munmap(FMap, FSize); }

  TColor* Words() const { return FWords; }
  bool FrontUntouched() const {
    return std::all_of(FFront.begin(), FFront.end(), [](unsigned char b) { return b == kUntouched; });
  }

 private:
  static constexpr unsigned char kUntouched = 0x5A;
  void* FMap = nullptr;
  std::size_t FSize = 0;
  std::span<const unsigned char> FFront;
  TColor* FWords = nullptr;
};

// Where a surface's rows lie: one block of W x H words whose last row ends at a guard
// page, or every row on pages of its own, each ending at one.
enum class TLayout { LastRowAtAGuard, EveryRowAtAGuard };
const char* LayoutName(TLayout layout) {
  return layout == TLayout::LastRowAtAGuard ? "LastRowAtAGuard" : "EveryRowAtAGuard";
}
void PrintTo(TLayout layout, std::ostream* out) { *out << LayoutName(layout); }

// Widths of every remainder modulo any kernel's vector, and large odd ones.
constexpr int kGuardedWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 193, 282, 601, 649, 1497};

class GuardedSurface : public ::testing::TestWithParam<std::tuple<TKernelId, TLayout, int>> {};

// A row's last vector reaches past the row's end, its lanes there masked out: a kernel
// stores only its own pixels, whatever lies past them. The escape limit of 2 runs the
// kernels that check every lane (the wide kernels' other path).
TEST_P(GuardedSurface, TakesOnlyItsOwnPixels) {
  const auto& [kernel, layout, width] = GetParam();
  if (!Supported(kernel)) GTEST_SKIP() << KernelInfo(kernel).Name << " needs " << MissingFeatures(KernelInfo(kernel));
  constexpr int kHeight = 5;
  const TImageCase kCases[] = {{"DefaultView", width, kHeight, kDefaultView},
                               {"Boundary", width, kHeight, {-1.625, -0.375, -0.0625, 1.1875}},
                               {"Limit2", width, kHeight, kDefaultView, 2.0}};
  std::vector<std::unique_ptr<TGuardedWords>> blocks;
  std::vector<PIntegerArray> rows;
  const auto w = static_cast<std::size_t>(width);
  if (layout == TLayout::LastRowAtAGuard) {
    blocks.push_back(std::make_unique<TGuardedWords>(w * kHeight));
    for (std::size_t row = 0; row < kHeight; ++row) rows.push_back(blocks[0]->Words() + row * w);
  } else {
    for (int row = 0; row < kHeight; ++row) {
      blocks.push_back(std::make_unique<TGuardedWords>(w));
      rows.push_back(blocks.back()->Words());
    }
  }
  for (const TImageCase& image : kCases) {
    THeadlessWindow window(width, kHeight);
    TRenderState reference(window);
    CountOn(reference, image.View, image.Bailout);
    reference.ComputeSSE();
    for (PIntegerArray line : rows) std::fill(line, line + width, -1);
    TPassInput pass = PassOf(reference);
    pass.Rows = rows.data();
    TKernelRunner(1).Run(pass, kernel);
    for (int row = 0; row < kHeight; ++row)
      for (int column = 0; column < width; ++column)
        ASSERT_EQ(static_cast<std::uint32_t>(rows[static_cast<std::size_t>(row)][column]),
                  reference.FBitmap->Pixel(column, row))
            << image.Name << ", pixel " << column << "," << row;
    for (const auto& block : blocks) ASSERT_TRUE(block->FrontUntouched()) << image.Name;
  }
}

std::string GuardedName(const ::testing::TestParamInfo<GuardedSurface::ParamType>& p) {
  const auto& [kernel, layout, width] = p.param;
  return KernelName(kernel) + "_" + LayoutName(layout) + "_" + std::to_string(width) + "Wide";
}

INSTANTIATE_TEST_SUITE_P(Kernels, GuardedSurface,
                         ::testing::Combine(::testing::ValuesIn(WideKernels()),
                                            ::testing::Values(TLayout::LastRowAtAGuard, TLayout::EveryRowAtAGuard),
                                            ::testing::ValuesIn(kGuardedWidths)),
                         GuardedName);

// The reference kernel on threads gives the counts it gives alone.
TEST(ThreadedReference, GivesItsOwnImage) {
  THeadlessWindow window(97, 61);
  TRenderState alone(window), threaded(window);
  for (TRenderState* state : {&alone, &threaded}) CountOn(*state, kDefaultView);
  alone.ComputeFPU();
  TKernelRunner(2).Run(PassOf(threaded), TKernelId::Fpu);
  for (int row = 0; row < 61; ++row)
    for (int column = 0; column < 97; ++column)
      ASSERT_EQ(threaded.FBitmap->Pixel(column, row), alone.FBitmap->Pixel(column, row)) << column << "," << row;
}

// Overflow stops every kernel the way it stops the window's: the reference kernel's
// error passes through the threads, and a column width beyond a double stops every wide
// kernel of the table the processor runs before any pixel, as it stops the SSE2 kernel.
TEST(ThreadedOverflow, PassesThrough) {
  THeadlessWindow window(1, 16);
  TRenderState state(window);
  state.PrepareRenderState();
  SetView(state, {1e155, 2e155, -1.0, 0.0});
  EXPECT_THROW(TKernelRunner(2).Run(PassOf(state), TKernelId::Fpu), EPixelOverflow);
  SetView(state, {-1.7e308, 1.7e308, -1.0, 0.0});
  for (TKernelId kernel : WideKernels()) {
    if (!Supported(kernel)) continue;
    SCOPED_TRACE(KernelInfo(kernel).Name);
    for (auto line : state.FScanLines) line[0] = -1;
    EXPECT_THROW(TKernelRunner(2).Run(PassOf(state), kernel), EOverflow);
    EXPECT_EQ(state.FBitmap->Pixel(0, 0), 0xFFFFFFFFu);
  }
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
