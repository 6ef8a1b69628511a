// The wide kernel on AVX2: four doubles per 256-bit vector. Built with -mavx2 -mbmi2
// -mpopcnt; run only where the processor has all three (the kernel table asks).
//
// The two phases of WideTwoPhaseBody.h on three screen vectors and four block vectors of
// four lanes; where the escape limit is below kLastingBailout, the checked batches of
// WideBatchBody.h.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/kernels/WideBatchBody.h"
#include "core/kernels/WideTwoPhaseBody.h"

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
  static V LoadU(const double* p) { return _mm256_loadu_pd(p); }
  static I LoadI(const std::int64_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static void StoreI(std::int64_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  static V LoadMask(const std::int64_t* p) {
    return _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
  // By a multiply by 2 held in a register, as in the AVX-512 kernel: exact.
  static V Twice(V p, V two) { return _mm256_mul_pd(p, two); }
  static V Less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static V NotLess(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NLT_UQ); }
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

  // The two phases, measured side by side on the default view, the 1024 x 768 boundary
  // view and a view inside the set, as for the AVX-512 kernel.
  static constexpr int kScreenVectors = 3;
  static constexpr int kScreenIterations = 30;
  static constexpr int kBlockVectors = kSlotsAvx2;
  static constexpr int kBlock = 75;
  static constexpr int kRefillAt = 8;
  static constexpr int kListSize = 512;
  static constexpr int kReplayLanes = 8;
  [[gnu::always_inline]] static inline void RunBlock(TBlockState<TAvx2>& state);
};

// The checked batches, for other limits: three vectors in flight.
constexpr int kBatchVectors = 3;

static_assert(TAvx2::kBlockVectors == 4 && offsetof(TBlockState<TAvx2>, Zi) == 128 &&
                  offsetof(TBlockState<TAvx2>, D) == 256 && offsetof(TBlockState<TAvx2>, Cx) == 384 &&
                  offsetof(TBlockState<TAvx2>, Cy) == 512 && offsetof(TBlockState<TAvx2>, StartZr) == 640 &&
                  offsetof(TBlockState<TAvx2>, StartZi) == 768 && offsetof(TBlockState<TAvx2>, Two) == 896,
              "the layout RunBlock's text reads");

// One block, as in the AVX-512 kernel: z kept as the block's start, then kBlock
// iterations of all four vectors with neither count nor test (zr in ymm0-3, zi in ymm4-7,
// d in ymm8-11, 2 in ymm12, ymm13 and ymm14 scratch). p = zr zi; zr = d + cx;
// zi = 2 p + cy (by a multiply on the even vectors, by an addition on the odd ones);
// d = zr zr - zi zi.
inline void TAvx2::RunBlock(TBlockState<TAvx2>& state) {
  int n = kBlock;
  asm volatile(
      "vmovapd 896(%[s]), %%ymm12\n\t"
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
      : [s] "r"(&state)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "xmm14", "cc", "memory");
}

}  // namespace

void WideRowsAvx2(const TKernelJob& job, int rowBegin, int rowEnd) {
  TwoPhaseRows<TAvx2, BatchRows<TAvx2, kBatchVectors>>(job, rowBegin, rowEnd);
}

double WideFloorAvx2(std::int64_t iterations) { return TwoPhaseFloor<TAvx2>(iterations); }

extern const char kWideFlagsAvx2[] = ZAVRINE_KERNEL_FILE_FLAGS;

}  // namespace zavrine
