// The kernels eight lanes wide: AVX-512F (this file is compiled with
// -mavx512f -mfma and run only where the CPU has AVX-512F).
// GCC 12 takes the deliberately undefined start value inside its own
// AVX-512 intrinsics (_mm512_undefined_pd) for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#include <sleef.h>

#include "geometry_lanes.h"

namespace {

struct avx512_lanes {
    using vec = __m512d;
    using mask = __mmask8;
    static constexpr size_t width = 8;
    static vec load(const double *at) { return _mm512_loadu_pd(at); }
    static void store(double *at, vec v) { _mm512_storeu_pd(at, v); }
    static vec set(double value) { return _mm512_set1_pd(value); }
    static vec add(vec a, vec b) { return _mm512_add_pd(a, b); }
    static vec sub(vec a, vec b) { return _mm512_sub_pd(a, b); }
    static vec mul(vec a, vec b) { return _mm512_mul_pd(a, b); }
    static vec div(vec a, vec b) { return _mm512_div_pd(a, b); }
    static vec sqrt(vec a) { return _mm512_sqrt_pd(a); }
    static __m512i sign_bits() { return _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ULL)); }
    static vec abs(vec a) { return _mm512_abs_pd(a); }
    // One bitwise select (0xca: the first operand chooses the second's bit
    // or the third's). clang 14 compiled the and-not, and, or form wrongly
    // in the zero-sine select of sincos_degrees: the whole angle came out.
    static vec copysign(vec magnitude, vec sign) {
        return _mm512_castsi512_pd(
            _mm512_ternarylogic_epi64(sign_bits(), _mm512_castpd_si512(sign), _mm512_castpd_si512(magnitude), 0xca));
    }
    static vec select(mask m, vec a, vec b) { return _mm512_mask_blend_pd(m, b, a); }
    static vec flip_sign(vec a, mask m) {
        __m512i bits = _mm512_castpd_si512(a);
        return _mm512_castsi512_pd(_mm512_mask_xor_epi64(bits, m, bits, sign_bits()));
    }
    static mask greater(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static mask less(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static mask not_less(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLT_UQ); }
    static mask equal(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static mask sign_set(vec a) { return _mm512_cmplt_epi64_mask(_mm512_castpd_si512(a), _mm512_setzero_si512()); }
    static mask bit_set(vec a, unsigned long long bit) {
        return _mm512_test_epi64_mask(_mm512_castpd_si512(a), _mm512_set1_epi64(static_cast<long long>(bit)));
    }
    static mask both(mask a, mask b) { return static_cast<mask>(a & b); }
    static mask either(mask a, mask b) { return static_cast<mask>(a | b); }
    static mask differ(mask a, mask b) { return static_cast<mask>(a ^ b); }
    static mask none() { return 0; }
    static bool any(mask m) { return m != 0; }
    static void sincos(vec a, vec &s, vec &c) {
        Sleef___m512d_2 both = Sleef_finz_sincosd8_u10avx512f(a);
        s = both.x;
        c = both.y;
    }
    static vec atan2(vec y, vec x) { return Sleef_finz_atan2d8_u10avx512f(y, x); }
};

}   // namespace

bool sphere_project_avx512(const kernel_frame &k, const double *x, const double *y, size_t n, double *p, double *q) {
    return lanes::sphere_project<avx512_lanes>(k, x, y, n, p, q);
}

bool sphere_track_avx512(const kernel_frame &k, const double *p, size_t n, double *r, double *s) {
    return lanes::sphere_track<avx512_lanes>(k, p, n, r, s);
}
