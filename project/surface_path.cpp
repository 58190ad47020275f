// A path (-I) on the plane or the sphere, and the choice of the ellipsoid's
// (path_ellipsoid.cpp). The nearest segment of a point comes from the capsule
// tree of path_index.h; its p and q then come from that segment alone, as
// the single track from its first vertex through its second gives them
// (the same rotation on the plane, the same atan2 forms on the sphere), so
// that a two-vertex path is that track.
//
// At a vertex shared by two segments the direction of the path is not
// defined. A point whose foot is the vertex takes the side of q from the
// segment on its side of the vertex's bisector (the line halfway between
// the two segments), and from the later one on the bisector itself; where
// the path doubles back, from the later one.
#include "surface_path.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "path_file.h"
#include "path_nearest.h"
#include "zem.h"

namespace {

bool chosen(const project_settings &settings) { return settings.path_given; }
bool chosen_on_plane(const project_settings &settings) { return settings.path_given && settings.flat_earth; }

path_surface_kind kind_for(const project_settings &settings) {
    return settings.flat_earth ? PATH_ON_PLANE : settings.ellipsoid ? PATH_ON_ELLIPSOID : PATH_ON_SPHERE;
}

// ---- the plane ----

const double *plane_point(const path_frame &path, size_t k) { return &path.points[2 * k]; }

void plane_rotation(const double *a, const double *b, double *cosine, double *sine) {
    double dx = b[0] - a[0], dy = b[1] - a[1];
    zem_sincos(std::atan2(dy, dx), sine, cosine);
}

void plane_setup(const path_vertices &v, path_frame &path) {
    const size_t n = v.x.size();
    path.points.resize(2 * n);
    for (size_t k = 0; k < n; ++k) {
        path.points[2 * k] = v.x[k];
        path.points[2 * k + 1] = v.y[k];
    }
    path.along.assign(n, 0);
    double scale = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double *a = plane_point(path, i), *b = plane_point(path, i + 1);
        double c, s;
        plane_rotation(a, b, &c, &s);
        // The segment's length as the single track's -Lw span: p of its end.
        path.along[i + 1] = path.along[i] + (c * (b[0] - a[0]) + s * (b[1] - a[1]));
        for (size_t d = 0; d < 2; ++d) scale = std::fmax(scale, std::fmax(std::fabs(a[d]), std::fabs(b[d])));
    }
    path_stretch_table(path);
    const std::vector<double> straight(n - 1, 0.0);
    path_index_build(path.index, 2, path.points.data(), n - 1, straight.data());
    // Rounding of coordinates of this size: distances within it are equal.
    path.equally_near = 8 * DBL_EPSILON * scale;
}

struct plane_candidate {
    bool found = false;
    size_t segment = 0;
    double t = 0;   // along the segment, 0..1
    double distance = 0;
};

plane_candidate plane_nearest(const path_frame &path, path_near_feet<plane_candidate> &near, double x, double y) {
    near.clear();
    const double point[2] = {x, y};
    auto visit = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            const double *a = plane_point(path, i), *b = plane_point(path, i + 1);
            double dx = b[0] - a[0], dy = b[1] - a[1], wx = x - a[0], wy = y - a[1];
            double t = (wx * dx + wy * dy) / (dx * dx + dy * dy);
            t = t > 0 ? (t < 1 ? t : 1) : 0;
            double ex = x - (a[0] + t * dx), ey = y - (a[1] + t * dy);
            plane_candidate c;
            c.found = true;
            c.segment = i;
            c.t = t;
            c.distance = std::sqrt(ex * ex + ey * ey);
            if (std::isfinite(c.distance)) near.offer(c, path.equally_near);
        }
    };
    auto bound = [&] {
        if (!near.any()) return static_cast<double>(INFINITY);
        return (near.nearest + path.equally_near) * (1 + 4 * DBL_EPSILON);
    };
    path_index_search(path.index, point, visit, bound);
    if (!near.any()) return {};
    return near.chosen(path.equally_near, [&](const plane_candidate &c) {
        size_t i = c.segment;
        return path.along[i] + c.t * (path.along[i + 1] - path.along[i]);
    });
}

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The sign of q for a point whose foot is vertex k: +1 left, -1 right.
double plane_vertex_side(const path_frame &path, size_t k, double x, double y) {
    const double *v = plane_point(path, k);
    double wx = x - v[0], wy = y - v[1];
    auto direction = [&](size_t i, double *ux, double *uy) {
        const double *a = plane_point(path, i), *b = plane_point(path, i + 1);
        double dx = b[0] - a[0], dy = b[1] - a[1], length = std::hypot(dx, dy);
        *ux = dx / length;
        *uy = dy / length;
    };
    double ix = 0, iy = 0, ox = 0, oy = 0;
    size_t last = path.vertices - 1;
    if (k > 0) direction(k - 1, &ix, &iy);
    if (k < last) direction(k, &ox, &oy);
    double side;
    if (k == 0)
        side = cross2(ox, oy, wx, wy);
    else if (k == last)
        side = cross2(ix, iy, wx, wy);
    else if (wx * (ix + ox) + wy * (iy + oy) < 0)
        side = cross2(ix, iy, wx, wy);
    else
        side = cross2(ox, oy, wx, wy);
    return side < 0 ? -1 : 1;
}

