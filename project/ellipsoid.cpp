// The foot of a point on a geodesic track: the track point where the
// geodesic to the point meets the track at a right angle.
//
// Each search starts from the spherical solution on the auxiliary sphere
// (reduced latitudes), where the track is a great circle up to a drift of
// the longitudes of order f. It is then refined on the ellipsoid by
// Newton's method on (p, q) with the direct problem: the geodesic that
// leaves the track at p at a right angle and runs q must end at the point.
// It converges quadratically, in about three direct problems within
// 500 km of the track.
//
// Where this cannot be trusted (near the two regions a quarter circuit from
// the track, where every direction is nearly a right angle and on the
// ellipsoid several feet may exist, or when Newton's method does not
// settle), the whole circuit is sampled with the inverse problem and every
// minimum of the distance is bracketed and solved for, so that the rule of
// the nearest foot decides.
#include "ellipsoid.h"

#include <GeographicLib/Math.hpp>

#include <cmath>

#include "geometry.h"
#include "zem.h"

namespace {

using GeographicLib::Geodesic;
using GeographicLib::Math;

constexpr double pi = 3.141592653589793;
constexpr double radians_per_degree = pi / 180;

// Feet are sought within this many degrees of arc of C on either side:
// half a circuit and a little more, where the geodesic, which does not
// close on the ellipsoid, can come nearer to a point than it does within
// half a circuit.
constexpr double search_arc = 190;
// Beyond this |q| of the spherical start (degrees), or this near the end
// of half a circuit, more than one foot must be looked at.
constexpr double start_q_trusted = 80;
constexpr double start_p_near_cut = 170;
// A step along the track this small (m) ends the search: its error on the
// ellipsoid is of order f times it, far below GeographicLib's 15 nm.
constexpr double step_done = 1e-7;
// Two feet whose distances to the point differ by no more than this (m)
// are equally near: rounding alone decides below it.
constexpr double equally_near = 1e-8;
constexpr int refine_iterations = 12;
// Newton's method stops when the geodesic ends this near X (m). The last
// correction's own error is of order its square over the Earth's radius
// (times 1/M12, at most 20): 1e-3 m leaves 3e-12 m, enough for lengths in
// km. The correction also moves the foot, which changes the arc of the
// geodesic to X by about 3e-8 degrees a metre: for degrees of arc it must
// stay well below 1e-4 m.
constexpr double newton_done_km = 1e-3;
constexpr double newton_done_arc = 1e-6;
// Below this geodesic scale the geodesics leaving the track at right
// angles come together: a quarter circuit away, where Newton's method is
// not used.
constexpr double min_geodesic_scale = 0.05;
constexpr int bracket_iterations = 200;
constexpr double scan_spacing = 10;   // degrees of arc

// The lengths above are for the Earth; another ellipsoid scales them with
// its size, so that they stay the same fraction of it.
double scaled(const ellipsoid_frame &frame, double earth_metres) {
    return earth_metres * (frame.equatorial_radius / wgs84_equatorial_radius);
}

double reduced_latitude(double lat, double flattening) {
    double s, c;
    Math::sincosd(lat, s, c);
    return std::atan2((1 - flattening) * s, c) / radians_per_degree;
}

// Degrees of arc on the auxiliary sphere per metre along any geodesic at
// latitude lat: ds = b sqrt(1 + e'^2 sin^2 beta) dsigma, beta the reduced
// latitude.
double arc_per_metre(const ellipsoid_frame &frame, double lat) {
    double f = frame.flattening;
    double second_eccentricity2 = f * (2 - f) / ((1 - f) * (1 - f));
    double sin_beta = std::sin(reduced_latitude(lat, f) * radians_per_degree);
    double b = frame.equatorial_radius * (1 - f);
    return 1 / (radians_per_degree * b * std::sqrt(1 + second_eccentricity2 * sin_beta * sin_beta));
}

// A point of the track: distance and arc from C, position, azimuth.
struct track_point {
    double s, arc, lat, lon, azi;
};

track_point track_at(const ellipsoid_frame &frame, bool by_arc, double length) {
    track_point t{};
    if (length == 0) {
        // C itself, exactly, so that C projects to p = 0.
        t = {0, 0, frame.center[1], frame.center[0], frame.center_azimuth};
        return t;
    }
    double m12, M12, M21, S12, s12 = length;
    unsigned mask = GeographicLib::GeodesicLine::LATITUDE | GeographicLib::GeodesicLine::LONGITUDE |
                    GeographicLib::GeodesicLine::AZIMUTH | GeographicLib::GeodesicLine::DISTANCE;
    double arc = frame.track.GenPosition(by_arc, length, mask, t.lat, t.lon, t.azi, s12, m12, M12, M21, S12);
    t.s = by_arc ? s12 : length;
    t.arc = by_arc ? length : arc;
    return t;
}

// The geodesic from a track point F to the point X, seen from the track.
struct sight {
    double distance;               // m
    double arc;                    // degrees on the auxiliary sphere
    double cos_angle, sin_angle;   // of its azimuth at F from the track's
    double step;                   // along the track to the foot, m, by the right triangle
};

sight look(const ellipsoid_frame &frame, const track_point &f, double lat, double lon) {
    double s12, azi1, azi2, m12, M12, M21, S12;
    double a12 = frame.geodesic.GenInverse(f.lat, f.lon, lat, lon, Geodesic::DISTANCE | Geodesic::AZIMUTH, s12, azi1,
                                           azi2, m12, M12, M21, S12);
    sight v{};
    v.distance = s12;
    v.arc = a12;
    Math::sincosd(Math::AngDiff(f.azi, azi1), v.sin_angle, v.cos_angle);
    if (s12 > 0) {
        double sigma = a12 * radians_per_degree;
        v.step = std::atan2(std::sin(sigma) * v.cos_angle, std::cos(sigma)) * (s12 / sigma);
    }
    return v;
}

struct candidate {
    bool found = false;
    double s = 0, arc = 0;       // of the foot along the track
    double q_m = 0, q_arc = 0;   // signed, positive to the left
    int iterations = 0;
};

// The foot as found at track point f with the last sight v: the small
// remaining step is added, in metres and in arc.
candidate settle(const ellipsoid_frame &frame, const track_point &f, const sight &v, int iterations) {
    candidate c;
    c.found = true;
    c.iterations = iterations;
    c.s = f.s + v.step;
    c.arc = f.arc + v.step * arc_per_metre(frame, f.lat);
    // Left of the track is an azimuth 90 degrees less: a negative sine.
    c.q_m = std::copysign(v.distance, -v.sin_angle) + 0.0;
    c.q_arc = std::copysign(v.arc, -v.sin_angle) + 0.0;
    return c;
}

// Earth-centred coordinates of a point on the ellipsoid's surface.
struct cartesian {
    double x, y, z;
};

cartesian surface_point(double flattening, double a, double lat, double lon) {
    double sin_lat, cos_lat, sin_lon, cos_lon;
    Math::sincosd(lat, sin_lat, cos_lat);
    Math::sincosd(lon, sin_lon, cos_lon);
    double e2 = flattening * (2 - flattening);
    double n = a / std::sqrt(1 - e2 * sin_lat * sin_lat);
    return {n * cos_lat * cos_lon, n * cos_lat * sin_lon, n * (1 - e2) * sin_lat};
}

// The foot near a start, by Newton's method on (p, q): the geodesic that
// leaves the track point at p at a right angle, to the left, and runs q
// metres, should end at X. Its end moves by dq along itself and, as the
// start moves by dp along the track, by M12 dp across itself (M12 being its
// geodesic scale). Not found when the iteration does not settle.
candidate refine(const ellipsoid_frame &frame, const cartesian &target, double start_arc, double start_q,
                 int *iterations) {
    track_point f = track_at(frame, true, start_arc);
    double q = start_q;
    for (int k = 0; k < refine_iterations; ++k) {
        double lat2, lon2, azi2, s12, m12, M12, M21, S12;
        double arc12 = frame.geodesic.GenDirect(f.lat, f.lon, f.azi - 90, false, q,
                                                Geodesic::LATITUDE | Geodesic::LONGITUDE | Geodesic::AZIMUTH |
                                                    Geodesic::GEODESICSCALE,
                                                lat2, lon2, azi2, s12, m12, M12, M21, S12);
        ++*iterations;
        if (!(M12 > min_geodesic_scale)) break;
        cartesian end = surface_point(frame.flattening, frame.equatorial_radius, lat2, lon2);
        double d[3] = {target.x - end.x, target.y - end.y, target.z - end.z};
        double sin_lat, cos_lat, sin_lon, cos_lon, sin_azi, cos_azi;
        Math::sincosd(lat2, sin_lat, cos_lat);
        Math::sincosd(lon2, sin_lon, cos_lon);
        Math::sincosd(azi2, sin_azi, cos_azi);
        double east = -sin_lon * d[0] + cos_lon * d[1];
        double north = -sin_lat * cos_lon * d[0] - sin_lat * sin_lon * d[1] + cos_lat * d[2];
        double ahead = north * cos_azi + east * sin_azi;    // along the geodesic to X
        double right = -north * sin_azi + east * cos_azi;   // along the track
        double dp = right / M12;
        if (!std::isfinite(dp) || !std::isfinite(ahead)) break;
        if (std::hypot(ahead, right) <= scaled(frame, frame.in_km ? newton_done_km : newton_done_arc)) {
            // The last correction's own error is of the order of its square
            // over the Earth's radius: nothing.
            candidate c;
            c.found = true;
            c.iterations = *iterations;
            c.s = f.s + dp;
            c.arc = f.arc + dp * arc_per_metre(frame, f.lat);
            c.q_m = q + ahead + 0.0;
            c.q_arc = arc12 + ahead * arc_per_metre(frame, lat2) + 0.0;
            return c;
        }
        q += ahead;
        f = track_at(frame, false, f.s + dp);
    }
    return candidate{};
}

// The foot between two track points where the distance to X falls at the
// first and rises at the second: right-triangle steps kept inside the
// bracket, halving where a step leaves it or shrinks it too little.
candidate solve_bracket(const ellipsoid_frame &frame, double lat, double lon, track_point low, track_point high,
                        int *iterations) {
    track_point f = low;
    sight v = look(frame, f, lat, lon);
    ++*iterations;
    double width_mark = high.s - low.s;
    int since_halved = 0;
    for (int k = 0; k < bracket_iterations; ++k) {
        if (std::fabs(v.step) <= scaled(frame, step_done)) return settle(frame, f, v, *iterations);
        double width = high.s - low.s;
        double middle = 0.5 * (low.s + high.s);
        if (width <= scaled(frame, step_done)) break;
        double next = f.s + v.step;
        // A step must land inside the bracket, and the bracket must halve
        // at least every third step.
        if (width <= 0.5 * width_mark) {
            width_mark = width;
            since_halved = 0;
        }
        if (!(next > low.s && next < high.s) || ++since_halved >= 3) {
            next = middle;
            width_mark = width;
            since_halved = 0;
        }
        f = track_at(frame, false, next);
        v = look(frame, f, lat, lon);
        ++*iterations;
        // The distance falls while the geodesic to X leaves forward.
        if (v.cos_angle > 0)
            low = f;
        else
            high = f;
    }
    v.step = 0.5 * (low.s + high.s) - f.s;
    return settle(frame, f, v, *iterations);
}

bool nearer(const ellipsoid_frame &frame, const candidate &a, const candidate &b) {
    double equal = scaled(frame, equally_near);
    if (!b.found) return a.found;
    if (!a.found) return false;
    double qa = std::fabs(a.q_m), qb = std::fabs(b.q_m);
    if (std::fabs(qa - qb) > equal) return qa < qb;
    double pa = std::fabs(a.s), pb = std::fabs(b.s);
    if (std::fabs(pa - pb) > equal) return pa < pb;
    // Half a circuit either way: forward, as the sphere's p = 180.
    return a.s > b.s;
}

// Every minimum of the distance over the searched part of the track.
candidate scan(const ellipsoid_frame &frame, double lat, double lon, int *iterations) {
    candidate best;
    track_point before = track_at(frame, true, -search_arc);
    sight first = look(frame, before, lat, lon);
    bool falling_before = first.cos_angle > 0;
    double nearest = first.distance, farthest = first.distance;
    ++*iterations;
    for (double arc = -search_arc + scan_spacing; arc <= search_arc; arc += scan_spacing) {
        track_point here = track_at(frame, true, arc);
        sight v = look(frame, here, lat, lon);
        bool falling = v.cos_angle > 0;
        nearest = std::fmin(nearest, v.distance);
        farthest = std::fmax(farthest, v.distance);
        ++*iterations;
        if (falling_before && !falling) {
            candidate c = solve_bracket(frame, lat, lon, before, here, iterations);
            if (nearer(frame, c, best)) best = c;
        }
        before = here;
        falling_before = falling;
    }
    if (!best.found || farthest - nearest <= scaled(frame, equally_near)) {
        // No minimum, or only rounding's: the point is a pole of the track,
        // where every track point is a foot; the nearest to C is C.
        track_point c = track_at(frame, true, 0);
        sight v = look(frame, c, lat, lon);
        ++*iterations;
        v.step = 0;
        best = settle(frame, c, v, *iterations);
    }
    return best;
}

bool within_search(const candidate &c) { return c.found && std::fabs(c.arc) <= search_arc; }

}   // namespace

