// Every kernel of the table at 480 x 480, one thread: pixels per second, and the time
// per escape-time iteration, the figure that compares with a loop's cycle count. View 0
// is the default view; view 1 lies wholly inside the main cardioid, so every pixel runs
// all 256 iterations and the per-pixel work (mapping, loop exit, store) weighs least
// there. Beside them each kernel's floor and the clock.
//   build/zavrine_benchmarks --benchmark_repetitions=21 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/kernels/KernelRunner.h"
#include "core/kernels/Kernels.h"
#include "core/plane/FloatControl.h"
#include "core/plane/View.h"
#include "core/render/HeadlessWindow.h"
#include "core/render/Iterations.h"

namespace {

using namespace zavrine;

constexpr int kSide = 480;
constexpr TView kViews[] = {kDefaultView, {-0.3, -0.1, -0.1, 0.1}};

// Each kernel as the tool runs it on one thread: the window's two through the window's
// own Render, the others through the runner. Set-up stays outside the timed loop.
void Kernel(benchmark::State& state) {
  const TKernelInfo& kernel = KernelInfo(static_cast<TKernelId>(state.range(1)));
  const TView& view = kViews[state.range(0)];
  if (!kernel.Available()) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  SetX87ControlWord();
  THeadlessRender render(kSide, kSide);
  for (auto _ : state) {
    render.Render(view, kernel.Id);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(kernel.Name));
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  const double iterations = static_cast<double>(CountIterations(kSide, kSide, view, kernel.Id).Iterations);
  state.counters["ns_per_iteration"] = benchmark::Counter(static_cast<double>(state.iterations()) * iterations,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EveryKernel(benchmark::internal::Benchmark* b) {
  for (int view = 0; view < 2; ++view)
    for (const TKernelInfo& k : AllKernels()) b->Args({view, static_cast<int>(k.Id)});
}
BENCHMARK(Kernel)->ArgNames({"view", "kernel"})->Apply(EveryKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every kernel's floor: its hot loop alone on a point inside the set, no escapes to
// record and no pixels to take. ns_per_iteration is per lane-iteration, so it compares
// with the kernel's own on view 1, where every pixel runs all 256 iterations.
void Floor(benchmark::State& state) {
  const TKernelInfo& kernel = KernelInfo(static_cast<TKernelId>(state.range(0)));
  if (!kernel.Available()) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  constexpr std::int64_t kIterations = 1 << 18;
  for (auto _ : state) benchmark::DoNotOptimize(kernel.Floor(kIterations));
  state.SetLabel(std::string(kernel.Name));
  state.counters["ns_per_iteration"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kIterations) * kernel.FloorLanes(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Floor)
    ->ArgName("kernel")
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (const TKernelInfo& k : AllKernels()) b->Arg(static_cast<int>(k.Id));
    })
    ->UseRealTime();

// The clock: the table's chain of dependent multiplies. ns_per_cycle is the chain's time
// per multiply over its cycles; the kernels' ns_per_iteration over it are cycles.
// AddChainCheck runs a register-add chain (1 cycle each where nothing is folded) beside
// it: its ns_per_add equal to ns_per_cycle confirms the latency, a smaller one shows a
// core that folds or fuses adds.
constexpr std::int64_t kChainLength = 1 << 20;

void CycleCalibration(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MultiplyChain(kChainLength));
  state.counters["ns_per_cycle"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kChainLength * kMultiplyCycles),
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

}  // namespace
