// Both kernels at 480 x 480: pixels per second, and the time per escape-time iteration,
// the figure that compares with a loop's cycle count. View 0 is the default view; view 1
// lies wholly inside the main cardioid, so every pixel runs all 256 iterations and the
// per-pixel work (mapping, loop exit, store) weighs least there.
//   build/zavrine_benchmarks --benchmark_repetitions=21 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>

#include "core/FloatControl.h"
#include "core/HeadlessWindow.h"
#include "core/KernelRunner.h"
#include "core/View.h"
#include "core/WideKernel.h"

namespace {

using namespace zavrine;

// Set-up stays outside the timed loop: surface, row table, palette, default view.
class KernelFixture : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State& state) override {
    SetX87ControlWord();
    State.PrepareRenderState();
    if (state.range(0) == 1) SetView(State, {-0.3, -0.1, -0.1, 0.1});
  }

  // Iterations the kernel runs over the view in all: k for a pixel that escapes on
  // iteration k, 256 for one that never does. Counted with a palette of counts, by the
  // kernel itself, since the two kernels' counts differ at some pixels.
  std::int64_t IterationsPerPass(void (TRenderState::*kernel)()) {
    const std::vector<TColor> palette = State.FPalette;
    std::iota(State.FPalette.begin(), State.FPalette.end(), 0);
    (State.*kernel)();
    std::int64_t total = 0;
    for (int row = 0; row < 480; ++row)
      for (int column = 0; column < 480; ++column) {
        const int count = State.FScanLines[static_cast<std::size_t>(row)][column];
        total += count == 0 ? kIterationLimit : count;
      }
    State.FPalette = palette;
    return total;
  }

  void Report(benchmark::State& state, void (TRenderState::*kernel)()) {
    const double passes = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * 480 * 480);
    state.counters["ns_per_iteration"] = benchmark::Counter(passes * static_cast<double>(IterationsPerPass(kernel)),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  THeadlessWindow Window{480, 480};
  TRenderState State{Window};
};

BENCHMARK_DEFINE_F(KernelFixture, ComputeFPU)(benchmark::State& state) {
  for (auto _ : state) {
    State.ComputeFPU();
    benchmark::ClobberMemory();
  }
  Report(state, &TRenderState::ComputeFPU);
}

BENCHMARK_DEFINE_F(KernelFixture, ComputeSSE)(benchmark::State& state) {
  for (auto _ : state) {
    State.ComputeSSE();
    benchmark::ClobberMemory();
  }
  Report(state, &TRenderState::ComputeSSE);
}

// The clock: a chain of dependent 64-bit multiplies. Some cores fold chains of
// immediate adds at rename and run several per cycle, so an add chain can read as a
// clock two to five times too fast; no x86-64 core folds a multiply, and imul r64, r64
// takes 3 cycles on every current AMD and Intel core. ns_per_cycle is the chain's time
// per multiply divided by 3; the kernels' ns_per_iteration over it are cycles.
// AddChainCheck runs a register-add chain (1 cycle each where nothing is folded) beside
// it: its ns_per_add equal to ns_per_cycle confirms the latency, a smaller one shows a
// core that folds or fuses adds.
constexpr std::int64_t kChainLength = 1 << 20;

void CycleCalibration(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t value = 1, factor = 1;  // value * 1: the chain's value never changes
    benchmark::DoNotOptimize(factor);
    for (std::int64_t i = 0; i < kChainLength / 8; ++i)
      asm volatile(
          "imul %1, %0\n\timul %1, %0\n\timul %1, %0\n\timul %1, %0\n\t"
          "imul %1, %0\n\timul %1, %0\n\timul %1, %0\n\timul %1, %0"
          : "+r"(value)
          : "r"(factor));
    benchmark::DoNotOptimize(value);
  }
  state.counters["ns_per_cycle"] = benchmark::Counter(static_cast<double>(state.iterations() * kChainLength * 3),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(CycleCalibration)->UseRealTime();

void AddChainCheck(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t value = 0, step = 1;
    benchmark::DoNotOptimize(step);
    for (std::int64_t i = 0; i < kChainLength / 8; ++i)
      asm volatile(
          "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
          "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
          : "+r"(value)
          : "r"(step));
    benchmark::DoNotOptimize(value);
  }
  state.counters["ns_per_add"] = benchmark::Counter(static_cast<double>(state.iterations() * kChainLength),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(AddChainCheck)->UseRealTime();

// The wide kernels on one thread, with their iterations counted as the SSE2 kernel's
// (they give its image, so they run its iterations, lane by lane).
BENCHMARK_DEFINE_F(KernelFixture, Wide)(benchmark::State& state) {
  const auto id = static_cast<TKernelId>(state.range(1));
  if (!Supported(id)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  TKernelRunner runner(1);
  for (auto _ : state) {
    runner.Run(State, id);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(KernelInfo(id).Name));
  Report(state, &TRenderState::ComputeSSE);
}

// Every kernel's floor, from the kernel table: its hot loop alone on a point inside the
// set, no escapes to record and no pixels to take. ns_per_iteration is per
// lane-iteration, so it compares with the kernel's own on view 1, where every pixel
// runs all 256 iterations.
void Floor(benchmark::State& state) {
  const TKernelInfo& kernel = KernelInfo(static_cast<TKernelId>(state.range(0)));
  if (!Supported(kernel.Id)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  constexpr std::int64_t kIterations = 1 << 18;
  for (auto _ : state) benchmark::DoNotOptimize(kernel.Floor(kIterations));
  state.SetLabel(std::string(kernel.Name));
  state.counters["ns_per_iteration"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kIterations) * kernel.FloorLanes,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Floor)
    ->ArgName("kernel")
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (const TKernelInfo& k : AllKernels()) b->Arg(static_cast<int>(k.Id));
    })
    ->UseRealTime();

BENCHMARK_REGISTER_F(KernelFixture, Wide)
    ->ArgNames({"view", "kernel"})
    ->ArgsProduct({{0, 1},
                   {static_cast<int>(TKernelId::Sse2Packed), static_cast<int>(TKernelId::Avx2),
                    static_cast<int>(TKernelId::Avx512)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_REGISTER_F(KernelFixture, ComputeFPU)
    ->ArgName("view")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_REGISTER_F(KernelFixture, ComputeSSE)
    ->ArgName("view")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
