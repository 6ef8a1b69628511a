// The wide kernel on AVX2: four doubles per 256-bit vector. Built with -mavx2 only; run
// only where the processor has AVX2.
#include <immintrin.h>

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

}  // namespace

// 16 registers: three vectors in flight, their c read from memory.
void WideRowsAvx2(const TKernelJob& job, int rowBegin, int rowEnd) {
  BatchRows<TAvx2, kSlotsAvx2>(job, rowBegin, rowEnd);
}

double WideFloorAvx2(std::int64_t iterations) { return BatchFloor<TAvx2, kSlotsAvx2>(iterations); }

}  // namespace zavrine
