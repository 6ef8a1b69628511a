// The wide kernel on AVX-512: eight doubles per 512-bit vector, masks in mask registers.
// Built with -mavx512f -mavx512dq -mavx512bw -mavx512vl -mbmi2 -mpopcnt; run only where
// the processor has all of them (the kernel table asks).
//
// Two phases. Most pixels of a view escape young, and most of the time goes to the few
// that do not:
//
// A, the screen: eight adjacent pixels of a row per vector, kScreenVectors vectors at a
// time, run with the checked step (count, escape test) for up to kScreenIterations
// iterations, leaving early once no lane is live. The escaped lanes' palette words go
// to their row with one masked store; the survivors (z, c, the address of the pixel's
// word) are packed onto a bounded list.
//
// B, the blocks: kBlockVectors vectors take survivors from the list and run them in
// blocks of kBlock iterations with neither count nor test, only the recurrence. At a
// block's end every lane's magnitude is tested once. A lane that escaped somewhere in
// the block is replayed with the checked step from the z saved at the block's start,
// which finds the very iteration the SSE2 kernel stops at; a lane past the last tested
// iteration that has not escaped never escaped, and counts 0. Finished lanes are refilled
// from the list once enough of them are free.
//
// Why testing only at a block's end is exact: an escape, once it happens, lasts. Let the
// lane escape at iteration m, that is the computed zr^2 + zi^2 is not below the bailout B
// (m >= 2: iteration 1 is always checked in the screen, and a lane only reaches the
// blocks having passed it). Iteration 1 passed, so |c|^2 = |z_1|^2 < B <= |z_m|^2 up to a
// few units of rounding, hence |c| <= |z_m| (1 + 4u). If B >= 16, |z_m| >= 4 (less the
// same few units), and z_{m+1} = z_m^2 + c as computed differs from the exact value by
// some 3u (|z_m|^2 + |c|), so
//   |z_{m+1}| >= |z_m|^2 - |c| - rounding >= |z_m| (|z_m| - 1 - 5u) - rounding > 2.9 |z_m|:
// the magnitude grows by more than 8 and stays at or above B, and |z_{m+1}| >= |c| again,
// so the same holds at every later iteration. Where a value grows beyond a double it
// becomes inf, and the magnitude inf or NaN from then on (a square of inf is inf, inf -
// inf or 0 * inf is NaN, and NaN stays NaN), which never passes the test either; the
// replay runs the same operations, so it counts such a lane exactly too. The argument
// needs B >= 16 (B = inf included), which the window's 100 meets; for any other bailout
// the screen runs every pixel to the end with the checked step, and the blocks never run.
//
// Every step is the SSE2 kernel's: t = (zr2 - zi2) + cx; zi = 2 (zi zr) + cy; zr = t;
// zr2 = zr zr; zi2 = zi zi; escape when not zr2 + zi2 < bailout. The blocks keep zr2 - zi2
// rather than both squares; doubling is exact, whether by an addition or by a multiply,
// and half the vectors of a block double by a multiply, so the block's seven operations
// split between the multipliers and the adders. Every count is the SSE2 kernel's.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/kernels/WideKernel.h"
#include "core/plane/View.h"

namespace zavrine {
namespace {

constexpr int kLanes = 8;
// The screen: vectors in flight, and the iterations a pixel gets before it joins the list.
// The blocks: vectors in flight (all the registers hold), iterations per block, free lanes
// before a refill. Measured side by side on the default view, a 1024 x 768 view of the
// boundary and a view inside the set: a screen of 30 gave the first two 5 to 10 % more
// than one of 16 (fewer pixels reach the blocks, so less list and refill work) and the
// third 2 to 5 % less; blocks of 45 to 225 did alike, 10 to 15 % better than blocks of 15,
// whose ends (a test, a branch that waits for the block's last iteration, the replays)
// cost more than the replays of longer blocks, which stop once their lanes have escaped.
// 75 takes a pixel from 30 to 255 in three blocks. 4 to 6 screen vectors and refills at
// 24 to 64 free lanes did alike.
constexpr int kScreenVectors = 6;
constexpr int kScreenIterations = 30;
constexpr int kBlockVectors = kSlotsAvx512;
constexpr int kBlock = 75;
constexpr int kRefillAt = 40;
// Survivors waiting for the blocks: a bound, however many rows the call has.
constexpr int kListSize = 1024;
// Lanes replayed at a time, and the queue that gathers them between blocks.
constexpr int kReplayVectors = 4;
constexpr int kQueueSize = (kReplayVectors + kBlockVectors) * kLanes;

static_assert(kScreenIterations % 2 == 0 && kScreenIterations >= 2 && kScreenIterations < kLastTestedIteration,
              "the screen tests iteration 1 and leaves survivors to the blocks");
static_assert(kIterationLimit % 2 == 0, "a screen to the end runs its steps in pairs");
static_assert(kListSize >= kScreenVectors * kLanes + kBlockVectors * kLanes, "a screen and a refill fit the list");

using TLanes = __mmask8;

// 2.0 where the compiler cannot see it: a visible 2 * x becomes x + x again.
__m512d HiddenTwo() {
  __m512d two = _mm512_set1_pd(2.0);
  asm("" : "+v"(two));
  return two;
}

// The address of the word of pixels `column` to `column` + 7 of a row.
__m512i WordsFrom(const TColor* first) {
  const auto address = static_cast<long long>(reinterpret_cast<std::intptr_t>(first));
  return _mm512_add_epi64(_mm512_set1_epi64(address), _mm512_set_epi64(28, 24, 20, 16, 12, 8, 4, 0));
}

// The palette word of each count in `lanes` (count AND kPaletteMask, as the SSE2 kernel
// stores it), 0 in the others. Only those lanes are read: the others may hold anything
// (a queue's slots past its end are never written), and a gather through such an index
// would read outside the palette.
__m256i Colours(const TKernelJob& job, TLanes lanes, __m512i counts) {
  const __m512i entries = _mm512_and_si512(counts, _mm512_set1_epi64(kPaletteMask));
  return _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), lanes, entries, job.Palette, 4);
}

