// project -I<path>: the track along a path of many vertices, checked
// against references built apart from the program: on the sphere a
// brute-force foot over every segment written here (each segment's great
// circle by Gram-Schmidt, its foot in closed form, both ends, the nearest
// of all), on the plane shapely's linear referencing
// (tests/data/path_plane_reference.py), on the ellipsoid GeographicLib's
// Python port with bisection on every segment
// (tests/data/geodesic_path_foot.py). Also: the bad path files, the
// options that hold along a path, and a two-vertex path against the single
// track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "project_test_support.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double degree = pi / 180;
// 1 nm on the default Earth, in radians: feet this near in distance are
// equally near.
constexpr double one_nm = 1e-9 / 6371008.8;

struct lonlat {
    double x, y;
};
using polyline = std::vector<lonlat>;

std::string text_of(const std::vector<lonlat> &points) {
    std::string text;
    char line[128];
    for (const lonlat &v : points) {
        std::snprintf(line, sizeof line, "%.17g %.17g\n", v.x, v.y);
        text += line;
    }
    return text;
}

std::string write_path(const polyline &path) {
    std::string name = scratch_path("path") + ".txt";
    write_file(name, text_of(path));
    return name;
}

// project's output as rows, every column at full precision (-bo): the
// columns of -F, or r s p under -G.
std::vector<std::vector<double>> run_rows(std::vector<std::string> args, const std::string &input) {
    size_t columns = 3;
    for (const std::string &arg : args)
        if (arg.rfind("-F", 0) == 0) columns = arg.size() - 2;
    args.push_back("-bo");
    program_result r = run_project(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<double> values = decode_binary<double>(r.out);
    std::vector<std::vector<double>> rows;
    for (size_t at = 0; at + columns <= values.size(); at += columns)
        rows.emplace_back(values.begin() + static_cast<long>(at), values.begin() + static_cast<long>(at + columns));
    return rows;
}

// ---- the sphere, by brute force ----

struct vec3 {
    double x, y, z;
};
vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(double s, vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(vec3 a) { return std::sqrt(dot(a, a)); }
vec3 unit(vec3 a) { return (1 / norm(a)) * a; }
vec3 vector_of(lonlat v) {
    return {std::cos(v.y * degree) * std::cos(v.x * degree), std::cos(v.y * degree) * std::sin(v.x * degree),
            std::sin(v.y * degree)};
}
double angle(vec3 a, vec3 b) { return std::atan2(norm(cross(a, b)), dot(a, b)); }

struct sphere_reference {
    double p, q, r, s;
};

// Segment k from A to B: F(t) = cos t A + sin t M, M the unit vector of
// B's part square to A; the nearest t is atan2(X.M, X.A) where it lies on
// the segment, else an end. Of all feet within 1 nm of the nearest, the
// one with the smaller p wins (of equal p, the earlier segment); q takes
// the side of its segment, at a vertex of the segment on the point's side
// of the bisector (the later one on it).
sphere_reference sphere_brute_force(const polyline &path, lonlat point) {
    vec3 x = vector_of(point);
    size_t n = path.size();
    std::vector<vec3> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = vector_of(path[k]);
    std::vector<vec3> m(n - 1);
    std::vector<double> length(n - 1), along(n, 0);
    for (size_t k = 0; k + 1 < n; ++k) {
        m[k] = unit(v[k + 1] - dot(v[k + 1], v[k]) * v[k]);
        length[k] = angle(v[k], v[k + 1]);
        along[k + 1] = along[k] + length[k];
    }
    struct foot {
        double d, p;
        size_t k;
        double t;
        long vertex;
    };
    std::vector<foot> feet;
    auto consider = [&](double d, double p, size_t k, double t, long vertex) { feet.push_back({d, p, k, t, vertex}); };
    for (size_t k = 0; k + 1 < n; ++k) {
        double t = std::atan2(dot(x, m[k]), dot(x, v[k]));
        if (t >= 0 && t <= length[k]) {
            vec3 f = std::cos(t) * v[k] + std::sin(t) * m[k];
            consider(angle(x, f), along[k] + t, k, t, -1);
        }
        consider(angle(x, v[k]), along[k], k, 0, static_cast<long>(k));
        consider(angle(x, v[k + 1]), along[k + 1], k, length[k], static_cast<long>(k + 1));
    }
    double nearest = INFINITY;
    for (const foot &f : feet) nearest = std::fmin(nearest, f.d);
    const foot *chosen = nullptr;
    for (const foot &f : feet)
        if (f.d <= nearest + one_nm && (!chosen || f.p < chosen->p)) chosen = &f;
    const double best_d = chosen->d, best_p = chosen->p, best_t = chosen->t;
    const size_t best_k = chosen->k;
    const long best_vertex = chosen->vertex;
    sphere_reference ref{};
    ref.p = best_p / degree;
    vec3 left;
    if (best_vertex < 0) {
        left = cross(v[best_k], m[best_k]);
    } else {
        size_t k = static_cast<size_t>(best_vertex);
        auto tangent_out = [&](size_t s) { return m[s]; };
        auto tangent_in = [&](size_t s) { return -std::sin(length[s]) * v[s] + std::cos(length[s]) * m[s]; };
        size_t s;
        if (k == 0)
            s = 0;
        else if (k == n - 1)
            s = n - 2;
        else
            s = dot(x, tangent_in(k - 1) + tangent_out(k)) < 0 ? k - 1 : k;
        left = cross(v[s], m[s]);
    }
    ref.q = (dot(x, left) < 0 ? -1 : 1) * best_d / degree;
    vec3 f = std::cos(best_t) * v[best_k] + std::sin(best_t) * m[best_k];
    ref.r = std::atan2(f.y, f.x) / degree;
    ref.s = std::atan2(f.z, std::hypot(f.x, f.y)) / degree;
    return ref;
}

// Points near a path: around each of `count` random spots on it, within
// `spread` degrees (latitudes kept off the poles unless `plane`).
std::vector<lonlat> points_near(const polyline &path, int count, double spread, unsigned seed, bool plane = false) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> u(0, 1), off(-spread, spread);
    std::vector<lonlat> points;
    for (int i = 0; i < count; ++i) {
        size_t k = static_cast<size_t>(u(random) * static_cast<double>(path.size() - 1));
        double t = u(random);
        lonlat a = path[k], b = path[k + 1];
        double lon = a.x + t * (b.x - a.x) + off(random), lat = a.y + t * (b.y - a.y) + off(random);
        if (!plane) lat = std::fmax(-89.999, std::fmin(89.999, lat));
        points.push_back({lon, lat});
    }
    return points;
}

double wrap180(double x) {
    x = std::fmod(x, 360);
    if (x > 180) x -= 360;
    if (x < -180) x += 360;
    return x;
}

struct named_path {
    const char *name;
    polyline path;
    std::vector<lonlat> extra;   // besides the random points
};

polyline random_walk(size_t n, double step, unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> turn(0, 0.4);
    polyline path;
    double lon = -40, lat = -30, heading = 0.3;
    for (size_t k = 0; k < n; ++k) {
        path.push_back({lon, lat});
        heading += turn(random);
        lon += step * std::cos(heading) / std::cos(lat * degree);
        lat += step * std::sin(heading);
        if (lat > 60 || lat < -60) heading = -heading;
    }
    return path;
}

std::vector<named_path> sphere_paths() {
    return {
        {"zigzag with convex and concave corners", {{0, 0}, {10, 0}, {10, 10}, {20, 5}, {15, -5}, {30, -5}}, {}},
        {"beyond both ends", {{0, 0}, {5, 5}, {10, 0}}, {{-5, -5}, {-1, -3}, {15, -4}, {12, -9}}},
        {"near the north pole", {{0, 85}, {90, 86}, {180, 87}, {-90, 88}}, {{45, 89.9}, {0, 90}}},
        {"across the date line", {{170, -10}, {-175, 0}, {178, 10}, {-170, 20}}, {{179.5, 5}, {-179.9, 12}}},
        {"across the pole", {{0, 80}, {180, 80}, {170, 60}}, {{90, 89}, {-90, 88}, {10, 89.5}}},
        {"a closed loop", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{5, 5}, {5, 4.9}, {-1, -1}}},
        {"doubling back", {{0, 0}, {10, 0}, {3, 0}, {3, 6}}, {{12, 1}, {7, 1}, {7, -1}, {11, -0.5}}},
        {"one segment", {{-20, 10}, {40, 30}}, {{-30, 0}, {60, 40}, {10, 20.5}}},
        {"a random walk of 100000 vertices", random_walk(100000, 0.01, 3), {}},
    };
}