void plane_project(const path_frame &path, const double *x, const double *y, size_t n, double *p, double *q) {
    path_near_feet<plane_candidate> near;
    for (size_t j = 0; j < n; ++j) {
        plane_candidate best = plane_nearest(path, near, x[j], y[j]);
        if (!best.found) {
            p[j] = q[j] = NAN;
            continue;
        }
        size_t i = best.segment;
        if (best.t > 0 && best.t < 1) {
            const double *a = plane_point(path, i), *b = plane_point(path, i + 1);
            double c, s;
            plane_rotation(a, b, &c, &s);
            double dx = x[j] - a[0], dy = y[j] - a[1];
            double local = c * dx + s * dy;
            p[j] = std::clamp(path.along[i] + local, path.along[i], path.along[i + 1]) + 0.0;
            q[j] = (-s * dx + c * dy) + 0.0;
            continue;
        }
        size_t k = best.t > 0 ? i + 1 : i;
        p[j] = path.along[k];
        q[j] = plane_vertex_side(path, k, x[j], y[j]) * best.distance + 0.0;
    }
}

void plane_track(const path_frame &path, const double *p, size_t n, double *r, double *s) {
    for (size_t j = 0; j < n; ++j) {
        size_t i = path_segment_at(path, p[j]);
        const double *a = plane_point(path, i), *b = plane_point(path, i + 1);
        double c, sine;
        plane_rotation(a, b, &c, &sine);
        double local = p[j] - path.along[i];
        r[j] = local * c + a[0];
        s[j] = local * sine + a[1];
    }
}

// ---- the sphere ----

const double *sphere_point(const path_frame &path, size_t k) { return &path.points[3 * k]; }

void normal_of(const double *a, const double *b, double n[3]) {
    zem_cross3(a, b, n);
    zem_normalize3(n);
}

const double *segment_normal(const path_frame &path, size_t i) { return &path.normals[3 * i]; }

double angle_between(const double *a, const double *b) {
    double c[3];
    zem_cross3(a, b, c);
    return std::atan2(std::sqrt(zem_dot3(c, c)), zem_dot3(a, b));
}

