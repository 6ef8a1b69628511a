#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The orbit of one point under each kernel, iteration by iteration, with the values each
// kernel stores: for following a pixel on which the two kernels disagree back to the
// first bit where their arithmetic parts. The iteration is the kernels' own, written
// out once more step for step (the tests hold its counts equal to the kernels').

namespace zavrine {

// z and its squared magnitude after one iteration, as the kernel holds them. The SSE2
// kernel computes no magnitude on its last iteration, 256: Mag is empty there.
struct TOrbitStep {
  double Zr;
  double Zi;
  std::optional<double> Mag;
};

struct TOrbit {
  std::vector<TOrbitStep> Steps;  // Steps[k - 1] is iteration k
  int Count = 0;                  // the pixel's iteration count, 0 to 255
  bool Overflow = false;          // the reference kernel stopped: a stored value overflowed
};

// The reference kernel's orbit: x87 extended arithmetic, nr, ni and mag stored as doubles;
// escapes when mag > bailout.
TOrbit ReferenceOrbit(double cx, double cy, double bailout);
// The SSE2 kernel's orbit: double arithmetic, squares carried over; escapes when
// mag >= bailout (or mag is not a number), never tested on iteration 256.
TOrbit SseOrbit(double cx, double cy, double bailout);

enum class TDivergence { None, ExtendedRounding, ExactLimit, Overflow };

// Why the two counts of a point differ.
struct TVerdict {
  int FpuCount = 0;
  int SseCount = 0;
  // The first iteration at which the stored zr, zi or mag differ, among the iterations
  // both kernels ran; empty where they ran alike to the end of the shorter orbit.
  std::optional<int> FirstDifference;
  std::uint64_t Ulps = 0;  // the distance there, in units in the last place (the larger of zr's and zi's)
  TDivergence Reason = TDivergence::None;
  int ReasonIteration = 0;  // the iteration the reason names (the difference, the exact limit, the overflow)
};

TVerdict Explain(const TOrbit& fpu, const TOrbit& sse, double bailout);

// How many doubles lie between a and b (0 where equal, also for 0.0 and -0.0); the
// largest value where either is not a number.
std::uint64_t UlpDistance(double a, double b);
// The distance between two kernels' steps: the larger of zr's and zi's, in ulps.
std::uint64_t StepDistance(const TOrbitStep& a, const TOrbitStep& b);

}  // namespace zavrine
