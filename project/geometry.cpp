// The projection frame and the per-point operations of project: (x, y) to
// (p, q), and p back to the track point (r, s).
#include "geometry.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "geometry_vector.h"
#include "zem.h"

namespace {

constexpr double half_pi = 1.5707963267948966;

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

// The spherical frames that would hand a zero vector to the normalisation
// and so make every p and r NaN: C with T, or with E, on one line through
// the centre of the sphere, or C at a pole with -A.
int count_degenerate_sphere_frame(const project_settings &settings) {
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
        std::fprintf(stderr, "%s: %s\n", zem_program_name, check.message);
        return 1;
    }
    return 0;
}

// (p, q) of (x, y) on the plane.
void flat_project_point(const double rotation2[4], const double center[2], double x, double y, double *p, double *q) {
    const double shifted[2] = {x - center[0], y - center[1]};
    double pq[2];
    matrix2_apply(rotation2, shifted, pq);
    // + 0.0 turns a -0 into 0: C is written as p = 0, not -0.
    *p = pq[0] + 0.0;
    *q = pq[1] + 0.0;
}

}   // namespace

int projection_setup(project_settings &settings, projection_frame &frame) {
    frame.flat = settings.flat_earth;
    frame.center[0] = settings.ox;
    frame.center[1] = settings.oy;
    const double end[2] = {settings.bx, settings.by};
    const double pole[2] = {settings.px, settings.py};

    bool span_wanted = settings.within_span;
    if (frame.flat) {
        flat_setup(frame.center, end, pole, settings.azimuth, settings.end_given, settings.pole_given, &frame.theta,
                   frame.rotation2);
    } else {
        int errors = count_degenerate_sphere_frame(settings);
        if (errors) return errors;
        if (settings.pole_given) {
            span_wanted = false;   // -Lw needs -E, which excludes -T
            pole_setup_from_pole(pole, frame.center, frame.pole, frame.reference);
            zem_cross3(frame.reference, frame.pole, frame.track_origin);
            zem_normalize3(frame.track_origin);
        } else {
            pole_setup_from_center(frame.center, end, settings.azimuth, settings.end_given, frame.center_vector,
                                   frame.end_vector, frame.pole, frame.reference);
            for (int i = 0; i < 3; ++i) frame.track_origin[i] = frame.center_vector[i];
        }
        vector_kernel_setup(frame);
    }
    if (settings.ellipsoid) {
        // Lengths on the ellipsoid stay in km with -Q: they are geodesic
        // distances there, not degrees times a factor.
        frame.on_ellipsoid = true;
        ellipsoid_setup(frame.ellipsoid, settings.ellipsoid_a, settings.ellipsoid_inverse_flattening, frame.center, end,
                        settings.end_given, settings.azimuth, settings.map_units);
    } else if (settings.map_units) {
        settings.dist /= settings.km_per_degree;
        settings.l_min /= settings.km_per_degree;
        settings.l_max /= settings.km_per_degree;
        settings.w_min /= settings.km_per_degree;
        settings.w_max /= settings.km_per_degree;
    }
    // The span in x, y units as it stands, not through km and back: C
    // projects to p = 0 exactly and E to the span exactly, so -Lw keeps both.
    if (span_wanted) {
        settings.l_min = 0;
        settings.l_max = span_length(frame, frame.center, end);
    }
    return 0;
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

void pole_setup_from_pole(const double pole_lonlat[2], const double center_lonlat[2], double pole[3],
                          double reference[3]) {
    vector_geo_to_cart(pole_lonlat[0], pole_lonlat[1], pole);
    double center[3];
    vector_geo_to_cart(center_lonlat[0], center_lonlat[1], center);
    zem_cross3(pole, center, reference);
    zem_normalize3(reference);
}

void pole_setup_from_center(const double center_lonlat[2], const double end_lonlat[2], double azimuth, bool end_given,
                            double center_vector[3], double end_vector[3], double pole[3], double reference[3]) {
    // The unit vectors the vector path makes of these points, so that C
    // projects to p = 0 exactly and E to the -Lw span.
    vector_geo_to_cart(center_lonlat[0], center_lonlat[1], center_vector);
    if (end_given) {
        vector_geo_to_cart(end_lonlat[0], end_lonlat[1], end_vector);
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

// A point without a position has none on the track: its p and q are the
// NaN of x (of y when x is a number) bit for bit, and the track point at a
// NaN p is that NaN, rather than whichever NaN the arithmetic carried, which
// depends on the order a compiler or a vector path gave its operands.
namespace {

void carry_input_nans(const double *x, const double *y, size_t n, double *p, double *q) {
    for (size_t i = 0; i < n; ++i) {
        if (!std::isnan(x[i]) && !std::isnan(y[i])) continue;
        p[i] = q[i] = std::isnan(x[i]) ? x[i] : y[i];
    }
}

void carry_track_nans(const double *p, size_t n, double *r, double *s) {
    for (size_t i = 0; i < n; ++i)
        if (std::isnan(p[i])) r[i] = s[i] = p[i];
}

}   // namespace

void project_point(const projection_frame &frame, double x, double y, double *p, double *q) {
    if (frame.on_ellipsoid)
        ellipsoid_project_point(frame.ellipsoid, x, y, p, q);
    else if (frame.flat)
        flat_project_point(frame.rotation2, frame.center, x, y, p, q);
    else
        vector_project_points(frame, &x, &y, 1, p, q);   // the bits of a point in a block
    carry_input_nans(&x, &y, 1, p, q);
}

void track_constants_setup(const projection_frame &frame, track_constants &constants) {
    if (frame.flat) {
        // The sine and cosine the projection itself uses, so that a track
        // point projects back onto q = 0.
        constants.cos_theta = frame.rotation2[0];
        constants.sin_theta = frame.rotation2[1];
    } else {
        zem_geo_to_cart(&frame.center[1], &frame.center[0], constants.center_cart, 1);
    }
}

void track_position(const projection_frame &frame, const track_constants &constants, double p, double *r, double *s) {
    if (frame.on_ellipsoid) {
        ellipsoid_track_position(frame.ellipsoid, p, r, s);
    } else if (frame.flat) {
        *r = p * constants.cos_theta + frame.center[0];
        *s = p * constants.sin_theta + frame.center[1];
    } else {
        vector_track_positions(frame, &p, 1, r, s);   // the bits of a point in a block
    }
    carry_track_nans(&p, 1, r, s);
}

void project_points(const projection_frame &frame, const double *x, const double *y, size_t n, double *p, double *q) {
    vector_project_points(frame, x, y, n, p, q);
    carry_input_nans(x, y, n, p, q);
}

// The constants are those vector_kernel_setup made for the frame: the same
// values, so track_position gives these bits too.
void track_positions(const projection_frame &frame, const track_constants &, const double *p, size_t n, double *r,
                     double *s) {
    vector_track_positions(frame, p, n, r, s);
    carry_track_nans(p, n, r, s);
}

double span_length(const projection_frame &frame, const double center[2], const double end[2]) {
    double p, q;
    if (frame.on_ellipsoid)
        ellipsoid_project_point(frame.ellipsoid, end[0], end[1], &p, &q);
    else if (frame.flat)
        flat_project_point(frame.rotation2, center, end[0], end[1], &p, &q);
    else
        vector_project_points(frame, &end[0], &end[1], 1, &p, &q);
    return p;
}