// The eight words stored at pixels `first` to `first` + 7 where `lanes` says, and no byte
// touched where it does not: a row's last vector may end past the row, and past the
// surface. As a masked move of 512 bits whose upper eight lanes are never stored
// (vmovdqu32 zmm, (mem){k}): a masked move suppresses faults on the lanes it leaves
// alone. GCC turns the 256-bit masked store of a gather's result into
// vextracti32x8 $0, zmm, (mem){k}, which some processors fault on wherever a masked-out
// lane lies on a page that may not be touched (tests/core/CheckMaskedStores.cmake
// refuses it in every wide kernel's file).
void StoreRow(TColor* first, TLanes lanes, __m256i words) {
  _mm512_mask_storeu_epi32(first, static_cast<__mmask16>(lanes), _mm512_castsi256_si512(words));
}

// The palette word of each count, stored at each lane's address where `lanes` says.
void StoreCounts(const TKernelJob& job, TLanes lanes, __m512i counts, __m512i words) {
  _mm512_mask_i64scatter_epi32(nullptr, lanes, words, Colours(job, lanes, counts), 1);
}

// One checked iteration on every lane of a vector: a live lane's count advances, and an
// escape takes the lane out.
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

// The same checked iteration with d = zr^2 - zi^2 kept in place of both squares: one
// register less per vector, the same operations and the same bits.
[[gnu::always_inline]] inline void ScreenStep(__m512d& zr, __m512d& zi, __m512d& d, __m512d cx, __m512d cy,
                                              __m512i& count, TLanes& live, __m512d two, __m512i one, __m512d bailout) {
  const __m512d product = _mm512_mul_pd(zi, zr);
  zr = _mm512_add_pd(d, cx);
  zi = _mm512_add_pd(_mm512_mul_pd(product, two), cy);
  const __m512d zr2 = _mm512_mul_pd(zr, zr), zi2 = _mm512_mul_pd(zi, zi);
  d = _mm512_sub_pd(zr2, zi2);
  count = _mm512_mask_add_epi64(count, live, count, one);
  // Not less (NaN included) is an escape, as in the SSE2 kernel.
  live = _mm512_mask_cmp_pd_mask(live, _mm512_add_pd(zr2, zi2), bailout, _CMP_LT_OQ);
}

// The blocks' vectors, at offsets the assembler text of RunBlock knows: z, d = zr^2 - zi^2
// of that z, c, and z at the start of the last block.
struct alignas(64) TBlockState {
  __m512d Zr[kBlockVectors], Zi[kBlockVectors], D[kBlockVectors], Cx[kBlockVectors], Cy[kBlockVectors];
  __m512d StartZr[kBlockVectors], StartZi[kBlockVectors];
};
static_assert(kBlockVectors == 8 && offsetof(TBlockState, Zi) == 512 && offsetof(TBlockState, D) == 1024 &&
                  offsetof(TBlockState, Cx) == 1536 && offsetof(TBlockState, Cy) == 2048 &&
                  offsetof(TBlockState, StartZr) == 2560 && offsetof(TBlockState, StartZi) == 3072,
              "the layout RunBlock's text reads");

constexpr double kTwo = 2.0;

