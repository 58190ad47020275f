// The kernels of the frame's path, handed whole vectors; a block's rest
// goes one lane at a time, points the kernels cannot take through the
// careful route below.
#include "geometry_vector.h"

#include <algorithm>
#include <cmath>

#include "zem.h"

namespace {

using project_kernel = bool (*)(const kernel_frame &, const double *, const double *, size_t, double *, double *);
using track_kernel = bool (*)(const kernel_frame &, const double *, size_t, double *, double *);

struct kernel_set {
    size_t width;
    project_kernel project;
    track_kernel track;
};

// Points handed to a kernel at once: what a lane that needs care sends
// round the careful route, so small enough to copy on the stack.
constexpr size_t chunk = 256;

vector_path detect_best() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("fma")) return VECTOR_PATH_REFERENCE;
    if (__builtin_cpu_supports("avx512f")) return VECTOR_PATH_AVX512;
    if (__builtin_cpu_supports("avx2")) return VECTOR_PATH_AVX2;
#endif
    return VECTOR_PATH_SCALAR;
}

kernel_set kernels_of(vector_path path) {
    switch (path) {
#if defined(__x86_64__)
    case VECTOR_PATH_AVX512: return {8, sphere_project_avx512, sphere_track_avx512};
    case VECTOR_PATH_AVX2: return {4, sphere_project_avx2, sphere_track_avx2};
#endif
    default: return {1, sphere_project_scalar, sphere_track_scalar};
    }
}

// An angle of 2^50 degrees or more, reduced exactly to the same sine and
// cosine: the remainder modulo 360 is exact, and keeps the sign of zero.
double reduced(double degrees) {
    return std::isfinite(degrees) && std::fabs(degrees) >= 0x1p50 ? std::fmod(degrees, 360.0) : degrees;
}

// What glibc gives, for points that are not finite: their NaN (and its
// sign, which shows as "-nan") stays what it always was.
void reference_track(const sphere_frame &frame, double p, double *r, double *s) {
    double turn[9], v[3];
    make_rotation_matrix(frame.kernel.pole, p, turn);
    matrix3_apply(turn, frame.kernel.center, v);
    zem_cart_to_geo(s, r, v, 1);
}

// A chunk of n <= chunk points, some of which need care: copied, large
// angles reduced, padded with zeros to whole vectors.
void project_carefully(const sphere_frame &frame, const kernel_set &kernels, const double *x, const double *y, size_t n,
                       double *p, double *q) {
    double xs[chunk] = {}, ys[chunk] = {}, ps[chunk], qs[chunk];
    for (size_t i = 0; i < n; ++i) {
        xs[i] = reduced(x[i]);
        ys[i] = reduced(y[i]);
    }
    size_t padded = (n + kernels.width - 1) / kernels.width * kernels.width;
    kernels.project(frame.kernel, xs, ys, padded, ps, qs);
    for (size_t i = 0; i < n; ++i) {
        if (std::isfinite(x[i]) && std::isfinite(y[i])) {
            p[i] = ps[i];
            q[i] = qs[i];
        } else {
            sphere_project_point(x[i], y[i], frame.pole, frame.track_origin, &p[i], &q[i]);
        }
    }
}

void track_carefully(const sphere_frame &frame, const kernel_set &kernels, const double *p, size_t n, double *r,
                     double *s) {
    double ps[chunk] = {}, rs[chunk], ss[chunk];
    for (size_t i = 0; i < n; ++i) ps[i] = reduced(p[i]);
    size_t padded = (n + kernels.width - 1) / kernels.width * kernels.width;
    kernels.track(frame.kernel, ps, padded, rs, ss);
    for (size_t i = 0; i < n; ++i) {
        if (std::isfinite(p[i])) {
            r[i] = rs[i];
            s[i] = ss[i];
        } else {
            reference_track(frame, p[i], &r[i], &s[i]);
        }
    }
}

}   // namespace

// Process-wide: the CPU's instruction set, detected at the first use and
// constant after it.
vector_path vector_path_best() {
    static const vector_path best = detect_best();
    return best;
}

bool vector_path_runs(vector_path path) {
    vector_path best = vector_path_best();
    return path == VECTOR_PATH_REFERENCE || (best != VECTOR_PATH_REFERENCE && path <= best);
}

const char *vector_path_name(vector_path path) {
    switch (path) {
    case VECTOR_PATH_REFERENCE: return "reference";
    case VECTOR_PATH_SCALAR: return "scalar";
    case VECTOR_PATH_AVX2: return "avx2";
    case VECTOR_PATH_AVX512: return "avx512";
    }
    return "?";
}

void vector_geo_to_cart(double lon, double lat, vector_path path, double v[3]) {
    if (path == VECTOR_PATH_REFERENCE)
        zem_geo_to_cart(&lat, &lon, v, 1);
    else
        unit_vector_scalar(reduced(lon), reduced(lat), v);
}

void vector_kernel_setup(sphere_frame &frame) {
    kernel_frame &k = frame.kernel;
    std::copy(frame.pole, frame.pole + 3, k.pole);
    std::copy(frame.track_origin, frame.track_origin + 3, k.origin);
    vector_geo_to_cart(frame.center[0], frame.center[1], frame.path, k.center);
    zem_cross3(k.pole, k.center, k.pole_cross_center);
    k.pole_dot_center = zem_dot3(k.pole, k.center);
}

void vector_project_points(const sphere_frame &frame, const double *x, const double *y, size_t n, double *p,
                           double *q) {
    vector_path path = frame.path;
    if (path == VECTOR_PATH_REFERENCE) {
        for (size_t i = 0; i < n; ++i) sphere_project_point(x[i], y[i], frame.pole, frame.track_origin, &p[i], &q[i]);
        return;
    }
    // Whole vectors on the path's own width, the rest one lane at a time:
    // the same bits either way.
    kernel_set wide = kernels_of(path), one = kernels_of(VECTOR_PATH_SCALAR);
    for (size_t at = 0; at < n;) {
        size_t m = std::min(chunk, n - at), whole = m - m % wide.width;
        const kernel_set &kernels = whole ? wide : one;
        size_t taken = whole ? whole : m;
        if (kernels.project(frame.kernel, x + at, y + at, taken, p + at, q + at))
            project_carefully(frame, kernels, x + at, y + at, taken, p + at, q + at);
        at += taken;
    }
}

void vector_track_positions(const sphere_frame &frame, const double *p, size_t n, double *r, double *s) {
    vector_path path = frame.path;
    if (path == VECTOR_PATH_REFERENCE) {
        for (size_t i = 0; i < n; ++i) reference_track(frame, p[i], &r[i], &s[i]);
        return;
    }
    kernel_set wide = kernels_of(path), one = kernels_of(VECTOR_PATH_SCALAR);
    for (size_t at = 0; at < n;) {
        size_t m = std::min(chunk, n - at), whole = m - m % wide.width;
        const kernel_set &kernels = whole ? wide : one;
        size_t taken = whole ? whole : m;
        if (kernels.track(frame.kernel, p + at, taken, r + at, s + at))
            track_carefully(frame, kernels, p + at, taken, r + at, s + at);
        at += taken;
    }
}
