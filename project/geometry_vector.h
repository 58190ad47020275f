// The per-point geometry of project on the sphere over arrays of points,
// several points at a time: (x, y) to (p, q), and p to the track point (r, s).
//
// What it promises, wherever it runs:
// - accuracy: p, q, r, s within 1e-11 degrees of the exact values for the
//   frame's vectors (p and r as distances on the sphere: times cos q, cos s);
// - the same bits for a point whatever else is in its array, wherever it
//   sits there, and whichever path computes it (8 lanes with AVX-512, 4 with
//   AVX2, 1 lane): the sines, cosines and arctangents are SLEEF's
//   deterministic 1-ulp functions, which give one result on every x86-64
//   with FMA, and every other step is one IEEE operation in a fixed order.
// A machine without FMA runs the glibc reference instead (the same
// accuracy, not the same last bits: SLEEF's deterministic scalar functions
// use the FMA instruction).
//
// Points whose coordinates are not finite take the reference's NaN or
// infinity, so that their text ("nan", "-nan") does not depend on the path.
#pragma once

#include <cstddef>

#include "surface_sphere.h"
#include "vector_path.h"

// The widest path this CPU runs; chosen at the first use.
vector_path vector_path_best();
// Whether this CPU runs `path`: the reference, and every path up to the best.
bool vector_path_runs(vector_path path);
const char *vector_path_name(vector_path path);

// The unit vector of (lon, lat) in degrees, as the kernels of `path` make
// it: the frame's vectors come from here, so that C projects to p = 0
// exactly.
void vector_geo_to_cart(double lon, double lat, vector_path path, double v[3]);
// The frame's constants the kernels read (frame.kernel), made once by
// the sphere's set-up on frame.path.
void vector_kernel_setup(sphere_frame &frame);

// p and q of n points (x[i], y[i]), as project_point gives them, on the
// frame's path.
void vector_project_points(const sphere_frame &frame, const double *x, const double *y, size_t n, double *p, double *q);
// r and s of the track points at p[i] (in x, y units, before -Q), r not
// yet wrapped.
void vector_track_positions(const sphere_frame &frame, const double *p, size_t n, double *r, double *s);
