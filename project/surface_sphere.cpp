// The sphere: the frame from C and E, C and the azimuth, or T, and the
// point operations on it through the vector paths of geometry_vector.h.
#include "surface_sphere.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "geometry_vector.h"
#include "zem.h"

namespace {

// Two unit vectors whose cross product is no longer than this are taken as
// parallel: their plane is then set by rounding alone. 4 ulps of 1 is
// 8.9e-16 rad, 5.1e-14 degrees, about 6 nm on the Earth; exact coincidences
// (C = E + 360, E = -C from symmetric input) give exactly 0. Set
// 2026-12-16 with the first geometry; the cases it must catch are the
// degenerate-frame table of the geometry tests, down to E a rounding away
// from the antipode of C (0.1/0.3 against -179.9/-0.3).
constexpr double parallel_cross_norm = 4 * DBL_EPSILON;

double cross_norm(const double a[3], const double b[3]) {
    double c[3];
    zem_cross3(a, b, c);
    return std::sqrt(zem_dot3(c, c));
}

bool chosen(const project_settings &) { return true; }

run_failure setup(const project_settings &settings, projection_frame &frame) {
    if (run_failure failure = degenerate_sphere_frame(settings); failure.failed) return failure;
    auto sphere = std::make_shared<sphere_frame>();
    sphere_frame_on_path(settings, vector_path_best(), *sphere);
    frame.state = std::move(sphere);
    return {};
}

// Degrees of arc, and -Q's km on a sphere of the run's radius.
frame_units units(const project_settings &settings) {
    return {settings.map_units, km_per_degree(settings.earth_radius)};
}

void surface_project(const projection_frame &frame, const double *x, const double *y, size_t n, double *p, double *q) {
    vector_project_points(sphere_frame_of(frame), x, y, n, p, q);
}

void surface_track(const projection_frame &frame, const double *p, size_t n, double *r, double *s) {
    vector_track_positions(sphere_frame_of(frame), p, n, r, s);
}

double surface_span(const projection_frame &frame, const double end[2]) {
    double p, q;
    vector_project_points(sphere_frame_of(frame), &end[0], &end[1], 1, &p, &q);
    return p;
}

}   // namespace

extern const projection_surface sphere_surface = {"sphere", chosen,          true,          setup,
                                                  units,    surface_project, surface_track, surface_span};

bool sphere_frame_on_path(const project_settings &settings, vector_path path, sphere_frame &frame) {
    if (!vector_path_runs(path)) return false;
    sphere_frame sphere;
    sphere.path = path;
    sphere.center[0] = settings.ox;
    sphere.center[1] = settings.oy;
    const double end[2] = {settings.bx, settings.by};
    const double pole[2] = {settings.px, settings.py};
    if (settings.pole_given) {
        pole_setup_from_pole(pole, sphere.center, path, sphere.pole, sphere.reference);
        zem_cross3(sphere.reference, sphere.pole, sphere.track_origin);
        zem_normalize3(sphere.track_origin);
    } else {
        pole_setup_from_center(sphere.center, end, settings.azimuth, settings.end_given, path, sphere.center_vector,
                               sphere.end_vector, sphere.pole, sphere.reference);
        for (int i = 0; i < 3; ++i) sphere.track_origin[i] = sphere.center_vector[i];
    }
    vector_kernel_setup(sphere);
    frame = sphere;
    return true;
}

const sphere_frame &sphere_frame_of(const projection_frame &frame) {
    return *static_cast<const sphere_frame *>(frame.state.get());
}

run_failure degenerate_sphere_frame(const project_settings &settings) {
    double center[3], pole[3], end[3];
    const double north[3] = {0, 0, 1};
    zem_geo_to_cart(&settings.oy, &settings.ox, center, 1);
    zem_geo_to_cart(&settings.py, &settings.px, pole, 1);
    zem_geo_to_cart(&settings.by, &settings.bx, end, 1);
    // Which point fixes the frame: T, else E, else the north pole with -A.
    bool by_pole = settings.pole_given, by_end = !by_pole && settings.end_given, by_azimuth = !by_pole && !by_end;
    struct frame_check {
        bool applies;
        const double *other;   // must not be parallel to C
        const char *message;
    };
    const frame_check checks[] = {
        {by_pole, pole, "ZEM SYNTAX ERROR -C and -T options: T must not coincide with C or its antipode"},
        {by_end, end, "ZEM SYNTAX ERROR -C and -E options: E must not coincide with C or its antipode"},
        {by_azimuth, north, "ZEM SYNTAX ERROR -C and -A options: The azimuth is undefined at a pole"},
    };
    for (const frame_check &check : checks) {
        if (!check.applies || cross_norm(center, check.other) > parallel_cross_norm) continue;
        return run_failed("%s", check.message);
    }
    return {};
}

void pole_setup_from_pole(const double pole_lonlat[2], const double center_lonlat[2], vector_path path, double pole[3],
                          double reference[3]) {
    vector_geo_to_cart(pole_lonlat[0], pole_lonlat[1], path, pole);
    double center[3];
    vector_geo_to_cart(center_lonlat[0], center_lonlat[1], path, center);
    zem_cross3(pole, center, reference);
    zem_normalize3(reference);
}

void pole_setup_from_center(const double center_lonlat[2], const double end_lonlat[2], double azimuth, bool end_given,
                            vector_path path, double center_vector[3], double end_vector[3], double pole[3],
                            double reference[3]) {
    // The unit vectors the vector path makes of these points, so that C
    // projects to p = 0 exactly and E to the -Lw span.
    vector_geo_to_cart(center_lonlat[0], center_lonlat[1], path, center_vector);
    if (end_given) {
        vector_geo_to_cart(end_lonlat[0], end_lonlat[1], path, end_vector);
        zem_cross3(center_vector, end_vector, pole);
        zem_normalize3(pole);
    } else {
        const double north[3] = {0, 0, 1};
        double west[3];
        zem_cross3(center_vector, north, west);
        zem_normalize3(west);
        double turn[9];
        make_rotation_matrix(center_vector, -azimuth, turn);
        matrix3_apply(turn, west, pole);
    }
    zem_cross3(pole, center_vector, reference);
    zem_normalize3(reference);
}

void sphere_project_point(double lon, double lat, const double pole[3], const double track_origin[3], double *p,
                          double *q) {
    double v[3];
    zem_geo_to_cart(&lat, &lon, v, 1);

    // v in the frame of the track: along = cos q cos p, toward the origin;
    // ahead = cos q sin p, toward growing p (the triple product O x v . P is
    // v . X, and exactly 0 for v = O); up = sin q, toward P. The atan2 forms
    // keep every digit wherever the point is: acos and asin lose half of
    // them near p = 0, p = 180 and q = 90.
    double o_cross_v[3];
    zem_cross3(track_origin, v, o_cross_v);
    double ahead = zem_dot3(o_cross_v, pole);
    double along = zem_dot3(v, track_origin);
    double up = zem_dot3(v, pole);
    double horizontal = std::sqrt(ahead * ahead + along * along);

    // At P and -P there is no meridian: p = 0 there (atan2(0, -0) would be 180).
    double p_radians = (ahead == 0 && along == 0) ? 0.0 : std::atan2(ahead, along);
    double q_radians = std::atan2(up, horizontal);
    // + 0.0 turns a -0 into 0: C is written as p = 0, not -0.
    *p = p_radians * zem_degrees_per_radian + 0.0;
    *q = q_radians * zem_degrees_per_radian + 0.0;
}
