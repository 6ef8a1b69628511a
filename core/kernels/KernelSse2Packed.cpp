// The wide kernel on packed SSE2: two doubles per 128-bit vector. Built with -msse2 only.
//
// The two phases of WideTwoPhaseBody.h on three screen vectors and four block vectors of
// two lanes; where the escape limit is below kLastingBailout, the slots of
// WideKernelBody.h.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/kernels/WideKernelBody.h"
#include "core/kernels/WideTwoPhaseBody.h"

namespace zavrine {
namespace {

struct TSse2 {
  using V = __m128d;
  using I = __m128i;
  using M = __m128d;
  static constexpr int N = 2;
  static V Set(double x) { return _mm_set1_pd(x); }
  static V Zero() { return _mm_setzero_pd(); }
  static I ZeroI() { return _mm_setzero_si128(); }
  static V Load(const double* p) { return _mm_load_pd(p); }
  static V LoadU(const double* p) { return _mm_loadu_pd(p); }
  static I LoadI(const std::int64_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(double* p, V v) { _mm_storeu_pd(p, v); }
  static void StoreI(std::int64_t* p, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static V LoadMask(const std::int64_t* p) { return _mm_castsi128_pd(LoadI(p)); }
  static V Add(V a, V b) { return _mm_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm_mul_pd(a, b); }
  // By an addition: the screen has no register left for 2.
  static V Twice(V p, V) { return _mm_add_pd(p, p); }
  static V Less(V a, V b) { return _mm_cmplt_pd(a, b); }
  static M NotLess(V a, V b) { return _mm_cmpnlt_pd(a, b); }
  static V And(V a, V b) { return _mm_and_pd(a, b); }
  static I Count(I c, V m) { return _mm_sub_epi64(c, _mm_castpd_si128(m)); }
  static unsigned Lanes(V m) { return static_cast<unsigned>(_mm_movemask_pd(m)); }
  static M NoLanes() { return _mm_setzero_pd(); }
  static M Or(M a, M b) { return _mm_or_pd(a, b); }
  static bool None(M m) { return _mm_movemask_pd(m) == 0; }
  static bool Full(M m) { return _mm_movemask_pd(m) == 3; }
  static V Blend(V a, V b, M m) { return _mm_or_pd(_mm_andnot_pd(m, a), _mm_and_pd(m, b)); }
  static V Clear(V v, M m) { return _mm_andnot_pd(m, v); }

  // The two phases, measured side by side on the default view, the 1024 x 768 boundary
  // view and a view inside the set, as for the AVX-512 kernel.
  static constexpr int kScreenVectors = 3;
  static constexpr int kScreenIterations = 30;
  static constexpr int kBlockVectors = kSlotsSse2;
  static constexpr int kBlock = 75;
  static constexpr int kRefillAt = 4;
  static constexpr int kListSize = 256;
  static constexpr int kReplayLanes = 4;
  [[gnu::always_inline]] static inline void RunBlock(TBlockState<TSse2>& state);
};

// The slots, for other limits: three in flight.
constexpr int kSlots = 3;

static_assert(TSse2::kBlockVectors == 4 && offsetof(TBlockState<TSse2>, Zi) == 64 &&
                  offsetof(TBlockState<TSse2>, D) == 128 && offsetof(TBlockState<TSse2>, Cx) == 192 &&
                  offsetof(TBlockState<TSse2>, Cy) == 256 && offsetof(TBlockState<TSse2>, StartZr) == 320 &&
                  offsetof(TBlockState<TSse2>, StartZi) == 384 && offsetof(TBlockState<TSse2>, Two) == 448,
              "the layout RunBlock's text reads");

// One block, as in the AVX-512 kernel: z kept as the block's start, then kBlock
// iterations of all four vectors with neither count nor test (zr in xmm0-3, zi in xmm4-7,
// d in xmm8-11, xmm12 scratch; 2 from memory). p = zi zr; zr = d + cx; zi = 2 p + cy (by
// a multiply on the even vectors, by an addition on the odd ones); d = zr zr - zi zi.
inline void TSse2::RunBlock(TBlockState<TSse2>& state) {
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

}  // namespace

void WideRowsSse2(const TKernelJob& job, int rowBegin, int rowEnd) {
  TwoPhaseRows<TSse2, WideRows<TSse2, kSlots>>(job, rowBegin, rowEnd);
}

double WideFloorSse2(std::int64_t iterations) { return TwoPhaseFloor<TSse2>(iterations); }

extern const char kWideFlagsSse2[] = ZAVRINE_KERNEL_FILE_FLAGS;

}  // namespace zavrine
