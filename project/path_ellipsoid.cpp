// A path on the ellipsoid (-e): each segment is the geodesic between its
// vertices, and a point's foot on it is the single track's foot
// (ellipsoid.h) kept within the segment, or the nearer vertex.
//
// Which segments to solve comes from the capsule tree (path_index.h) over
// the vertices as points in space (metres from the ellipsoid's centre). A
// geodesic is at least as long as the straight chord between its ends,
// and a geodesic segment of length L, whose curvature in space is at most
// the surface's largest normal curvature k = max(a / b^2, b / a^2), keeps
// within (1 - cos(k L / 2)) / k of its own chord (L / 2 once k L passes
// pi). So a segment whose chord, less that, is farther from the point than
// the nearest foot solved so far is not solved; segments are solved
// nearest first. Near the path, where the chord and the geodesic differ by
// a metre in a hundred kilometres, that leaves the segments truly nearest.
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Math.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ellipsoid.h"
#include "path_nearest.h"
#include "surface_path.h"
#include "zem.h"

using GeographicLib::Geodesic;
using GeographicLib::Math;

struct path_geodesics {
    ellipsoid_frame prototype;    // the ellipsoid, shared by every segment's frame
    std::vector<double> lonlat;   // per vertex: longitude, latitude as given
    std::vector<float> stray;     // per segment: how far it may leave its chord, m, rounded up
};