TEST(ProjectPath, SphereMatchesBruteForceOverEverySegment) {
    for (const named_path &c : sphere_paths()) {
        SCOPED_TRACE(c.name);
        std::string file = write_path(c.path);
        std::vector<lonlat> points = points_near(c.path, c.path.size() > 1000 ? 300 : 400, 3, 17);
        points.insert(points.end(), c.extra.begin(), c.extra.end());
        auto rows = run_rows({"-I" + file, "-Fpqrs"}, text_of(points));
        ASSERT_EQ(rows.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            sphere_reference ref = sphere_brute_force(c.path, points[i]);
            SCOPED_TRACE(g12(points[i].x) + " " + g12(points[i].y));
            EXPECT_NEAR(rows[i][0], ref.p, 1e-10);
            EXPECT_NEAR(rows[i][1], ref.q, 1e-10);
            if (std::fabs(ref.s) < 89.9) {
                EXPECT_NEAR(wrap180(rows[i][2] - ref.r), 0, 1e-9);
            }
            EXPECT_NEAR(rows[i][3], ref.s, 1e-9);
        }
    }
}

// ---- the plane, against shapely ----

std::vector<std::vector<double>> shapely_reference(const std::string &path_file, const std::vector<lonlat> &points) {
    program_result r = run_program(
        "/usr/bin/python3", {std::string(TEST_DATA_DIR) + "/path_plane_reference.py", path_file}, text_of(points));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = r.out;
    for (char &ch : text)
        if (ch == ' ') ch = '\t';
    std::vector<std::vector<double>> rows;
    for (auto &row : parse_rows(text))
        if (row.size() == 4) rows.push_back(row);
    return rows;
}

