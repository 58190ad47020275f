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
// right angle is bracketed and solved for, so that the rule of the nearest
// foot decides. There the distance to the point barely changes along the
// track, and a minimum and a maximum may lie closer together than the
// samples: the cosine of the angle to the point then comes near zero
// between two samples without changing sign, and is followed down to see
// whether it does.
#include "ellipsoid.h"

#include <GeographicLib/Math.hpp>

#include <cmath>

#include "surface_sphere.h"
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
// Beyond this |q| of the spherical start (degrees) more than one foot must
// be looked at.
constexpr double start_q_trusted = 80;
// A foot beyond this arc from C has a twin a circuit away, on the other
// side of the cut, within the search. The geodesic comes back shifted by
// up to 360 |f| degrees of longitude, which moves the twin by up to that
// over cos q: a foot nearer the cut by twice that is looked at too.
constexpr double twin_cut = 360 - search_arc;
constexpr double twin_margin = 2 * 360;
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
// The scan samples the track this often (degrees of arc), and one sample
// beyond the search on either side, so that a right angle hidden beside
// either end is looked for as anywhere else.
constexpr double scan_spacing = 10;
constexpr int scan_samples = 2 * static_cast<int>((search_arc + scan_spacing) / scan_spacing) + 1;
// A dip of the cosine is followed until it changes sign or is located
// this closely (degrees of arc): a minimum and a maximum closer together
// than that differ in distance by far less than a picometre, and are taken
// for none.
constexpr double dip_width = 1e-6;
constexpr int dip_iterations = 100;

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
    double reach;                  // along the track to the nearest right angle, m, by the right triangle
};

// The distance to X falls while the geodesic to it leaves forward.
bool falling(const sight &v) { return v.cos_angle > 0; }

