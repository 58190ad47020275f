// The spherical kernels of geometry_vector, one set per instruction set,
// each compiled in a file of its own (geometry_lanes.h has the code). `n`
// is a multiple of the width (1, 4 or 8); the result is true when some
// lane was not finite or too large for the quick reduction, and its
// results must be made again by the caller.
#pragma once

#include <cstddef>

struct kernel_frame {
    double pole[3];     // P
    double origin[3];   // p = 0, q = 0
    double center[3];   // C, which the track turns about P
    double pole_cross_center[3], pole_dot_center;
};

// The unit vector of (lon, lat), |angles| < 2^50 degrees, as the kernels make it.
void unit_vector_scalar(double lon, double lat, double v[3]);
bool sphere_project_scalar(const kernel_frame &k, const double *x, const double *y, size_t n, double *p, double *q);
bool sphere_track_scalar(const kernel_frame &k, const double *p, size_t n, double *r, double *s);
#if defined(__x86_64__)
bool sphere_project_avx2(const kernel_frame &k, const double *x, const double *y, size_t n, double *p, double *q);
bool sphere_track_avx2(const kernel_frame &k, const double *p, size_t n, double *r, double *s);
bool sphere_project_avx512(const kernel_frame &k, const double *x, const double *y, size_t n, double *p, double *q);
bool sphere_track_avx512(const kernel_frame &k, const double *p, size_t n, double *r, double *s);
#endif
