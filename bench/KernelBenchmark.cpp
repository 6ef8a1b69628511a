// Both kernels at 480 x 480: pixels per second, and the time per escape-time iteration,
// the figure that compares with a loop's cycle count. View 0 is the default view; view 1
// lies wholly inside the main cardioid, so every pixel runs all 256 iterations and the
// per-pixel work (mapping, loop exit, store) weighs least there.
//   build/zavrine_benchmarks --benchmark_repetitions=21 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>

#include "core/FloatControl.h"
#include "core/RenderState.h"

namespace {

using namespace zavrine;

class TBenchWindow final : public TWindowServices {
 public:
  int ImageWidth() const override { return 480; }
  int ImageHeight() const override { return 480; }
  bool KernelChecked() const override { return false; }
  void ShowSurface(const TPixelSurface&) override {}
  void SetCaption(std::string_view) override {}
};

// Set-up stays outside the timed loop: surface, row table, palette, default view.
class KernelFixture : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State& state) override {
    SetX87ControlWord();
    State.PrepareRenderState();
    if (state.range(0) == 1) {
      State.FMinX = -0.3;
      State.FMaxX = -0.1;
      State.FMinY = -0.1;
      State.FMaxY = 0.1;
    }
  }

  // Iterations the view takes in all: k for a pixel that escapes on
  // iteration k, 256 for one that never does. Counted with a palette of counts.
  std::int64_t IterationsPerPass() {
    const std::vector<TColor> palette = State.FPalette;
    std::iota(State.FPalette.begin(), State.FPalette.end(), 0);
    State.ComputeSSE();
    std::int64_t total = 0;
    for (int row = 0; row < 480; ++row)
      for (int column = 0; column < 480; ++column) {
        const int count = State.FScanLines[static_cast<std::size_t>(row)][column];
        total += count == 0 ? 256 : count;
      }
    State.FPalette = palette;
    return total;
  }

  void Report(benchmark::State& state) {
    const double passes = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * 480 * 480);
    state.counters["ns_per_iteration"] = benchmark::Counter(
        passes * static_cast<double>(IterationsPerPass()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  TBenchWindow Window;
  TRenderState State{Window};
};

BENCHMARK_DEFINE_F(KernelFixture, ComputeFPU)(benchmark::State& state) {
  for (auto _ : state) {
    State.ComputeFPU();
    benchmark::ClobberMemory();
  }
  Report(state);
}

BENCHMARK_DEFINE_F(KernelFixture, ComputeSSE)(benchmark::State& state) {
  for (auto _ : state) {
    State.ComputeSSE();
    benchmark::ClobberMemory();
  }
  Report(state);
}

// A chain of dependent integer adds, one cycle each on any x86-64 core: its time per
// add is the length of one clock cycle at the speed the core runs now, so the kernels'
// ns_per_iteration read as cycles when divided by it.
void CycleCalibration(benchmark::State& state) {
  constexpr std::int64_t kAdds = 1 << 20;
  for (auto _ : state) {
    std::uint64_t value = 0;
    for (std::int64_t i = 0; i < kAdds / 8; ++i)
      asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                   "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                   : "+r"(value));
    benchmark::DoNotOptimize(value);
  }
  state.counters["ns_per_cycle"] = benchmark::Counter(static_cast<double>(state.iterations() * kAdds),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(CycleCalibration)->UseRealTime();

BENCHMARK_REGISTER_F(KernelFixture, ComputeFPU)->ArgName("view")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_REGISTER_F(KernelFixture, ComputeSSE)->ArgName("view")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
