#pragma once

// The body of the checked wide kernel without mask registers (AVX2), included by its
// file after that has defined its vector traits T:
//   V, I          a vector of doubles, a vector of 64-bit integers, N lanes each
//   Set(x), Zero(), ZeroI()
//   Load(p), Store(p, v), StoreI(p, c)   aligned;  LoadMask(p) integers as a mask
//   Add, Sub, Mul lane by lane, each rounded to double: one instruction each
//   Less(a, b)    all ones in lanes where a < b (false for NaN), zero elsewhere
//   And, Or, AndNot(m, v) v where m is clear;  ClearI(m, c) the same for counts
//   Count(c, m)   c + 1 in the lanes of mask m (an integer subtraction of the mask)
//   Lanes(m)      the lanes of m as bits;  LanesMask(bits) the other way round
//   Reached(c)    the lanes whose count is kLastTestedIteration, as bits
//
// As in the AVX-512 kernel, the hot loop has no branch: a lane's count advances while
// the lane is live, its escape test takes it out, and it goes on computing values
// nobody reads until the next check, every kCheckEvery iterations. A check stores the
// finished lanes' pixels and gives them the next pixels of the block, lane by lane (there
// is no expand without mask registers); a lane only ever starts at a check, so one that
// never escapes reaches kLastTestedIteration exactly at one. Each lane runs exactly the
// SSE2 kernel's steps on its pixel, doubling zi * zr by a multiply by 2 (exact), so every
// count is the SSE2 kernel's.

#include <cstdint>

#include "core/kernels/BlockCursor.h"
#include "core/kernels/WideKernel.h"
#include "core/plane/View.h"

