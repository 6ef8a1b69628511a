// The wide kernel on packed SSE2: two doubles per 128-bit vector. Built with -msse2 only.
//
// The AVX2 kernel's two phases (KernelAvx2.cpp), on 128-bit vectors: a screen of
// kScreenIterations checked iterations on three vectors of two adjacent pixels, then the
// survivors in blocks of kBlock unchecked iterations on four vectors, the lanes that
// escaped in a block replayed with the checked step from the z saved at its start. Where
// the escape limit is below kLastingBailout, an escape need not last, and the slots of
// WideKernelBody.h run instead. The screen counts a lane's passed tests, as AVX2's does.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/kernels/WideKernelBody.h"

namespace zavrine {
namespace {

struct TSse2 {
  using V = __m128d;
  using M = __m128d;
  static constexpr int N = 2;
  static V Set(double x) { return _mm_set1_pd(x); }
  static V Zero() { return _mm_setzero_pd(); }
  static V Load(const double* p) { return _mm_loadu_pd(p); }
  static void Store(double* p, V v) { _mm_storeu_pd(p, v); }
  static V Add(V a, V b) { return _mm_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm_mul_pd(a, b); }
  static M NotLess(V a, V b) { return _mm_cmpnlt_pd(a, b); }
  static M NoLanes() { return _mm_setzero_pd(); }
  static M Or(M a, M b) { return _mm_or_pd(a, b); }
  static bool None(M m) { return _mm_movemask_pd(m) == 0; }
  static bool Full(M m) { return _mm_movemask_pd(m) == 3; }
  static V Blend(V a, V b, M m) { return _mm_or_pd(_mm_andnot_pd(m, a), _mm_and_pd(m, b)); }
  static V Clear(V v, M m) { return _mm_andnot_pd(m, v); }
};

constexpr int kLanes = TSse2::N;
// Measured side by side on the default view, the 1024 x 768 boundary view and a view
// inside the set, as for the AVX-512 kernel.
constexpr int kScreenVectors = 3;
constexpr int kScreenIterations = 30;
constexpr int kBlockVectors = kSlotsSse2;
// The slots, for other limits: three in flight.
constexpr int kSlots = 3;
constexpr int kBlock = 75;
constexpr int kRefillAt = 4;
constexpr int kListSize = 256;
constexpr int kReplayLanes = 4;
constexpr int kQueueSize = kReplayLanes + kBlockVectors * kLanes;
constexpr double kLastingBailout = 16.0;

static_assert(kScreenIterations % 2 == 0 && kScreenIterations >= 2 && kScreenIterations < kLastTestedIteration,
              "the screen tests iteration 1 and leaves survivors to the blocks");
static_assert(kListSize >= (kScreenVectors + kBlockVectors) * kLanes, "a screen and a refill fit the list");
static_assert(kBlockVectors * kLanes <= 16 && kReplayLanes % kLanes == 0, "the held lanes are bits of one word");

using VD = __m128d;

// The blocks' vectors, at offsets the assembler text of RunBlock knows: z, d = zr^2 - zi^2
// of that z, c, and z at the start of the last block.
struct alignas(16) TBlockState {
  VD Zr[kBlockVectors], Zi[kBlockVectors], D[kBlockVectors], Cx[kBlockVectors], Cy[kBlockVectors];
  VD StartZr[kBlockVectors], StartZi[kBlockVectors];
  VD Two;  // 2 in both lanes
};
static_assert(kBlockVectors == 4 && offsetof(TBlockState, Zi) == 64 && offsetof(TBlockState, D) == 128 &&
                  offsetof(TBlockState, Cx) == 192 && offsetof(TBlockState, Cy) == 256 &&
                  offsetof(TBlockState, StartZr) == 320 && offsetof(TBlockState, StartZi) == 384 &&
                  offsetof(TBlockState, Two) == 448,
              "the layout RunBlock's text reads");

// One block, as in the AVX-512 kernel: z kept as the block's start, then kBlock
// iterations of all four vectors with neither count nor test (zr in xmm0-3, zi in xmm4-7,
// d in xmm8-11, xmm12 scratch; 2 from memory). p = zi zr; zr = d + cx; zi = 2 p + cy (by
// a multiply on the even vectors, by an addition on the odd ones); d = zr zr - zi zi.
[[gnu::always_inline]] inline void RunBlock(TBlockState& state) {
  int n = kBlock;
  asm volatile(
      "movapd 0(%[s]), %%xmm0\n\t"
      "movapd 64(%[s]), %%xmm4\n\t"
      "movapd 128(%[s]), %%xmm8\n\t"
      "movapd %%xmm0, 320(%[s])\n\t"
      "movapd %%xmm4, 384(%[s])\n\t"
      "movapd 16(%[s]), %%xmm1\n\t"
      "movapd 80(%[s]), %%xmm5\n\t"
      "movapd 144(%[s]), %%xmm9\n\t"
      "movapd %%xmm1, 336(%[s])\n\t"
      "movapd %%xmm5, 400(%[s])\n\t"
      "movapd 32(%[s]), %%xmm2\n\t"
      "movapd 96(%[s]), %%xmm6\n\t"
      "movapd 160(%[s]), %%xmm10\n\t"
      "movapd %%xmm2, 352(%[s])\n\t"
      "movapd %%xmm6, 416(%[s])\n\t"
      "movapd 48(%[s]), %%xmm3\n\t"
      "movapd 112(%[s]), %%xmm7\n\t"
      "movapd 176(%[s]), %%xmm11\n\t"
      "movapd %%xmm3, 368(%[s])\n\t"
      "movapd %%xmm7, 432(%[s])\n\t"
      "1:\n\t"
      "movapd %%xmm4, %%xmm12\n\t"
      "mulpd %%xmm0, %%xmm12\n\t"
      "movapd %%xmm8, %%xmm0\n\t"
      "addpd 192(%[s]), %%xmm0\n\t"
      "mulpd 448(%[s]), %%xmm12\n\t"
      "addpd 256(%[s]), %%xmm12\n\t"
      "movapd %%xmm12, %%xmm4\n\t"
      "movapd %%xmm0, %%xmm8\n\t"
      "mulpd %%xmm8, %%xmm8\n\t"
      "mulpd %%xmm12, %%xmm12\n\t"
      "subpd %%xmm12, %%xmm8\n\t"
      "movapd %%xmm5, %%xmm12\n\t"
      "mulpd %%xmm1, %%xmm12\n\t"
      "movapd %%xmm9, %%xmm1\n\t"
      "addpd 208(%[s]), %%xmm1\n\t"
      "addpd %%xmm12, %%xmm12\n\t"
      "addpd 272(%[s]), %%xmm12\n\t"
      "movapd %%xmm12, %%xmm5\n\t"
      "movapd %%xmm1, %%xmm9\n\t"
      "mulpd %%xmm9, %%xmm9\n\t"
      "mulpd %%xmm12, %%xmm12\n\t"
      "subpd %%xmm12, %%xmm9\n\t"
      "movapd %%xmm6, %%xmm12\n\t"
      "mulpd %%xmm2, %%xmm12\n\t"
      "movapd %%xmm10, %%xmm2\n\t"
      "addpd 224(%[s]), %%xmm2\n\t"
      "mulpd 448(%[s]), %%xmm12\n\t"
      "addpd 288(%[s]), %%xmm12\n\t"
      "movapd %%xmm12, %%xmm6\n\t"
      "movapd %%xmm2, %%xmm10\n\t"
      "mulpd %%xmm10, %%xmm10\n\t"
      "mulpd %%xmm12, %%xmm12\n\t"
      "subpd %%xmm12, %%xmm10\n\t"
      "movapd %%xmm7, %%xmm12\n\t"
      "mulpd %%xmm3, %%xmm12\n\t"
      "movapd %%xmm11, %%xmm3\n\t"
      "addpd 240(%[s]), %%xmm3\n\t"
      "addpd %%xmm12, %%xmm12\n\t"
      "addpd 304(%[s]), %%xmm12\n\t"
      "movapd %%xmm12, %%xmm7\n\t"
      "movapd %%xmm3, %%xmm11\n\t"
      "mulpd %%xmm11, %%xmm11\n\t"
      "mulpd %%xmm12, %%xmm12\n\t"
      "subpd %%xmm12, %%xmm11\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "movapd %%xmm0, 0(%[s])\n\t"
      "movapd %%xmm4, 64(%[s])\n\t"
      "movapd %%xmm8, 128(%[s])\n\t"
      "movapd %%xmm1, 16(%[s])\n\t"
      "movapd %%xmm5, 80(%[s])\n\t"
      "movapd %%xmm9, 144(%[s])\n\t"
      "movapd %%xmm2, 32(%[s])\n\t"
      "movapd %%xmm6, 96(%[s])\n\t"
      "movapd %%xmm10, 160(%[s])\n\t"
      "movapd %%xmm3, 48(%[s])\n\t"
      "movapd %%xmm7, 112(%[s])\n\t"
      "movapd %%xmm11, 176(%[s])"
      : [n] "+r"(n)
      : [s] "r"(&state)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "cc",
        "memory");
}

// The lanes (as bits) not below the bailout, NaN included: escaped.
unsigned Escaped(VD zr, VD zi, VD bailout) {
  return static_cast<unsigned>(
      _mm_movemask_pd(_mm_cmpnlt_pd(_mm_add_pd(_mm_mul_pd(zr, zr), _mm_mul_pd(zi, zi)), bailout)));
}

// One checked iteration of the replays: a live lane's count advances, an escape takes the
// lane out.
[[gnu::always_inline]] inline void ReplayStep(VD& zr, VD& zi, VD& zr2, VD& zi2, VD cx, VD cy, __m128i& count, VD& live,
                                              VD bailout) {
  const VD t = _mm_add_pd(_mm_sub_pd(zr2, zi2), cx);
  const VD product = _mm_mul_pd(zi, zr);
  zi = _mm_add_pd(_mm_add_pd(product, product), cy);
  zr = t;
  zr2 = _mm_mul_pd(zr, zr);
  zi2 = _mm_mul_pd(zi, zi);
  count = _mm_sub_epi64(count, _mm_castpd_si128(live));
  // Not less (NaN included) is an escape, as in the SSE2 kernel.
  live = _mm_and_pd(live, _mm_cmplt_pd(_mm_add_pd(zr2, zi2), bailout));
}

// A lane between the phases: z, c, its word, the iterations done.
struct TEntry {
  double Zr, Zi, Cx, Cy;
  TColor* Word;
  std::int64_t Done;
};

class TTwoPhase {
 public:
  TTwoPhase(const TKernelJob& job, int rowBegin, int rowEnd)
      : FJob(job), FRow(rowBegin), FRowEnd(job.Width > 0 ? rowEnd : rowBegin), FBailout(_mm_set1_pd(job.Bailout)) {}

