#pragma once

// The body of the checked wide kernel without mask registers (AVX2), included by its
// file after that has defined its vector traits T, those of CheckedStep
// (WideCheckedStep.h) and:
//   N             lanes per vector
//   Zero(), ZeroI()
//   Load(p), StoreI(p, c)   aligned;  LoadMask(p) integers as a mask
//   Or, AndNot(m, v) v where m is clear;  ClearI(m, c) the same for counts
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
#include "core/kernels/WideCheckedStep.h"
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
        CheckedStep<T>(zr[j], zi[j], zr2[j], zi2[j], T::Load(cx[j]), T::Load(cy[j]), count[j], live[j], two, bailout);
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

}  // namespace
}  // namespace zavrine