double distance2(const double *a, const double *b) {
    double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// The tree over unit vectors: each arc lies within its sagitta,
// 1 - cos(L/2), of its chord.
void sphere_index(path_frame &path) {
    const size_t segments = path.vertices - 1;
    std::vector<double> stray(segments);
    for (size_t i = 0; i < segments; ++i) {
        double quarter = 0.25 * angle_between(sphere_point(path, i), sphere_point(path, i + 1));
        stray[i] = 2 * std::sin(quarter) * std::sin(quarter) + 4 * DBL_EPSILON;
    }
    path_index_build(path.index, 3, path.points.data(), segments, stray.data());
}

void sphere_setup(const path_vertices &v, double earth_radius, path_frame &path) {
    const size_t n = v.x.size();
    path.points.resize(3 * n);
    for (size_t k = 0; k < n; ++k) zem_geo_to_cart(&v.y[k], &v.x[k], &path.points[3 * k], 1);
    path.normals.resize(3 * (n - 1));
    for (size_t i = 0; i + 1 < n; ++i)
        normal_of(sphere_point(path, i), sphere_point(path, i + 1), &path.normals[3 * i]);
    path.along.assign(n, 0);
    for (size_t i = 0; i + 1 < n; ++i)
        path.along[i + 1] =
            path.along[i] + angle_between(sphere_point(path, i), sphere_point(path, i + 1)) * zem_degrees_per_radian;
    path_stretch_table(path);
    sphere_index(path);
    // 1 nm on the run's sphere, in radians (chords that short are angles).
    path.equally_near = 1e-9 / earth_radius;
}

struct sphere_candidate {
    size_t segment = 0;
    int at_vertex = -1;
    double distance = 0;           // chord
    double ahead = 0, along = 0;   // x along the segment's great circle: sine and cosine parts from its start
};

struct sphere_foot {
    bool found = false;
    size_t segment = 0;
    int at_vertex = -1;   // -1 inside the segment, 0 at its start, 1 at its end
    double chord = 0;     // to the foot
};

// The chord from x to segment i's arc, where its foot is, and how far
// ahead of the segment's start along its great circle x lies (a sine).
double sphere_segment_chord(const path_frame &path, size_t i, const double x[3], int *at_vertex, double *ahead) {
    const double *a = sphere_point(path, i), *b = sphere_point(path, i + 1), *n = segment_normal(path, i);
    double forward[3], backward[3];
    zem_cross3(n, a, forward);
    zem_cross3(b, n, backward);
    double c1 = zem_dot3(x, forward), c2 = zem_dot3(x, backward);
    *ahead = c1;
    double da = distance2(x, a), db = distance2(x, b);
    if (c1 >= 0 && c2 >= 0) {
        double s = zem_dot3(x, n);
        // 2 - 2 cos q, without the cancellation for small q.
        double inside = std::sqrt(2 * s * s / (1 + std::sqrt(std::fmax(0.0, 1 - s * s))));
        // s is rounded to about 1e-16, as much as the margin of equally
        // near feet: on a vertex (or within rounding of it) the vertex's
        // own chord is the truer distance, 0 on it, so that a vertex the
        // path passes twice is equally near at each pass.
        if (!(std::fmin(da, db) < inside * inside)) {
            *at_vertex = -1;
            return inside;
        }
    }
    *at_vertex = db < da ? 1 : 0;
    return std::sqrt(db < da ? db : da);
}

sphere_foot sphere_nearest(const path_frame &path, path_near_feet<sphere_candidate> &near, const double x[3]) {
    near.clear();
    auto bound = [&] {
        if (!near.any()) return static_cast<double>(INFINITY);
        return (near.nearest + path.equally_near) * (1 + 8 * DBL_EPSILON) + 4 * DBL_EPSILON;
    };
    auto visit = [&](size_t first, size_t end) {
        // The arcs' least distances first (each within its sagitta of its
        // chord), then the arcs themselves nearest first: the nearest
        // usually settles the rest. The sagitta is 1 - cos(L/2) = c / (1 +
        // sqrt(1 - c)), c the half chord squared; 1 / (1 + sqrt(1 - c)) is
        // convex, 1/2 at c = 0 and 1 at c = 1, so the sagitta is at most
        // c (1 + c) / 2, which needs no root.
        struct lead {
            double least;   // the order: the difference of squares
            double chord2, sagitta;
            size_t segment;
        };
        lead leads[PATH_LEAF_SEGMENTS];
        int count = 0;
        for (size_t i = first; i < end; ++i) {
            const double *a = sphere_point(path, i), *b = sphere_point(path, i + 1);
            double c = distance2(a, b) * 0.25;
            double sagitta = c * (0.5 + 0.5 * c) * (1 + 4 * DBL_EPSILON) + 4 * DBL_EPSILON;
            double chord2 = path_chord_distance2(3, a, b, x);
            leads[count++] = {chord2 - sagitta * sagitta, chord2, sagitta, i};
        }
        path_order_leads(leads, count);
        for (int k = 0; k < count; ++k) {
            if (near.any() && path_beyond(leads[k].chord2, leads[k].sagitta, bound())) continue;
            size_t i = leads[k].segment;
            sphere_candidate c;
            c.segment = i;
            c.distance = sphere_segment_chord(path, i, x, &c.at_vertex, &c.ahead);
            c.along = zem_dot3(x, sphere_point(path, i));
            if (std::isfinite(c.distance)) near.offer(c, path.equally_near);
        }
    };
    path_index_search(path.index, x, visit, bound);
    sphere_foot foot;
    if (!near.any()) return foot;
    // p is wanted only to break a tie.
    sphere_candidate best = near.chosen(path.equally_near, [&](const sphere_candidate &c) {
        size_t i = c.segment;
        return c.at_vertex == 0   ? path.along[i]
               : c.at_vertex == 1 ? path.along[i + 1]
                                  : path.along[i] + std::atan2(c.ahead, c.along) * zem_degrees_per_radian;
    });
    foot.found = true;
    foot.segment = best.segment;
    foot.at_vertex = best.at_vertex;
    foot.chord = best.distance;
    return foot;
}

double sphere_vertex_side(const path_frame &path, size_t k, const double x[3]) {
    const double *v = sphere_point(path, k);
    size_t last = path.vertices - 1;
    double in[3] = {0, 0, 0}, out[3] = {0, 0, 0}, in_dir[3] = {0, 0, 0}, out_dir[3] = {0, 0, 0};
    if (k > 0) {
        for (int d = 0; d < 3; ++d) in[d] = segment_normal(path, k - 1)[d];
        zem_cross3(in, v, in_dir);
    }
    if (k < last) {
        for (int d = 0; d < 3; ++d) out[d] = segment_normal(path, k)[d];
        zem_cross3(out, v, out_dir);
    }
    // Left of travel along a segment is toward its normal.
    double side;
    if (k == 0)
        side = zem_dot3(x, out);
    else if (k == last)
        side = zem_dot3(x, in);
    else {
        double bisect = zem_dot3(x, in_dir) + zem_dot3(x, out_dir);
        side = bisect < 0 ? zem_dot3(x, in) : zem_dot3(x, out);
    }
    return side < 0 ? -1 : 1;
}

void sphere_project(const path_frame &path, const double *lon, const double *lat, size_t n, double *p, double *q) {
    path_near_feet<sphere_candidate> near;
    for (size_t j = 0; j < n; ++j) {
        double x[3];
        zem_geo_to_cart(&lat[j], &lon[j], x, 1);
        sphere_foot foot = sphere_nearest(path, near, x);
        if (!foot.found) {
            p[j] = q[j] = NAN;
            continue;
        }
        size_t i = foot.segment;
        const double *a = sphere_point(path, i), *normal = segment_normal(path, i);
        if (foot.at_vertex < 0) {
            // The single track's forms with C = a, P = the normal.
            double ahead_dir[3];
            zem_cross3(normal, a, ahead_dir);
            double ahead = zem_dot3(x, ahead_dir), along = zem_dot3(x, a), up = zem_dot3(x, normal);
            double horizontal = std::sqrt(ahead * ahead + along * along);
            double local = (ahead == 0 && along == 0) ? 0.0 : std::atan2(ahead, along);
            p[j] = std::clamp(path.along[i] + local * zem_degrees_per_radian, path.along[i], path.along[i + 1]) + 0.0;
            q[j] = std::atan2(up, horizontal) * zem_degrees_per_radian + 0.0;
            continue;
        }
        size_t k = i + static_cast<size_t>(foot.at_vertex);
        p[j] = path.along[k];
        q[j] = sphere_vertex_side(path, k, x) * angle_between(x, sphere_point(path, k)) * zem_degrees_per_radian + 0.0;
    }
}

void sphere_track(const path_frame &path, const double *p, size_t n, double *r, double *s) {
    for (size_t j = 0; j < n; ++j) {
        size_t i = path_segment_at(path, p[j]);
        const double *a = sphere_point(path, i);
        double ahead[3];
        zem_cross3(segment_normal(path, i), a, ahead);
        double sine, cosine;
        zem_sincos((p[j] - path.along[i]) * zem_radians_per_degree, &sine, &cosine);
        double f[3];
        for (int d = 0; d < 3; ++d) f[d] = cosine * a[d] + sine * ahead[d];
        r[j] = std::atan2(f[1], f[0]) * zem_degrees_per_radian;
        s[j] = std::atan2(f[2], std::sqrt(f[0] * f[0] + f[1] * f[1])) * zem_degrees_per_radian;
    }
}

// ---- the surface ----

run_failure setup(const project_settings &settings, projection_frame &frame) {
    path_surface_kind kind = kind_for(settings);
    const bool geographic = kind != PATH_ON_PLANE;
    path_vertices vertices;
    run_failure failure;
    if (!settings.path_file.empty())
        failure = read_path_file(settings.path_file.c_str(), geographic, vertices);
    else
        failure = read_path_arrays(settings.path_x.data(), settings.path_y.data(),
                                   std::min(settings.path_x.size(), settings.path_y.size()), geographic, vertices);
    if (!failure.failed) failure = settle_path(vertices, geographic);
    if (failure.failed) return failure;
    auto path = std::make_shared<path_frame>();
    path->kind = kind;
    path->vertices = vertices.x.size();
    if (kind == PATH_ON_PLANE)
        plane_setup(vertices, *path);
    else if (kind == PATH_ON_SPHERE)
        sphere_setup(vertices, settings.earth_radius, *path);
    else if (failure = path_ellipsoid_setup(settings, vertices.x, vertices.y, *path); failure.failed)
        return failure;
    frame.center[0] = vertices.x[0];
    frame.center[1] = vertices.y[0];
    frame.state = std::move(path);
    return {};
}

frame_units units(const project_settings &settings) {
    // The ellipsoid measures its own km (geodesic lengths); the others are
    // in degrees, or plane units taken for degrees, as a single track's.
    if (settings.ellipsoid) return {};
    return {settings.map_units, km_per_degree(settings.earth_radius)};
}

void surface_project(const projection_frame &frame, const double *x, const double *y, size_t n, double *p, double *q) {
    const path_frame &path = path_frame_of(frame);
    switch (path.kind) {
    case PATH_ON_PLANE: plane_project(path, x, y, n, p, q); break;
    case PATH_ON_SPHERE: sphere_project(path, x, y, n, p, q); break;
    case PATH_ON_ELLIPSOID: path_ellipsoid_project(path, x, y, n, p, q); break;
    }
}

void surface_track(const projection_frame &frame, const double *p, size_t n, double *r, double *s) {
    const path_frame &path = path_frame_of(frame);
    switch (path.kind) {
    case PATH_ON_PLANE: plane_track(path, p, n, r, s); break;
    case PATH_ON_SPHERE: sphere_track(path, p, n, r, s); break;
    case PATH_ON_ELLIPSOID: path_ellipsoid_track(path, p, n, r, s); break;
    }
}

// The -Lw span of a path is its length.
double surface_span(const projection_frame &frame, const double *) { return path_frame_of(frame).along.back(); }

}   // namespace