namespace {

const path_geodesics &geodesics_of(const path_frame &path) { return *path.geodesics; }

const double *space_point(const path_frame &path, size_t k) { return &path.points[3 * k]; }

// A point of the ellipsoid in space, m.
void space_point_of(double flattening, double a, double lon, double lat, double out[3]) {
    double sin_lat, cos_lat, sin_lon, cos_lon;
    Math::sincosd(lat, sin_lat, cos_lat);
    Math::sincosd(lon, sin_lon, cos_lon);
    double e2 = flattening * (2 - flattening);
    double n = a / std::sqrt(1 - e2 * sin_lat * sin_lat);
    out[0] = n * cos_lat * cos_lon;
    out[1] = n * cos_lat * sin_lon;
    out[2] = n * (1 - e2) * sin_lat;
}

// The frames of the last few segments used: a call's points are mostly
// near each other, so most need no new frame.
struct segment_frames {
    enum { SLOTS = 4 };
    ellipsoid_frame frames[SLOTS];
    size_t segment[SLOTS];
    int next = 0;
    explicit segment_frames(const path_geodesics &g) {
        for (int k = 0; k < SLOTS; ++k) {
            frames[k] = g.prototype;
            segment[k] = SIZE_MAX;
        }
    }
    const ellipsoid_frame &of(const path_geodesics &g, size_t i) {
        for (int k = 0; k < SLOTS; ++k)
            if (segment[k] == i) return frames[k];
        int k = next;
        next = (next + 1) % SLOTS;
        segment[k] = i;
        ellipsoid_track_setup(frames[k], &g.lonlat[2 * i], &g.lonlat[2 * i + 2], true, 0);
        return frames[k];
    }
};

struct candidate {
    bool found = false;
    size_t segment = 0;
    double distance = 0;   // m
    double p = 0, q = 0;   // frame units
};

struct sight {
    double metres, arc, azimuth;   // from a vertex to the point
};

sight look_from(const path_geodesics &g, size_t k, double lon, double lat) {
    double s12, azi1, azi2, m12, M12, M21, S12;
    double a12 =
        g.prototype.geodesic.GenInverse(g.lonlat[2 * k + 1], g.lonlat[2 * k], lat, lon,
                                        Geodesic::DISTANCE | Geodesic::AZIMUTH, s12, azi1, azi2, m12, M12, M21, S12);
    return {s12, a12, azi1};
}

// Azimuths of the path at vertex k: arriving along segment k - 1, leaving
// along segment k.
double arriving(const path_geodesics &g, size_t k) {
    double azi1, azi2;
    g.prototype.geodesic.Inverse(g.lonlat[2 * k - 1], g.lonlat[2 * k - 2], g.lonlat[2 * k + 1], g.lonlat[2 * k], azi1,
                                 azi2);
    return azi2;
}

double leaving(const path_geodesics &g, size_t k) {
    double azi1, azi2;
    g.prototype.geodesic.Inverse(g.lonlat[2 * k + 1], g.lonlat[2 * k], g.lonlat[2 * k + 3], g.lonlat[2 * k + 2], azi1,
                                 azi2);
    return azi1;
}

// +1 left, -1 right of the direction of azimuth `travel`, for the point
// seen at azimuth `to_point`: in east, north terms, the sign of u x w.
double side_of(double travel, double to_point) {
    double su, cu, sw, cw;
    Math::sincosd(travel, su, cu);
    Math::sincosd(to_point, sw, cw);
    return su * cw - cu * sw;
}

double vertex_side(const path_geodesics &g, const path_frame &path, size_t k, double to_point) {
    size_t last = path.vertices - 1;
    double side;
    if (k == 0)
        side = side_of(leaving(g, 0), to_point);
    else if (k == last)
        side = side_of(arriving(g, last), to_point);
    else {
        double in = arriving(g, k), out = leaving(g, k);
        double si, ci, so, co, sw, cw;
        Math::sincosd(in, si, ci);
        Math::sincosd(out, so, co);
        Math::sincosd(to_point, sw, cw);
        double bisect = sw * (si + so) + cw * (ci + co);
        side = bisect < 0 ? side_of(in, to_point) : side_of(out, to_point);
    }
    return side < 0 ? -1 : 1;
}

candidate solve_segment(const path_geodesics &g, const path_frame &path, segment_frames &frames, size_t i, double lon,
                        double lat) {
    const ellipsoid_frame &frame = frames.of(g, i);
    ellipsoid_foot foot = ellipsoid_find_foot(frame, lon, lat);
    double length = path.along[i + 1] - path.along[i];
    candidate c;
    c.segment = i;
    if (foot.p >= 0 && foot.p <= length) {
        c.found = std::isfinite(foot.distance);
        c.distance = foot.distance;
        c.p = path.along[i] + foot.p;
        c.q = foot.q;
        return c;
    }
    sight a = look_from(g, i, lon, lat), b = look_from(g, i + 1, lon, lat);
    size_t k = b.metres < a.metres ? i + 1 : i;
    const sight &v = k == i ? a : b;
    c.found = std::isfinite(v.metres);
    c.distance = v.metres;
    c.p = path.along[k];
    double size = g.prototype.in_km ? v.metres / 1000 : v.arc;
    c.q = size == 0 ? 0.0 : vertex_side(g, path, k, v.azimuth) * size + 0.0;
    return c;
}

candidate nearest(const path_frame &path, segment_frames &frames, path_near_feet<candidate> &near, double lon,
                  double lat) {
    const path_geodesics &g = geodesics_of(path);
    double x[3];
    space_point_of(g.prototype.flattening, g.prototype.equatorial_radius, lon, lat, x);
    near.clear();
    // A little wider than the ties, for the rounding of chords in metres.
    auto bound = [&] {
        return near.any() ? (near.nearest + path.equally_near) * (1 + 1e-12) + path.equally_near
                          : static_cast<double>(INFINITY);
    };
    auto visit = [&](size_t first, size_t end) {
        path_lead leads[PATH_LEAF_SEGMENTS];
        int count = 0;
        for (size_t i = first; i < end; ++i) {
            double least = path_chord_distance(3, space_point(path, i), space_point(path, i + 1), x) -
                           static_cast<double>(g.stray[i]);
            leads[count++] = {least, i};
        }
        path_order_leads(leads, count);
        for (int k = 0; k < count; ++k) {
            if (leads[k].least > bound()) break;
            candidate c = solve_segment(g, path, frames, leads[k].segment, lon, lat);
            if (c.found) near.offer(c, path.equally_near);
        }
    };
    path_index_search(path.index, x, visit, bound);
    if (!near.any()) return {};
    return near.chosen(path.equally_near, [](const candidate &c) { return c.p; });
}

}   // namespace

