// The wide kernel on AVX2: four doubles per 256-bit vector. Built with -mavx2 only; run
// only where the processor has AVX2.
#include <immintrin.h>

#include "core/kernels/WideKernelBody.h"

namespace zavrine {
namespace {

struct TAvx2 {
  using V = __m256d;
  using M = __m256d;
  static constexpr int N = 4;
  static V Set(double x) { return _mm256_set1_pd(x); }
  static V Zero() { return _mm256_setzero_pd(); }
  static V Load(const double* p) { return _mm256_loadu_pd(p); }
  static void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static M NotLess(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NLT_UQ); }
  static M NoLanes() { return _mm256_setzero_pd(); }
  static M Or(M a, M b) { return _mm256_or_pd(a, b); }
  static bool None(M m) { return _mm256_movemask_pd(m) == 0; }
  static bool Full(M m) { return _mm256_movemask_pd(m) == 15; }
  static V Blend(V a, V b, M m) { return _mm256_blendv_pd(a, b, m); }
  static V Clear(V v, M m) { return _mm256_andnot_pd(m, v); }
};

}  // namespace

// 16 registers: three slots, as for packed SSE2.
void WideRowsAvx2(const TKernelJob& job, int rowBegin, int rowEnd) {
  WideRows<TAvx2, kSlotsAvx2>(job, rowBegin, rowEnd);
}

double WideFloorAvx2(std::int64_t iterations) { return WideFloor<TAvx2, kSlotsAvx2>(iterations); }

}  // namespace zavrine
