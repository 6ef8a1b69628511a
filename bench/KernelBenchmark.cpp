// Every kernel of the table at 480 x 480, one thread, named for what it times:
// Kernel/avx2/default, Kernel/avx2/inside, Floor/avx2, so --benchmark_filter takes a
// kernel's name. The default view, and one wholly inside the main cardioid, where every
// pixel runs all 256 iterations and the per-pixel work (mapping, loop exit, store)
// weighs least. Pixels per second, and escape-time iterations per second, the figure
// that compares with a loop's cycle count: the clock (CycleCalibration's
// cycles_per_second) over it is cycles per iteration. Times in microseconds; Google
// Benchmark adds "/real_time" to the names, the time being the wall clock's.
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
struct TBenchView {
  const char* Name;
  TView View;
};
constexpr TBenchView kViews[] = {{"default", kDefaultView}, {"inside", {-0.3, -0.1, -0.1, 0.1}}};

// A rate Google Benchmark divides by the time: per second.
benchmark::Counter PerSecond(double count) { return benchmark::Counter(count, benchmark::Counter::kIsRate); }

// Each kernel as the tool runs it on one thread: the window's two through the window's
// own Render, the others through the runner. Set-up stays outside the timed loop.
void Kernel(benchmark::State& state, const TKernelInfo& kernel, const TView& view) {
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
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  const double iterations = static_cast<double>(CountIterations(kSide, kSide, view, kernel.Id).Iterations);
  state.counters["iterations_per_second"] = PerSecond(static_cast<double>(state.iterations()) * iterations);
}

// Every kernel's floor: its hot loop alone on a point inside the set, no escapes to
// record and no pixels to take. lane_iterations_per_second compares with the kernel's
// own iterations_per_second inside the set, where every pixel runs all 256 iterations.
void Floor(benchmark::State& state, const TKernelInfo& kernel) {
  if (!kernel.Available()) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  constexpr std::int64_t kIterations = 1 << 18;
  for (auto _ : state) benchmark::DoNotOptimize(kernel.Floor(kIterations));
  state.counters["lane_iterations_per_second"] =
      PerSecond(static_cast<double>(state.iterations() * kIterations) * kernel.FloorLanes());
}

// The clock: the table's chain of dependent multiplies, cycles_per_second its cycles
// over its time. AddChainCheck runs a register-add chain (1 cycle each where nothing is
// folded) beside it: its adds_per_second equal to cycles_per_second confirms the
// latency, a larger one shows a core that folds or fuses adds.
constexpr std::int64_t kChainLength = 1 << 20;

void CycleCalibration(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MultiplyChain(kChainLength));
  state.counters["cycles_per_second"] =
      PerSecond(static_cast<double>(state.iterations() * kChainLength * kMultiplyCycles));
}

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
  state.counters["adds_per_second"] = PerSecond(static_cast<double>(state.iterations() * kChainLength));
}

// One benchmark per kernel and view, then per kernel's floor, in the kernel table's
// order: the names come from the table, so a kernel added there is timed here.
void RegisterAll() {
  for (const TBenchView& v : kViews)
    for (const TKernelInfo& k : AllKernels())
      benchmark::RegisterBenchmark(("Kernel/" + std::string(k.Name) + "/" + v.Name).c_str(), Kernel, k, v.View)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
  for (const TKernelInfo& k : AllKernels())
    benchmark::RegisterBenchmark(("Floor/" + std::string(k.Name)).c_str(), Floor, k)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("CycleCalibration", CycleCalibration)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("AddChainCheck", AddChainCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