void ellipsoid_setup(ellipsoid_frame &frame, double a, double inverse_flattening, const double center[2],
                     const double end[2], bool end_given, double azimuth, bool in_km) {
    frame.equatorial_radius = a;
    frame.flattening = inverse_flattening == 0 ? 0 : 1 / inverse_flattening;
    frame.in_km = in_km;
    frame.center[0] = center[0];
    frame.center[1] = center[1];
    frame.geodesic = Geodesic(frame.equatorial_radius, frame.flattening);
    if (end_given)
        frame.track = frame.geodesic.InverseLine(center[1], center[0], end[1], end[0]);
    else
        frame.track = frame.geodesic.Line(center[1], center[0], azimuth);
    frame.center_azimuth = frame.track.Azimuth();

    // The great circle through C and the track point a quarter circuit on,
    // in reduced latitudes: the track on the auxiliary sphere.
    track_point quarter = track_at(frame, true, 90);
    double beta_c = reduced_latitude(center[1], frame.flattening);
    double beta_q = reduced_latitude(quarter.lat, frame.flattening);
    double quarter_cart[3];
    zem_geo_to_cart(&beta_c, &center[0], frame.start_origin, 1);
    zem_geo_to_cart(&beta_q, &quarter.lon, quarter_cart, 1);
    zem_cross3(frame.start_origin, quarter_cart, frame.start_pole);
    zem_normalize3(frame.start_pole);
}

