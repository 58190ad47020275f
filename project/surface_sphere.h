// The sphere (the default): x and y are longitude and latitude, the track
// a great circle (or with -T and C off it, p measured along the great
// circle of T), lengths in degrees of arc.
#pragma once

#include "geometry.h"
#include "geometry_vector_kernels.h"
#include "vector_path.h"

struct sphere_frame {
    double center[2] = {0, 0};
    double pole[3] = {0, 0, 1};        // P, q = 90 there
    double reference[3] = {1, 0, 0};   // X, 90 degrees ahead of C on the equator of P
    double center_vector[3] = {1, 0, 0};
    double end_vector[3] = {1, 0, 0};
    // Where p = 0 and q = 0, on the equator of P: C itself with -A or -E
    // (so that C projects to p = 0 exactly), the foot of the meridian of P
    // through C with -T.
    double track_origin[3] = {1, 0, 0};
    // The kernels that compute its points, and their constants
    // (geometry_vector.h); the vectors above are made as these kernels make
    // unit vectors.
    vector_path path = VECTOR_PATH_REFERENCE;
    kernel_frame kernel = {};
};

// The sphere's frame for the settings' C with E, the azimuth or T (settings
// the set-up accepts), made on `path`. The set-up takes the CPU's best
// path; tests and benchmarks compare the paths through this. False, and
// `frame` unchanged, when the CPU cannot run `path`.
bool sphere_frame_on_path(const project_settings &settings, vector_path path, sphere_frame &frame);

// The sphere's own part of a frame set up on the sphere.
const sphere_frame &sphere_frame_of(const projection_frame &frame);

// The frames that would hand a zero vector to the normalisation and so
// make every p and r NaN: C with T, or with E, on one line through the
// centre of the sphere, or C at a pole with -A. Reports the first on
// standard error; returns the number reported.
run_failure degenerate_sphere_frame(const project_settings &settings);

void pole_setup_from_pole(const double pole_lonlat[2], const double center_lonlat[2], vector_path path, double pole[3],
                          double reference[3]);
void pole_setup_from_center(const double center_lonlat[2], const double end_lonlat[2], double azimuth, bool end_given,
                            vector_path path, double center_vector[3], double end_vector[3], double pole[3],
                            double reference[3]);
// p and q of a point on the sphere for the pole P and the origin of the
// track, in degrees; p = 0 at P and at -P.
void sphere_project_point(double lon, double lat, const double pole[3], const double track_origin[3], double *p,
                          double *q);
