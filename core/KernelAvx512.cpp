// The wide kernel on AVX-512F: eight doubles per 512-bit vector, masks in mask registers.
// Built with -mavx512f only; run only where the processor has AVX-512F.
#include <immintrin.h>

#include "core/WideKernelBody.h"

namespace zavrine {
namespace {

struct TAvx512 {
  using V = __m512d;
  using M = __mmask8;
  static constexpr int N = 8;
  static V Set(double x) { return _mm512_set1_pd(x); }
  static V Zero() { return _mm512_setzero_pd(); }
  static V Load(const double* p) { return _mm512_loadu_pd(p); }
  static void Store(double* p, V v) { _mm512_storeu_pd(p, v); }
  static V Add(V a, V b) { return _mm512_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm512_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static M NotLess(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLT_UQ); }
  static M NoLanes() { return 0; }
  static M Or(M a, M b) { return static_cast<M>(a | b); }
  static bool None(M m) { return m == 0; }
  static bool Full(M m) { return m == 0xFF; }
  static V Blend(V a, V b, M m) { return _mm512_mask_blend_pd(m, a, b); }
  static V Clear(V v, M m) { return _mm512_maskz_mov_pd(static_cast<M>(~m), v); }
};

}  // namespace

// 32 registers: six slots stay in registers.
void WideRowsAvx512(const TWideJob& job, int rowBegin, int rowEnd) {
  WideRows<TAvx512, kSlotsAvx512>(job, rowBegin, rowEnd);
}

double WideFloorAvx512(std::int64_t iterations) { return WideFloor<TAvx512, kSlotsAvx512>(iterations); }

}  // namespace zavrine