sight look(const ellipsoid_frame &frame, const track_point &f, double lat, double lon) {
    double s12, azi1, azi2, m12, M12, M21, S12;
    double a12 = frame.geodesic.GenInverse(f.lat, f.lon, lat, lon, Geodesic::DISTANCE | Geodesic::AZIMUTH, s12, azi1,
                                           azi2, m12, M12, M21, S12);
    sight v{};
    v.distance = s12;
    v.arc = a12;
    Math::sincosd(Math::AngDiff(f.azi, azi1), v.sin_angle, v.cos_angle);
    if (s12 > 0) {
        // Beyond a quarter circuit the nearer right angle of the great
        // circle is its farthest point.
        double sigma = a12 * radians_per_degree;
        v.reach = std::atan2(std::fabs(std::sin(sigma) * v.cos_angle), std::fabs(std::cos(sigma))) * (s12 / sigma);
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
// remaining step (m) is added, in metres and in arc.
candidate settle(const ellipsoid_frame &frame, const track_point &f, const sight &v, double step, int iterations) {
    candidate c;
    c.found = true;
    c.iterations = iterations;
    c.s = f.s + step;
    c.arc = f.arc + step * arc_per_metre(frame, f.lat);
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

// A track point and the sight from it.
struct sample {
    track_point t;
    sight v;
};

// The right angle between two track points where the cosine of the angle
// to X has opposite signs: a minimum of the distance where it falls at the
// first, else a maximum. Steps of the right triangle toward it, or else of
// the secant of the cosine, are kept inside the bracket; it is halved
// where neither lands inside or it shrinks too little.
candidate solve_bracket(const ellipsoid_frame &frame, double lat, double lon, sample low, sample high,
                        int *iterations) {
    const bool minimum = falling(low.v);
    sample f = low;
    double width_mark = high.t.s - low.t.s;
    int since_halved = 0;
    for (int k = 0; k < bracket_iterations; ++k) {
        // Ahead while the distance falls toward a minimum or rises toward a
        // maximum.
        double step = falling(f.v) == minimum ? f.v.reach : -f.v.reach;
        if (std::fabs(step) <= scaled(frame, step_done)) return settle(frame, f.t, f.v, step, *iterations);
        double width = high.t.s - low.t.s;
        double middle = 0.5 * (low.t.s + high.t.s);
        if (width <= scaled(frame, step_done)) break;
        double next = f.t.s + step;
        if (!(next > low.t.s && next < high.t.s)) {
            double c_low = low.v.cos_angle, c_high = high.v.cos_angle;
            next = low.t.s + width * (c_low / (c_low - c_high));
        }
        // A step must land inside the bracket, and the bracket must halve
        // at least every third step.
        if (width <= 0.5 * width_mark) {
            width_mark = width;
            since_halved = 0;
        }
        if (!(next > low.t.s && next < high.t.s) || ++since_halved >= 3) {
            next = middle;
            width_mark = width;
            since_halved = 0;
        }
        f.t = track_at(frame, false, next);
        f.v = look(frame, f.t, lat, lon);
        ++*iterations;
        if (falling(f.v) == minimum)
            low = f;
        else
            high = f;
    }
    return settle(frame, f.t, f.v, 0.5 * (low.t.s + high.t.s) - f.t.s, *iterations);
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

bool within_search(const candidate &c) { return c.found && std::fabs(c.arc) <= search_arc; }

// Between the samples before and after, the cosine keeps the sign it has
// at all three but comes nearest zero about the middle one: a minimum and
// a maximum may hide there. Brent's search for the least magnitude of the
// cosine, stopped where its sign turns: that track point, or not found.
bool find_turn(const ellipsoid_frame &frame, double lat, double lon, const sample &before, const sample &middle,
               const sample &after, sample *turn, int *iterations) {
    const bool run_falling = falling(middle.v);
    const double golden = 0.3819660112501051;   // (3 - sqrt 5) / 2
    auto size = [&](const sight &v) { return run_falling ? v.cos_angle : -v.cos_angle; };
    double a = before.t.arc, b = after.t.arc;
    double x = middle.t.arc, w = x, v = x;
    double fx = size(middle.v), fw = fx, fv = fx;
    double d = 0, e = 0;
    for (int k = 0; k < dip_iterations; ++k) {
        double m = 0.5 * (a + b);
        if (std::fabs(x - m) <= 2 * dip_width - 0.5 * (b - a)) return false;
        // A parabola through the three best points, if it steps well
        // inside; else a golden section of the larger part.
        bool parabolic = false;
        if (std::fabs(e) > dip_width) {
            double r = (x - w) * (fx - fv), q = (x - v) * (fx - fw), p = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0) p = -p;
            q = std::fabs(q);
            if (std::fabs(p) < std::fabs(0.5 * q * e) && p > q * (a - x) && p < q * (b - x)) {
                e = d;
                d = p / q;
                parabolic = true;
                if (x + d - a < 2 * dip_width || b - (x + d) < 2 * dip_width) d = x < m ? dip_width : -dip_width;
            }
        }
        if (!parabolic) {
            e = x < m ? b - x : a - x;
            d = golden * e;
        }
        double u = std::fabs(d) >= dip_width ? x + d : x + std::copysign(dip_width, d);
        sample here;
        here.t = track_at(frame, true, u);
        here.v = look(frame, here.t, lat, lon);
        ++*iterations;
        if (falling(here.v) != run_falling) {
            *turn = here;
            return true;
        }
        double fu = size(here.v);
        if (fu <= fx) {
            (u < x ? b : a) = x;
            v = w, fv = fw;
            w = x, fw = fx;
            x = u, fx = fu;
        } else {
            (u < x ? a : b) = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw;
                w = u, fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u, fv = fu;
            }
        }
    }
    return false;
}

// The nearest foot over the searched part of the track, from samples of
// the whole of it: every right angle between two samples, and those that
// hide in pairs where the cosine dips toward zero.
candidate scan(const ellipsoid_frame &frame, double lat, double lon, int *iterations) {
    sample samples[scan_samples];
    double nearest = INFINITY, farthest = -INFINITY;
    for (int k = 0; k < scan_samples; ++k) {
        double arc = (k - scan_samples / 2) * scan_spacing;
        samples[k].t = track_at(frame, true, arc);
        samples[k].v = look(frame, samples[k].t, lat, lon);
        ++*iterations;
        if (std::fabs(arc) <= search_arc) {
            nearest = std::fmin(nearest, samples[k].v.distance);
            farthest = std::fmax(farthest, samples[k].v.distance);
        }
    }
    if (farthest - nearest <= scaled(frame, equally_near)) {
        // Equally far from every track point: a pole of the track, where
        // every track point is a foot; the nearest to C is C.
        return settle(frame, samples[scan_samples / 2].t, samples[scan_samples / 2].v, 0, *iterations);
    }

    // Each bracket holds one right angle: the cosine turns from the sign
    // at its low end.
    struct bracket {
        sample low, high;
    };
    bracket brackets[2 * scan_samples];
    int count = 0;
    for (int k = 0; k + 1 < scan_samples; ++k) {
        if (falling(samples[k].v) != falling(samples[k + 1].v)) brackets[count++] = {samples[k], samples[k + 1]};
    }
    for (int k = 1; k + 1 < scan_samples; ++k) {
        const sample &before = samples[k - 1], &middle = samples[k], &after = samples[k + 1];
        bool run = falling(before.v) == falling(middle.v) && falling(middle.v) == falling(after.v);
        double c = std::fabs(middle.v.cos_angle);
        if (!run || !(c < std::fabs(before.v.cos_angle) && c <= std::fabs(after.v.cos_angle))) continue;
        sample turn;
        if (find_turn(frame, lat, lon, before, middle, after, &turn, iterations)) {
            brackets[count++] = {before, turn};
            brackets[count++] = {turn, after};
        }
    }

    // The nearest minimum; a maximum only where there is none, being then
    // the only right angle.
    candidate best;
    for (bool minima : {true, false}) {
        for (int i = 0; i < count; ++i) {
            const bracket &b = brackets[i];
            if (falling(b.low.v) != minima || b.low.t.arc >= search_arc || b.high.t.arc <= -search_arc) continue;
            candidate c = solve_bracket(frame, lat, lon, b.low, b.high, iterations);
            if (within_search(c) && nearer(frame, c, best)) best = c;
        }
        if (best.found) break;
    }
    if (!best.found) {
        // No right angle within the search at all: C, as at a pole.
        best = settle(frame, samples[scan_samples / 2].t, samples[scan_samples / 2].v, 0, *iterations);
    }
    return best;
}

}   // namespace

void ellipsoid_setup(ellipsoid_frame &frame, double a, double inverse_flattening, const double center[2],
                     const double end[2], bool end_given, double azimuth, bool in_km) {
    frame.equatorial_radius = a;
    frame.flattening = inverse_flattening == 0 ? 0 : 1 / inverse_flattening;
    frame.in_km = in_km;
    frame.geodesic = Geodesic(frame.equatorial_radius, frame.flattening);
    ellipsoid_track_setup(frame, center, end, end_given, azimuth);
}

void ellipsoid_track_setup(ellipsoid_frame &frame, const double center[2], const double end[2], bool end_given,
                           double azimuth) {
    // C's longitude reduced as the track's others are, so that p = 0 has
    // the r of any other p.
    frame.center[0] = Math::AngNormalize(center[0]);
    frame.center[1] = center[1];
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
    if (lat == frame.center[1] && Math::AngNormalize(lon) == frame.center[0]) {
        foot.p = foot.q = 0;
        return foot;
    }
    cartesian target = surface_point(frame.flattening, frame.equatorial_radius, lat, lon);
    double metres_per_degree = frame.equatorial_radius * radians_per_degree;
    if (std::fabs(q0) <= start_q_trusted) {
        best = refine(frame, target, p0, q0 * metres_per_degree, &iterations);
        if (!within_search(best) || std::fabs(best.q_arc) > 90) best = candidate{};
        double near_cut = twin_cut - twin_margin * std::fabs(frame.flattening);
        if (best.found && std::fabs(best.arc) > near_cut &&
            std::fabs(best.arc) > twin_cut - (twin_cut - near_cut) / std::cos(best.q_arc * radians_per_degree)) {
            // The other end of the circuit passes the same region.
            candidate other = refine(frame, target, p0 - std::copysign(360.0, p0), q0 * metres_per_degree, &iterations);
            if (!other.found)
                best = candidate{};
            else if (within_search(other) && std::fabs(other.q_arc) <= 90 && nearer(frame, other, best))
                best = other;
        }
    }
    if (!best.found) best = scan(frame, lat, lon, &iterations);

    foot.iterations = iterations;
    foot.distance = std::fabs(best.q_m);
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