// One block: z kept as the block's start, then kBlock iterations of all eight vectors,
// with neither count nor test. In assembler text so that z and d of every vector stay in
// registers (zr in zmm0-7, zi in zmm8-15, d in zmm16-23, 2 in zmm24, zmm25 and zmm26
// scratch): the compiler's own allocation spilled some of them in every iteration.
// Each vector's step is the SSE2 kernel's: p = zr zi; zr = d + cx; zi = 2 p + cy;
// d = zr zr - zi zi. Doubling is exact either way: by a multiply on the even vectors, by
// an addition on the odd ones, so the seven operations of a step split evenly between
// the multipliers and the adders.
[[gnu::always_inline]] inline void RunBlock(TBlockState& state) {
  int n = kBlock;
  asm volatile(
      "vbroadcastsd %[two], %%zmm24\n\t"
      "vmovapd 0(%[s]), %%zmm0\n\t"
      "vmovapd 512(%[s]), %%zmm8\n\t"
      "vmovapd 1024(%[s]), %%zmm16\n\t"
      "vmovapd %%zmm0, 2560(%[s])\n\t"
      "vmovapd %%zmm8, 3072(%[s])\n\t"
      "vmovapd 64(%[s]), %%zmm1\n\t"
      "vmovapd 576(%[s]), %%zmm9\n\t"
      "vmovapd 1088(%[s]), %%zmm17\n\t"
      "vmovapd %%zmm1, 2624(%[s])\n\t"
      "vmovapd %%zmm9, 3136(%[s])\n\t"
      "vmovapd 128(%[s]), %%zmm2\n\t"
      "vmovapd 640(%[s]), %%zmm10\n\t"
      "vmovapd 1152(%[s]), %%zmm18\n\t"
      "vmovapd %%zmm2, 2688(%[s])\n\t"
      "vmovapd %%zmm10, 3200(%[s])\n\t"
      "vmovapd 192(%[s]), %%zmm3\n\t"
      "vmovapd 704(%[s]), %%zmm11\n\t"
      "vmovapd 1216(%[s]), %%zmm19\n\t"
      "vmovapd %%zmm3, 2752(%[s])\n\t"
      "vmovapd %%zmm11, 3264(%[s])\n\t"
      "vmovapd 256(%[s]), %%zmm4\n\t"
      "vmovapd 768(%[s]), %%zmm12\n\t"
      "vmovapd 1280(%[s]), %%zmm20\n\t"
      "vmovapd %%zmm4, 2816(%[s])\n\t"
      "vmovapd %%zmm12, 3328(%[s])\n\t"
      "vmovapd 320(%[s]), %%zmm5\n\t"
      "vmovapd 832(%[s]), %%zmm13\n\t"
      "vmovapd 1344(%[s]), %%zmm21\n\t"
      "vmovapd %%zmm5, 2880(%[s])\n\t"
      "vmovapd %%zmm13, 3392(%[s])\n\t"
      "vmovapd 384(%[s]), %%zmm6\n\t"
      "vmovapd 896(%[s]), %%zmm14\n\t"
      "vmovapd 1408(%[s]), %%zmm22\n\t"
      "vmovapd %%zmm6, 2944(%[s])\n\t"
      "vmovapd %%zmm14, 3456(%[s])\n\t"
      "vmovapd 448(%[s]), %%zmm7\n\t"
      "vmovapd 960(%[s]), %%zmm15\n\t"
      "vmovapd 1472(%[s]), %%zmm23\n\t"
      "vmovapd %%zmm7, 3008(%[s])\n\t"
      "vmovapd %%zmm15, 3520(%[s])\n\t"
      "1:\n\t"
      "vmulpd %%zmm0, %%zmm8, %%zmm25\n\t"
      "vaddpd 1536(%[s]), %%zmm16, %%zmm0\n\t"
      "vmulpd %%zmm24, %%zmm25, %%zmm25\n\t"
      "vaddpd 2048(%[s]), %%zmm25, %%zmm8\n\t"
      "vmulpd %%zmm0, %%zmm0, %%zmm25\n\t"
      "vmulpd %%zmm8, %%zmm8, %%zmm26\n\t"
      "vsubpd %%zmm26, %%zmm25, %%zmm16\n\t"
      "vmulpd %%zmm1, %%zmm9, %%zmm25\n\t"
      "vaddpd 1600(%[s]), %%zmm17, %%zmm1\n\t"
      "vaddpd %%zmm25, %%zmm25, %%zmm25\n\t"
      "vaddpd 2112(%[s]), %%zmm25, %%zmm9\n\t"
      "vmulpd %%zmm1, %%zmm1, %%zmm25\n\t"
      "vmulpd %%zmm9, %%zmm9, %%zmm26\n\t"
      "vsubpd %%zmm26, %%zmm25, %%zmm17\n\t"
      "vmulpd %%zmm2, %%zmm10, %%zmm25\n\t"
      "vaddpd 1664(%[s]), %%zmm18, %%zmm2\n\t"
      "vmulpd %%zmm24, %%zmm25, %%zmm25\n\t"
      "vaddpd 2176(%[s]), %%zmm25, %%zmm10\n\t"
      "vmulpd %%zmm2, %%zmm2, %%zmm25\n\t"
      "vmulpd %%zmm10, %%zmm10, %%zmm26\n\t"
      "vsubpd %%zmm26, %%zmm25, %%zmm18\n\t"
      "vmulpd %%zmm3, %%zmm11, %%zmm25\n\t"
      "vaddpd 1728(%[s]), %%zmm19, %%zmm3\n\t"
      "vaddpd %%zmm25, %%zmm25, %%zmm25\n\t"
      "vaddpd 2240(%[s]), %%zmm25, %%zmm11\n\t"
      "vmulpd %%zmm3, %%zmm3, %%zmm25\n\t"
      "vmulpd %%zmm11, %%zmm11, %%zmm26\n\t"
      "vsubpd %%zmm26, %%zmm25, %%zmm19\n\t"
      "vmulpd %%zmm4, %%zmm12, %%zmm25\n\t"
      "vaddpd 1792(%[s]), %%zmm20, %%zmm4\n\t"
      "vmulpd %%zmm24, %%zmm25, %%zmm25\n\t"
      "vaddpd 2304(%[s]), %%zmm25, %%zmm12\n\t"
      "vmulpd %%zmm4, %%zmm4, %%zmm25\n\t"
      "vmulpd %%zmm12, %%zmm12, %%zmm26\n\t"
      "vsubpd %%zmm26, %%zmm25, %%zmm20\n\t"
      "vmulpd %%zmm5, %%zmm13, %%zmm25\n\t"
      "vaddpd 1856(%[s]), %%zmm21, %%zmm5\n\t"
      "vaddpd %%zmm25, %%zmm25, %%zmm25\n\t"
      "vaddpd 2368(%[s]), %%zmm25, %%zmm13\n\t"
      "vmulpd %%zmm5, %%zmm5, %%zmm25\n\t"
      "vmulpd %%zmm13, %%zmm13, %%zmm26\n\t"
      "vsubpd %%zmm26, %%zmm25, %%zmm21\n\t"
      "vmulpd %%zmm6, %%zmm14, %%zmm25\n\t"
      "vaddpd 1920(%[s]), %%zmm22, %%zmm6\n\t"
      "vmulpd %%zmm24, %%zmm25, %%zmm25\n\t"
      "vaddpd 2432(%[s]), %%zmm25, %%zmm14\n\t"
      "vmulpd %%zmm6, %%zmm6, %%zmm25\n\t"
      "vmulpd %%zmm14, %%zmm14, %%zmm26\n\t"
      "vsubpd %%zmm26, %%zmm25, %%zmm22\n\t"
      "vmulpd %%zmm7, %%zmm15, %%zmm25\n\t"
      "vaddpd 1984(%[s]), %%zmm23, %%zmm7\n\t"
      "vaddpd %%zmm25, %%zmm25, %%zmm25\n\t"
      "vaddpd 2496(%[s]), %%zmm25, %%zmm15\n\t"
      "vmulpd %%zmm7, %%zmm7, %%zmm25\n\t"
      "vmulpd %%zmm15, %%zmm15, %%zmm26\n\t"
      "vsubpd %%zmm26, %%zmm25, %%zmm23\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "vmovapd %%zmm0, 0(%[s])\n\t"
      "vmovapd %%zmm8, 512(%[s])\n\t"
      "vmovapd %%zmm16, 1024(%[s])\n\t"
      "vmovapd %%zmm1, 64(%[s])\n\t"
      "vmovapd %%zmm9, 576(%[s])\n\t"
      "vmovapd %%zmm17, 1088(%[s])\n\t"
      "vmovapd %%zmm2, 128(%[s])\n\t"
      "vmovapd %%zmm10, 640(%[s])\n\t"
      "vmovapd %%zmm18, 1152(%[s])\n\t"
      "vmovapd %%zmm3, 192(%[s])\n\t"
      "vmovapd %%zmm11, 704(%[s])\n\t"
      "vmovapd %%zmm19, 1216(%[s])\n\t"
      "vmovapd %%zmm4, 256(%[s])\n\t"
      "vmovapd %%zmm12, 768(%[s])\n\t"
      "vmovapd %%zmm20, 1280(%[s])\n\t"
      "vmovapd %%zmm5, 320(%[s])\n\t"
      "vmovapd %%zmm13, 832(%[s])\n\t"
      "vmovapd %%zmm21, 1344(%[s])\n\t"
      "vmovapd %%zmm6, 384(%[s])\n\t"
      "vmovapd %%zmm14, 896(%[s])\n\t"
      "vmovapd %%zmm22, 1408(%[s])\n\t"
      "vmovapd %%zmm7, 448(%[s])\n\t"
      "vmovapd %%zmm15, 960(%[s])\n\t"
      "vmovapd %%zmm23, 1472(%[s])"
      : [n] "+r"(n)
      : [s] "r"(&state), [two] "m"(kTwo)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
        "xmm25", "xmm26", "cc", "memory");
}

