// The projection frame and the per-point operations between (x, y) and the
// track frame.
//
// Notation, used the same way in every file of project:
//   C      the centre (-C): p = 0 and q = 0 there (with -T, at the foot of
//          the meridian of P through C)
//   E      the end point (-E): the track runs from C through E
//   T      the rotation pole given by the user (-T); on the sphere it is P
//   P      the pole of the track's great circle, q = 90 there; its
//          equator is the track
//   X      the reference vector, 90 degrees ahead of C on the equator of P
//   p      the distance along the track from C, growing toward E or along
//          the azimuth
//   q      the distance across the track, positive to the left walking
//          toward growing p
//   r, s   the (x, y) of the track point at p (longitude and latitude on
//          the sphere): on q = 0, except with -T and a C off the great
//          circle of T, where they lie on the small circle through C about T
//   theta  on the plane (-N), the angle of the p axis from +x, in radians
// Every other angle is in degrees.
#pragma once

#include <cstddef>

#include "ellipsoid.h"
#include "geometry_vector_kernels.h"
#include "settings.h"

struct projection_frame {
    bool flat = false;
    double center[2] = {0, 0};
    double theta = 0;                     // flat: angle of the p axis from +x, radians
    double rotation2[4] = {1, 0, 0, 1};   // flat: (x - ox, y - oy) -> (p, q), row-major
    double pole[3] = {0, 0, 1};           // sphere: P, q = 90 there
    double reference[3] = {1, 0, 0};      // sphere: X, 90 degrees ahead of C on the equator of P
    double center_vector[3] = {1, 0, 0};
    double end_vector[3] = {1, 0, 0};
    // sphere: where p = 0 and q = 0, on the equator of P: C itself with -A
    // or -E (so that C projects to p = 0 exactly), the foot of the
    // meridian of P through C with -T.
    double track_origin[3] = {1, 0, 0};
    // sphere: the constants of the vector kernels (geometry_vector.h).
    kernel_frame kernel = {};
    // -e: the track is a geodesic of an ellipsoid, and p, q, r, s come
    // from ellipsoid.h (its lengths in km with -Q, arc degrees without).
    bool on_ellipsoid = false;
    ellipsoid_frame ellipsoid;
};

// What track_position needs that does not depend on p: constants of the
// frame, made once per source (output_plan_setup).
struct track_constants {
    double sin_theta = 0, cos_theta = 1;   // flat
    double center_cart[3] = {1, 0, 0};     // sphere: unit vector of C
};

// Builds the frame; fixes l_min, l_max for -Lw and converts dist and the
// limits from km with -Q. Returns the number of errors it reported (a
// degenerate frame: C at a pole with -A, E or T on the line through C).
int projection_setup(project_settings &settings, projection_frame &frame);

void flat_setup(const double center[2], const double end[2], const double pole[2], double azimuth, bool end_given,
                bool pole_given, double *theta, double rotation2[4]);
void pole_setup_from_pole(const double pole_lonlat[2], const double center_lonlat[2], double pole[3],
                          double reference[3]);
void pole_setup_from_center(const double center_lonlat[2], const double end_lonlat[2], double azimuth, bool end_given,
                            double center_vector[3], double end_vector[3], double pole[3], double reference[3]);
void make_rotation_matrix(const double u[3], double alpha_degrees, double r[9]);
void matrix3_apply(const double r[9], const double v[3], double out[3]);
void matrix2_apply(const double m[4], const double v[2], double out[2]);
// p and q of a point on the sphere for the pole P and the origin of the
// track, in degrees; p = 0 at P and at -P.
void sphere_project_point(double lon, double lat, const double pole[3], const double track_origin[3], double *p,
                          double *q);
void project_point(const projection_frame &frame, double x, double y, double *p, double *q);
void track_constants_setup(const projection_frame &frame, track_constants &constants);
void track_position(const projection_frame &frame, const track_constants &constants, double p, double *r, double *s);
// p and q of n points: the step a vector path does faster. Same bits as project_point for each point.
void project_points(const projection_frame &frame, const double *x, const double *y, size_t n, double *p, double *q);
// r and s of n track points at p[i]; same bits as track_position.
void track_positions(const projection_frame &frame, const track_constants &constants, const double *p, size_t n,
                     double *r, double *s);
// The -Lw span: the p of E, computed exactly as project_point computes it,
// so that E is never outside its own span. Always positive for a sound
// frame (E differs from C, and on the sphere is not its antipode).
double span_length(const projection_frame &frame, const double center[2], const double end[2]);
