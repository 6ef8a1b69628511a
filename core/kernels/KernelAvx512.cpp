// The wide kernel on AVX-512F: eight doubles per 512-bit vector, masks in mask registers.
// Built with -mavx512f only; run only where the processor has AVX-512F.
//
// Five vectors are in flight, so five independent chains keep the adders busy. The hot
// loop has no branch per iteration: each lane's count advances by a masked add while the
// lane is live, and a masked compare takes the lane out when it escapes. An escaped lane
// goes on computing values nobody reads until the next check. Every kCheckEvery
// iterations each vector with finished lanes packs their pixels onto one list, stored at
// once, and gives those lanes the next pixels of the block, row by row (expanded into
// exactly those lanes), all with mask operations rather than a branch per lane.
// A lane only ever starts at a check, so one that never escapes reaches iteration
// kLastTestedIteration exactly at one: kCheckEvery divides it.
//
// Each lane runs exactly the SSE2 kernel's steps on its pixel: t = (zr2 - zi2) + cx;
// zi = zi * zr; zi = 2 * zi; zi = zi + cy; zr = t; zr2 = zr * zr; zi2 = zi * zi; escape
// when not zr2 + zi2 < bailout. Doubling is exact, whether by an addition or by a
// multiply, so the product by 2 gives the SSE2 kernel's bits and moves one of the five
// additions to the multipliers. Every count is the SSE2 kernel's.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "core/kernels/BlockCursor.h"
#include "core/kernels/WideKernel.h"
#include "core/plane/View.h"

namespace zavrine {
namespace {

constexpr int kLanes = 8;
constexpr int kVectors = kSlotsAvx512;
// Fewer checks leave escaped lanes idle for longer, more cost more in checks; 8 to 17
// did alike on the views measured, and 17 a little better.
constexpr int kCheckEvery = 17;
static_assert(kLastTestedIteration % kCheckEvery == 0, "a lane that never escapes must finish at a check");

using TLanes = __mmask8;

// Lanes set in each mask, looked up rather than counted: no branch.
constexpr auto kLaneCounts = [] {
  std::array<std::uint8_t, 256> counts{};
  for (unsigned lanes = 0; lanes < 256; ++lanes)
    for (unsigned rest = lanes; rest != 0; rest &= rest - 1) ++counts[lanes];
  return counts;
}();

int LaneCount(TLanes lanes) { return kLaneCounts[lanes]; }

// The lowest `n` lanes of `lanes` (which holds at least n).
TLanes LowestLanes(TLanes lanes, int n) {
  unsigned taken = 0, left = lanes;
  for (; n > 0; --n) {
    taken |= left & (~left + 1);
    left &= left - 1;
  }
  return static_cast<TLanes>(taken);
}

// The block's pixels, row by row, handed out to the lanes of a vector at a check.
class TStream {
 public:
  TStream(const TKernelJob& job, int rowBegin, int rowEnd) : FCursor(job, rowBegin, rowEnd) {}

  // Gives the lanes of `lanes`, lowest first, the next pixels while any are left: cx, cy
  // and the address of each pixel's word. Returns the lanes that took one.
  TLanes Fill(TLanes lanes, __m512d& cx, __m512d& cy, __m512i& where) {
    const int wanted = LaneCount(lanes);
    if (wanted <= FCursor.LeftInRow() && !FCursor.Empty()) [[likely]] {
      Take(lanes, wanted, cx, cy, where);  // no lanes at all included: that changes nothing
      return lanes;
    }
    TLanes filled = 0;
    while (lanes != 0 && !FCursor.Empty()) {
      const int left = FCursor.LeftInRow();
      const int taken = LaneCount(lanes) <= left ? LaneCount(lanes) : left;
      const TLanes part = LowestLanes(lanes, taken);
      Take(part, taken, cx, cy, where);
      filled = static_cast<TLanes>(filled | part);
      lanes = static_cast<TLanes>(lanes & ~part);
    }
    return filled;
  }