TEST(ProjectPath, PlaneMatchesShapelyLinearReferencing) {
    // GEOS takes the later of two feet exactly as near, where the path
    // doubles back over itself; the smaller p is checked on the exact
    // cases below instead.
    std::vector<named_path> paths;
    for (named_path &c : sphere_paths())
        if (std::string(c.name) != "doubling back") paths.push_back(std::move(c));
    paths.push_back({"large coordinates", {{500000, 4000000}, {501000, 4000500}, {500200, 4001800}}, {}});
    for (const named_path &c : paths) {
        SCOPED_TRACE(c.name);
        std::string file = write_path(c.path);
        double scale = std::fabs(c.path[0].x) > 1000 ? 300 : 3;
        std::vector<lonlat> points = points_near(c.path, 300, scale, 29, true);
        points.insert(points.end(), c.extra.begin(), c.extra.end());
        auto rows = run_rows({"-N", "-I" + file, "-Fpqrs"}, text_of(points));
        auto ref = shapely_reference(file, points);
        ASSERT_EQ(rows.size(), points.size());
        ASSERT_EQ(ref.size(), points.size());
        double tolerance = std::fabs(c.path[0].x) > 1000 ? 1e-6 : 1e-9;
        for (size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(g12(points[i].x) + " " + g12(points[i].y));
            EXPECT_NEAR(rows[i][0], ref[i][0], tolerance);
            EXPECT_NEAR(std::fabs(rows[i][1]), ref[i][1], tolerance);
            EXPECT_NEAR(rows[i][2], ref[i][2], tolerance);
            EXPECT_NEAR(rows[i][3], ref[i][3], tolerance);
        }
    }
}