run_failure path_ellipsoid_setup(const project_settings &settings, const std::vector<double> &lon,
                                 const std::vector<double> &lat, path_frame &path) {
    auto g = std::make_shared<path_geodesics>();
    const double center[2] = {lon[0], lat[0]}, end[2] = {lon[1], lat[1]};
    ellipsoid_setup(g->prototype, settings.ellipsoid_a, settings.ellipsoid_inverse_flattening, center, end, true, 0,
                    settings.map_units);
    const double f = g->prototype.flattening, a = g->prototype.equatorial_radius, b = a * (1 - f);
    const double curvature = std::fmax(a / (b * b), b / (a * a));
    const size_t n = lon.size();
    g->lonlat.resize(2 * n);
    path.points.resize(3 * n);
    for (size_t k = 0; k < n; ++k) {
        g->lonlat[2 * k] = lon[k];
        g->lonlat[2 * k + 1] = lat[k];
        space_point_of(f, a, lon[k], lat[k], &path.points[3 * k]);
    }
    // Segment lengths as the single track's -Lw span measures them: the
    // geodesic's arc, or its length in km.
    path.along.assign(n, 0);
    std::vector<double> stray(n - 1);
    g->stray.resize(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        double s12, azi1, azi2, m12, M12, M21, S12;
        double a12 = g->prototype.geodesic.GenInverse(lat[i], lon[i], lat[i + 1], lon[i + 1], Geodesic::DISTANCE, s12,
                                                      azi1, azi2, m12, M12, M21, S12);
        path.along[i + 1] = path.along[i] + (settings.map_units ? s12 / 1000 : a12);
        double turn = curvature * s12;
        double off = turn <= 3.141592653589793 ? (1 - std::cos(0.5 * turn)) / curvature : 0.5 * s12;
        // GeographicLib's lengths are good to 15 nm: a micrometre more.
        stray[i] = off * (1 + 1e-9) + 1e-6 * (a / wgs84_equatorial_radius);
        float rounded = static_cast<float>(stray[i]);
        g->stray[i] = static_cast<double>(rounded) < stray[i] ? std::nextafter(rounded, INFINITY) : rounded;
    }
    path.geodesics = g;
    path_stretch_table(path);
    path_index_build(path.index, 3, path.points.data(), n - 1, stray.data());
    // 1 nm, on an ellipsoid of the Earth's size.
    path.equally_near = 1e-9 * (a / wgs84_equatorial_radius);
    return {};
}

void path_ellipsoid_project(const path_frame &path, const double *x, const double *y, size_t n, double *p, double *q) {
    segment_frames frames(geodesics_of(path));
    path_near_feet<candidate> near;
    for (size_t j = 0; j < n; ++j) {
        if (!std::isfinite(x[j]) || !std::isfinite(y[j]) || std::fabs(y[j]) > 90) {
            p[j] = q[j] = NAN;
            continue;
        }
        candidate best = nearest(path, frames, near, x[j], y[j]);
        p[j] = best.found ? best.p + 0.0 : NAN;
        q[j] = best.found ? best.q + 0.0 : NAN;
    }
}

void path_ellipsoid_track(const path_frame &path, const double *p, size_t n, double *r, double *s) {
    const path_geodesics &g = geodesics_of(path);
    segment_frames frames(g);
    for (size_t j = 0; j < n; ++j) {
        size_t i = path_segment_at(path, p[j]);
        ellipsoid_track_position(frames.of(g, i), p[j] - path.along[i], &r[j], &s[j]);
    }
}

size_t path_ellipsoid_bytes(const path_frame &path) {
    const path_geodesics &g = geodesics_of(path);
    return sizeof g + g.lonlat.capacity() * sizeof(double) + g.stray.capacity() * sizeof(float);
}
