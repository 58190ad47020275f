// The plane (-N): the track is the straight line through C toward E, along
// the azimuth, or at a right angle to the direction of T; p and q are x and
// y turned about C.
#include "surface_plane.h"

#include <cmath>

#include "zem.h"

namespace {

constexpr double half_pi = 1.5707963267948966;

bool chosen(const project_settings &settings) { return settings.flat_earth; }

run_failure setup(const project_settings &settings, projection_frame &frame) {
    auto plane = std::make_shared<plane_frame>();
    plane->center[0] = frame.center[0];
    plane->center[1] = frame.center[1];
    const double end[2] = {settings.bx, settings.by};
    const double pole[2] = {settings.px, settings.py};
    flat_setup(plane->center, end, pole, settings.azimuth, settings.end_given, settings.pole_given, &plane->theta,
               plane->rotation2);
    frame.state = std::move(plane);
    return {};
}

// x and y are taken for degrees on the run's sphere, as the sphere's are.
frame_units units(const project_settings &settings) {
    return {settings.map_units, km_per_degree(settings.earth_radius)};
}

void surface_project(const projection_frame &frame, const double *x, const double *y, size_t n, double *p, double *q) {
    const plane_frame &plane = plane_frame_of(frame);
    const double *m = plane.rotation2;
    for (size_t i = 0; i < n; ++i) {
        double dx = x[i] - plane.center[0], dy = y[i] - plane.center[1];
        // + 0.0 turns a -0 into 0: C is written as p = 0, not -0.
        p[i] = (m[0] * dx + m[1] * dy) + 0.0;
        q[i] = (m[2] * dx + m[3] * dy) + 0.0;
    }
}

void surface_track(const projection_frame &frame, const double *p, size_t n, double *r, double *s) {
    const plane_frame &plane = plane_frame_of(frame);
    for (size_t i = 0; i < n; ++i) {
        // The sine and cosine the projection itself uses, so that a track
        // point projects back onto q = 0.
        r[i] = p[i] * plane.rotation2[0] + plane.center[0];
        s[i] = p[i] * plane.rotation2[1] + plane.center[1];
    }
}

double surface_span(const projection_frame &frame, const double end[2]) {
    double p, q;
    surface_project(frame, &end[0], &end[1], 1, &p, &q);
    return p;
}

}   // namespace

extern const projection_surface plane_surface = {"plane", chosen,          false,         setup,
                                                 units,   surface_project, surface_track, surface_span};

const plane_frame &plane_frame_of(const projection_frame &frame) {
    return *static_cast<const plane_frame *>(frame.state.get());
}

void flat_setup(const double center[2], const double end[2], const double pole[2], double azimuth, bool end_given,
                bool pole_given, double *theta, double rotation2[4]) {
    double sin_theta, cos_theta;
    if (end_given) {
        double dx = end[0] - center[0], dy = end[1] - center[1];
        *theta = (dx == 0 && dy == 0) ? 0.0 : std::atan2(dy, dx);
        zem_sincos(*theta, &sin_theta, &cos_theta);
    } else if (pole_given) {
        double dx = pole[0] - center[0], dy = pole[1] - center[1];
        *theta = (dx == 0 && dy == 0) ? -half_pi : std::atan2(dy, dx) - half_pi;
        zem_sincos(*theta, &sin_theta, &cos_theta);
    } else {
        *theta = (90 - azimuth) * zem_radians_per_degree;
        // cos(90 - a) = sin a, sin(90 - a) = cos a, without rounding 90 - a:
        // -A0, -A90, ... give an exactly axis-parallel track.
        zem_sincosd(azimuth, &cos_theta, &sin_theta);
    }
    rotation2[0] = cos_theta;
    rotation2[1] = sin_theta;
    rotation2[2] = -sin_theta;
    rotation2[3] = cos_theta;
}
