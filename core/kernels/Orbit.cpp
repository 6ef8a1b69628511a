#include "core/kernels/Orbit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/plane/View.h"

namespace zavrine {

// The statements below are those of KernelFPU.cpp and KernelSSE.cpp, one for one: the
// same operations in the same order, rounded to double in the same places.

TOrbit ReferenceOrbit(double cx, double cy, double bailout) {
  TOrbit orbit;
  orbit.Steps.reserve(kIterationLimit);
  double zr = 0.0;
  double zi = 0.0;
  int i = 0;
  for (;;) {
    const double nr = static_cast<double>(static_cast<long double>(zr) * zr - static_cast<long double>(zi) * zi + cx);
    const double ni = static_cast<double>(2.0L * zr * zi + cy);
    zr = nr;
    zi = ni;
    const double mag = static_cast<double>(static_cast<long double>(nr) * nr + static_cast<long double>(ni) * ni);
    ++i;
    orbit.Steps.push_back({nr, ni, mag});
    if (mag > bailout) {
      orbit.Overflow = std::isinf(mag);
      break;
    }
    if (i >= kIterationLimit) break;
  }
  orbit.Count = i < kIterationLimit ? i : 0;
  return orbit;
}

TOrbit SseOrbit(double cx, double cy, double bailout) {
  TOrbit orbit;
  orbit.Steps.reserve(kIterationLimit);
  double zr = 0.0;
  double zi = 0.0;
  double zr2 = 0.0;
  double zi2 = 0.0;
  int remaining = kIterationLimit;
  for (;;) {
    const double t = (zr2 - zi2) + cx;
    zi = zi * zr;
    zi = zi + zi;
    zi = zi + cy;
    zr = t;
    if (--remaining == 0) {
      orbit.Steps.push_back({zr, zi, std::nullopt});
      break;
    }
    zr2 = zr * zr;
    zi2 = zi * zi;
    const double mag = zr2 + zi2;
    orbit.Steps.push_back({zr, zi, mag});
    if (!(mag < bailout)) break;
  }
  const int count = kIterationLimit - remaining;
  orbit.Count = count >= kIterationLimit ? 0 : count;
  return orbit;
}

std::uint64_t UlpDistance(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<std::uint64_t>::max();
  // Doubles ordered as integers: negative ones mirrored below zero, so -0.0 meets 0.0.
  auto ordered = [](double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  const std::int64_t oa = ordered(a), ob = ordered(b);
  return oa > ob ? static_cast<std::uint64_t>(oa) - static_cast<std::uint64_t>(ob)
                 : static_cast<std::uint64_t>(ob) - static_cast<std::uint64_t>(oa);
}

std::uint64_t StepDistance(const TOrbitStep& a, const TOrbitStep& b) {
  return std::max(UlpDistance(a.Zr, b.Zr), UlpDistance(a.Zi, b.Zi));
}

TVerdict Explain(const TOrbit& fpu, const TOrbit& sse, double bailout) {
  TVerdict verdict;
  verdict.FpuCount = fpu.Count;
  verdict.SseCount = sse.Count;
  const std::size_t shared = std::min(fpu.Steps.size(), sse.Steps.size());
  for (std::size_t k = 0; k < shared; ++k) {
    const TOrbitStep& a = fpu.Steps[k];
    const TOrbitStep& b = sse.Steps[k];
    const bool magnitudesDiffer = a.Mag && b.Mag && UlpDistance(*a.Mag, *b.Mag) != 0;
    if (StepDistance(a, b) != 0 || magnitudesDiffer) {
      verdict.FirstDifference = static_cast<int>(k) + 1;
      verdict.Ulps = StepDistance(a, b);
      break;
    }
  }
  if (fpu.Overflow) {
    verdict.Reason = TDivergence::Overflow;
    verdict.ReasonIteration = static_cast<int>(fpu.Steps.size());
  } else if (fpu.Count == sse.Count) {
    verdict.Reason = TDivergence::None;
  } else if (verdict.FirstDifference) {
    verdict.Reason = TDivergence::ExtendedRounding;
    verdict.ReasonIteration = *verdict.FirstDifference;
  } else {
    // The same orbit as far as the shorter one goes, yet other counts: one kernel saw
    // an escape the other did not. With the same values that is only the limit met
    // exactly, which the SSE2 kernel counts (>=) and the reference kernel does not (>).
    const TOrbitStep& last = sse.Steps[shared - 1];
    verdict.Reason = last.Mag && *last.Mag == bailout ? TDivergence::ExactLimit : TDivergence::ExtendedRounding;
    verdict.ReasonIteration = static_cast<int>(shared);
  }
  return verdict;
}

}  // namespace zavrine
