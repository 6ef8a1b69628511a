#pragma once

// The checked step of the wide kernels without mask registers, on one vector of lanes and
// a mask of its live lanes: the two phases' replays (WideTwoPhaseBody.h) and AVX2's
// checked batches (WideBatchBody.h) run it. Vector traits T:
//   V, I          a vector of doubles, a vector of 64-bit integers
//   Set(x);  Add, Sub, Mul lane by lane, each rounded to double: one instruction each
//   Twice(p, two) 2 p, exact: by a multiply by `two` (2.0 in every lane) or by an addition
//   Less(a, b)    all ones in lanes where a < b (false for NaN), zero elsewhere;  And
//   Count(c, m)   c + 1 in the lanes of mask m (an integer subtraction of the mask)

namespace zavrine {
namespace {

// 2.0 where the compiler cannot see it: a visible 2 * x becomes x + x again.
template <class T>
typename T::V HiddenTwo() {
  double two = 2.0;
  asm("" : "+m"(two));
  return T::Set(two);
}

// One iteration on every lane of a vector, with its escape test: a live lane's count
// advances, and an escape takes the lane out. Each lane runs exactly the SSE2 kernel's
// step: t = (zr2 - zi2) + cx; zi = 2 (zi zr) + cy; zr = t; zr2 = zr zr; zi2 = zi zi.
template <class T>
[[gnu::always_inline]] inline void CheckedStep(typename T::V& zr, typename T::V& zi, typename T::V& zr2,
                                               typename T::V& zi2, typename T::V cx, typename T::V cy,
                                               typename T::I& count, typename T::V& live, typename T::V two,
                                               typename T::V bailout) {
  const typename T::V t = T::Add(T::Sub(zr2, zi2), cx);
  zi = T::Add(T::Twice(T::Mul(zi, zr), two), cy);
  zr = t;
  zr2 = T::Mul(zr, zr);
  zi2 = T::Mul(zi, zi);
  count = T::Count(count, live);
  // Not less (NaN included) is an escape, as in the SSE2 kernel.
  live = T::And(live, T::Less(T::Add(zr2, zi2), bailout));
}

}  // namespace
}  // namespace zavrine