// On the plane x and y are no longitude and latitude.
extern const projection_surface path_surface = {"path", chosen,          true,          setup,
                                                units,  surface_project, surface_track, surface_span};
extern const projection_surface plane_path_surface = {"plane path", chosen_on_plane, false,         setup,
                                                      units,        surface_project, surface_track, surface_span};

// The segment whose stretch of p holds p (the first or last beyond the
// ends): std::upper_bound's answer, looked for between the segments that
// hold the ends of p's stretch of the table of equal stretches.
size_t path_segment_at(const path_frame &path, double p) {
    const std::vector<double> &along = path.along;
    const size_t last = path.vertices - 1, stretches = path.stretch_first.size() - 1;
    double share = p / along[last] * static_cast<double>(stretches);
    size_t k = share > 0 ? (share < static_cast<double>(stretches) ? static_cast<size_t>(share) : stretches - 1) : 0;
    size_t low = path.stretch_first[k], high = std::min<size_t>(path.stretch_first[k + 1] + size_t{2}, last + 1);
    // The table's rounding may put p just outside its stretch.
    if (low > 0 && !(along[low] <= p)) low = 0;
    if (high <= last && along[high] <= p) high = last + 1;
    size_t beyond = static_cast<size_t>(
        std::upper_bound(along.begin() + static_cast<long>(low), along.begin() + static_cast<long>(high), p) -
        along.begin());
    return beyond == 0 ? 0 : std::min(beyond - 1, last - 1);
}

// The table of path_segment_at: for each of about vertices / 8 equal stretches
// of p, the segment where it starts.
void path_stretch_table(path_frame &path) {
    const size_t last = path.vertices - 1, stretches = std::max<size_t>(1, path.vertices / 8);
    const double total = path.along[last];
    path.stretch_first.assign(stretches + 1, 0);
    size_t i = 0;
    for (size_t k = 0; k <= stretches; ++k) {
        double start = total * static_cast<double>(k) / static_cast<double>(stretches);
        while (i + 1 < last && path.along[i + 1] <= start) ++i;
        path.stretch_first[k] = static_cast<uint32_t>(i);
    }
}

const path_frame &path_frame_of(const projection_frame &frame) {
    return *static_cast<const path_frame *>(frame.state.get());
}

size_t path_frame_bytes(const path_frame &path) {
    size_t bytes = sizeof path + path.points.capacity() * sizeof(double) + path.along.capacity() * sizeof(double) +
                   path.normals.capacity() * sizeof(double) + path.stretch_first.capacity() * sizeof(uint32_t) +
                   path_index_bytes(path.index);
    if (path.kind == PATH_ON_ELLIPSOID) bytes += path_ellipsoid_bytes(path);
    return bytes;
}
