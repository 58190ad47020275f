// A surface the track lies on (the plane, the sphere, an ellipsoid): what
// the rest of project asks of it. Each surface is one file,
// surface_<name>.cpp, that defines one `projection_surface`; the table in
// surface.cpp chooses among them. Nothing outside those files knows which
// surface a frame is on.
#pragma once

#include <cstddef>

#include "run_failure.h"

struct project_settings;
struct projection_frame;

// How the frame's lengths meet the user's. When `scaled`, a length the user
// gives (-G, -L, -W) is divided by output_per_frame to become a frame
// length, and p and q are multiplied by it for output; otherwise the user's
// lengths and the output are the frame's own.
struct frame_units {
    bool scaled = false;
    double output_per_frame = 1;
};

struct projection_surface {
    const char *name;
    // Whether the settings choose this surface (-N, -e, ...). The table is
    // asked in order; the default, the sphere, is last and always chosen.
    bool (*chosen)(const project_settings &settings);
    // x and y are longitude and latitude: a latitude beyond the poles is
    // refused.
    bool geographic;
    // Builds the surface's own part of the frame (frame.state) from the
    // settings; frame.center is set already. Returns the refusal of a
    // degenerate frame.
    run_failure (*setup)(const project_settings &settings, projection_frame &frame);
    // The units of the frame's lengths for these settings (-Q).
    frame_units (*units)(const project_settings &settings);
    // p and q of n points, in the frame's units; the same bits for a point
    // whatever else is in the array. Points whose x or y is NaN may come
    // out as any NaN: the caller sets them.
    void (*project_points)(const projection_frame &frame, const double *x, const double *y, size_t n, double *p,
                           double *q);
    // r and s of the track points at p[i] (frame's units), r not yet
    // wrapped; a NaN p may give any NaN.
    void (*track_positions)(const projection_frame &frame, const double *p, size_t n, double *r, double *s);
    // The -Lw span: the p of E, as project_points gives it.
    double (*span_length)(const projection_frame &frame, const double end[2]);
};

// The surface the settings choose.
const projection_surface &surface_for(const project_settings &settings);

// Kilometres per degree of arc on a sphere of `earth_radius` metres: the -Q
// factor of surfaces whose lengths are degrees.
inline double km_per_degree(double earth_radius) { return (0.006283185307179587 * earth_radius) / 360; }