// The lanes of `lanes` that have escaped: not below the bailout, NaN included.
TLanes Escaped(TLanes lanes, __m512d zr, __m512d zi, __m512d bailout) {
  return _mm512_mask_cmp_pd_mask(lanes, _mm512_add_pd(_mm512_mul_pd(zr, zr), _mm512_mul_pd(zi, zi)), bailout,
                                 _CMP_NLT_UQ);
}

// Pixels screened and waiting for the blocks, column by column of a table: z after
// kScreenIterations, c and the address of the word. Room for a whole vector past the end.
struct TSurvivors {
  alignas(64) double Zr[kListSize + kLanes], Zi[kListSize + kLanes], Cx[kListSize + kLanes], Cy[kListSize + kLanes];
  alignas(64) std::int64_t Word[kListSize + kLanes];
  int Head = 0, Tail = 0;

  int Size() const { return Tail - Head; }
  // Moves what is left to the front.
  void Compact() {
    for (int i = Head; i < Tail; ++i) {
      Zr[i - Head] = Zr[i];
      Zi[i - Head] = Zi[i];
      Cx[i - Head] = Cx[i];
      Cy[i - Head] = Cy[i];
      Word[i - Head] = Word[i];
    }
    Tail -= Head;
    Head = 0;
  }
};