  void Run() {
    if (PixelsLeft()) StartRow();
    for (int j = 0; j < kBlockVectors; ++j)
      FState.Zr[j] = FState.Zi[j] = FState.D[j] = FState.Cx[j] = FState.Cy[j] = _mm_setzero_pd();
    FState.Two = _mm_set1_pd(2.0);
    for (int lane = 0; lane < kBlockVectors * kLanes; ++lane) {
      FDone[lane] = 0;
      FWord[lane] = nullptr;
    }
    int free = kBlockVectors * kLanes;
    for (;;) {
      if (free >= kRefillAt) free -= Refill();
      if (free == kBlockVectors * kLanes) break;
      free += Blocks();
    }
    Replay(0);
    if (FJob.LaneIterations != nullptr) *FJob.LaneIterations += FLaneIterations;
  }

 private:
  bool PixelsLeft() const { return FRow < FRowEnd; }
  void NextRow() {
    FColumn = 0;
    if (++FRow < FRowEnd) StartRow();
  }
  void StartRow() {
    FLine = FJob.Rows[FRow];
    FRowCy = FJob.Grid.Cy(FRow);
  }

  // Screens pixels until the list has `wanted` or the rows are done, room allowing.
  void Screen(int wanted) {
    for (int i = FHead; i < FTail; ++i) FList[i - FHead] = FList[i];
    FTail -= FHead;
    FHead = 0;
    while (PixelsLeft() && FTail < wanted && FTail + kScreenVectors * kLanes <= kListSize) ScreenGroup();
  }