 private:
  // The next `n` pixels of the current row into `lanes` (n of them).
  void Take(TLanes lanes, int n, __m512d& cx, __m512d& cy, __m512i& where) {
    // The column table is padded, so a load of eight is always inside it.
    cx = _mm512_mask_expand_pd(cx, lanes, _mm512_loadu_pd(FCursor.Cx()));
    cy = _mm512_mask_mov_pd(cy, lanes, _mm512_set1_pd(FCursor.Cy()));
    const auto first = static_cast<long long>(reinterpret_cast<std::intptr_t>(FCursor.Word()));
    const __m512i words = _mm512_add_epi64(_mm512_set1_epi64(first), _mm512_set_epi64(28, 24, 20, 16, 12, 8, 4, 0));
    where = _mm512_mask_expand_epi64(where, lanes, words);
    FCursor.Advance(n);
  }

  TBlockCursor FCursor;
};

// 2.0 where the compiler cannot see it: a visible 2 * x becomes x + x again.
__m512d HiddenTwo() {
  __m512d two = _mm512_set1_pd(2.0);
  asm("" : "+v"(two));
  return two;
}

// One iteration on every lane of a vector, with its escape test: a live lane's count
// advances, and an escape takes the lane out. The kernel and its floor both run this.
[[gnu::always_inline]] inline void Step(__m512d& zr, __m512d& zi, __m512d& zr2, __m512d& zi2, __m512d cx, __m512d cy,
                                        __m512i& count, TLanes& live, __m512d two, __m512i one, __m512d bailout) {
  const __m512d t = _mm512_add_pd(_mm512_sub_pd(zr2, zi2), cx);
  zi = _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(zi, zr), two), cy);
  zr = t;
  zr2 = _mm512_mul_pd(zr, zr);
  zi2 = _mm512_mul_pd(zi, zi);
  count = _mm512_mask_add_epi64(count, live, count, one);
  // Not less (NaN included) is an escape, as in the SSE2 kernel.
  live = _mm512_mask_cmp_pd_mask(live, _mm512_add_pd(zr2, zi2), bailout, _CMP_LT_OQ);
}

}  // namespace