// Lanes that escaped in a block, waiting for their replay: z at the block's start, c,
// the word, and the iterations done at the block's start.
struct TReplays {
  alignas(64) double Zr[kQueueSize + kLanes], Zi[kQueueSize + kLanes], Cx[kQueueSize + kLanes], Cy[kQueueSize + kLanes];
  alignas(64) std::int64_t Word[kQueueSize + kLanes], Done[kQueueSize + kLanes];
  int Size = 0;
};

class TTwoPhase {
 public:
  TTwoPhase(const TKernelJob& job, int rowBegin, int rowEnd)
      : FJob(job),
        FRow(rowBegin),
        FRowEnd(job.Width > 0 ? rowEnd : rowBegin),
        FBailout(_mm512_set1_pd(job.Bailout)),
        FTwo(HiddenTwo()),
        FOne(_mm512_set1_epi64(1)),
        FScreenIterations(job.Bailout >= kLastingBailout ? kScreenIterations : kIterationLimit) {}

  void Run() {
    if (PixelsLeft()) StartRow();
    for (int j = 0; j < kBlockVectors; ++j) {
      FState.Zr[j] = FState.Zi[j] = FState.D[j] = FState.Cx[j] = FState.Cy[j] = _mm512_setzero_pd();
      FDone[j] = FWord[j] = _mm512_setzero_si512();
      FHeld[j] = 0;
    }
    int free = kBlockVectors * kLanes;
    for (;;) {
      if (free >= kRefillAt) free -= Refill();
      if (free == kBlockVectors * kLanes) break;
      free += Blocks();
    }
    Replay(FReplays.Size);
    if (FJob.LaneIterations != nullptr) *FJob.LaneIterations += FLaneIterations;
  }

 private:
  bool PixelsLeft() const { return FRow < FRowEnd; }

