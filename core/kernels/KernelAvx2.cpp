// The wide kernel on AVX2: four doubles per 256-bit vector. Built with -mavx2 -mbmi2
// -mpopcnt; run only where the processor has all three (the kernel table asks).
//
// The AVX-512 kernel's two phases (KernelAvx512.cpp has the whole account), with 16
// registers and no mask registers, compress or expand: a screen of kScreenIterations
// checked iterations on three vectors of four adjacent pixels, then the survivors in
// blocks of kBlock unchecked iterations on four vectors, the lanes that escaped in a block
// replayed with the checked step from the z saved at its start. Lanes are put on the
// lists and taken from them one by one. Where the escape limit is below kLastingBailout,
// an escape need not last, and the checked batches of WideBatchBody.h run instead.
//
// The screen counts a lane's passed tests rather than its live iterations: with such a
// limit an escape lasts from whichever iteration it happens on, the first included (an
// escape there means |c| >= 4, so |z_2| >= |c| (|c| - 1) >= 3 |c|, and from then on the
// AVX-512 kernel's argument holds), so a lane that failed a test fails every later one,
// and its count is its passed tests plus one. That spares the screen a register of live
// lanes per vector: three vectors' z, d and counts fit the sixteen registers.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/kernels/WideBatchBody.h"