  void ScreenGroup() {
    VD zr[kScreenVectors], zi[kScreenVectors], d[kScreenVectors], inside[kScreenVectors];
    alignas(16) VD cx[kScreenVectors], cy[kScreenVectors];
    __m128i passed[kScreenVectors];
    TColor* first[kScreenVectors];
    unsigned valid[kScreenVectors];
    for (int j = 0; j < kScreenVectors; ++j) {
      zr[j] = zi[j] = d[j] = inside[j] = cx[j] = cy[j] = _mm_setzero_pd();
      passed[j] = _mm_setzero_si128();
      first[j] = nullptr;
      valid[j] = 0;
      if (!PixelsLeft()) continue;
      const int lanes = FJob.Width - FColumn < kLanes ? FJob.Width - FColumn : kLanes;
      valid[j] = (1u << lanes) - 1;
      // The column table is padded, so a load of two is always inside it.
      cx[j] = _mm_loadu_pd(FJob.ColumnX + FColumn);
      cy[j] = _mm_set1_pd(FRowCy);
      first[j] = FLine + FColumn;
      FColumn += lanes;
      if (FColumn == FJob.Width) NextRow();
    }
    int steps = 0;
    while (steps < kScreenIterations) {
      // c from memory: hoisted into registers, it would push z out.
      const VD *x = cx, *y = cy;
      asm volatile("" : "+r"(x), "+r"(y));
      for (int twice = 0; twice < 2; ++twice) {
#pragma GCC unroll 4
        for (int j = 0; j < kScreenVectors; ++j) {
          const VD product = _mm_mul_pd(zi[j], zr[j]);
          zr[j] = _mm_add_pd(d[j], x[j]);
          zi[j] = _mm_add_pd(_mm_add_pd(product, product), y[j]);
          const VD zr2 = _mm_mul_pd(zr[j], zr[j]), zi2 = _mm_mul_pd(zi[j], zi[j]);
          d[j] = _mm_sub_pd(zr2, zi2);
          // Not less (NaN included) is an escape, as in the SSE2 kernel.
          inside[j] = _mm_cmplt_pd(_mm_add_pd(zr2, zi2), FBailout);
          passed[j] = _mm_sub_epi64(passed[j], _mm_castpd_si128(inside[j]));
        }
      }
      unsigned any = 0;
      for (int j = 0; j < kScreenVectors; ++j) any |= static_cast<unsigned>(_mm_movemask_pd(inside[j])) & valid[j];
      steps += 2;
      if (any == 0) break;
    }
    FLaneIterations += std::int64_t{steps} * kScreenVectors * kLanes;
    for (int j = 0; j < kScreenVectors; ++j) {
      const auto survivors = static_cast<unsigned>(_mm_movemask_pd(inside[j])) & valid[j];
      for (int lane = 0; lane < kLanes; ++lane) {
        if ((valid[j] >> lane & 1) == 0) continue;
        if ((survivors >> lane & 1) == 0) {
          // Escaped: one more than the tests it passed, within the screen.
          first[j][lane] = FJob.Palette[(passed[j][lane] + 1) & kPaletteMask];
          continue;
        }
        FList[FTail++] = {zr[j][lane], zi[j][lane], cx[j][lane], cy[j][lane], first[j] + lane, kScreenIterations};
      }
    }
  }

