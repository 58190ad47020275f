// The kernels four lanes wide: AVX2 and FMA (this file is compiled with
// -mavx2 -mfma and run only where the CPU has both).
#include <immintrin.h>
#include <sleef.h>

#include "geometry_lanes.h"

namespace {

// Supplies the four-lane arithmetic that the shared kernels in geometry_lanes.h are built from;
// the two functions at the end instantiate those kernels with it. Comparisons and bit tests yield
// masks, which the mask operations combine and select, flip_sign and any consume. A mask lane has
// to be uniform, because select and any look at its top bit alone.
struct avx2_lanes {
    using vec = __m256d;
    using mask = __m256d;   // all ones or all zeros per lane
    static constexpr size_t width = 4;
    static vec load(const double *at) { return _mm256_loadu_pd(at); }
    static void store(double *at, vec v) { _mm256_storeu_pd(at, v); }
    static vec set(double value) { return _mm256_set1_pd(value); }
    static vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
    static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
    static vec div(vec a, vec b) { return _mm256_div_pd(a, b); }
    static vec sqrt(vec a) { return _mm256_sqrt_pd(a); }
    static vec sign_bits() { return _mm256_set1_pd(-0.0); }
    static vec abs(vec a) { return _mm256_andnot_pd(sign_bits(), a); }
    static vec copysign(vec magnitude, vec sign) {
        return _mm256_or_pd(_mm256_andnot_pd(sign_bits(), magnitude), _mm256_and_pd(sign_bits(), sign));
    }
    // blendv returns its second operand where the mask is set, so b goes first; swapping them
    // would invert each choice.
    static vec select(mask m, vec a, vec b) { return _mm256_blendv_pd(b, a, m); }
    static vec flip_sign(vec a, mask m) { return _mm256_xor_pd(a, _mm256_and_pd(m, sign_bits())); }
    static mask greater(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static mask less(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    // Also true when either operand is NaN, where greater, less and equal are all false; it stays
    // the exact opposite of less.
    static mask not_less(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_NLT_UQ); }
    static mask equal(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    // Compares the bits as signed integers, so -0.0 counts as set, which a floating-point a < 0
    // would miss.
    static mask sign_set(vec a) {
        return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_setzero_si256(), _mm256_castpd_si256(a)));
    }
    // The and leaves either b or zero when bit has a single one in it, and comparing with b widens
    // that to a whole-lane mask.
    static mask bit_set(vec a, unsigned long long bit) {
        __m256i b = _mm256_set1_epi64x(static_cast<long long>(bit));
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(a), b), b));
    }
    static mask both(mask a, mask b) { return _mm256_and_pd(a, b); }
    static mask either(mask a, mask b) { return _mm256_or_pd(a, b); }
    static mask differ(mask a, mask b) { return _mm256_xor_pd(a, b); }
    static mask none() { return _mm256_setzero_pd(); }
    // movemask packs the four top bits into an int: a mask set in lane 2 alone gives 4.
    static bool any(mask m) { return _mm256_movemask_pd(m) != 0; }
    static void sincos(vec a, vec &s, vec &c) {
        Sleef___m256d_2 both = Sleef_finz_sincosd4_u10avx2(a);
        s = both.x;
        c = both.y;
    }
    static vec atan2(vec y, vec x) { return Sleef_finz_atan2d4_u10avx2(y, x); }
};

}   // namespace

bool sphere_project_avx2(const kernel_frame &k, const double *x, const double *y, size_t n, double *p, double *q) {
    return lanes::sphere_project<avx2_lanes>(k, x, y, n, p, q);
}

bool sphere_track_avx2(const kernel_frame &k, const double *p, size_t n, double *r, double *s) {
    return lanes::sphere_track<avx2_lanes>(k, p, n, r, s);
}