ellipsoid_foot ellipsoid_find_foot(const ellipsoid_frame &frame, double lon, double lat) {
    ellipsoid_foot foot;
    if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lat) > 90) {
        foot.p = foot.q = NAN;
        return foot;
    }
    double beta = reduced_latitude(lat, frame.flattening), p0, q0;
    sphere_project_point(lon, beta, frame.start_pole, frame.start_origin, &p0, &q0);

    int iterations = 0;
    candidate best;
    if (lon == frame.center[0] && lat == frame.center[1]) {
        foot.p = foot.q = 0;
        return foot;
    }
    cartesian target = surface_point(frame.flattening, frame.equatorial_radius, lat, lon);
    double metres_per_degree = frame.equatorial_radius * radians_per_degree;
    if (std::fabs(q0) <= start_q_trusted) {
        best = refine(frame, target, p0, q0 * metres_per_degree, &iterations);
        if (!within_search(best) || std::fabs(best.q_arc) > 90) best = candidate{};
        if (best.found && std::fabs(p0) > start_p_near_cut) {
            // The other end of the circuit passes the same region.
            candidate other = refine(frame, target, p0 - std::copysign(360.0, p0), q0 * metres_per_degree, &iterations);
            if (within_search(other) && std::fabs(other.q_arc) <= 90 && nearer(frame, other, best)) best = other;
        }
    }
    if (!best.found) best = scan(frame, lat, lon, &iterations);

    foot.iterations = iterations;
    foot.p = frame.in_km ? best.s / 1000 : best.arc;
    foot.q = frame.in_km ? best.q_m / 1000 : best.q_arc;
    foot.p += 0.0;
    foot.q += 0.0;
    return foot;
}

void ellipsoid_project_point(const ellipsoid_frame &frame, double lon, double lat, double *p, double *q) {
    ellipsoid_foot foot = ellipsoid_find_foot(frame, lon, lat);
    *p = foot.p;
    *q = foot.q;
}

void ellipsoid_track_position(const ellipsoid_frame &frame, double p, double *r, double *s) {
    if (!std::isfinite(p)) {
        *r = *s = NAN;
        return;
    }
    track_point t = frame.in_km ? track_at(frame, false, p * 1000) : track_at(frame, true, p);
    *r = t.lon;
    *s = t.lat;
}