namespace zavrine {
namespace {

struct TAvx2 {
  using V = __m256d;
  using I = __m256i;
  static constexpr int N = 4;
  static V Set(double x) { return _mm256_set1_pd(x); }
  static V Zero() { return _mm256_setzero_pd(); }
  static I ZeroI() { return _mm256_setzero_si256(); }
  static V Load(const double* p) { return _mm256_load_pd(p); }
  static void Store(double* p, V v) { _mm256_store_pd(p, v); }
  static void StoreI(std::int64_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  static V LoadMask(const std::int64_t* p) {
    return _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V Less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static V And(V a, V b) { return _mm256_and_pd(a, b); }
  static V AndNot(V m, V v) { return _mm256_andnot_pd(m, v); }
  static V Or(V a, V b) { return _mm256_or_pd(a, b); }
  static I Count(I c, V m) { return _mm256_sub_epi64(c, _mm256_castpd_si256(m)); }
  static I ClearI(V m, I c) { return _mm256_andnot_si256(_mm256_castpd_si256(m), c); }
  static unsigned Lanes(V m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
  static unsigned Reached(I c) {
    return Lanes(_mm256_castsi256_pd(_mm256_cmpeq_epi64(c, _mm256_set1_epi64x(kLastTestedIteration))));
  }
  static V LanesMask(unsigned lanes) {
    const __m256i bits = _mm256_set_epi64x(8, 4, 2, 1);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(lanes), bits);
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, bits));
  }
};

constexpr int kLanes = TAvx2::N;
// Measured side by side on the default view, the 1024 x 768 boundary view and a view
// inside the set, as for the AVX-512 kernel.
constexpr int kScreenVectors = 3;
constexpr int kScreenIterations = 30;
constexpr int kBlockVectors = kSlotsAvx2;
// The checked batches, for other limits: three vectors in flight.
constexpr int kBatchVectors = 3;
constexpr int kBlock = 75;
constexpr int kRefillAt = 8;
constexpr int kListSize = 512;
constexpr int kReplayLanes = 8;
constexpr int kQueueSize = kReplayLanes + kBlockVectors * kLanes;
constexpr double kLastingBailout = 16.0;
constexpr double kTwo = 2.0;

static_assert(kScreenIterations % 2 == 0 && kScreenIterations >= 2 && kScreenIterations < kLastTestedIteration,
              "the screen tests iteration 1 and leaves survivors to the blocks");
static_assert(kListSize >= (kScreenVectors + kBlockVectors) * kLanes, "a screen and a refill fit the list");
static_assert(kBlockVectors * kLanes <= 16 && kReplayLanes % kLanes == 0, "the held lanes are bits of one word");

using VD = __m256d;

// The blocks' vectors, at offsets the assembler text of RunBlock knows: z, d = zr^2 - zi^2
// of that z, c, and z at the start of the last block.
struct alignas(32) TBlockState {
  VD Zr[kBlockVectors], Zi[kBlockVectors], D[kBlockVectors], Cx[kBlockVectors], Cy[kBlockVectors];
  VD StartZr[kBlockVectors], StartZi[kBlockVectors];
};
static_assert(kBlockVectors == 4 && offsetof(TBlockState, Zi) == 128 && offsetof(TBlockState, D) == 256 &&
                  offsetof(TBlockState, Cx) == 384 && offsetof(TBlockState, Cy) == 512 &&
                  offsetof(TBlockState, StartZr) == 640 && offsetof(TBlockState, StartZi) == 768,
              "the layout RunBlock's text reads");

// One block, as in the AVX-512 kernel: z kept as the block's start, then kBlock
// iterations of all four vectors with neither count nor test (zr in ymm0-3, zi in ymm4-7,
// d in ymm8-11, 2 in ymm12, ymm13 and ymm14 scratch). p = zr zi; zr = d + cx;
// zi = 2 p + cy (by a multiply on the even vectors, by an addition on the odd ones);
// d = zr zr - zi zi.
[[gnu::always_inline]] inline void RunBlock(TBlockState& state) {
  int n = kBlock;
  asm volatile(
      "vbroadcastsd %[two], %%ymm12\n\t"
      "vmovapd 0(%[s]), %%ymm0\n\t"
      "vmovapd 128(%[s]), %%ymm4\n\t"
      "vmovapd 256(%[s]), %%ymm8\n\t"
      "vmovapd %%ymm0, 640(%[s])\n\t"
      "vmovapd %%ymm4, 768(%[s])\n\t"
      "vmovapd 32(%[s]), %%ymm1\n\t"
      "vmovapd 160(%[s]), %%ymm5\n\t"
      "vmovapd 288(%[s]), %%ymm9\n\t"
      "vmovapd %%ymm1, 672(%[s])\n\t"
      "vmovapd %%ymm5, 800(%[s])\n\t"
      "vmovapd 64(%[s]), %%ymm2\n\t"
      "vmovapd 192(%[s]), %%ymm6\n\t"
      "vmovapd 320(%[s]), %%ymm10\n\t"
      "vmovapd %%ymm2, 704(%[s])\n\t"
      "vmovapd %%ymm6, 832(%[s])\n\t"
      "vmovapd 96(%[s]), %%ymm3\n\t"
      "vmovapd 224(%[s]), %%ymm7\n\t"
      "vmovapd 352(%[s]), %%ymm11\n\t"
      "vmovapd %%ymm3, 736(%[s])\n\t"
      "vmovapd %%ymm7, 864(%[s])\n\t"
      "1:\n\t"
      "vmulpd %%ymm0, %%ymm4, %%ymm13\n\t"
      "vaddpd 384(%[s]), %%ymm8, %%ymm0\n\t"
      "vmulpd %%ymm12, %%ymm13, %%ymm13\n\t"
      "vaddpd 512(%[s]), %%ymm13, %%ymm4\n\t"
      "vmulpd %%ymm0, %%ymm0, %%ymm13\n\t"
      "vmulpd %%ymm4, %%ymm4, %%ymm14\n\t"
      "vsubpd %%ymm14, %%ymm13, %%ymm8\n\t"
      "vmulpd %%ymm1, %%ymm5, %%ymm13\n\t"
      "vaddpd 416(%[s]), %%ymm9, %%ymm1\n\t"
      "vaddpd %%ymm13, %%ymm13, %%ymm13\n\t"
      "vaddpd 544(%[s]), %%ymm13, %%ymm5\n\t"
      "vmulpd %%ymm1, %%ymm1, %%ymm13\n\t"
      "vmulpd %%ymm5, %%ymm5, %%ymm14\n\t"
      "vsubpd %%ymm14, %%ymm13, %%ymm9\n\t"
      "vmulpd %%ymm2, %%ymm6, %%ymm13\n\t"
      "vaddpd 448(%[s]), %%ymm10, %%ymm2\n\t"
      "vmulpd %%ymm12, %%ymm13, %%ymm13\n\t"
      "vaddpd 576(%[s]), %%ymm13, %%ymm6\n\t"
      "vmulpd %%ymm2, %%ymm2, %%ymm13\n\t"
      "vmulpd %%ymm6, %%ymm6, %%ymm14\n\t"
      "vsubpd %%ymm14, %%ymm13, %%ymm10\n\t"
      "vmulpd %%ymm3, %%ymm7, %%ymm13\n\t"
      "vaddpd 480(%[s]), %%ymm11, %%ymm3\n\t"
      "vaddpd %%ymm13, %%ymm13, %%ymm13\n\t"
      "vaddpd 608(%[s]), %%ymm13, %%ymm7\n\t"
      "vmulpd %%ymm3, %%ymm3, %%ymm13\n\t"
      "vmulpd %%ymm7, %%ymm7, %%ymm14\n\t"
      "vsubpd %%ymm14, %%ymm13, %%ymm11\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "vmovapd %%ymm0, 0(%[s])\n\t"
      "vmovapd %%ymm4, 128(%[s])\n\t"
      "vmovapd %%ymm8, 256(%[s])\n\t"
      "vmovapd %%ymm1, 32(%[s])\n\t"
      "vmovapd %%ymm5, 160(%[s])\n\t"
      "vmovapd %%ymm9, 288(%[s])\n\t"
      "vmovapd %%ymm2, 64(%[s])\n\t"
      "vmovapd %%ymm6, 192(%[s])\n\t"
      "vmovapd %%ymm10, 320(%[s])\n\t"
      "vmovapd %%ymm3, 96(%[s])\n\t"
      "vmovapd %%ymm7, 224(%[s])\n\t"
      "vmovapd %%ymm11, 352(%[s])"
      : [n] "+r"(n)
      : [s] "r"(&state), [two] "m"(kTwo)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "xmm14", "cc", "memory");
}

// The lanes (as bits) not below the bailout, NaN included: escaped.
unsigned Escaped(VD zr, VD zi, VD bailout) {
  return static_cast<unsigned>(_mm256_movemask_pd(
      _mm256_cmp_pd(_mm256_add_pd(_mm256_mul_pd(zr, zr), _mm256_mul_pd(zi, zi)), bailout, _CMP_NLT_UQ)));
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
      : FJob(job),
        FRow(rowBegin),
        FRowEnd(job.Width > 0 ? rowEnd : rowBegin),
        FBailout(_mm256_set1_pd(job.Bailout)),
        FTwo(HiddenTwo<TAvx2>()) {}

  void Run() {
    if (PixelsLeft()) StartRow();
    for (int j = 0; j < kBlockVectors; ++j)
      FState.Zr[j] = FState.Zi[j] = FState.D[j] = FState.Cx[j] = FState.Cy[j] = _mm256_setzero_pd();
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
    alignas(32) VD cx[kScreenVectors], cy[kScreenVectors];
    __m256i passed[kScreenVectors];
    TColor* first[kScreenVectors];
    unsigned valid[kScreenVectors];
    for (int j = 0; j < kScreenVectors; ++j) {
      zr[j] = zi[j] = d[j] = inside[j] = cx[j] = cy[j] = _mm256_setzero_pd();
      passed[j] = _mm256_setzero_si256();
      first[j] = nullptr;
      valid[j] = 0;
      if (!PixelsLeft()) continue;
      const int lanes = FJob.Width - FColumn < kLanes ? FJob.Width - FColumn : kLanes;
      valid[j] = _bzhi_u32(0xF, static_cast<unsigned>(lanes));
      // The column table is padded, so a load of four is always inside it.
      cx[j] = _mm256_loadu_pd(FJob.ColumnX + FColumn);
      cy[j] = _mm256_set1_pd(FRowCy);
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
          const VD product = _mm256_mul_pd(zi[j], zr[j]);
          zr[j] = _mm256_add_pd(d[j], x[j]);
          zi[j] = _mm256_add_pd(_mm256_mul_pd(product, FTwo), y[j]);
          const VD zr2 = _mm256_mul_pd(zr[j], zr[j]), zi2 = _mm256_mul_pd(zi[j], zi[j]);
          d[j] = _mm256_sub_pd(zr2, zi2);
          // Not less (NaN included) is an escape, as in the SSE2 kernel.
          inside[j] = _mm256_cmp_pd(_mm256_add_pd(zr2, zi2), FBailout, _CMP_LT_OQ);
          passed[j] = _mm256_sub_epi64(passed[j], _mm256_castpd_si256(inside[j]));
        }
      }
      unsigned any = 0;
      for (int j = 0; j < kScreenVectors; ++j) any |= static_cast<unsigned>(_mm256_movemask_pd(inside[j])) & valid[j];
      steps += 2;
      if (any == 0) break;
    }
    FLaneIterations += std::int64_t{steps} * kScreenVectors * kLanes;
    for (int j = 0; j < kScreenVectors; ++j) {
      const auto survivors = static_cast<unsigned>(_mm256_movemask_pd(inside[j])) & valid[j];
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
      if (any)
        FState.D[j] =
            _mm256_sub_pd(_mm256_mul_pd(FState.Zr[j], FState.Zr[j]), _mm256_mul_pd(FState.Zi[j], FState.Zi[j]));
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
    alignas(32) double zr[kReplayLanes] = {}, zi[kReplayLanes] = {}, cx[kReplayLanes] = {}, cy[kReplayLanes] = {};
    alignas(32) std::int64_t count[kReplayLanes] = {}, live[kReplayLanes] = {};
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
    __m256i vcount[kVectors];
    for (int j = 0; j < kVectors; ++j) {
      vzr[j] = _mm256_load_pd(zr + j * kLanes);
      vzi[j] = _mm256_load_pd(zi + j * kLanes);
      vzr2[j] = _mm256_mul_pd(vzr[j], vzr[j]);
      vzi2[j] = _mm256_mul_pd(vzi[j], vzi[j]);
      vcount[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(count + j * kLanes));
      vlive[j] = TAvx2::LoadMask(live + j * kLanes);
    }
    int steps = 0;
    for (unsigned any = 1; any != 0; ++steps) {
      any = 0;
      for (int j = 0; j < kVectors; ++j) {
        Step<TAvx2>(vzr[j], vzi[j], vzr2[j], vzi2[j], _mm256_load_pd(cx + j * kLanes), _mm256_load_pd(cy + j * kLanes),
                    vcount[j], vlive[j], FTwo, FBailout);
        any |= TAvx2::Lanes(vlive[j]);
      }
    }
    FLaneIterations += std::int64_t{steps} * kReplayLanes;
    for (int j = 0; j < kVectors; ++j) _mm256_store_si256(reinterpret_cast<__m256i*>(count + j * kLanes), vcount[j]);
    for (int i = 0; i < n; ++i)
      *FQueue[first + i].Word = FJob.Palette[(count[i] > kLastTestedIteration ? 0 : count[i]) & kPaletteMask];
    FQueued = first;
  }

  const TKernelJob& FJob;
  int FRow, FRowEnd, FColumn = 0;
  PIntegerArray FLine = nullptr;
  double FRowCy = 0.0;
  const VD FBailout, FTwo;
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

// The two phases where an escape lasts; elsewhere the checked batches, three vectors in
// flight, their c read from memory.
void WideRowsAvx2(const TKernelJob& job, int rowBegin, int rowEnd) {
  if (job.Bailout >= kLastingBailout)
    TTwoPhase(job, rowBegin, rowEnd).Run();
  else
    BatchRows<TAvx2, kBatchVectors>(job, rowBegin, rowEnd);
}

// The loop that bounds the kernel: the blocks alone on c = kFloorCx, each block's end
// tested.
double WideFloorAvx2(std::int64_t iterations) {
  TBlockState state;
  const VD bailout = _mm256_set1_pd(kDefaultBailout);
  for (int j = 0; j < kBlockVectors; ++j) {
    state.Zr[j] = state.Zi[j] = state.D[j] = state.Cy[j] = _mm256_setzero_pd();
    state.Cx[j] = _mm256_set1_pd(kFloorCx);
  }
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
