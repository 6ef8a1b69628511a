// The wide kernel on packed SSE2: two doubles per 128-bit vector. Built with -msse2 only.
#include <emmintrin.h>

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

}  // namespace

// 16 registers: three slots, so that nearly all of their vectors stay in registers.
void WideRowsSse2(const TKernelJob& job, int rowBegin, int rowEnd) {
  WideRows<TSse2, kSlotsSse2>(job, rowBegin, rowEnd);
}

double WideFloorSse2(std::int64_t iterations) { return WideFloor<TSse2, kSlotsSse2>(iterations); }

}  // namespace zavrine
