// An ellipsoid of revolution (-e): the track is a geodesic, p and q come
// from its foot (ellipsoid.h). Its lengths are geodesic km under -Q, not
// degrees times a factor, so its frame works in the user's units and the
// output takes p and q as they stand.
#include <memory>

#include "ellipsoid.h"
#include "geometry.h"
#include "surface_sphere.h"

namespace {

bool chosen(const project_settings &settings) { return settings.ellipsoid; }

run_failure setup(const project_settings &settings, projection_frame &frame) {
    // The frames the sphere refuses are refused here too: the track from C
    // to E or its antipode, or along an azimuth at a pole, is not defined.
    if (run_failure failure = degenerate_sphere_frame(settings); failure.failed) return failure;
    auto ellipsoid = std::make_shared<ellipsoid_frame>();
    const double end[2] = {settings.bx, settings.by};
    ellipsoid_setup(*ellipsoid, settings.ellipsoid_a, settings.ellipsoid_inverse_flattening, frame.center, end,
                    settings.end_given, settings.azimuth, settings.map_units);
    frame.state = std::move(ellipsoid);
    return {};
}

frame_units units(const project_settings &) { return {}; }

const ellipsoid_frame &ellipsoid_of(const projection_frame &frame) {
    return *static_cast<const ellipsoid_frame *>(frame.state.get());
}

void surface_project(const projection_frame &frame, const double *x, const double *y, size_t n, double *p, double *q) {
    const ellipsoid_frame &ellipsoid = ellipsoid_of(frame);
    for (size_t i = 0; i < n; ++i) ellipsoid_project_point(ellipsoid, x[i], y[i], &p[i], &q[i]);
}

void surface_track(const projection_frame &frame, const double *p, size_t n, double *r, double *s) {
    const ellipsoid_frame &ellipsoid = ellipsoid_of(frame);
    for (size_t i = 0; i < n; ++i) ellipsoid_track_position(ellipsoid, p[i], &r[i], &s[i]);
}

double surface_span(const projection_frame &frame, const double end[2]) {
    double p, q;
    ellipsoid_project_point(ellipsoid_of(frame), end[0], end[1], &p, &q);
    return p;
}

}   // namespace

extern const projection_surface ellipsoid_surface = {"ellipsoid", chosen,          true,          setup,
                                                     units,       surface_project, surface_track, surface_span};
