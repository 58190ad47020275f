// A path on the ellipsoid (-e): each segment is the geodesic between its
// vertices, and a point's foot on it is the single track's foot
// (ellipsoid.h) kept within the segment, or the nearer vertex.
//
// Which segments to solve comes from the sphere: the vertices on the
// auxiliary sphere (reduced latitude, longitude) and the box tree over
// them. On that sphere a geodesic's longitudes drift from those of the
// great circle by at most |f| (1 + |f|) of its arc, so the geodesic of a
// segment of arc L lies within 2.1 |f| L of the segment's great-circle arc
// (segments over 120 degrees, where that no longer bounds the arcs
// between, are always solved); and a geodesic of arc sigma on the
// auxiliary sphere is at least min(a, b) sigma / (1 + 1.01 |f|) long. A
// segment whose sphere distance, so lowered, already exceeds the nearest
// solved foot is not solved. Segments are solved nearest first.
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Math.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ellipsoid.h"
#include "surface_path.h"
#include "zem.h"

using GeographicLib::Geodesic;
using GeographicLib::Math;

struct path_geodesics {
    ellipsoid_frame prototype;    // the ellipsoid, shared by every segment's frame
    std::vector<double> lonlat;   // per vertex: longitude, latitude as given
    double min_axis = 0;          // min(a, b), m
    double drift = 0;             // 2.1 |f|
    double stretch = 1;           // 1 + 1.01 |f|
    double longest = 0;           // the largest drift margin of a segment, radians
};

namespace {

constexpr double radians_per_degree = 0.017453292519943295;
// Segments longer than this (radians, 120 degrees) are always solved.
constexpr double long_segment = 2.0943951023931957;

const path_geodesics &geodesics_of(const path_frame &path) { return *path.geodesics; }

double reduced_latitude(double lat, double flattening) {
    double s, c;
    Math::sincosd(lat, s, c);
    return std::atan2((1 - flattening) * s, c) / radians_per_degree;
}

const double *aux_point(const path_frame &path, size_t k) { return &path.points[3 * k]; }

double aux_angle(const double *a, const double *b) {
    double c[3];
    zem_cross3(a, b, c);
    return std::atan2(std::sqrt(zem_dot3(c, c)), zem_dot3(a, b));
}

// How far segment i's geodesic may stray from its arc, radians.
double drift_margin(const path_geodesics &g, const path_frame &path, size_t i) {
    double arc = aux_angle(aux_point(path, i), aux_point(path, i + 1));
    return arc > long_segment ? 4.0 : g.drift * arc + 1e-12;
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

bool better(const path_frame &path, const candidate &c, const candidate &best) {
    if (!c.found) return false;
    if (!best.found) return true;
    if (c.distance < best.distance - path.equally_near) return true;
    if (c.distance > best.distance + path.equally_near) return false;
    return c.p < best.p;
}

// The least length, m, of a geodesic from the point to segment i, from its
// distance on the auxiliary sphere.
double least_length(const path_geodesics &g, double sphere_angle, double margin) {
    double angle = sphere_angle - margin;
    return angle > 0 ? g.min_axis * angle / g.stretch : 0;
}

candidate nearest(const path_frame &path, segment_frames &frames, double lon, double lat) {
    const path_geodesics &g = geodesics_of(path);
    double beta = reduced_latitude(lat, g.prototype.flattening), x[3];
    zem_geo_to_cart(&beta, &lon, x, 1);
    candidate best;
    // The sphere's nearest segment first: its foot bounds the rest.
    sphere_foot start = path_sphere_nearest(path, x);
    if (!start.found) return best;
    best = solve_segment(g, path, frames, start.segment, lon, lat);
    if (!best.found) return best;
    struct lead {
        double least;
        size_t segment;
    };
    std::vector<lead> leads;
    auto reach = [&] { return best.distance + path.equally_near; };
    auto visit = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            if (i == start.segment) continue;
            int at_vertex;
            double ahead;
            double chord = path_sphere_segment_chord(path, i, x, &at_vertex, &ahead);
            double angle = 2 * std::asin(std::fmin(1.0, 0.5 * chord));
            double least = least_length(g, angle, drift_margin(g, path, i));
            if (least <= reach()) leads.push_back({least, i});
        }
    };
    // A box's chord is at most the angle to anything in it.
    auto bound = [&] {
        double angle = reach() * g.stretch / g.min_axis + g.longest;
        double chord = angle >= 3.14159 ? 2.0 : 2 * std::sin(0.5 * angle);
        double limit = chord * (1 + 1e-12) + 1e-15;
        return limit * limit;
    };
    path_index_search(path.index, x, visit, bound);
    std::sort(leads.begin(), leads.end(), [](const lead &a, const lead &b) {
        return a.least < b.least || (a.least == b.least && a.segment < b.segment);
    });
    for (const lead &l : leads) {
        if (l.least > reach()) break;
        candidate c = solve_segment(g, path, frames, l.segment, lon, lat);
        if (better(path, c, best)) best = c;
    }
    return best;
}