// Cases whose answers follow from the geometry alone: on the plane with
// whole numbers every distance is exact.
TEST(ProjectPath, PlaneCornersBisectorsAndEnds) {
    struct exact_case {
        const char *name;
        polyline path;
        lonlat point;
        double p, q;
    };
    const double r5 = std::sqrt(5.0), r2 = std::sqrt(2.0);
    const std::vector<exact_case> cases = {
        // Left turn at (10, 0): the inner bisector is equally near both
        // segments (the smaller p), the outer one has the vertex for foot,
        // on the right.
        {"inner bisector of a left turn", {{0, 0}, {10, 0}, {10, 10}}, {7, 3}, 7, 3},
        {"outer bisector of a left turn", {{0, 0}, {10, 0}, {10, 10}}, {12, -2}, 10, -2 * r2},
        {"inside the wedge, nearer the first segment's end", {{0, 0}, {10, 0}, {10, 10}}, {11, -2}, 10, -r5},
        {"right turn, outside on the left", {{0, 0}, {10, 0}, {10, -10}}, {12, 2}, 10, 2 * r2},
        {"before the first vertex", {{0, 0}, {10, 0}, {10, 10}}, {-3, 4}, 0, 5},
        {"beyond the last vertex, right", {{0, 0}, {10, 0}, {10, 10}}, {13, 14}, 20, -5},
        {"on a vertex", {{0, 0}, {10, 0}, {10, 10}}, {10, 0}, 10, 0},
        // Doubling back at (10, 0): beyond the turn, the later segment
        // gives the side; alongside both, the smaller p.
        {"beyond a turn back", {{0, 0}, {10, 0}, {5, 0}}, {12, 1}, 10, -r5},
        {"alongside a turn back", {{0, 0}, {10, 0}, {5, 0}}, {7, 1}, 7, 1},
        {"a closed loop's start", {{0, 0}, {4, 0}, {4, 3}, {0, 0}}, {-3, -4}, 0, -5},
        {"repeated vertices are one", {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}}, {5, -2}, 5, -2},
    };
    for (const exact_case &c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = run_rows({"-N", "-I" + write_path(c.path), "-Fpq"}, text_of({c.point}));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NEAR(rows[0][0], c.p, 1e-12);
        EXPECT_NEAR(rows[0][1], c.q, 1e-12);
    }
}

// Three segments pass a point at distances d1 < d2 < d3, with d2 and d3
// each within the equal-distance margin of the one below, but d3 not of
// d1: feet within the margin of the nearest (d1, d2) are equally near, and
// of them the one with the smallest p wins (d2's, on the middle segment);
// d3's foot, first along the path, is not among them, however the
// segments are searched. The path: the far segment above the point
// eastward, down to the middle one below it westward, across to the
// nearest, a meridian (a vertical line) west of the point.
polyline three_passes(double d1, double d2, double d3, double side, double (*lat_of)(double)) {
    return {{-side, lat_of(d3)},  {side, lat_of(d3)}, {side, -lat_of(d2)},
            {-side, -lat_of(d2)}, {-d1, -side},       {-d1, side}};
}