void WideRowsAvx512(const TKernelJob& job, int rowBegin, int rowEnd) {
  TStream stream(job, rowBegin, rowEnd);
  // z, its squares and the counts of five vectors fill the registers; c, which the loop
  // only reads, is left to the compiler to take from memory as an operand.
  __m512d zr[kVectors], zi[kVectors], zr2[kVectors], zi2[kVectors], cx[kVectors], cy[kVectors];
  __m512i count[kVectors], where[kVectors];
  TLanes live[kVectors], held[kVectors];  // still iterating; holding a pixel not yet stored
  const __m512d bailout = _mm512_set1_pd(job.Bailout), two = HiddenTwo();
  const __m512i one = _mm512_set1_epi64(1), last = _mm512_set1_epi64(kLastTestedIteration);
  unsigned anyHeld = 0;
  // The finished pixels of one check: room for every lane, and a whole vector beyond.
  alignas(64) std::int64_t finishedCount[(kVectors + 1) * kLanes], finishedWord[(kVectors + 1) * kLanes];
#pragma GCC unroll 8
  for (int j = 0; j < kVectors; ++j) {
    zr[j] = zi[j] = zr2[j] = zi2[j] = cx[j] = cy[j] = _mm512_setzero_pd();
    count[j] = where[j] = _mm512_setzero_si512();
    live[j] = held[j] = stream.Fill(0xFF, cx[j], cy[j], where[j]);
    anyHeld |= held[j];
  }
  std::int64_t rounds = 0;
  while (anyHeld != 0) {
    for (int i = 0; i < kCheckEvery; ++i) {
#pragma GCC unroll 8
      for (int j = 0; j < kVectors; ++j)
        Step(zr[j], zi[j], zr2[j], zi2[j], cx[j], cy[j], count[j], live[j], two, one, bailout);
    }
    ++rounds;
    // Lanes still live at the last tested iteration never escaped: they count 0.
    TLanes inside[kVectors], done[kVectors];
    unsigned anyDone = 0;
#pragma GCC unroll 8
    for (int j = 0; j < kVectors; ++j) {
      inside[j] = _mm512_mask_cmpeq_epi64_mask(live[j], count[j], last);
      done[j] = static_cast<TLanes>(held[j] & ~(live[j] & ~inside[j]));
      anyDone |= done[j];
    }
    if (anyDone == 0) continue;
    // The counts and addresses of every vector's finished lanes, packed one after another
    // into one list, then stored at once: one loop for all.
    int finished = 0;
    anyHeld = 0;
#pragma GCC unroll 8
    for (int j = 0; j < kVectors; ++j) {
      if (done[j] == 0) {
        anyHeld |= held[j];
        continue;
      }
      const __m512i counts = _mm512_maskz_mov_epi64(static_cast<TLanes>(~inside[j]), count[j]);
      _mm512_storeu_si512(finishedCount + finished, _mm512_maskz_compress_epi64(done[j], counts));
      _mm512_storeu_si512(finishedWord + finished, _mm512_maskz_compress_epi64(done[j], where[j]));
      finished += LaneCount(done[j]);
      const TLanes fresh = stream.Fill(done[j], cx[j], cy[j], where[j]);
      const auto keep = static_cast<TLanes>(~fresh);
      zr[j] = _mm512_maskz_mov_pd(keep, zr[j]);
      zi[j] = _mm512_maskz_mov_pd(keep, zi[j]);
      zr2[j] = _mm512_maskz_mov_pd(keep, zr2[j]);
      zi2[j] = _mm512_maskz_mov_pd(keep, zi2[j]);
      count[j] = _mm512_maskz_mov_epi64(keep, count[j]);
      live[j] = static_cast<TLanes>((live[j] & ~done[j]) | fresh);
      held[j] = static_cast<TLanes>((held[j] & ~done[j]) | fresh);
      anyHeld |= held[j];
    }
    // Palette entry (count AND kPaletteMask), as the SSE2 kernel stores it.
    for (int i = 0; i < finished; ++i)
      *reinterpret_cast<TColor*>(static_cast<std::intptr_t>(finishedWord[i])) =
          job.Palette[finishedCount[i] & kPaletteMask];
  }
  // Every lane of every vector ran each round, whether it held a pixel or not.
  if (job.LaneIterations != nullptr) *job.LaneIterations += rounds * kCheckEvery * kVectors * kLanes;
}

// The same hot loop on a point inside the set (c = -0.2), without checks: what the
// kernel's arithmetic alone costs.
double WideFloorAvx512(std::int64_t iterations) {
  __m512d zr[kVectors], zi[kVectors], zr2[kVectors], zi2[kVectors];
  __m512i count[kVectors];
  TLanes live[kVectors];
  const __m512d cx = _mm512_set1_pd(-0.2), cy = _mm512_setzero_pd(), bailout = _mm512_set1_pd(100.0);
  const __m512d two = HiddenTwo();
  const __m512i one = _mm512_set1_epi64(1);
#pragma GCC unroll 8
  for (int j = 0; j < kVectors; ++j) {
    zr[j] = zi[j] = zr2[j] = zi2[j] = _mm512_setzero_pd();
    asm("" : "+v"(zr[j]));  // separate chains the compiler cannot merge into one
    count[j] = _mm512_setzero_si512();
    live[j] = 0xFF;
  }
  for (std::int64_t i = 0; i < iterations; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < kVectors; ++j) Step(zr[j], zi[j], zr2[j], zi2[j], cx, cy, count[j], live[j], two, one, bailout);
  }
  // Every vector's z, count and mask go into the result, so none of their work is dead.
  __m512d sum = _mm512_setzero_pd();
#pragma GCC unroll 8
  for (int j = 0; j < kVectors; ++j)
    sum = _mm512_mask_add_pd(_mm512_add_pd(sum, _mm512_castsi512_pd(count[j])), live[j], sum, zr[j]);
  alignas(64) double lanes[kLanes];
  _mm512_store_pd(lanes, sum);
  return lanes[0];
}

}  // namespace zavrine
