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
        total += count == 0 ? 256 : count;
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

// Floors: the escape-time recurrence alone, hand-scheduled, on a point of the interior
// (c = -0.2) so it never escapes. The SSE2 loop keeps everything in registers; the x87
// loop stores nr, ni and mag as doubles and reloads them, as the reference kernel must.
// A kernel's ns_per_iteration on view 1 over its floor's, from the same run, says how
// much the kernel's own code adds to the recurrence.
constexpr std::int64_t kFloorIterations = 1 << 20;

void SseRecurrenceFloor(benchmark::State& state) {
  const double cx = -0.2, cy = 0.0, bailout = 100.0;
  for (auto _ : state) {
    double zr = 0, zi = 0, zr2 = 0, zi2 = 0, t, mag;
    std::int64_t n = kFloorIterations;
    asm volatile(
        "1:\n\t"
        "movapd %[zr2], %[t]\n\t"
        "subsd %[zi2], %[t]\n\t"
        "addsd %[cx], %[t]\n\t"
        "mulsd %[zr], %[zi]\n\t"
        "addsd %[zi], %[zi]\n\t"
        "addsd %[cy], %[zi]\n\t"
        "movapd %[t], %[zr]\n\t"
        "movapd %[zr], %[zr2]\n\t"
        "mulsd %[zr], %[zr2]\n\t"
        "movapd %[zi], %[zi2]\n\t"
        "mulsd %[zi], %[zi2]\n\t"
        "movapd %[zr2], %[mag]\n\t"
        "addsd %[zi2], %[mag]\n\t"
        "comisd %[mag], %[bailout]\n\t"
        "jbe 2f\n\t"
        "dec %[n]\n\t"
        "jnz 1b\n"
        "2:"
        : [zr] "+x"(zr), [zi] "+x"(zi), [zr2] "+x"(zr2), [zi2] "+x"(zi2), [t] "=&x"(t), [mag] "=&x"(mag), [n] "+r"(n)
        : [cx] "x"(cx), [cy] "x"(cy), [bailout] "x"(bailout)
        : "cc");
    benchmark::DoNotOptimize(zr);
  }
  state.counters["ns_per_iteration"] = benchmark::Counter(static_cast<double>(state.iterations() * kFloorIterations),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SseRecurrenceFloor)->UseRealTime();

void FpuRecurrenceFloor(benchmark::State& state) {
  struct {
    double zr, zi, mag, cx, cy;
  } v{};
  const double bailout = 100.0;
  for (auto _ : state) {
    v = {0.0, 0.0, 0.0, -0.2, 0.0};
    std::int64_t n = kFloorIterations;
    asm volatile(
        "1:\n\t"
        "fldl %[zi]\n\t"
        "fmul %%st(0), %%st\n\t"  // zi * zi
        "fldl %[zr]\n\t"
        "fmul %%st(0), %%st\n\t"  // zr * zr
        "fsub %%st(1), %%st\n\t"  // zr^2 - zi^2
        "fstp %%st(1)\n\t"
        "faddl %[cx]\n\t"  // + cx
        "fldl %[zr]\n\t"
        "fadd %%st(0), %%st\n\t"  // 2 zr
        "fmull %[zi]\n\t"         // * zi
        "faddl %[cy]\n\t"         // + cy
        "fstpl %[zi]\n\t"         // ni, stored
        "fstpl %[zr]\n\t"         // nr, stored
        "fldl %[zr]\n\t"
        "fmul %%st(0), %%st\n\t"
        "fldl %[zi]\n\t"
        "fmul %%st(0), %%st\n\t"
        "faddp\n\t"
        "fstpl %[mag]\n\t"  // mag, stored
        "movsd %[mag], %%xmm0\n\t"
        "comisd %[bailout], %%xmm0\n\t"
        "ja 2f\n\t"
        "dec %[n]\n\t"
        "jnz 1b\n"
        "2:"
        : [zr] "+m"(v.zr), [zi] "+m"(v.zi), [mag] "+m"(v.mag), [n] "+r"(n)
        : [cx] "m"(v.cx), [cy] "m"(v.cy), [bailout] "x"(bailout)
        : "cc", "xmm0", "st", "st(1)");
    benchmark::DoNotOptimize(v);
  }
  state.counters["ns_per_iteration"] = benchmark::Counter(static_cast<double>(state.iterations() * kFloorIterations),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FpuRecurrenceFloor)->UseRealTime();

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

// The wide kernels' floors: their hot loop alone, every slot on a point inside the set,
// no escapes to record and no pixels to take. ns_per_iteration is per lane-iteration, so
// it compares with the kernel's on view 1, where every pixel runs all 256 iterations.
void WideFloor(benchmark::State& state) {
  const auto id = static_cast<TKernelId>(state.range(0));
  if (!Supported(id)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  constexpr std::int64_t kIterations = 1 << 18;
  const int slots = id == TKernelId::Avx512 ? kSlotsAvx512 : id == TKernelId::Avx2 ? kSlotsAvx2 : kSlotsSse2;
  for (auto _ : state) {
    const double result = id == TKernelId::Avx512 ? WideFloorAvx512(kIterations)
                          : id == TKernelId::Avx2 ? WideFloorAvx2(kIterations)
                                                  : WideFloorSse2(kIterations);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(std::string(KernelInfo(id).Name));
  const double lanes = static_cast<double>(slots * KernelInfo(id).Lanes);
  state.counters["ns_per_iteration"] = benchmark::Counter(static_cast<double>(state.iterations() * kIterations) * lanes,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WideFloor)
    ->ArgName("kernel")
    ->Arg(static_cast<int>(TKernelId::Sse2Packed))
    ->Arg(static_cast<int>(TKernelId::Avx2))
    ->Arg(static_cast<int>(TKernelId::Avx512))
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