  // Gives free lanes survivors from the list, screening more where it runs short.
  // Returns the lanes filled.
  int Refill() {
    constexpr int kAll = kBlockVectors * kLanes;
    if (FTail - FHead < kAll && PixelsLeft()) Screen(kAll);
    int filled = 0;
    for (int j = 0; j < kBlockVectors && FHead < FTail; ++j) {
      bool any = false;
      for (int lane = 0; lane < kLanes && FHead < FTail; ++lane) {
        const int at = j * kLanes + lane;
        if (FHeld >> at & 1) continue;
        const TEntry& e = FList[FHead++];
        FState.Zr[j][lane] = e.Zr;
        FState.Zi[j][lane] = e.Zi;
        FState.Cx[j][lane] = e.Cx;
        FState.Cy[j][lane] = e.Cy;
        FWord[at] = e.Word;
        FDone[at] = e.Done;
        FHeld |= 1u << at;
        any = true;
        ++filled;
      }
      // zr^2 - zi^2 of every lane: for the lanes held already the value they have.
      if (any) FState.D[j] = _mm_sub_pd(_mm_mul_pd(FState.Zr[j], FState.Zr[j]), _mm_mul_pd(FState.Zi[j], FState.Zi[j]));
    }
    return filled;
  }

  // Blocks until a held lane escapes or the first reaches the last tested iteration; then
  // the escaped lanes are queued for their replay and the lanes past the last tested
  // iteration that never escaped stored as 0. Returns the lanes freed.
  int Blocks() {
    std::int64_t fewest = kLastTestedIteration;
    for (int at = 0; at < kBlockVectors * kLanes; ++at)
      if ((FHeld >> at & 1) != 0 && FDone[at] < fewest) fewest = FDone[at];
    // A held lane has not reached the last tested iteration: at least one block.
    const auto blocks = static_cast<int>((kLastTestedIteration - fewest + kBlock - 1) / kBlock);
    unsigned escaped = 0;
    int done = 0;
    do {
      RunBlock(FState);
      for (int j = 0; j < kBlockVectors; ++j) escaped |= Escaped(FState.Zr[j], FState.Zi[j], FBailout) << (j * kLanes);
      escaped &= FHeld;
      ++done;
    } while (escaped == 0 && done < blocks);
    FLaneIterations += std::int64_t{done} * kBlock * kBlockVectors * kLanes;
    int freed = 0;
    for (int at = 0; at < kBlockVectors * kLanes; ++at) {
      if ((FHeld >> at & 1) == 0) continue;
      FDone[at] += std::int64_t{done} * kBlock;
      const int j = at / kLanes, lane = at % kLanes;
      if ((escaped >> at & 1) != 0) {
        // Iterations done at the last block's start.
        FQueue[FQueued++] = {
            FState.StartZr[j][lane], FState.StartZi[j][lane], FState.Cx[j][lane], FState.Cy[j][lane], FWord[at],
            FDone[at] - kBlock};
      } else if (FDone[at] >= kLastTestedIteration) {
        *FWord[at] = FJob.Palette[0];
      } else {
        continue;
      }
      FHeld &= ~(1u << at);
      ++freed;
    }
    // Whole replays only, so fewer than kReplayLanes stay queued.
    while (FQueued >= kReplayLanes) Replay(FQueued - kReplayLanes);
    return freed;
  }