namespace zavrine {
namespace {

constexpr int kBatchCheckEvery = 17;
static_assert(kLastTestedIteration % kBatchCheckEvery == 0, "a lane that never escapes must finish at a check");

// The block's pixels, row by row, one at a time: cx and cy of the next one and the
// address of its word. The stream must not be empty.
void TakePixel(TBlockCursor& cursor, double& cx, double& cy, TColor*& word) {
  cx = *cursor.Cx();
  cy = cursor.Cy();
  word = cursor.Word();
  cursor.Advance(1);
}

// 2.0 where the compiler cannot see it: a visible 2 * x becomes x + x again.
template <class T>
typename T::V HiddenTwo() {
  double two = 2.0;
  asm("" : "+m"(two));
  return T::Set(two);
}

// One iteration on every lane of a vector, with its escape test: a live lane's count
// advances, and an escape takes the lane out. The kernel and its floor both run this.
template <class T>
[[gnu::always_inline]] inline void Step(typename T::V& zr, typename T::V& zi, typename T::V& zr2, typename T::V& zi2,
                                        typename T::V cx, typename T::V cy, typename T::I& count, typename T::V& live,
                                        typename T::V two, typename T::V bailout) {
  const typename T::V t = T::Add(T::Sub(zr2, zi2), cx);
  zi = T::Add(T::Mul(T::Mul(zi, zr), two), cy);
  zr = t;
  zr2 = T::Mul(zr, zr);
  zi2 = T::Mul(zi, zi);
  count = T::Count(count, live);
  // Not less (NaN included) is an escape, as in the SSE2 kernel.
  live = T::And(live, T::Less(T::Add(zr2, zi2), bailout));
}

template <class T, int K>
void BatchRows(const TKernelJob& job, int rowBegin, int rowEnd) {
  using V = typename T::V;
  using I = typename T::I;
  constexpr int N = T::N;
  TBlockCursor cursor(job, rowBegin, rowEnd);
  V zr[K], zi[K], zr2[K], zi2[K], live[K];
  I count[K];
  // c of each lane, and where its pixel goes, live in memory: the loop reads c as an
  // operand of its additions, and a check writes single lanes.
  alignas(64) double cx[K][N], cy[K][N];
  alignas(64) std::int64_t counts[N], fresh[N];
  TColor* where[K][N];
  unsigned held[K];
  const V bailout = T::Set(job.Bailout), two = HiddenTwo<T>();
  unsigned anyHeld = 0;
  for (int j = 0; j < K; ++j) {
    held[j] = 0;
    for (int lane = 0; lane < N; ++lane) {
      cx[j][lane] = cy[j][lane] = 0.0;
      where[j][lane] = nullptr;
      if (!cursor.Empty()) {
        TakePixel(cursor, cx[j][lane], cy[j][lane], where[j][lane]);
        held[j] |= 1u << lane;
        fresh[lane] = -1;
      } else {
        fresh[lane] = 0;
      }
    }
    zr[j] = zi[j] = zr2[j] = zi2[j] = T::Zero();
    count[j] = T::ZeroI();
    live[j] = T::LoadMask(fresh);
    anyHeld |= held[j];
  }
  std::int64_t rounds = 0;
  while (anyHeld != 0) {
    for (int i = 0; i < kBatchCheckEvery; ++i) {
#pragma GCC unroll 4
      for (int j = 0; j < K; ++j)
        Step<T>(zr[j], zi[j], zr2[j], zi2[j], T::Load(cx[j]), T::Load(cy[j]), count[j], live[j], two, bailout);
    }
    ++rounds;
    anyHeld = 0;
    for (int j = 0; j < K; ++j) {
      const unsigned liveLanes = T::Lanes(live[j]);
      // Lanes still live at the last tested iteration never escaped: they count 0.
      const unsigned inside = liveLanes & T::Reached(count[j]);
      const unsigned done = held[j] & (~liveLanes | inside);
      if (done == 0) {
        anyHeld |= held[j];
        continue;
      }
      T::StoreI(counts, count[j]);
      unsigned taken = 0;
      for (int lane = 0; lane < N; ++lane) {
        fresh[lane] = 0;
        if ((done >> lane & 1) == 0) continue;
        // Palette entry (count AND kPaletteMask), as the SSE2 kernel stores it.
        *where[j][lane] = job.Palette[(inside >> lane & 1 ? 0 : counts[lane]) & kPaletteMask];
        if (cursor.Empty()) continue;
        TakePixel(cursor, cx[j][lane], cy[j][lane], where[j][lane]);
        fresh[lane] = -1;
        taken |= 1u << lane;
      }
      const V start = T::LoadMask(fresh);
      zr[j] = T::AndNot(start, zr[j]);
      zi[j] = T::AndNot(start, zi[j]);
      zr2[j] = T::AndNot(start, zr2[j]);
      zi2[j] = T::AndNot(start, zi2[j]);
      count[j] = T::ClearI(start, count[j]);
      live[j] = T::Or(T::AndNot(T::LanesMask(done), live[j]), start);
      held[j] = (held[j] & ~done) | taken;
      anyHeld |= held[j];
    }
  }
  // Every lane of every vector ran each round, whether it held a pixel or not.
  if (job.LaneIterations != nullptr) *job.LaneIterations += rounds * kBatchCheckEvery * K * N;
}

// The floor of the same loop on a point inside the set (c = kFloorCx), without checks.
template <class T, int K>
double BatchFloor(std::int64_t iterations) {
  using V = typename T::V;
  using I = typename T::I;
  V zr[K], zi[K], zr2[K], zi2[K], live[K];
  I count[K];
  const V cx = T::Set(kFloorCx), cy = T::Zero(), bailout = T::Set(kDefaultBailout), two = HiddenTwo<T>();
  for (int j = 0; j < K; ++j) {
    zr[j] = zi[j] = zr2[j] = zi2[j] = T::Zero();
    asm("" : "+x"(zr[j]));  // separate chains the compiler cannot merge into one
    count[j] = T::ZeroI();
    live[j] = T::Less(T::Zero(), bailout);
  }
  for (std::int64_t i = 0; i < iterations; ++i) {
#pragma GCC unroll 4
    for (int j = 0; j < K; ++j) Step<T>(zr[j], zi[j], zr2[j], zi2[j], cx, cy, count[j], live[j], two, bailout);
  }
  // Every vector's z, count and mask go into the result, so none of their work is dead.
  double result = 0.0;
  for (int j = 0; j < K; ++j) {
    alignas(64) double lanes[T::N];
    alignas(64) std::int64_t counted[T::N];
    T::Store(lanes, T::And(live[j], zr[j]));
    T::StoreI(counted, count[j]);
    result += lanes[0] + static_cast<double>(counted[0]);
  }
  return result;
}

}  // namespace
}  // namespace zavrine