  // The first pixel of the next row, if there is one.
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
    FList.Compact();
    while (PixelsLeft() && FList.Size() < wanted && FList.Tail + kScreenVectors * kLanes <= kListSize) ScreenGroup();
  }

  // The next kScreenVectors vectors of adjacent pixels, each within a row.
  void ScreenGroup() {
    __m512d zr[kScreenVectors], zi[kScreenVectors], d[kScreenVectors];
    alignas(64) __m512d cx[kScreenVectors], cy[kScreenVectors];
    __m512i count[kScreenVectors];
    TColor* first[kScreenVectors];
    TLanes valid[kScreenVectors], live[kScreenVectors];
#pragma GCC unroll 8
    for (int j = 0; j < kScreenVectors; ++j) {
      zr[j] = zi[j] = d[j] = cx[j] = cy[j] = _mm512_setzero_pd();
      count[j] = _mm512_setzero_si512();
      first[j] = nullptr;
      valid[j] = 0;
      if (!PixelsLeft()) continue;
      const int lanes = FJob.Width - FColumn < kLanes ? FJob.Width - FColumn : kLanes;
      valid[j] = static_cast<TLanes>(_bzhi_u32(0xFF, static_cast<unsigned>(lanes)));
      // The column table is padded, so a load of eight is always inside it.
      cx[j] = _mm512_loadu_pd(FJob.ColumnX + FColumn);
      cy[j] = _mm512_set1_pd(FRowCy);
      first[j] = FLine + FColumn;
      FColumn += lanes;
      if (FColumn == FJob.Width) NextRow();
    }
#pragma GCC unroll 8
    for (int j = 0; j < kScreenVectors; ++j) live[j] = valid[j];
    int steps = 0;
    while (steps < FScreenIterations) {
      // c from memory, as in the blocks: hoisted into registers, it would push z out.
      const __m512d *x = cx, *y = cy;
      asm volatile("" : "+r"(x), "+r"(y));
      unsigned any = 0;
#pragma GCC unroll 8
      for (int j = 0; j < kScreenVectors; ++j)
        ScreenStep(zr[j], zi[j], d[j], x[j], y[j], count[j], live[j], FTwo, FOne, FBailout);
#pragma GCC unroll 8
      for (int j = 0; j < kScreenVectors; ++j) {
        ScreenStep(zr[j], zi[j], d[j], x[j], y[j], count[j], live[j], FTwo, FOne, FBailout);
        any |= live[j];
      }
      steps += 2;
      if (any == 0) break;
    }
    FLaneIterations += std::int64_t{steps} * kScreenVectors * kLanes;
    const bool toTheEnd = FScreenIterations == kIterationLimit;
    for (int j = 0; j < kScreenVectors; ++j) {
      if (valid[j] == 0) continue;
      // Screened to the end, a lane that passed the last tested iteration counts 0.
      const TLanes stored = toTheEnd ? valid[j] : static_cast<TLanes>(valid[j] & ~live[j]);
      const TLanes inside = _mm512_cmpge_epi64_mask(count[j], _mm512_set1_epi64(kIterationLimit));
      const __m512i counts = _mm512_maskz_mov_epi64(static_cast<TLanes>(~inside), count[j]);
      StoreRow(first[j], stored, Colours(FJob, stored, counts));
      if (toTheEnd || live[j] == 0) continue;
      const int at = FList.Tail;
      _mm512_storeu_pd(FList.Zr + at, _mm512_maskz_compress_pd(live[j], zr[j]));
      _mm512_storeu_pd(FList.Zi + at, _mm512_maskz_compress_pd(live[j], zi[j]));
      _mm512_storeu_pd(FList.Cx + at, _mm512_maskz_compress_pd(live[j], cx[j]));
      _mm512_storeu_pd(FList.Cy + at, _mm512_maskz_compress_pd(live[j], cy[j]));
      _mm512_storeu_si512(FList.Word + at, _mm512_maskz_compress_epi64(live[j], WordsFrom(first[j])));
      FList.Tail += _mm_popcnt_u32(live[j]);
    }
  }

  // Gives free lanes survivors from the list, screening more where it runs short.
  // Returns the lanes filled.
  int Refill() {
    const int wanted = kBlockVectors * kLanes;
    if (FList.Size() < wanted && PixelsLeft()) Screen(wanted);
    int filled = 0;
    for (int j = 0; j < kBlockVectors && FList.Size() > 0; ++j) {
      const auto freeLanes = static_cast<unsigned>(static_cast<TLanes>(~FHeld[j]));
      if (freeLanes == 0) continue;
      const int n = _mm_popcnt_u32(freeLanes) <= FList.Size() ? _mm_popcnt_u32(freeLanes) : FList.Size();
      // The lowest n free lanes.
      const auto lanes = static_cast<TLanes>(_pdep_u32(_bzhi_u32(0xFF, static_cast<unsigned>(n)), freeLanes));
      const int at = FList.Head;
      FState.Zr[j] = _mm512_mask_expand_pd(FState.Zr[j], lanes, _mm512_loadu_pd(FList.Zr + at));
      FState.Zi[j] = _mm512_mask_expand_pd(FState.Zi[j], lanes, _mm512_loadu_pd(FList.Zi + at));
      FState.Cx[j] = _mm512_mask_expand_pd(FState.Cx[j], lanes, _mm512_loadu_pd(FList.Cx + at));
      FState.Cy[j] = _mm512_mask_expand_pd(FState.Cy[j], lanes, _mm512_loadu_pd(FList.Cy + at));
      FWord[j] = _mm512_mask_expand_epi64(FWord[j], lanes, _mm512_loadu_si512(FList.Word + at));
      FDone[j] = _mm512_mask_mov_epi64(FDone[j], lanes, _mm512_set1_epi64(kScreenIterations));
      // zr^2 - zi^2 of every lane: for the lanes held already the value they have.
      FState.D[j] = _mm512_sub_pd(_mm512_mul_pd(FState.Zr[j], FState.Zr[j]), _mm512_mul_pd(FState.Zi[j], FState.Zi[j]));
      FHeld[j] = static_cast<TLanes>(FHeld[j] | lanes);
      FList.Head += n;
      filled += n;
    }
    return filled;
  }

  // Blocks of every vector, z kept in registers, until a held lane escapes or the first
  // one reaches the last tested iteration; z at the last block's start kept for the
  // replays. Then the escaped lanes are queued for their replay, and the lanes past the
  // last tested iteration that never escaped are stored as 0. Returns the lanes freed.
  int Blocks() {
    __m512i least = _mm512_set1_epi64(kLastTestedIteration);
    for (int j = 0; j < kBlockVectors; ++j) least = _mm512_mask_min_epi64(least, FHeld[j], least, FDone[j]);
    alignas(64) std::int64_t leastOfLane[kLanes];
    _mm512_store_si512(leastOfLane, least);
    std::int64_t fewest = kLastTestedIteration;
    for (std::int64_t lane : leastOfLane) fewest = lane < fewest ? lane : fewest;
    // A held lane has not reached the last tested iteration: at least one block.
    const auto blocks = static_cast<int>((kLastTestedIteration - fewest + kBlock - 1) / kBlock);
    TLanes escaped[kBlockVectors];
    int done = 0;
    unsigned any = 0;
    do {
      RunBlock(FState);
#pragma GCC unroll 8
      for (int j = 0; j < kBlockVectors; ++j) {
        escaped[j] = Escaped(FHeld[j], FState.Zr[j], FState.Zi[j], FBailout);
        any |= escaped[j];
      }
      ++done;
    } while (any == 0 && done < blocks);
    FLaneIterations += std::int64_t{done} * kBlock * kBlockVectors * kLanes;

    const __m512i last = _mm512_set1_epi64(kLastTestedIteration), ran = _mm512_set1_epi64(std::int64_t{done} * kBlock);
    int freed = 0;
    for (int j = 0; j < kBlockVectors; ++j) {
      FDone[j] = _mm512_add_epi64(FDone[j], ran);
      const auto inside = static_cast<TLanes>(_mm512_mask_cmpge_epi64_mask(FHeld[j], FDone[j], last) & ~escaped[j]);
      if ((escaped[j] | inside) == 0) continue;
      if (inside != 0) StoreCounts(FJob, inside, _mm512_setzero_si512(), FWord[j]);
      if (escaped[j] != 0) {
        const TLanes lanes = escaped[j];
        const int at = FReplays.Size;
        _mm512_storeu_pd(FReplays.Zr + at, _mm512_maskz_compress_pd(lanes, FState.StartZr[j]));
        _mm512_storeu_pd(FReplays.Zi + at, _mm512_maskz_compress_pd(lanes, FState.StartZi[j]));
        _mm512_storeu_pd(FReplays.Cx + at, _mm512_maskz_compress_pd(lanes, FState.Cx[j]));
        _mm512_storeu_pd(FReplays.Cy + at, _mm512_maskz_compress_pd(lanes, FState.Cy[j]));
        _mm512_storeu_si512(FReplays.Word + at, _mm512_maskz_compress_epi64(lanes, FWord[j]));
        // Iterations done at the last block's start.
        _mm512_storeu_si512(FReplays.Done + at,
                            _mm512_maskz_compress_epi64(lanes, _mm512_sub_epi64(FDone[j], _mm512_set1_epi64(kBlock))));
        FReplays.Size += _mm_popcnt_u32(lanes);
      }
      FHeld[j] = static_cast<TLanes>(FHeld[j] & ~(escaped[j] | inside));
      freed += _mm_popcnt_u32(static_cast<unsigned>(escaped[j] | inside));
    }
    // Whole replays only, so fewer than kReplayVectors vectors' worth stay queued.
    Replay(FReplays.Size - FReplays.Size % (kReplayVectors * kLanes));
    return freed;
  }

  // Replays queued lanes, `wanted` of them or all there are, and keeps the rest queued.
  void Replay(int wanted) {
    while (FReplays.Size > 0 && wanted > 0) {
      const int n = FReplays.Size < kReplayVectors * kLanes ? FReplays.Size : kReplayVectors * kLanes;
      ReplayFirst(n);
      for (int i = n; i < FReplays.Size; ++i) {
        FReplays.Zr[i - n] = FReplays.Zr[i];
        FReplays.Zi[i - n] = FReplays.Zi[i];
        FReplays.Cx[i - n] = FReplays.Cx[i];
        FReplays.Cy[i - n] = FReplays.Cy[i];
        FReplays.Word[i - n] = FReplays.Word[i];
        FReplays.Done[i - n] = FReplays.Done[i];
      }
      FReplays.Size -= n;
      wanted -= n;
    }
  }

  // The first n queued lanes, with the checked step from the block's start: each escapes
  // within kBlock steps, at the iteration the SSE2 kernel finds; a count past the last
  // tested iteration is 0.
  void ReplayFirst(int n) {
    __m512d zr[kReplayVectors], zi[kReplayVectors], zr2[kReplayVectors], zi2[kReplayVectors], cx[kReplayVectors],
        cy[kReplayVectors];
    __m512i count[kReplayVectors];
    TLanes live[kReplayVectors];
#pragma GCC unroll 8
    for (int j = 0; j < kReplayVectors; ++j) {
      const int at = j * kLanes;
      const int lanes = n - at < 0 ? 0 : (n - at < kLanes ? n - at : kLanes);
      live[j] = static_cast<TLanes>(_bzhi_u32(0xFF, static_cast<unsigned>(lanes)));
      zr[j] = _mm512_load_pd(FReplays.Zr + at);
      zi[j] = _mm512_load_pd(FReplays.Zi + at);
      cx[j] = _mm512_load_pd(FReplays.Cx + at);
      cy[j] = _mm512_load_pd(FReplays.Cy + at);
      count[j] = _mm512_load_si512(FReplays.Done + at);
      zr2[j] = _mm512_mul_pd(zr[j], zr[j]);
      zi2[j] = _mm512_mul_pd(zi[j], zi[j]);
    }
    TLanes valid[kReplayVectors];
#pragma GCC unroll 8
    for (int j = 0; j < kReplayVectors; ++j) valid[j] = live[j];
    // Until every lane has escaped: within kBlock steps, where the block's end found it.
    int steps = 0;
    for (unsigned any = 1; any != 0; ++steps) {
      any = 0;
#pragma GCC unroll 8
      for (int j = 0; j < kReplayVectors; ++j) {
        Step(zr[j], zi[j], zr2[j], zi2[j], cx[j], cy[j], count[j], live[j], FTwo, FOne, FBailout);
        any |= live[j];
      }
    }
    FLaneIterations += std::int64_t{steps} * kReplayVectors * kLanes;
    const __m512i last = _mm512_set1_epi64(kLastTestedIteration);
    for (int j = 0; j < kReplayVectors; ++j) {
      if (valid[j] == 0) continue;
      const __m512i counts = _mm512_maskz_mov_epi64(_mm512_cmple_epi64_mask(count[j], last), count[j]);
      StoreCounts(FJob, valid[j], counts, _mm512_load_si512(FReplays.Word + j * kLanes));
    }
  }

  const TKernelJob& FJob;
  int FRow, FRowEnd, FColumn = 0;
  PIntegerArray FLine = nullptr;
  double FRowCy = 0.0;
  const __m512d FBailout, FTwo;
  const __m512i FOne;
  const int FScreenIterations;
  std::int64_t FLaneIterations = 0;
  // The blocks' lanes: z, zr^2 - zi^2, c, the word, the iterations done, whether held.
  TBlockState FState;
  __m512i FWord[kBlockVectors], FDone[kBlockVectors];
  TLanes FHeld[kBlockVectors];
  TSurvivors FList;
  TReplays FReplays;
};

}  // namespace