  // Replays the queued lanes from `first` to the end (kReplayLanes at most) with the
  // checked step from the block's start, until all have escaped (within kBlock steps,
  // where the block's end found them); a count past the last tested iteration is 0.
  void Replay(int first) {
    const int n = FQueued - first;
    if (n <= 0) return;
    constexpr int kVectors = kReplayLanes / kLanes;
    alignas(16) double zr[kReplayLanes] = {}, zi[kReplayLanes] = {}, cx[kReplayLanes] = {}, cy[kReplayLanes] = {};
    alignas(16) std::int64_t count[kReplayLanes] = {}, live[kReplayLanes] = {};
    for (int i = 0; i < n; ++i) {
      const TEntry& e = FQueue[first + i];
      zr[i] = e.Zr;
      zi[i] = e.Zi;
      cx[i] = e.Cx;
      cy[i] = e.Cy;
      count[i] = e.Done;
      live[i] = -1;
    }
    VD vzr[kVectors], vzi[kVectors], vzr2[kVectors], vzi2[kVectors], vlive[kVectors];
    __m128i vcount[kVectors];
    for (int j = 0; j < kVectors; ++j) {
      vzr[j] = _mm_load_pd(zr + j * kLanes);
      vzi[j] = _mm_load_pd(zi + j * kLanes);
      vzr2[j] = _mm_mul_pd(vzr[j], vzr[j]);
      vzi2[j] = _mm_mul_pd(vzi[j], vzi[j]);
      vcount[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(count + j * kLanes));
      vlive[j] = _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(live + j * kLanes)));
    }
    int steps = 0;
    for (unsigned any = 1; any != 0; ++steps) {
      any = 0;
      for (int j = 0; j < kVectors; ++j) {
        ReplayStep(vzr[j], vzi[j], vzr2[j], vzi2[j], _mm_load_pd(cx + j * kLanes), _mm_load_pd(cy + j * kLanes),
                   vcount[j], vlive[j], FBailout);
        any |= static_cast<unsigned>(_mm_movemask_pd(vlive[j]));
      }
    }
    FLaneIterations += std::int64_t{steps} * kReplayLanes;
    for (int j = 0; j < kVectors; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(count + j * kLanes), vcount[j]);
    for (int i = 0; i < n; ++i)
      *FQueue[first + i].Word = FJob.Palette[(count[i] > kLastTestedIteration ? 0 : count[i]) & kPaletteMask];
    FQueued = first;
  }