TEST(ProjectPath, NearTiesTakeTheSmallestPAmongFeetEquallyNearTheNearest) {
    const lonlat point = {0, 0};
    {
        SCOPED_TRACE("the plane: the margin is 8 ulps of the coordinates' size (1 here), 16 ulps of 0.5");
        const double ulp = std::ldexp(1.0, -53);
        const double d1 = 0.5, d2 = 0.5 + 10 * ulp, d3 = 0.5 + 20 * ulp;
        polyline path = three_passes(d1, d2, d3, 1, [](double d) { return d; });
        auto rows = run_rows({"-N", "-I" + write_path(path), "-Fpq"}, text_of({point}));
        ASSERT_EQ(rows.size(), 1u);
        // The middle segment's foot is (0, -d2): 2 along the first, d3 + d2
        // down, 1 west; the point is on its right.
        EXPECT_NEAR(rows[0][0], 3 + d2 + d3, 1e-12);
        EXPECT_NEAR(rows[0][1], -d2, 1e-12);
    }
    {
        SCOPED_TRACE("the sphere: the margin is 1 nm");
        // Arcs from (-1, lat) to (1, lat) pass lon 0 at their highest
        // latitude, atan(tan(lat) / cos 1); the nearest is a meridian.
        const double d1 = 1e-6, d2 = d1 + 0.7 * one_nm, d3 = d1 + 1.4 * one_nm;
        polyline path = three_passes(d1 / degree, d2, d3, 1,
                                     [](double d) { return std::atan(std::tan(d) * std::cos(degree)) / degree; });
        auto rows = run_rows({"-I" + write_path(path), "-Fpqrs"}, text_of({point}));
        ASSERT_EQ(rows.size(), 1u);
        sphere_reference ref = sphere_brute_force(path, point);
        EXPECT_NEAR(rows[0][0], ref.p, 1e-10);
        EXPECT_NEAR(rows[0][1], ref.q, 1e-13);
        EXPECT_NEAR(rows[0][2], ref.r, 1e-10);
        EXPECT_NEAR(rows[0][3], ref.s, 1e-10);
        // On the middle segment: past the first (2 degrees) and the
        // meridian down (about 2 d2), halfway along the second, on its right.
        EXPECT_NEAR(rows[0][0], 3, 1e-3);
        EXPECT_NEAR(rows[0][1], -d2 / degree, 1e-12);
    }
    {
        SCOPED_TRACE("the sphere: a vertex the path passes twice, the point on it");
        // Every pass is at distance 0: the first pass's p, though the
        // segments through the vertex would put it a rounding away.
        const polyline path = {{-156.235, 57.784}, {-161.235, 53.784}, {-155.235, 54.784}, {-160.235, 52.784},
                               {-160.235, 58.784}, {-157.235, 57.784}, {-155.235, 54.784}, {-160.235, 50.784}};
        const lonlat vertex = path[2];
        auto rows = run_rows({"-I" + write_path(path), "-Fpq"}, text_of({vertex}));
        ASSERT_EQ(rows.size(), 1u);
        sphere_reference ref = sphere_brute_force(path, vertex);
        EXPECT_NEAR(rows[0][0], ref.p, 1e-10);
        EXPECT_LT(rows[0][0], 10);   // the first pass, before the second at about 23 degrees
        EXPECT_EQ(rows[0][1], 0);
    }
}

// ---- the ellipsoid, against GeographicLib's Python port ----

TEST(ProjectPath, EllipsoidMatchesGeodesicBisectionOnEverySegment) {
    const std::vector<named_path> paths = {
        {"zigzag", {{0, 0}, {10, 0}, {10, 10}, {20, 5}}, {{12, -2}, {-1, -1}}},
        {"across the date line", {{170, -10}, {-175, 0}, {178, 10}}, {}},
        {"near the pole", {{0, 80}, {120, 82}, {-120, 84}}, {}},
        {"doubling back", {{0, 0}, {10, 0}, {3, 0}}, {{12, 1}, {7, 1}}},
    };
    for (const named_path &c : paths) {
        SCOPED_TRACE(c.name);
        std::string file = write_path(c.path);
        std::vector<lonlat> points = points_near(c.path, 12, 3, 41);
        points.insert(points.end(), c.extra.begin(), c.extra.end());
        program_result ref_run = run_program(
            "/usr/bin/python3",
            {std::string(TEST_DATA_DIR) + "/geodesic_path_foot.py", "6378137", "298.257223563", file}, text_of(points));
        ASSERT_EQ(ref_run.status, 0) << ref_run.err;
        std::string text = ref_run.out;
        for (char &ch : text)
            if (ch == ' ') ch = '\t';
        std::vector<std::vector<double>> ref;
        for (auto &row : parse_rows(text))
            if (row.size() == 6) ref.push_back(row);
        ASSERT_EQ(ref.size(), points.size());
        auto arc = run_rows({"-e", "-I" + file, "-Fpqrs"}, text_of(points));
        auto km = run_rows({"-e", "-Q", "-I" + file, "-Fpq"}, text_of(points));
        ASSERT_EQ(arc.size(), points.size());
        ASSERT_EQ(km.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(g12(points[i].x) + " " + g12(points[i].y));
            // 1 um in km, and its size in arc.
            EXPECT_NEAR(km[i][0], ref[i][1], 1e-9);
            EXPECT_NEAR(std::fabs(km[i][1]), ref[i][2] / 1000, 1e-9);
            EXPECT_NEAR(arc[i][0], ref[i][0], 1e-10);
            EXPECT_NEAR(std::fabs(arc[i][1]), ref[i][3], 1e-10);
            EXPECT_NEAR(wrap180(arc[i][2] - ref[i][5]), 0, 1e-9);
            EXPECT_NEAR(arc[i][3], ref[i][4], 1e-9);
        }
    }
}

