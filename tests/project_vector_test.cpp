// The geometry of many points at once: its accuracy against a reference in
// long double, and the same bits from every path (8 lanes, 4 lanes, one
// lane), at every place of a point in its array, for any array length.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geometry_vector.h"
#include "project_frame_setup.h"
#include "surface_plane.h"
#include "zem.h"

namespace {

using namespace frame_setup;

constexpr double km_per_degree = 0.006283185307179587 * 6371008.8 / 360;

struct named_frame {
    const char *name;
    project_settings settings;
};

std::vector<named_frame> sphere_frames() {
    return {
        {"-C10/20 -E30/40", end_settings(10, 20, 30, 40)},
        {"-C0/0 -A90", azimuth_settings(0, 0, 90)},
        {"-C0/0 -A0 (through the poles)", azimuth_settings(0, 0, 0)},
        {"-C-170.5/63.2 -A317", azimuth_settings(-170.5, 63.2, 317)},
        {"-C179.9/-0.3 -E-179.9/0.3 (across the date line)", end_settings(179.9, -0.3, -179.9, 0.3)},
        {"-C0/30 -T0/90 (C off the equator of T)", pole_settings(0, 30, 0, 90)},
        {"-C20/-10 -T100/45", pole_settings(20, -10, 100, 45)},
    };
}

// ------------------------------------------------------------ the reference

using real = long double;
const real pi_l = 3.141592653589793238462643383279502884L;

// Degrees to radians after an exact reduction, so that the reference loses
// nothing to the size of the angle.
real radians_l(double degrees) { return static_cast<real>(std::remainder(degrees, 360.0)) * pi_l / 180; }
real degrees_l(real radians) { return radians * 180 / pi_l; }

void cross_l(const real a[3], const real b[3], real c[3]) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
real dot_l(const real a[3], const real b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// p and q for the frame's own vectors P and O (as doubles), exactly enough.
void reference_pq(const projection_frame &frame, double x, double y, real *p, real *q) {
    real lat = radians_l(y), lon = radians_l(x);
    real v[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    real pole[3], origin[3], o_cross_v[3];
    for (int i = 0; i < 3; ++i)
        pole[i] = sphere_frame_of(frame).pole[i], origin[i] = sphere_frame_of(frame).track_origin[i];
    cross_l(origin, v, o_cross_v);
    real ahead = dot_l(o_cross_v, pole), along = dot_l(v, origin), up = dot_l(v, pole);
    *p = degrees_l(std::atan2(ahead, along));
    *q = degrees_l(std::atan2(up, std::sqrt(ahead * ahead + along * along)));
}

// The track point at p: C turned about P by p degrees.
void reference_rs(const projection_frame &frame, double p, real *r, real *s) {
    double center_d[3];
    zem_geo_to_cart(&frame.center[1], &frame.center[0], center_d, 1);
    real center[3], pole[3], pole_cross_center[3];
    for (int i = 0; i < 3; ++i) center[i] = center_d[i], pole[i] = sphere_frame_of(frame).pole[i];
    cross_l(pole, center, pole_cross_center);
    real angle = radians_l(p), c = std::cos(angle), sn = std::sin(angle), lift = dot_l(pole, center) * (1 - c);
    real t[3];
    for (int i = 0; i < 3; ++i) t[i] = center[i] * c + pole_cross_center[i] * sn + pole[i] * lift;
    *r = degrees_l(std::atan2(t[1], t[0]));
    *s = degrees_l(std::atan2(t[2], std::sqrt(t[0] * t[0] + t[1] * t[1])));
}

// The difference of two angles in degrees, across +-180.
double angle_error(double got, real want) {
    return static_cast<double>(std::fabs(std::remainder(static_cast<real>(got) - want, 360.0L)));
}

// ---------------------------------------------------------------- the points

bool on_sphere(const projection_frame &frame) { return std::strcmp(frame.surface->name, "sphere") == 0; }

struct points {
    std::vector<double> x, y;
    void add(double px, double py) {
        x.push_back(px);
        y.push_back(py);
    }
};

// Random points, and the places where formulas lose digits: near C and its
// antipode, near and at the geographic poles, near P and -P, along the
// track, at multiples of 45 degrees.
points test_points(const projection_frame &frame, size_t n_random) {
    points pts;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> lon(-180, 180), unit(-1, 1);
    for (size_t i = 0; i < n_random; ++i) pts.add(lon(random), std::asin(unit(random)) * 57.29577951308232);
    double ox = frame.center[0], oy = frame.center[1];
    // Near P only on the sphere; a plane frame has no pole.
    double pole_lat = 0, pole_lon = 0;
    if (on_sphere(frame)) zem_cart_to_geo(&pole_lat, &pole_lon, sphere_frame_of(frame).pole, 1);
    const double offsets[] = {0, 1e-15, -3e-13, 1e-9, -1e-7, 1e-4};
    for (double a : offsets)
        for (double b : offsets) {
            pts.add(ox + a, oy + b);
            pts.add(ox + 180 + a, -oy + b);
            pts.add(ox - 180 + a, -oy - b);
            pts.add(a * 1e6, 90 - std::fabs(b));
            pts.add(-a * 1e6, -90 + std::fabs(b));
            pts.add(pole_lon + a * 1e3, pole_lat + b * 1e3);
            pts.add(pole_lon + 180 + a, -pole_lat + b);
        }
    for (int lo = -360; lo <= 360; lo += 45)
        for (int la = -90; la <= 90; la += 45) pts.add(lo, la);
    // Points on the track: its own track positions.
    for (int k = -180; k <= 180; k += 15) {
        rs at = track(frame, k + 0.25);
        pts.add(at.r, at.s);
    }
    return pts;
}

std::vector<vector_path> paths_here() {
    std::vector<vector_path> paths;
    for (vector_path path : {VECTOR_PATH_SCALAR, VECTOR_PATH_AVX2, VECTOR_PATH_AVX512})
        if (vector_path_runs(path)) paths.push_back(path);
    return paths;
}

// The frame of the settings with its sphere made on `path`, which this CPU
// must run; the plane and the ellipsoid have no paths.
projection_frame frame_on_path(project_settings &settings, vector_path path) {
    projection_frame frame = frame_of(settings);
    if (!on_sphere(frame)) return frame;
    auto sphere = std::make_shared<sphere_frame>();
    EXPECT_TRUE(sphere_frame_on_path(settings, path, *sphere)) << vector_path_name(path);
    frame.state = std::move(sphere);
    return frame;
}
projection_frame frame_on_path(project_settings &&settings, vector_path path) { return frame_on_path(settings, path); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string bits_text(double v) {
    char text[64];
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::snprintf(text, sizeof text, "%.17g (0x%016llx)", v, static_cast<unsigned long long>(bits));
    return text;
}

// ---------------------------------------------------------------- the tests

// Every field of two sphere frames, bit for bit.
bool same_frame(const sphere_frame &a, const sphere_frame &b) {
    auto same = [](const auto &x, const auto &y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    const kernel_frame &k = a.kernel, &l = b.kernel;
    return a.path == b.path && same(a.center, b.center) && same(a.pole, b.pole) && same(a.reference, b.reference) &&
           same(a.center_vector, b.center_vector) && same(a.end_vector, b.end_vector) &&
           same(a.track_origin, b.track_origin) && same(k.pole, l.pole) && same(k.origin, l.origin) &&
           same(k.center, l.center) && same(k.pole_cross_center, l.pole_cross_center) &&
           same(k.pole_dot_center, l.pole_dot_center);
}

// The set-up makes the sphere on the CPU's best path; a frame is made on
// every path up to it, and refused (left as it was) on the others.
TEST(VectorGeometry, PathsUpToTheBestRun) {
    vector_path best = vector_path_best();
    project_settings settings = end_settings(10, 20, 30, 40);
    projection_frame frame = frame_of(settings);
    const sphere_frame &set_up = sphere_frame_of(frame);
    EXPECT_EQ(set_up.path, best);
    for (vector_path path : {VECTOR_PATH_REFERENCE, VECTOR_PATH_SCALAR, VECTOR_PATH_AVX2, VECTOR_PATH_AVX512}) {
        SCOPED_TRACE(vector_path_name(path));
        bool runs = vector_path_runs(path);
        EXPECT_EQ(runs, path == VECTOR_PATH_REFERENCE || (best != VECTOR_PATH_REFERENCE && path <= best));
        sphere_frame on = set_up;
        EXPECT_EQ(sphere_frame_on_path(settings, path, on), runs);
        if (runs) {
            EXPECT_EQ(on.path, path);
        } else {
            EXPECT_TRUE(same_frame(on, set_up));
        }
        if (path == best) {
            EXPECT_TRUE(same_frame(on, set_up));
        }
    }
    // Say what the comparisons below cover on this machine.
    std::string covered;
    for (vector_path path : paths_here()) covered += std::string(" ") + vector_path_name(path);
    std::printf("paths compared:%s (best: %s)\n", covered.c_str(), vector_path_name(best));
}

// p, q, r, s within 1e-11 degrees (and p, q within 1e-9 km) of the
// reference, on every path. p and r are held as distances on the sphere:
// near P (or a geographic pole) a rounding of the point's own unit vector
// moves its angle by 1e-16 over the distance from P, which no double
// computation avoids.
TEST(VectorGeometry, AccurateAgainstLongDoubleReference) {
    for (const named_frame &named : sphere_frames()) {
        project_settings settings = named.settings;
        projection_frame frame = frame_of(settings);
        points pts = test_points(frame, 20000);
        size_t n = pts.x.size();
        for (vector_path path : paths_here()) {
            SCOPED_TRACE(std::string(named.name) + ", path " + vector_path_name(path));
            frame = frame_on_path(settings, path);
            std::vector<double> p(n), q(n), r(n), s(n);
            vector_project_points(sphere_frame_of(frame), pts.x.data(), pts.y.data(), n, p.data(), q.data());
            vector_track_positions(sphere_frame_of(frame), p.data(), n, r.data(), s.data());
            double worst_pq = 0, worst_rs = 0;
            for (size_t i = 0; i < n; ++i) {
                real want_p, want_q, want_r, want_s;
                reference_pq(frame, pts.x[i], pts.y[i], &want_p, &want_q);
                reference_rs(frame, p[i], &want_r, &want_s);
                double cos_q = std::cos(static_cast<double>(want_q) / 57.29577951308232);
                double cos_s = std::cos(static_cast<double>(want_s) / 57.29577951308232);
                double errors[] = {angle_error(p[i], want_p) * cos_q, angle_error(q[i], want_q),
                                   angle_error(r[i], want_r) * cos_s, angle_error(s[i], want_s)};
                for (int k = 0; k < 4; ++k) {
                    ASSERT_LE(errors[k], 1e-11)
                        << "value "
                        << "pqrs"[k] << " of (" << bits_text(pts.x[i]) << ", " << bits_text(pts.y[i]) << ")";
                    ASSERT_LE(errors[k] * km_per_degree, 1e-9) << "pqrs"[k] << " in km";
                }
                worst_pq = std::max({worst_pq, errors[0], errors[1]});
                worst_rs = std::max({worst_rs, errors[2], errors[3]});
            }
            // Two 1-ulp functions and a few roundings: far inside the bound.
            EXPECT_LT(worst_pq, 1e-13);
            EXPECT_LT(worst_rs, 1e-13);
        }
    }
}

// The exact cases stay exact: C at p = 0, q = 0 (not -0), multiples of 90.
TEST(VectorGeometry, ExactCases) {
    for (vector_path path : paths_here()) {
        SCOPED_TRACE(vector_path_name(path));
        projection_frame frame = frame_on_path(azimuth_settings(0, 0, 90), path);
        const double x[] = {0, 10, 90, -90, 180, 45};
        const double y[] = {0, 0, 0, 0, 0, 0};
        const double want_p[] = {0, 10, 90, -90, 180, 45};
        const double want_q[] = {0, 0, 0, 0, 0, 0};
        double p[6], q[6], r[6], s[6];
        vector_project_points(sphere_frame_of(frame), x, y, 6, p, q);
        vector_track_positions(sphere_frame_of(frame), want_p, 6, r, s);
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(same_bits(p[i], want_p[i])) << i << ": " << bits_text(p[i]);
            EXPECT_TRUE(same_bits(q[i], want_q[i])) << i << ": " << bits_text(q[i]);
            EXPECT_TRUE(same_bits(r[i], want_p[i])) << i << ": " << bits_text(r[i]);
            EXPECT_TRUE(same_bits(s[i], 0.0)) << i << ": " << bits_text(s[i]);
        }
    }
}

// Values the kernels hand back to be made again: NaN (either sign),
// infinities, angles of 2^50 degrees and more, and ordinary ones beside
// them in the same vector.
std::vector<double> awkward_values() {
    const double nan = std::nan(""), huge = 0x1p50;
    return {0.5,    -nan, nan,    INFINITY, -INFINITY, huge,  -huge, huge * 3 + 45, 1e300, -1e300,
            1e-300, -0.0, 12.345, 45,       -135,      360.5, 720,   -1e20,         3e15,  7.25};
}

// Every path, every place in the array and every length gives the bits of
// the one-lane path for the whole array.
TEST(VectorGeometry, SameBitsOnEveryPathPlaceAndLength) {
    std::vector<named_frame> frames = sphere_frames();
    frames.push_back({"-N -C1/1 -E4/5", end_settings(1, 1, 4, 5, true)});
    for (const named_frame &named : frames) {
        project_settings settings = named.settings;
        projection_frame frame = frame_of(settings);
        points pts = test_points(frame, 600);
        std::vector<double> awkward = awkward_values();
        for (size_t i = 0; i < awkward.size(); ++i) {
            pts.add(awkward[i], 10);
            pts.add(10, awkward[i]);
            pts.add(awkward[i], awkward[awkward.size() - 1 - i]);
        }
        std::vector<double> track_p = pts.x;   // p of every size and kind
        size_t n = pts.x.size();

        ASSERT_TRUE(vector_path_runs(VECTOR_PATH_SCALAR));
        frame = frame_on_path(settings, VECTOR_PATH_SCALAR);
        std::vector<double> p(n), q(n), r(n), s(n);
        frame.surface->project_points(frame, pts.x.data(), pts.y.data(), n, p.data(), q.data());
        frame.surface->track_positions(frame, track_p.data(), n, r.data(), s.data());

        for (vector_path path : paths_here()) {
            SCOPED_TRACE(std::string(named.name) + ", path " + vector_path_name(path));
            frame = frame_on_path(settings, path);
            // Slices starting at every lane, of lengths that leave every rest.
            for (size_t start : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, size_t{7}, size_t{250}})
                for (size_t length :
                     {size_t{1}, size_t{2}, size_t{7}, size_t{8}, size_t{9}, size_t{31}, size_t{257}, n - start}) {
                    if (start + length > n) continue;
                    std::vector<double> p2(length), q2(length), r2(length), s2(length);
                    frame.surface->project_points(frame, &pts.x[start], &pts.y[start], length, p2.data(), q2.data());
                    frame.surface->track_positions(frame, &track_p[start], length, r2.data(), s2.data());
                    for (size_t i = 0; i < length; ++i) {
                        size_t at = start + i;
                        ASSERT_TRUE(same_bits(p2[i], p[at]) && same_bits(q2[i], q[at]))
                            << "(" << bits_text(pts.x[at]) << ", " << bits_text(pts.y[at]) << "): p "
                            << bits_text(p2[i]) << " against " << bits_text(p[at]) << ", q " << bits_text(q2[i])
                            << " against " << bits_text(q[at]) << "; slice " << start << "+" << length;
                        ASSERT_TRUE(same_bits(r2[i], r[at]) && same_bits(s2[i], s[at]))
                            << "track at p = " << bits_text(track_p[at]) << ": r " << bits_text(r2[i]) << " against "
                            << bits_text(r[at]) << "; slice " << start << "+" << length;
                    }
                }
        }
    }
}

// A point that is not finite gets what it always got from the one-point
// functions, NaN sign included: "-nan" and "nan" are different output.
TEST(VectorGeometry, NotFiniteAsTheReference) {
    std::vector<double> awkward = awkward_values();
    for (vector_path path : paths_here()) {
        SCOPED_TRACE(vector_path_name(path));
        projection_frame frame = frame_on_path(end_settings(10, 20, 30, 40), path);
        for (double value : awkward) {
            if (std::isfinite(value)) continue;
            double p, q, want_p, want_q, r, s, want_r, want_s;
            const double xs[] = {value, 10}, ys[] = {10, value};
            for (int k = 0; k < 2; ++k) {
                vector_project_points(sphere_frame_of(frame), &xs[k], &ys[k], 1, &p, &q);
                sphere_project_point(xs[k], ys[k], sphere_frame_of(frame).pole, sphere_frame_of(frame).track_origin,
                                     &want_p, &want_q);
                EXPECT_TRUE(same_bits(p, want_p) && same_bits(q, want_q))
                    << bits_text(xs[k]) << " " << bits_text(ys[k]);
            }
            vector_track_positions(sphere_frame_of(frame), &value, 1, &r, &s);
            double turn[9], v[3];
            make_rotation_matrix(sphere_frame_of(frame).pole, value, turn);
            matrix3_apply(turn, sphere_frame_of(frame).kernel.center, v);
            zem_cart_to_geo(&want_s, &want_r, v, 1);
            EXPECT_TRUE(same_bits(r, want_r) && same_bits(s, want_s)) << bits_text(value);
        }
    }
}

// The plane: the one-point formulas, bit for bit.
TEST(VectorGeometry, FlatAsOnePointAtATime) {
    projection_frame frame = frame_of(azimuth_settings(1000, 2000, 30, true));
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> plane(-1e6, 1e6);
    std::vector<double> x(1001), y(1001), p(1001), q(1001), r(1001), s(1001);
    for (size_t i = 0; i < x.size(); ++i) x[i] = plane(random), y[i] = plane(random);
    x[3] = std::nan("");
    y[4] = -INFINITY;
    project_points(frame, x.data(), y.data(), x.size(), p.data(), q.data());
    track_positions(frame, p.data(), p.size(), r.data(), s.data());
    double sin_theta = plane_frame_of(frame).rotation2[1], cos_theta = plane_frame_of(frame).rotation2[0];
    for (size_t i = 0; i < x.size(); ++i) {
        pq one = project(frame, x[i], y[i]);
        ASSERT_TRUE(same_bits(p[i], one.p) && same_bits(q[i], one.q)) << i;
        ASSERT_TRUE(same_bits(r[i], p[i] * cos_theta + 1000) && same_bits(s[i], p[i] * sin_theta + 2000)) << i;
    }
}

// A point whose x or y is NaN has p = q = that NaN (x's when x is NaN),
// and a NaN p has r = s = that NaN: sign and payload, on every surface and
// every path, alone or at any place of a vector.
TEST(NotANumber, KeepsItsBitsOnEverySurfaceAndPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double payload = std::bit_cast<double>(uint64_t{0x7ff8000000000123});
    const double nans[] = {nan, -nan, payload, -payload};
    struct odd_point {
        double x, y, want;
    };
    std::vector<odd_point> odd;
    for (double a : nans) {
        odd.push_back({a, 36, a});
        odd.push_back({25, a, a});
        odd.push_back({a, INFINITY, a});
        odd.push_back({-INFINITY, a, a});
        for (double b : nans) odd.push_back({a, b, a});
    }
    project_settings ellipsoid = end_settings(10, 20, 30, 40);
    ellipsoid.ellipsoid = true;
    const struct {
        const char *name;
        project_settings settings;
    } frames[] = {
        {"plane", azimuth_settings(1000, 2000, 30, true)},
        {"sphere -A", azimuth_settings(10, 20, 30)},
        {"sphere -E", end_settings(10, 20, 30, 40)},
        {"sphere -T", pole_settings(10, 20, 50, 60)},
        {"ellipsoid", ellipsoid},
    };
    for (vector_path path : paths_here()) {
        ASSERT_TRUE(vector_path_runs(path));
        for (const auto &f : frames) {
            SCOPED_TRACE(std::string(f.name) + " on " + vector_path_name(path));
            project_settings settings = f.settings;
            projection_frame frame = frame_on_path(settings, path);
            // Each odd point after 0 to 8 ordinary ones: at every place of a
            // vector of 8 lanes and in the one-lane rest.
            std::vector<double> x, y;
            std::vector<size_t> at;
            for (int shift = 0; shift <= 8; ++shift)
                for (const odd_point &o : odd) {
                    for (int k = 0; k < shift; ++k) x.push_back(12 + k), y.push_back(22 - k);
                    at.push_back(x.size());
                    x.push_back(o.x);
                    y.push_back(o.y);
                }
            size_t n = x.size();
            std::vector<double> p(n), q(n), r(n), s(n);
            project_points(frame, x.data(), y.data(), n, p.data(), q.data());
            track_positions(frame, p.data(), n, r.data(), s.data());
            for (size_t k = 0; k < at.size(); ++k) {
                size_t i = at[k];
                double want = odd[k % odd.size()].want;
                EXPECT_TRUE(same_bits(p[i], want) && same_bits(q[i], want) && same_bits(r[i], want) &&
                            same_bits(s[i], want))
                    << "(" << bits_text(x[i]) << ", " << bits_text(y[i]) << "): " << bits_text(p[i]) << " "
                    << bits_text(q[i]) << " " << bits_text(r[i]) << " " << bits_text(s[i]);
                pq one = project(frame, x[i], y[i]);
                rs at_p = track(frame, one.p);
                EXPECT_TRUE(same_bits(one.p, want) && same_bits(one.q, want) && same_bits(at_p.r, want) &&
                            same_bits(at_p.s, want))
                    << "one point (" << bits_text(x[i]) << ", " << bits_text(y[i]) << ")";
            }
            // The ordinary points are untouched by the rule.
            for (size_t i = 0; i < n; ++i) {
                if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
                ASSERT_TRUE(std::isfinite(p[i]) && std::isfinite(r[i])) << i;
            }
        }
    }
}

}   // namespace
