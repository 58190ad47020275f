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
#include <memory>

#include "settings.h"
#include "surface.h"

// The user's lengths as frame lengths: -G's spacing, -L's and -W's windows
// (the -Lw span in place of -L's), converted from km under -Q when the
// surface's units say so.
struct frame_limits {
    double dist = 0;
    double l_min = 0, l_max = 0;
    double w_min = 0, w_max = 0;
};

struct projection_frame {
    const projection_surface *surface = nullptr;
    double center[2] = {0, 0};   // C, as the user gave it
    frame_units units;
    frame_limits limits;
    // The surface's own frame, made by its set-up and read only by it;
    // shared by copies of the frame, never changed after the set-up.
    std::shared_ptr<const void> state;
};

// Builds the frame on the surface the settings choose, with the frame's
// limits. Fails with its message for a degenerate frame (C at a pole with
// -A, E or T on the line through C).
run_failure projection_setup(const project_settings &settings, projection_frame &frame);

void make_rotation_matrix(const double u[3], double alpha_degrees, double r[9]);
void matrix3_apply(const double r[9], const double v[3], double out[3]);
void matrix2_apply(const double m[4], const double v[2], double out[2]);

// p and q of n points. A point whose x or y is NaN gets p = q = that NaN
// (x's when x is NaN), bit for bit, on every surface and path.
void project_points(const projection_frame &frame, const double *x, const double *y, size_t n, double *p, double *q);
// r and s of n track points at p[i], r not yet wrapped. A NaN p gives
// r = s = that NaN.
void track_positions(const projection_frame &frame, const double *p, size_t n, double *r, double *s);
// One point: the bits it has in an array.
void project_point(const projection_frame &frame, double x, double y, double *p, double *q);
void track_position(const projection_frame &frame, double p, double *r, double *s);
// The -Lw span: the p of E, computed exactly as project_point computes it,
// so that E is never outside its own span. Always positive for a sound
// frame (E differs from C, and on the sphere is not its antipode).
double span_length(const projection_frame &frame, const double end[2]);