// ---- a two-vertex path is the single track ----

TEST(ProjectPath, TwoVerticesAgreeWithTheSingleTrack) {
    struct surface_case {
        const char *name;
        std::vector<std::string> options;
        lonlat a, b;
        double tolerance;   // p and q (degrees, km with -Q, plane units)
    };
    const std::vector<surface_case> cases = {
        {"sphere", {}, {10, 20}, {30, 40}, 1e-11},
        {"sphere, km", {"-Q"}, {-60, -10}, {20, 5}, 1e-11 * 111.2},
        {"ellipsoid, arc", {"-e"}, {10, 20}, {30, 40}, 1e-11},
        {"ellipsoid, km: 1 um", {"-e", "-Q"}, {-60, -10}, {20, 5}, 1e-9},
        {"plane", {"-N"}, {1, 2}, {7.5, -3.25}, 0},
        {"plane, far from the origin", {"-N"}, {512345.25, 4012345.5}, {513000.125, 4011000.75}, 0},
    };
    for (const surface_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = write_path({c.a, c.b});
        std::vector<lonlat> points = points_near({c.a, c.b}, 300, std::fabs(c.a.x) > 1000 ? 500 : 5, 53,
                                                 !c.options.empty() && c.options[0] == "-N");
        std::vector<std::string> path_args = c.options, track_args = c.options;
        path_args.push_back("-I" + file);
        char centre[80], end[80];
        std::snprintf(centre, sizeof centre, "-C%.17g/%.17g", c.a.x, c.a.y);
        std::snprintf(end, sizeof end, "-E%.17g/%.17g", c.b.x, c.b.y);
        track_args.push_back(centre);
        track_args.push_back(end);
        for (auto *args : {&path_args, &track_args}) args->push_back("-Fpqrs");
        auto on_path = run_rows(path_args, text_of(points));
        auto on_track = run_rows(track_args, text_of(points));
        // The span, as -Lw has it: the p of E.
        auto span_rows = run_rows(track_args, text_of({c.b}));
        ASSERT_EQ(on_path.size(), points.size());
        ASSERT_EQ(on_track.size(), points.size());
        double span = span_rows.at(0).at(0);
        int inside = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const auto &t = on_track[i];
            if (!(t[0] > 0 && t[0] < span)) continue;
            ++inside;
            SCOPED_TRACE(g12(points[i].x) + " " + g12(points[i].y));
            if (c.tolerance == 0) {
                EXPECT_EQ(on_path[i], t);
                continue;
            }
            EXPECT_NEAR(on_path[i][0], t[0], c.tolerance);
            EXPECT_NEAR(on_path[i][1], t[1], c.tolerance);
            EXPECT_NEAR(wrap180(on_path[i][2] - t[2]), 0, 1e-9);
            EXPECT_NEAR(on_path[i][3], t[3], 1e-9);
        }
        EXPECT_GT(inside, 100);
    }
}

// ---- bad path files ----