  const TKernelJob& FJob;
  int FRow, FRowEnd, FColumn = 0;
  PIntegerArray FLine = nullptr;
  double FRowCy = 0.0;
  const VD FBailout;
  std::int64_t FLaneIterations = 0;
  TBlockState FState;
  std::int64_t FDone[kBlockVectors * kLanes];
  TColor* FWord[kBlockVectors * kLanes];
  unsigned FHeld = 0;
  TEntry FList[kListSize];
  int FHead = 0, FTail = 0;
  TEntry FQueue[kQueueSize];
  int FQueued = 0;
};

}  // namespace

// The two phases where an escape lasts; elsewhere the slots, three in flight.
void WideRowsSse2(const TKernelJob& job, int rowBegin, int rowEnd) {
  if (job.Bailout >= kLastingBailout)
    TTwoPhase(job, rowBegin, rowEnd).Run();
  else
    WideRows<TSse2, kSlots>(job, rowBegin, rowEnd);
}

// The loop that bounds the kernel: the blocks alone on c = kFloorCx, each block's end
// tested.
double WideFloorSse2(std::int64_t iterations) {
  TBlockState state;
  const VD bailout = _mm_set1_pd(kDefaultBailout);
  for (int j = 0; j < kBlockVectors; ++j) {
    state.Zr[j] = state.Zi[j] = state.D[j] = state.Cy[j] = _mm_setzero_pd();
    state.Cx[j] = _mm_set1_pd(kFloorCx);
  }
  state.Two = _mm_set1_pd(2.0);
  unsigned escaped = 0;
  for (std::int64_t i = 0; i < iterations; i += kBlock) {
    RunBlock(state);
    for (int j = 0; j < kBlockVectors; ++j) escaped |= Escaped(state.Zr[j], state.Zi[j], bailout);
  }
  // Every vector's z and the tests go into the result, so none of their work is dead.
  double result = static_cast<double>(escaped);
  for (int j = 0; j < kBlockVectors; ++j) result += state.Zr[j][0] + state.Zi[j][0];
  return result;
}

}  // namespace zavrine
