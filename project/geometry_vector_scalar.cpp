// The kernels one lane wide, through SLEEF's deterministic scalar functions:
// the same bits as the vector lanes on any machine with FMA.
#include "geometry_lanes.h"

// sleef.h declares SLEEF's FMA scalar functions only to files compiled for
// FMA; this one is compiled for any x86-64 and calls them only where the
// CPU has FMA. The pair of doubles is SLEEF's Sleef_double_2.
extern "C" {
struct sleef_double_pair {
    double x, y;
};
sleef_double_pair Sleef_finz_sincosd1_u10purecfma(double);
double Sleef_finz_atan2d1_u10purecfma(double, double);
}

namespace {

struct one_lane {
    using vec = double;
    using mask = bool;
    static constexpr size_t width = 1;
    static vec load(const double *at) { return *at; }
    static void store(double *at, vec v) { *at = v; }
    static vec set(double value) { return value; }
    static vec add(vec a, vec b) { return a + b; }
    static vec sub(vec a, vec b) { return a - b; }
    static vec mul(vec a, vec b) { return a * b; }
    static vec div(vec a, vec b) { return a / b; }
    static vec sqrt(vec a) { return __builtin_sqrt(a); }
    static vec abs(vec a) { return __builtin_fabs(a); }
    static vec copysign(vec magnitude, vec sign) { return __builtin_copysign(magnitude, sign); }
    static vec select(mask m, vec a, vec b) { return m ? a : b; }
    static vec flip_sign(vec a, mask m) { return m ? -a : a; }
    static mask greater(vec a, vec b) { return a > b; }
    static mask less(vec a, vec b) { return a < b; }
    static mask not_less(vec a, vec b) { return !(a < b); }
    static mask equal(vec a, vec b) { return a == b; }
    static mask sign_set(vec a) { return __builtin_signbit(a) != 0; }
    static mask bit_set(vec a, unsigned long long bit) {
        return (__builtin_bit_cast(unsigned long long, a) & bit) != 0;
    }
    static mask both(mask a, mask b) { return a && b; }
    static mask either(mask a, mask b) { return a || b; }
    static mask differ(mask a, mask b) { return a != b; }
    static mask none() { return false; }
    static bool any(mask m) { return m; }
    static void sincos(vec a, vec &s, vec &c) {
        sleef_double_pair both = Sleef_finz_sincosd1_u10purecfma(a);
        s = both.x;
        c = both.y;
    }
    static vec atan2(vec y, vec x) { return Sleef_finz_atan2d1_u10purecfma(y, x); }
};

}   // namespace

void unit_vector_scalar(double lon, double lat, double v[3]) { lanes::unit_vector<one_lane>(lon, lat, v); }

bool sphere_project_scalar(const kernel_frame &k, const double *x, const double *y, size_t n, double *p, double *q) {
    return lanes::sphere_project<one_lane>(k, x, y, n, p, q);
}

bool sphere_track_scalar(const kernel_frame &k, const double *p, size_t n, double *r, double *s) {
    return lanes::sphere_track<one_lane>(k, p, n, r, s);
}