TEST(ProjectPath, BadPathFilesAreRefusedNamingTheFileAndLine) {
    struct bad_case {
        const char *name;
        const char *text;   // null: no such file
        std::vector<std::string> options;
        std::string message;   // after "project: <file>"
    };
    const std::vector<bad_case> cases = {
        {"empty", "", {}, " holds no vertices: a path needs two distinct ones"},
        {"comments only", "# a path\n\n", {}, " holds no vertices: a path needs two distinct ones"},
        {"one vertex", "# one\n3 4\n", {}, ", line 2: a path needs two distinct vertices"},
        {"all vertices equal", "3 4\n3 4\n\n3 4 extra\n", {}, ", line 4: a path needs two distinct vertices"},
        {"the pole at two longitudes", "0 90\n50 90\n", {}, ", line 2: a path needs two distinct vertices"},
        {"antipodal segment", "0 0\n10 10\n-170 -10\n", {}, ", line 3: the vertex is antipodal to the one before it"},
        {"antipodal on the ellipsoid", "20 30\n-160 -30\n", {"-e"}, ", line 2: the vertex is antipodal"},
        {"not numbers", "0 0\n1 one\n", {}, ", line 2: x and y must be numbers"},
        {"a single column", "0 0\n1\n", {}, ", line 2: x and y must be numbers"},
        {"latitude beyond a pole", "0 0\n10 95\n", {}, ", line 2: latitude 95 is beyond the poles"},
        {"an infinite coordinate", "0 0\ninf 1\n", {"-N"}, ", line 2: x and y must be finite numbers"},
        {"missing file", nullptr, {}, ""},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = scratch_path("bad") + ".txt";
        if (c.text) write_file(file, c.text);
        std::vector<std::string> args = c.options;
        args.push_back("-I" + file);
        program_result r = run_project(args, "1 1\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string expected = c.text ? "project: Path file " + file + c.message
                                      : "project: Cannot open path file " + file + ": No such file or directory\n";
        EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
    }
    // A pole at two longitudes is one place on the sphere, two on the plane.
    std::string poles = scratch_path("poles") + ".txt";
    write_file(poles, "0 90\n50 90\n");
    EXPECT_EQ(run_project({"-N", "-I" + poles}, "1 1\n").status, 0);
}

TEST(ProjectPath, PathWithCentreOrDirectionIsASyntaxError) {
    std::string file = write_path({{0, 0}, {1, 1}});
    for (const char *other : {"-C0/0", "-E1/1", "-A30", "-T0/90"}) {
        SCOPED_TRACE(other);
        program_result r = run_project({"-I" + file, std::string(other)}, "1 1\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("project: ZEM SYNTAX ERROR -I option: A path replaces -C with -A, -E or -T"),
                  std::string::npos)
            << r.err;
    }
    program_result r = run_project({"-I"}, "1 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("project: ZEM SYNTAX ERROR -I option.  Correct syntax: -I<pathfile>"), std::string::npos)
        << r.err;
}

// ---- the options along a path ----

TEST(ProjectPath, GenerateRunsAlongThePathAcrossVertices) {
    const polyline path = {{0, 0}, {3, 0}, {3, 4}};
    std::string file = write_path(path);
    // On the plane: every 2.5 from the first vertex, the last at the end.
    auto rows = run_rows({"-N", "-I" + file, "-G2.5"}, "");
    const std::vector<std::vector<double>> expected = {{0, 0, 0}, {2.5, 0, 2.5}, {3, 2, 5}, {3, 4, 7}};
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(rows[i][j], expected[i][j], 1e-12) << i << " " << j;
    // -L over part of it.
    rows = run_rows({"-N", "-I" + file, "-G1", "-L2/4"}, "");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NEAR(rows[1][0], 3, 1e-12);
    EXPECT_NEAR(rows[1][1], 0, 1e-12);
    // On the sphere and the ellipsoid: the points lie on the path, p as
    // it projects back.
    for (const std::vector<std::string> &surface : {std::vector<std::string>{}, std::vector<std::string>{"-e"}}) {
        std::vector<std::string> args = surface;
        args.insert(args.end(), {"-I" + write_path({{0, 0}, {10, 5}, {-5, 20}}), "-G0.7"});
        auto track = run_rows(args, "");
        ASSERT_GT(track.size(), 40u);
        std::string points;
        for (const auto &row : track) points += g12(row[0]) + " " + g12(row[1]) + "\n";
        std::vector<std::string> back = surface;
        back.insert(back.end(), {args[args.size() - 2], "-Fpq"});
        auto projected = run_rows(back, points);
        ASSERT_EQ(projected.size(), track.size());
        for (size_t i = 0; i < track.size(); ++i) {
            EXPECT_NEAR(projected[i][0], track[i][2], 1e-9) << i;
            EXPECT_NEAR(projected[i][1], 0, 1e-9) << i;
            if (i + 1 < track.size()) {
                EXPECT_NEAR(track[i][2], 0.7 * static_cast<double>(i), 1e-9);
            }
        }
    }
}

TEST(ProjectPath, SelectionSortingUnitsAndBinaryHold) {
    const polyline path = {{0, 0}, {10, 0}, {10, 10}, {0, 15}};
    std::string file = write_path(path);
    std::vector<lonlat> points = points_near(path, 500, 2, 7);
    points.push_back({-4, 1});   // before the start: p = 0
    std::string input = text_of(points);
    auto all = run_rows({"-I" + file, "-Fxypq"}, input);
    ASSERT_EQ(all.size(), points.size());
    double length = 0;
    for (const auto &row : all) length = std::fmax(length, row[2]);
    // -Lw keeps every point: their feet all lie on the path.
    EXPECT_EQ(run_rows({"-I" + file, "-Lw", "-Fxypq"}, input), all);
    // -L and -W select by p and q.
    auto window = run_rows({"-I" + file, "-L5/15", "-W-1/0.5", "-Fxypq"}, input);
    size_t expected = 0;
    for (const auto &row : all) expected += row[2] >= 5 && row[2] <= 15 && row[3] >= -1 && row[3] <= 0.5;
    EXPECT_EQ(window.size(), expected);
    for (const auto &row : window) {
        EXPECT_TRUE(row[2] >= 5 && row[2] <= 15) << row[2];
        EXPECT_TRUE(row[3] >= -1 && row[3] <= 0.5) << row[3];
    }
    // -S sorts by p.
    auto sorted = run_rows({"-I" + file, "-S", "-Fp"}, input);
    ASSERT_EQ(sorted.size(), points.size());
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1][0], sorted[i][0]);
    // -Q: km on the run's sphere.
    auto km = run_rows({"-I" + file, "-Q", "-Fpq"}, input);
    ASSERT_EQ(km.size(), all.size());
    // The run's km per degree: a degree of the equator in km.
    double km_per_degree = run_rows({"-C0/0", "-E1/0", "-Q", "-Fp"}, "1 0\n").at(0).at(0);
    for (size_t i = 0; i < km.size(); ++i) {
        EXPECT_NEAR(km[i][0], all[i][2] * km_per_degree, 1e-9);
        EXPECT_NEAR(km[i][1], all[i][3] * km_per_degree, 1e-9);
    }
    // Binary in and out: the same numbers.
    std::vector<double> values;
    for (const lonlat &v : points) values.insert(values.end(), {v.x, v.y});
    program_result binary = run_project({"-I" + file, "-bi2", "-bo", "-Fxypq"}, binary_bytes(values));
    ASSERT_EQ(binary.status, 0) << binary.err;
    std::vector<double> decoded = decode_binary<double>(binary.out);
    ASSERT_EQ(decoded.size(), 4 * points.size());
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(decoded[4 * i + j], all[i][j]);
    // -H and -M: the label line after the first segment header, as for a
    // single track.
    program_result headed = run_project({"-I" + file, "-H", "-M", "-Fxyp"}, "lon lat\n> one\n-1 1\n> two\n2 0\n");
    ASSERT_EQ(headed.status, 0) << headed.err;
    EXPECT_EQ(headed.out, "> one\nlon\tlat\tp\n-1\t1\t0\n> two\n2\t0\t2\n");
}

TEST(ProjectPath, ThreadsGiveIdenticalOutput) {
    std::string file = write_path(random_walk(20000, 0.02, 11));
    std::vector<lonlat> points = points_near(random_walk(20000, 0.02, 11), 60000, 1, 5);
    std::string input_file = scratch_path("points") + ".txt";
    write_file(input_file, text_of(points));
    for (const std::vector<std::string> &surface :
         {std::vector<std::string>{}, std::vector<std::string>{"-N"}, std::vector<std::string>{"-e", "-S"}}) {
        std::string first;
        for (const char *threads : {"1", "2", "5"}) {
            setenv("ZEM_THREADS", threads, 1);
            std::vector<std::string> args = surface;
            args.insert(args.end(), {"-I" + file, input_file});
            program_result r = run_project(args);
            ASSERT_EQ(r.status, 0) << r.err;
            if (first.empty())
                first = r.out;
            else
                EXPECT_TRUE(r.out == first) << "ZEM_THREADS=" << threads;
        }
        unsetenv("ZEM_THREADS");
    }
}

}   // namespace