size_t segment_at(const path_frame &path, double p) {
    size_t i = static_cast<size_t>(std::upper_bound(path.along.begin(), path.along.end(), p) - path.along.begin());
    return i == 0 ? 0 : std::min(i - 1, path.vertices - 2);
}

}   // namespace

run_failure path_ellipsoid_setup(const project_settings &settings, const std::vector<double> &lon,
                                 const std::vector<double> &lat, path_frame &path) {
    auto g = std::make_shared<path_geodesics>();
    const double center[2] = {lon[0], lat[0]}, end[2] = {lon[1], lat[1]};
    ellipsoid_setup(g->prototype, settings.ellipsoid_a, settings.ellipsoid_inverse_flattening, center, end, true, 0,
                    settings.map_units);
    const double f = g->prototype.flattening, a = g->prototype.equatorial_radius;
    g->min_axis = std::fmin(a, a * (1 - f));
    g->drift = 2.1 * std::fabs(f);
    g->stretch = 1 + 1.01 * std::fabs(f);
    const size_t n = lon.size();
    g->lonlat.resize(2 * n);
    path.points.resize(3 * n);
    for (size_t k = 0; k < n; ++k) {
        g->lonlat[2 * k] = lon[k];
        g->lonlat[2 * k + 1] = lat[k];
        double beta = reduced_latitude(lat[k], f);
        zem_geo_to_cart(&beta, &lon[k], &path.points[3 * k], 1);
    }
    // Segment lengths as the single track's -Lw span measures them: the
    // geodesic's arc, or its length in km.
    path.along.assign(n, 0);
    for (size_t i = 0; i + 1 < n; ++i) {
        double s12, azi1, azi2, m12, M12, M21, S12;
        double a12 = g->prototype.geodesic.GenInverse(lat[i], lon[i], lat[i + 1], lon[i + 1], Geodesic::DISTANCE, s12,
                                                      azi1, azi2, m12, M12, M21, S12);
        path.along[i + 1] = path.along[i] + (settings.map_units ? s12 / 1000 : a12);
    }
    path.geodesics = g;
    path_sphere_index(path);
    for (size_t i = 0; i + 1 < n; ++i) g->longest = std::fmax(g->longest, drift_margin(*g, path, i));
    // 1 nm, on an ellipsoid of the Earth's size.
    path.equally_near = 1e-9 * (a / wgs84_equatorial_radius);
    return {};
}

void path_ellipsoid_project(const path_frame &path, const double *x, const double *y, size_t n, double *p, double *q) {
    segment_frames frames(geodesics_of(path));
    for (size_t j = 0; j < n; ++j) {
        if (!std::isfinite(x[j]) || !std::isfinite(y[j]) || std::fabs(y[j]) > 90) {
            p[j] = q[j] = NAN;
            continue;
        }
        candidate best = nearest(path, frames, x[j], y[j]);
        p[j] = best.found ? best.p + 0.0 : NAN;
        q[j] = best.found ? best.q + 0.0 : NAN;
    }
}

void path_ellipsoid_track(const path_frame &path, const double *p, size_t n, double *r, double *s) {
    const path_geodesics &g = geodesics_of(path);
    segment_frames frames(g);
    for (size_t j = 0; j < n; ++j) {
        size_t i = segment_at(path, p[j]);
        ellipsoid_track_position(frames.of(g, i), p[j] - path.along[i], &r[j], &s[j]);
    }
}

size_t path_ellipsoid_bytes(const path_frame &path) {
    const path_geodesics &g = geodesics_of(path);
    return sizeof g + g.lonlat.capacity() * sizeof(double);
}