void WideRowsAvx512(const TKernelJob& job, int rowBegin, int rowEnd) { TTwoPhase(job, rowBegin, rowEnd).Run(); }

// The loop that bounds the kernel: the blocks alone on a point inside the set (c = kFloorCx),
// kBlockVectors vectors, each block's end tested, never a replay or a refill.
double WideFloorAvx512(std::int64_t iterations) {
  TBlockState state;
  const __m512d bailout = _mm512_set1_pd(kDefaultBailout);
  for (int j = 0; j < kBlockVectors; ++j) {
    state.Zr[j] = state.Zi[j] = state.D[j] = state.Cy[j] = _mm512_setzero_pd();
    state.Cx[j] = _mm512_set1_pd(kFloorCx);
  }
  unsigned escaped = 0;
  for (std::int64_t i = 0; i < iterations; i += kBlock) {
    RunBlock(state);
#pragma GCC unroll 8
    for (int j = 0; j < kBlockVectors; ++j) escaped |= Escaped(0xFF, state.Zr[j], state.Zi[j], bailout);
  }
  // Every vector's z and the tests go into the result, so none of their work is dead.
  __m512d sum = _mm512_set1_pd(static_cast<double>(escaped));
  for (int j = 0; j < kBlockVectors; ++j) sum = _mm512_add_pd(sum, _mm512_add_pd(state.Zr[j], state.Zi[j]));
  alignas(64) double lanes[kLanes];
  _mm512_store_pd(lanes, sum);
  return lanes[0];
}

extern const char kWideFlagsAvx512[] = ZAVRINE_KERNEL_FILE_FLAGS;

}  // namespace zavrine
