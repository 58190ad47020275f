// The projection frame and the per-point operations of project: (x, y) to
// (p, q), and p back to the track point (r, s), on whichever surface the
// settings chose (surface.h).
#include "geometry.h"

#include <cmath>

#include "zem.h"

run_failure projection_setup(const project_settings &settings, projection_frame &frame) {
    frame.surface = &surface_for(settings);
    frame.center[0] = settings.ox;
    frame.center[1] = settings.oy;
    if (run_failure failure = frame.surface->setup(settings, frame); failure.failed) return failure;
    frame.units = frame.surface->units(settings);
    frame_limits &limits = frame.limits;
    limits = {settings.dist, settings.l_min, settings.l_max, settings.w_min, settings.w_max};
    if (frame.units.scaled) {
        const double factor = frame.units.output_per_frame;
        limits.dist /= factor;
        limits.l_min /= factor;
        limits.l_max /= factor;
        limits.w_min /= factor;
        limits.w_max /= factor;
    }
    // The span in frame units as it stands, not through km and back: C
    // projects to p = 0 exactly and E to the span exactly, so -Lw keeps both.
    if (settings.within_span && (settings.end_given || settings.path_given)) {
        const double end[2] = {settings.bx, settings.by};
        limits.l_min = 0;
        limits.l_max = span_length(frame, end);
    }
    return {};
}

void make_rotation_matrix(const double u[3], double alpha_degrees, double r[9]) {
    double s, c;
    zem_sincosd(alpha_degrees, &s, &c);
    double t = 1 - c;
    r[0] = t * u[0] * u[0] + c;
    r[1] = t * u[0] * u[1] - s * u[2];
    r[2] = t * u[0] * u[2] + s * u[1];
    r[3] = t * u[1] * u[0] + s * u[2];
    r[4] = t * u[1] * u[1] + c;
    r[5] = t * u[1] * u[2] - s * u[0];
    r[6] = t * u[2] * u[0] - s * u[1];
    r[7] = t * u[2] * u[1] + s * u[0];
    r[8] = t * u[2] * u[2] + c;
}

void matrix3_apply(const double r[9], const double v[3], double out[3]) {
    double x = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
    double y = r[3] * v[0] + r[4] * v[1] + r[5] * v[2];
    double z = r[6] * v[0] + r[7] * v[1] + r[8] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void matrix2_apply(const double m[4], const double v[2], double out[2]) {
    double x = m[0] * v[0] + m[1] * v[1];
    double y = m[2] * v[0] + m[3] * v[1];
    out[0] = x;
    out[1] = y;
}

// A point without a position keeps the NaN it came with, sign and payload:
// left to the arithmetic, its sign would depend on the surface, the vector
// path and the compiler, and "nan" and "-nan" are different output.
void project_points(const projection_frame &frame, const double *x, const double *y, size_t n, double *p, double *q) {
    frame.surface->project_points(frame, x, y, n, p, q);
    for (size_t i = 0; i < n; ++i) {
        if (!std::isnan(x[i]) && !std::isnan(y[i])) continue;
        p[i] = q[i] = std::isnan(x[i]) ? x[i] : y[i];
    }
}

void track_positions(const projection_frame &frame, const double *p, size_t n, double *r, double *s) {
    frame.surface->track_positions(frame, p, n, r, s);
    for (size_t i = 0; i < n; ++i)
        if (std::isnan(p[i])) r[i] = s[i] = p[i];
}

void project_point(const projection_frame &frame, double x, double y, double *p, double *q) {
    project_points(frame, &x, &y, 1, p, q);
}

void track_position(const projection_frame &frame, double p, double *r, double *s) {
    track_positions(frame, &p, 1, r, s);
}

double span_length(const projection_frame &frame, const double end[2]) {
    return frame.surface->span_length(frame, end);
}
