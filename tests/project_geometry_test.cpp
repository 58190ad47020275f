// The projection geometry of project: the set-up of the frame, (x, y) to
// (p, q), p to (r, s), the -D wrap and the -Q conversion. Besides the fixed
// cases, random configurations are checked against textbook formulas in
// long double (sphere_textbook.h): along-track and cross-track distance from
// the distance and bearing of the point seen from C (atan2 forms), the
// direct problem on the sphere for (r, s), and Rodrigues' rotation for -T.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "geometry.h"
#include "project_frame_setup.h"
#include "settings.h"
#include "sphere_textbook.h"
#include "surface_plane.h"
#include "surface_sphere.h"
#include "wrap.h"
#include "zem.h"

namespace {

using namespace frame_setup;
using namespace sphere_textbook;

// --------------------------------------------------------------- edge cases

TEST(FlatFrame, AzimuthNinetyWalksAlongX) {
    projection_frame f = frame_of(azimuth_settings(0, 0, 90, true));
    EXPECT_EQ(plane_frame_of(f).theta, 0);
    pq a = project(f, 3, 4);
    EXPECT_EQ(a.p, 3);
    EXPECT_EQ(a.q, 4);
    rs t = track(f, 5);
    EXPECT_EQ(t.r, 5);
    EXPECT_EQ(t.s, 0);
}

TEST(FlatFrame, AzimuthZeroWalksAlongY) {
    projection_frame f = frame_of(azimuth_settings(0, 0, 0, true));
    EXPECT_DOUBLE_EQ(plane_frame_of(f).theta, M_PI / 2);
    pq a = project(f, 3, 4);
    EXPECT_EQ(a.p, 4);    // exact: the reduction in degrees gives cos 90 = 0
    EXPECT_EQ(a.q, -3);   // the point lies to the right
    rs t = track(f, 7);
    EXPECT_EQ(t.r, 0);
    EXPECT_EQ(t.s, 7);
}

TEST(FlatFrame, EndPointGivesThetaAndSpan) {
    project_settings settings = end_settings(1, 1, 4, 5, true);
    settings.within_span = true;
    projection_frame f;
    ASSERT_FALSE(projection_setup(settings, f).failed);
    EXPECT_EQ(plane_frame_of(f).theta, std::atan2(4.0, 3.0));
    pq e = project(f, 4, 5);
    EXPECT_NEAR(e.p, 5, 1e-15);
    EXPECT_NEAR(e.q, 0, 1e-15);
    const double end[2] = {4, 5};
    EXPECT_EQ(span_length(f, end), 5);
    EXPECT_EQ(f.limits.l_min, 0);
    EXPECT_EQ(f.limits.l_max, 5);
    rs t = track(f, 5);
    EXPECT_NEAR(t.r, 4, 1e-15);
    EXPECT_NEAR(t.s, 5, 1e-15);
}

TEST(FlatFrame, PoleOrientsTheQAxis) {
    projection_frame f = frame_of(pole_settings(0, 0, 0, 10, true));
    EXPECT_EQ(plane_frame_of(f).theta, 0);
    pq toward_t = project(f, 0, 10);
    EXPECT_EQ(toward_t.p, 0);
    EXPECT_EQ(toward_t.q, 10);

    projection_frame same = frame_of(pole_settings(2, 3, 2, 3, true));   // T at C: no error on the plane
    EXPECT_EQ(plane_frame_of(same).theta, -1.5707963267948966);

    double theta, rotation[4];
    const double c[2] = {1, 1}, e[2] = {1, 1}, t[2] = {0, 0};
    flat_setup(c, e, t, 0, true, false, &theta, rotation);   // E at C
    EXPECT_EQ(theta, 0);
    EXPECT_EQ(rotation[0], 1);
    EXPECT_EQ(rotation[1], 0);
}

TEST(SphereFrame, AzimuthNinetyAtOriginFollowsTheEquator) {
    projection_frame f = frame_of(azimuth_settings(0, 0, 90));
    EXPECT_EQ(sphere_frame_of(f).pole[0], 0);
    EXPECT_EQ(sphere_frame_of(f).pole[1], 0);
    EXPECT_EQ(sphere_frame_of(f).pole[2], 1);
    pq a = project(f, 10, 5);
    EXPECT_NEAR(a.p, 10, 1e-13);   // acos of cos 10: an ulp of it is 3.6e-14 degrees
    EXPECT_NEAR(a.q, 5, 1e-13);
    rs t = track(f, 30);
    EXPECT_NEAR(t.r, 30, 1e-14);
    EXPECT_EQ(t.s, 0);
}

TEST(SphereFrame, AzimuthZeroFollowsTheMeridian) {
    projection_frame f = frame_of(azimuth_settings(0, 0, 0));
    pq a = project(f, 0, 10);
    EXPECT_NEAR(a.p, 10, 1e-13);
    EXPECT_EQ(a.q, 0);
    pq b = project(f, 10, 5);
    EXPECT_LT(b.q, 0);
    EXPECT_NEAR(b.q, -9.961558098087, 1e-11);   // -asin(cos 5 sin 10)
}

TEST(SphereFrame, EndPointLiesOnTheTrackAtTheSpan) {
    project_settings settings = end_settings(10, 20, 30, 40);
    settings.within_span = true;
    projection_frame f;
    ASSERT_FALSE(projection_setup(settings, f).failed);
    pq c = project(f, 10, 20);
    EXPECT_EQ(c.p, 0);
    EXPECT_NEAR(c.q, 0, 1e-14);
    pq e = project(f, 30, 40);
    const double end[2] = {30, 40};
    double span = span_length(f, end);
    EXPECT_NEAR(span, 26.3266, 5e-5);
    EXPECT_NEAR(e.p, span, 1e-12);
    EXPECT_NEAR(e.q, 0, 1e-13);
    EXPECT_EQ(f.limits.l_min, 0);
    EXPECT_EQ(f.limits.l_max, span);
    rs t = track(f, span);
    EXPECT_NEAR(t.r, 30, 1e-12);
    EXPECT_NEAR(t.s, 40, 1e-12);
}

TEST(SphereFrame, PoleFrameTurnsCAroundThePole) {
    projection_frame f = frame_of(pole_settings(0, 30, 0, 90));
    rs t = track(f, 30);
    EXPECT_NEAR(t.r, 30, 1e-13);
    EXPECT_NEAR(t.s, 30, 1e-13);
    pq c = project(f, 0, 30);   // C off the equator of T: q is its latitude
    EXPECT_EQ(c.p, 0);
    EXPECT_NEAR(c.q, 30, 1e-13);
}

TEST(SphereFrame, FarSideOfCGivesAtMost180) {
    projection_frame f = frame_of(azimuth_settings(0, 0, 90));
    EXPECT_EQ(project(f, 180, 0).p, 180);
    EXPECT_EQ(project(f, -180, 0).p, 180);
    projection_frame g = frame_of(end_settings(10, 20, 30, 40));
    pq anti = project(g, -170, -20);
    EXPECT_EQ(std::fabs(anti.p), 180);
    EXPECT_NEAR(anti.q, 0, 1e-13);
}

TEST(SphereFrame, PointAtThePoleOfTheFrameGetsPZero) {
    projection_frame f = frame_of(pole_settings(0, 0, 0, 90));
    const double longitudes[] = {0, 45, -123, 180};
    for (double lon : longitudes) {
        pq north = project(f, lon, 90);
        EXPECT_EQ(north.p, 0) << lon;
        EXPECT_EQ(north.q, 90) << lon;
        pq south = project(f, lon, -90);
        EXPECT_EQ(south.p, 0) << lon;
        EXPECT_EQ(south.q, -90) << lon;
    }
    // The pole of a tilted frame, found through the frame itself.
    projection_frame g = frame_of(azimuth_settings(0, 0, 0));   // P = (0, -1, 0): 0 N, 90 W
    pq at_p = project(g, -90, 0);
    EXPECT_EQ(at_p.p, 0);
    EXPECT_EQ(at_p.q, 90);
}

TEST(SphereFrame, NotANumberGoesThrough) {
    projection_frame f = frame_of(end_settings(10, 20, 30, 40));
    pq a = project(f, NAN, 10);
    EXPECT_TRUE(std::isnan(a.p));
    EXPECT_TRUE(std::isnan(a.q));
    rs t = track(f, NAN);
    EXPECT_TRUE(std::isnan(t.r));
    EXPECT_TRUE(std::isnan(t.s));
}

// ----------------------------------------------------------- degenerate frames

struct degenerate_case {
    const char *what;
    project_settings settings;
    const char *message;
};

TEST(DegenerateFrame, IsReportedOnce) {
    const char *pole = "project: ZEM SYNTAX ERROR -C and -A options: The azimuth is undefined at a pole\n";
    const char *end = "project: ZEM SYNTAX ERROR -C and -E options: E must not coincide with C or its antipode\n";
    const char *rot = "project: ZEM SYNTAX ERROR -C and -T options: T must not coincide with C or its antipode\n";
    const degenerate_case cases[] = {
        {"C at the north pole", azimuth_settings(0, 90, 30), pole},
        {"C at the south pole", azimuth_settings(17, -90, 0), pole},
        {"C a rounding away from the pole", azimuth_settings(0, std::nextafter(90.0, 0.0), 45), pole},
        {"E = C + 360", end_settings(0, 0, 360, 0), end},
        {"E at the antipode", end_settings(0, 0, 180, 0), end},
        {"E at the antipode off the axes", end_settings(10, 20, -170, -20), end},
        {"E an ulp from the antipode", end_settings(0.1, 0.3, -179.9, -0.3), end},
        {"E at C across the pole", end_settings(0, 90, 45, 90), end},
        {"T at C", pole_settings(10, 20, 10, 20), rot},
        {"T = C - 360", pole_settings(10, 20, -350, 20), rot},
        {"T at the antipode", pole_settings(10, 20, -170, -20), rot},
    };
    const char *saved_name = zem_program_name;
    zem_program_name = "project";
    for (const auto &c : cases) {
        project_settings settings = c.settings;
        projection_frame f;
        testing::internal::CaptureStderr();
        run_failure failure = projection_setup(settings, f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "returned, not printed: " << c.what;
        EXPECT_TRUE(failure.failed) << c.what;
        EXPECT_EQ(failure.message, c.message) << c.what;
    }
    zem_program_name = saved_name;
}

TEST(DegenerateFrame, NearMissesStillWork) {
    // Each is a sound frame: every output finite.
    project_settings cases[] = {
        azimuth_settings(0, 89.999999, 30),     // 0.1 m from the pole
        end_settings(0, 0, 1e-9, 0),            // E 0.1 mm from C
        end_settings(0, 0, 180, 1e-9),          // E 0.1 mm from the antipode
        pole_settings(10, 20, 10, 20 + 1e-9),   // T 0.1 mm from C
    };
    for (auto &settings : cases) {
        projection_frame f = frame_of(settings);
        for (double lon = -180; lon <= 180; lon += 7.5) {
            pq a = project(f, lon, 33);
            rs t = track(f, a.p);
            ASSERT_TRUE(std::isfinite(a.p) && std::isfinite(a.q) && std::isfinite(t.r) && std::isfinite(t.s))
                << settings.ox << "/" << settings.oy << " " << lon;
        }
    }
}

// ---------------------------------------------------------------- rotations

TEST(RotationMatrix, AgreesWithRodriguesAndIsOrthonormal) {
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> uniform(-1, 1), angle(-720, 720);
    double worst = 0, worst_orthonormal = 0;
    for (int i = 0; i < 20000; ++i) {
        double u[3] = {uniform(random), uniform(random), uniform(random)};
        zem_normalize3(u);
        double alpha = angle(random), r[9];
        make_rotation_matrix(u, alpha, r);
        const double v[3] = {uniform(random), uniform(random), uniform(random)};
        double out[3];
        matrix3_apply(r, v, out);
        vec expected = rodrigues({v[0], v[1], v[2]}, {u[0], u[1], u[2]}, alpha * radian_l);
        worst = std::max({worst, static_cast<double>(std::fabs(out[0] - expected.x)),
                          static_cast<double>(std::fabs(out[1] - expected.y)),
                          static_cast<double>(std::fabs(out[2] - expected.z))});
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double d = r[3 * a] * r[3 * b] + r[3 * a + 1] * r[3 * b + 1] + r[3 * a + 2] * r[3 * b + 2];
                worst_orthonormal = std::max(worst_orthonormal, std::fabs(d - (a == b)));
            }
    }
    EXPECT_LT(worst, 2e-15);
    EXPECT_LT(worst_orthonormal, 2e-15);

    // Right-handed: +90 about z carries x to y, exactly.
    const double z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    double r[9], y[3];
    make_rotation_matrix(z, 90, r);
    matrix3_apply(r, x, y);
    EXPECT_EQ(y[0], 0);
    EXPECT_EQ(y[1], 1);
    EXPECT_EQ(y[2], 0);
}

TEST(RotationMatrix, TwoByTwo) {
    const double m[4] = {1, 2, 3, 4}, v[2] = {5, 6};
    double out[2];
    matrix2_apply(m, v, out);
    EXPECT_EQ(out[0], 17);
    EXPECT_EQ(out[1], 39);
}

// ----------------------------------------- random configurations, measured

// Errors against the textbook. p and q come from atan2 of the point's
// coordinates in the frame of the track, each within a few ulps of 1
// (2.2e-16), so q is within a few ulps of 1 in radians everywhere and p
// too, divided by cos q (p is an angle about P). Beside the errors in
// degrees, the errors of cos p (weighted by cos q) and of sin q are
// measured in ulps of 1: what the vector arithmetic contributes. The frames
// are kept well defined (C and E, T and C at least 10 degrees from
// coinciding or antipodal), so that what is measured is the per-point
// arithmetic; FrameConditioning measures the frames themselves.
struct error_stats {
    const char *name;
    double worst_p = 0, worst_q = 0, worst_rs = 0;             // degrees, all points
    double worst_p_conditioned = 0, worst_q_conditioned = 0;   // degrees, 1 < |p| < 179, |q| < 89
    double worst_p_ulps = 0, worst_q_ulps = 0;                 // ulps of p, q there (|q| >= 1)
    double worst_cos_p = 0, worst_sin_q = 0;                   // ulps of 1 (2.2e-16), all points
    double worst_r_ulps = 0, worst_s_ulps = 0;                 // ulps of r, s (|r|, |s| >= 1, |s| < 89)
    long points = 0;

    void add(double p, double q, real ref_p, real ref_q) {
        ++points;
        double ep = static_cast<double>(std::fabs(wrap180(p - ref_p))), eq = static_cast<double>(std::fabs(q - ref_q));
        worst_p = std::max(worst_p, ep);
        worst_q = std::max(worst_q, eq);
        const real unit_ulp = 0x1p-52L;
        bool q_conditioned = std::fabs(ref_q) < 89;
        bool p_conditioned = q_conditioned && std::fabs(ref_p) > 1 && std::fabs(ref_p) < 179;
        // p is an angle about P: its errors grow as 1 / cos q.
        real cos_error = std::fabs(std::cos(p * radian_l) - std::cos(ref_p * radian_l)) * std::cos(ref_q * radian_l);
        worst_cos_p = std::max(worst_cos_p, static_cast<double>(cos_error / unit_ulp));
        real sin_error = std::fabs(std::sin(q * radian_l) - std::sin(ref_q * radian_l));
        worst_sin_q = std::max(worst_sin_q, static_cast<double>(sin_error / unit_ulp));
        if (p_conditioned) {
            worst_p_conditioned = std::max(worst_p_conditioned, ep);
            worst_p_ulps = std::max(worst_p_ulps, ep / ulp(static_cast<double>(ref_p)));
        }
        if (q_conditioned) {
            worst_q_conditioned = std::max(worst_q_conditioned, eq);
            if (std::fabs(ref_q) >= 1) worst_q_ulps = std::max(worst_q_ulps, eq / ulp(static_cast<double>(ref_q)));
        }
    }
    void add_track(double r, double s, geo expected) {
        real apart = angle_between(unit(geo_degrees(s, r)), unit(expected)) / radian_l;
        worst_rs = std::max(worst_rs, static_cast<double>(apart));
        real ref_s = expected.lat / radian_l, ref_r = wrap180(expected.lon / radian_l);
        if (std::fabs(ref_s) < 89) {
            double es = static_cast<double>(std::fabs(s - ref_s));
            double er = static_cast<double>(std::fabs(wrap180(r - ref_r)));
            if (std::fabs(ref_s) >= 1) worst_s_ulps = std::max(worst_s_ulps, es / ulp(static_cast<double>(ref_s)));
            if (std::fabs(ref_r) >= 1) worst_r_ulps = std::max(worst_r_ulps, er / ulp(static_cast<double>(ref_r)));
        }
    }
    void print() const {
        std::printf("  %s, %ld points:\n"
                    "    p: worst %.3g deg; %.3g deg = %.0f ulps of p for 1 < |p| < 179; cos p within %.1f ulps of 1 "
                    "(times cos q)\n"
                    "    q: worst %.3g deg; %.3g deg = %.0f ulps of q for |q| < 89; sin q within %.1f ulps of 1\n"
                    "    (r, s): worst %.3g deg apart; r within %.0f ulps, s within %.0f ulps\n",
                    name, points, worst_p, worst_p_conditioned, worst_p_ulps, worst_cos_p, worst_q, worst_q_conditioned,
                    worst_q_ulps, worst_sin_q, worst_rs, worst_r_ulps, worst_s_ulps);
    }
    void check() const {
        EXPECT_LT(worst_cos_p, cosine_tolerance) << name;
        EXPECT_LT(worst_sin_q, cosine_tolerance) << name;
        EXPECT_LT(worst_p_conditioned, conditioned_tolerance) << name;
        EXPECT_LT(worst_q_conditioned, conditioned_tolerance) << name;
        EXPECT_LT(worst_p, overall_tolerance) << name;
        EXPECT_LT(worst_q, overall_tolerance) << name;
        EXPECT_LT(worst_rs, track_tolerance) << name;
    }

    // A few ulps of 1 in radians are a few times 1.3e-14 degrees; for p
    // divided by cos q, which is above 0.017 where |q| < 89 and, with the
    // random points drawn here, above 1e-3 everywhere.
    // Set 2026-12-16, when p and q moved to the atan2 forms (a925cc5); the
    // worst seen then over about 98,000 points a frame kind: cos p and sin q
    // within 3.6 ulps of 1, p within 6e-13, q within 5e-14 and (r, s) within
    // 5e-14 degrees.
    static constexpr double cosine_tolerance = 8;            // ulps of 1
    static constexpr double conditioned_tolerance = 1e-12;   // degrees: 8 ulps of 1 / cos 89 degrees
    static constexpr double overall_tolerance = 1e-11;       // degrees: 8 ulps of 1 / 1e-3
    static constexpr double track_tolerance = 1e-13;         // degrees
};

struct sphere_sampler {
    std::mt19937_64 random;
    std::uniform_real_distribution<double> unit_interval{-1, 1}, longitude{-180, 180}, azimuth{0, 360};
    explicit sphere_sampler(uint64_t seed) : random(seed) {}
    // Uniform on the sphere.
    void point(double *lon, double *lat) {
        *lat = std::asin(unit_interval(random)) * 180 / M_PI;
        *lon = longitude(random);
    }
};

TEST(SphereAgainstTextbook, AzimuthFrames) {
    sphere_sampler sample(20240601);
    error_stats stats{"sphere -A"};
    for (int config = 0; config < 2000; ++config) {
        double ox, oy, az = sample.azimuth(sample.random);
        do sample.point(&ox, &oy);
        while (std::fabs(oy) > 89.9);   // the azimuth needs a north at C
        projection_frame f = frame_of(azimuth_settings(ox, oy, az));
        geo c = geo_degrees(oy, ox);
        for (int i = 0; i < 50; ++i) {
            double x, y;
            sample.point(&x, &y);
            pq got = project(f, x, y);
            real p, q;
            along_cross(c, az * radian_l, geo_degrees(y, x), &p, &q);
            stats.add(got.p, got.q, p, q);
            double r, s;
            track_position(f, got.p, &r, &s);
            stats.add_track(r, s, destination(c, az * radian_l, got.p * radian_l));
        }
    }
    stats.print();
    stats.check();
}

TEST(SphereAgainstTextbook, EndPointFrames) {
    sphere_sampler sample(77);
    error_stats stats{"sphere -E"};
    for (int config = 0; config < 2000; ++config) {
        double ox, oy, bx, by;
        sample.point(&ox, &oy);
        sample.point(&bx, &by);
        geo c = geo_degrees(oy, ox), e = geo_degrees(by, bx);
        real span = distance(c, e);
        if (span < 10 * radian_l || span > pi_l - 10 * radian_l) continue;
        project_settings settings = end_settings(ox, oy, bx, by);
        settings.within_span = true;
        projection_frame f = frame_of(settings);
        EXPECT_NEAR(f.limits.l_max, static_cast<double>(span / radian_l), 1e-12);
        real track_bearing = bearing(c, e);
        for (int i = 0; i < 50; ++i) {
            double x, y;
            sample.point(&x, &y);
            pq got = project(f, x, y);
            real p, q;
            along_cross(c, track_bearing, geo_degrees(y, x), &p, &q);
            stats.add(got.p, got.q, p, q);
            double r, rs_s;
            track_position(f, got.p, &r, &rs_s);
            stats.add_track(r, rs_s, destination(c, track_bearing, got.p * radian_l));
        }
    }
    stats.print();
    stats.check();
}

TEST(SphereAgainstTextbook, PoleFrames) {
    sphere_sampler sample(4242);
    error_stats stats{"sphere -T"};
    for (int config = 0; config < 2000; ++config) {
        double ox, oy, px, py;
        sample.point(&ox, &oy);
        sample.point(&px, &py);
        geo c = geo_degrees(oy, ox), t = geo_degrees(py, px);
        real apart = distance(t, c);
        if (apart < 10 * radian_l || apart > pi_l - 10 * radian_l) continue;
        projection_frame f = frame_of(pole_settings(ox, oy, px, py));
        real bearing_of_c = bearing(t, c);
        for (int i = 0; i < 50; ++i) {
            double x, y;
            sample.point(&x, &y);
            pq got = project(f, x, y);
            geo v = geo_degrees(y, x);
            // Seen from T as a north pole: q is 90 less the distance from T,
            // p grows counter-clockwise, against the bearing.
            real q = 90 - distance(t, v) / radian_l;
            real p = wrap180((bearing_of_c - bearing(t, v)) / radian_l);
            stats.add(got.p, got.q, p, q);
            double r, s;
            track_position(f, got.p, &r, &s);
            stats.add_track(r, s, to_geo(rodrigues(unit(c), unit(t), got.p * radian_l)));
        }
    }
    stats.print();
    stats.check();
}

TEST(SphereAgainstTextbook, ResultsStayInRange) {
    sphere_sampler sample(5);
    for (int config = 0; config < 200; ++config) {
        double ox, oy, bx, by;
        sample.point(&ox, &oy);
        sample.point(&bx, &by);
        projection_frame f = frame_of(end_settings(ox, oy, bx, by));
        for (int i = 0; i < 200; ++i) {
            double x = sample.longitude(sample.random) * 4,
                   y = sample.longitude(sample.random) / 2;   // beyond +-180, +-90 too
            pq got = project(f, x, y);
            ASSERT_LE(std::fabs(got.p), 180);
            ASSERT_LE(std::fabs(got.q), 90);
            rs t = track(f, got.p * 3);
            ASSERT_LE(std::fabs(t.r), 180);
            ASSERT_LE(std::fabs(t.s), 90);
        }
    }
}

// A frame from two points is as good as the plane they span: the cross
// product C x E has rounding errors of a few ulps of 1 and a length of
// sin(span), so P is off by about that many ulps / sin(span), which tilts
// the whole track. Measured against the exact great circle through the
// same (double) C and E.
TEST(FrameConditioning, EndPointNearCOrItsAntipode) {
    sphere_sampler sample(1234);
    const double spans[] = {1e-9, 1e-6, 1e-3, 1, 90, 179, 179.999, 179.999999};
    std::printf("  -E at a distance from C: worst q over the sphere (|q| < 60, where asin adds little)\n");
    for (double span_degrees : spans) {
        double worst = 0;
        for (int config = 0; config < 200; ++config) {
            double ox, oy;
            sample.point(&ox, &oy);
            geo c = geo_degrees(oy, ox);
            geo e_exact = destination(c, sample.azimuth(sample.random) * radian_l, span_degrees * radian_l);
            double bx = static_cast<double>(wrap180(e_exact.lon / radian_l)),
                   by = static_cast<double>(e_exact.lat / radian_l);
            geo e = geo_degrees(by, bx);
            real track_bearing = bearing(c, e);
            projection_frame f = frame_of(end_settings(ox, oy, bx, by));
            for (int i = 0; i < 50; ++i) {
                double x, y;
                sample.point(&x, &y);
                real p, q;
                along_cross(c, track_bearing, geo_degrees(y, x), &p, &q);
                if (std::fabs(q) >= 60) continue;
                worst = std::max(worst, static_cast<double>(std::fabs(project(f, x, y).q - q)));
            }
        }
        double bound_radians = 16 * DBL_EPSILON / std::sin(span_degrees * M_PI / 180);
        std::printf("    span %-11.10g deg: q off by up to %.3g deg (%.3g ulps of 1 / sin(span))\n", span_degrees,
                    worst, worst * M_PI / 180 * std::sin(span_degrees * M_PI / 180) / DBL_EPSILON);
        EXPECT_LT(worst, bound_radians * 180 / M_PI + 1e-12) << span_degrees;
    }
}

// Where acos and asin forms would lose half their digits: p near C and
// near its antipode, q near the pole of the frame. Points from 1 um to
// 10 km of each, in every direction, for frames of each kind, against
// the textbook in long double. p about the pole is an angle about P, which
// a rounding of the point's coordinates moves by 1e-16 / (distance to P)
// radians: there the displacement along the track, p cos q, is measured.
struct near_point_frame {
    const char *name;
    project_settings settings;
};

TEST(SphereAgainstTextbook, NearTheCentreThePoleAndTheAntipode) {
    const double metre = 1 / (1e3 * (0.006283185307179587 * 6371008.8) / 360);   // degrees of arc per metre
    const near_point_frame frames[] = {
        {"-C10/20 -E30/40", end_settings(10, 20, 30, 40)},
        {"-E reported", end_settings(-44.30662134731469, 53.4905930821846, 140.9283777333129, -51.95984165973577)},
        {"-C5/-7 -A33", azimuth_settings(5, -7, 33)},
        {"-C0/0 -A90", azimuth_settings(0, 0, 90)},
        {"-C10/20 -T-60/35", pole_settings(10, 20, -60, 35)},
    };
    const double directions[] = {0, 45, 90, 135, 180, 225, 270, 315, 17.5, 200.25};
    const char *place_names[] = {"C", "P", "the antipode of C"};
    double worst_p = 0, worst_q = 0, worst_p_at_pole = 0;
    for (const near_point_frame &frame : frames) {
        project_settings settings = frame.settings;
        projection_frame f = frame_of(settings);
        geo c = geo_degrees(settings.oy, settings.ox);
        geo t = geo_degrees(settings.py, settings.px);
        real track_bearing =
            settings.end_given ? bearing(c, geo_degrees(settings.by, settings.bx)) : settings.azimuth * radian_l;
        // The pole of the frame lies to the left of the track, 90 degrees from C.
        geo pole = settings.pole_given ? t : destination(c, track_bearing - pi_l / 2, pi_l / 2);
        geo antipode = {-c.lat, c.lon + pi_l};
        const geo places[] = {c, pole, antipode};
        for (int place = 0; place < 3; ++place)
            for (double direction : directions)
                for (double d = 1e-6; d <= 1e4; d *= 10) {
                    geo exact = destination(places[place], direction * radian_l, d * metre * radian_l);
                    double x = static_cast<double>(wrap180(exact.lon / radian_l)),
                           y = static_cast<double>(exact.lat / radian_l);
                    geo v = geo_degrees(y, x);
                    real p, q;
                    if (settings.pole_given) {
                        q = 90 - distance(t, v) / radian_l;
                        p = wrap180((bearing(t, c) - bearing(t, v)) / radian_l);
                    } else {
                        along_cross(c, track_bearing, v, &p, &q);
                    }
                    pq got = project(f, x, y);
                    double q_error = static_cast<double>(std::fabs(got.q - q));
                    double p_error = static_cast<double>(std::fabs(wrap180(got.p - p)));
                    if (place == 1) {
                        p_error *= static_cast<double>(std::cos(q * radian_l));
                        worst_p_at_pole = std::max(worst_p_at_pole, p_error);
                    } else {
                        worst_p = std::max(worst_p, p_error);
                    }
                    worst_q = std::max(worst_q, q_error);
                    EXPECT_LT(q_error, 1e-12)
                        << frame.name << ": q " << d << " m from " << place_names[place] << " toward " << direction;
                    EXPECT_LT(p_error, 1e-12)
                        << frame.name << ": p " << d << " m from " << place_names[place] << " toward " << direction;
                }
    }
    std::printf("  1 um to 10 km from C, P and the antipode: p within %.3g deg (p cos q within %.3g deg near P), "
                "q within %.3g deg\n",
                worst_p, worst_p_at_pole, worst_q);
}

// ------------------------------------------------------------ flat, measured

TEST(FlatAgainstTextbook, AllThreeDefinitions) {
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> coordinate(-1000, 1000), azimuth(0, 360);
    double worst_p = 0, worst_q = 0, worst_rs = 0;
    for (int config = 0; config < 3000; ++config) {
        double ox = coordinate(random), oy = coordinate(random), ax = coordinate(random), ay = coordinate(random);
        real ex, ey;   // unit direction of growing p
        project_settings settings;
        switch (config % 3) {
        case 0: {
            double az = azimuth(random);
            settings = azimuth_settings(ox, oy, az, true);
            ex = std::sin(az * radian_l);
            ey = std::cos(az * radian_l);
            break;
        }
        case 1: {
            settings = end_settings(ox, oy, ax, ay, true);
            real length = std::hypot(static_cast<real>(ax) - ox, static_cast<real>(ay) - oy);
            ex = (static_cast<real>(ax) - ox) / length;
            ey = (static_cast<real>(ay) - oy) / length;
            break;
        }
        default: {
            settings = pole_settings(ox, oy, ax, ay, true);
            real length = std::hypot(static_cast<real>(ax) - ox, static_cast<real>(ay) - oy);
            ex = (static_cast<real>(ay) - oy) / length;   // q axis toward T, p axis a right angle clockwise
            ey = -(static_cast<real>(ax) - ox) / length;
            break;
        }
        }
        projection_frame f = frame_of(settings);
        for (int i = 0; i < 30; ++i) {
            double x = coordinate(random), y = coordinate(random);
            pq got = project(f, x, y);
            real dx = static_cast<real>(x) - ox, dy = static_cast<real>(y) - oy;
            real p = dx * ex + dy * ey, q = -dx * ey + dy * ex;
            worst_p = std::max(worst_p, static_cast<double>(std::fabs(got.p - p)));
            worst_q = std::max(worst_q, static_cast<double>(std::fabs(got.q - q)));
            double r, rs_s;
            track_position(f, got.p, &r, &rs_s);
            worst_rs = std::max({worst_rs, static_cast<double>(std::fabs(r - (ox + got.p * ex))),
                                 static_cast<double>(std::fabs(rs_s - (oy + got.p * ey)))});
        }
    }
    std::printf("  flat         worst p %.3g, q %.3g, (r,s) %.3g units (coordinates within 1000; ulp(2000) = %.3g)\n",
                worst_p, worst_q, worst_rs, ulp(2000));
    // theta from atan2 and its sine and cosine carry a few ulps of 1 each,
    // which offsets of up to 2000 turn into a few ulps of 2000.
    EXPECT_LT(worst_p, 16 * ulp(2000));
    EXPECT_LT(worst_q, 16 * ulp(2000));
    EXPECT_LT(worst_rs, 16 * ulp(2000));
}

TEST(FlatAgainstTextbook, TrackPointsProjectBackOntoTheTrack) {
    const double azimuths[] = {0, 30, 90, 180, 270, 359.5};
    for (double az : azimuths) {
        projection_frame f = frame_of(azimuth_settings(5, -7, az, true));
        for (double p = -50; p <= 50; p += 12.5) {
            rs t = track(f, p);
            pq back = project(f, t.r, t.s);
            EXPECT_NEAR(back.p, p, 1e-13) << az;
            EXPECT_NEAR(back.q, 0, 1e-13) << az;
        }
    }
}

// ---------------------------------------------------------------------- -Q

TEST(MapUnits, LimitsAndIncrementBecomeDegrees) {
    const double km = (0.006283185307179587 * 6371008.8) / 360;
    project_settings settings = azimuth_settings(0, 0, 90);
    settings.map_units = true;
    settings.earth_radius = 6371008.8;
    settings.check_length = true;
    settings.l_min = 0;
    settings.l_max = 100;
    settings.check_width = true;
    settings.w_min = -5;
    settings.w_max = 5;
    settings.dist = 10;
    projection_frame f;
    ASSERT_FALSE(projection_setup(settings, f).failed);
    EXPECT_DOUBLE_EQ(f.limits.l_max, 100 / km);
    EXPECT_NEAR(f.limits.l_max, 0.8993, 1e-4);   // 100 km of a 6371 km sphere
    EXPECT_EQ(f.limits.l_min, 0);
    EXPECT_DOUBLE_EQ(f.limits.w_min, -5 / km);
    EXPECT_DOUBLE_EQ(f.limits.w_max, 5 / km);
    EXPECT_DOUBLE_EQ(f.limits.dist, 10 / km);

    // p in km, from the degrees project_point gives, is the arc length.
    pq a = project(f, 10, 0);
    EXPECT_NEAR(a.p * km, 6371.0088 * 10 * M_PI / 180, 1e-9);
}

TEST(MapUnits, SpanReturnsToDegrees) {
    for (bool flat : {false, true}) {
        project_settings settings = end_settings(10, 20, 30, 40, flat);
        settings.within_span = true;
        settings.map_units = true;
        settings.earth_radius = 6371008.8;
        projection_frame f;
        ASSERT_FALSE(projection_setup(settings, f).failed);
        const double e[2] = {30, 40};
        double span = span_length(f, e);
        EXPECT_EQ(f.limits.l_min, 0);
        EXPECT_NEAR(f.limits.l_max, span, 2 * ulp(span)) << flat;
    }
}

TEST(MapUnits, NothingChangesWithout) {
    project_settings settings = azimuth_settings(0, 0, 90);
    settings.l_min = 1;
    settings.l_max = 2;
    settings.w_min = 3;
    settings.w_max = 4;
    settings.dist = 5;
    settings.earth_radius = 6371008.8;
    projection_frame f;
    ASSERT_FALSE(projection_setup(settings, f).failed);
    EXPECT_EQ(f.limits.l_min, 1);
    EXPECT_EQ(f.limits.l_max, 2);
    EXPECT_EQ(f.limits.w_min, 3);
    EXPECT_EQ(f.limits.w_max, 4);
    EXPECT_EQ(f.limits.dist, 5);
}

TEST(SpanLength, SphereEnds) {
    projection_frame f = frame_of(end_settings(0, 0, 90, 0));
    const double e[2] = {90, 0};
    EXPECT_EQ(span_length(f, e), 90);
    // Within 0 .. 180 however close E comes to C or to its antipode.
    const double ends[][2] = {{1e-13, 0}, {0, -1e-13}, {180, 1e-13}, {-180, -1e-13}, {179.9999999999999, 0}};
    for (const auto &end : ends) {
        projection_frame g = frame_of(end_settings(0, 0, end[0], end[1]));
        double span = span_length(g, end);
        EXPECT_GT(span, 0) << end[0] << "/" << end[1];
        EXPECT_LE(span, 180) << end[0] << "/" << end[1];
        EXPECT_EQ(span, project(g, end[0], end[1]).p) << end[0] << "/" << end[1];
    }
}

// The -Lw span from C to an E anywhere from 1 um to 10 km of C or of its
// antipode, against the great-circle distance in long double.
TEST(SpanLength, AccurateAtEveryDistance) {
    const double metre = 1 / (1e3 * (0.006283185307179587 * 6371008.8) / 360);   // degrees of arc per metre
    const double centers[][2] = {{10, 20}, {-44.30662134731469, 53.4905930821846}, {123.4, -67.8}};
    const double bearings[] = {0, 33, 90, 151, 222.5, 300};
    double worst = 0;
    for (const auto &center : centers)
        for (double b : bearings)
            for (double d = 1e-6; d <= 1e4; d *= 10)
                for (bool near_antipode : {false, true}) {
                    geo c = geo_degrees(center[1], center[0]);
                    real delta = d * metre * radian_l;
                    geo e_exact = destination(c, b * radian_l, near_antipode ? pi_l - delta : delta);
                    const double end[2] = {static_cast<double>(wrap180(e_exact.lon / radian_l)),
                                           static_cast<double>(e_exact.lat / radian_l)};
                    project_settings settings = end_settings(center[0], center[1], end[0], end[1]);
                    settings.within_span = true;
                    projection_frame f = frame_of(settings);
                    real expected = distance(c, geo_degrees(end[1], end[0])) / radian_l;
                    double error = static_cast<double>(std::fabs(f.limits.l_max - expected));
                    worst = std::max(worst, error);
                    EXPECT_LT(error, 1e-12) << center[0] << "/" << center[1] << " bearing " << b << ", " << d
                                            << " m from " << (near_antipode ? "the antipode" : "C");
                }
    std::printf("  -Lw span, E 1 um to 10 km from C or its antipode: worst %.3g deg\n", worst);
}

// ---------------------------------------------------------------------- -D

// The loops as they stand.
double literal_wrap(double r, bool greenwich, bool dateline) {
    if (greenwich)
        while (r < 0) r += 360;
    if (dateline)
        while (r > 180) r -= 360;
    return r;
}

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(WrapR, SmallTurnsLandInTheRangeOfTheOption) {
    struct wrap_case {
        double r;
        bool greenwich, dateline;
        double expected;
    };
    const wrap_case cases[] = {
        {-30, true, false, 330},   {400, true, false, 400},      {-10, true, false, 350},
        {-370, true, false, 350},  {200, false, true, -160},     {540, false, true, 180},
        {-200, false, true, -200}, {190, false, true, -170},     {550, false, true, -170},
        {180, false, true, 180},   {-10, true, true, -10},       {-1e-20, true, false, 360},
        {-1e-20, true, true, 0},   {-360, true, false, 0},       {-720, true, false, 0},
        {360, false, true, 0},     {123.5, false, false, 123.5}, {-5e-324, true, false, 360},
        {-0.0, true, false, -0.0},
    };
    for (const auto &c : cases) {
        double got = wrap_r(c.r, c.greenwich, c.dateline);
        EXPECT_TRUE(same_double(got, c.expected)) << c.r << " " << c.greenwich << c.dateline << " gave " << got;
        EXPECT_TRUE(same_double(got, literal_wrap(c.r, c.greenwich, c.dateline))) << c.r;
    }
}

TEST(WrapR, AgreesWithTheLoopBitForBit) {
    std::mt19937_64 random(360);
    std::uniform_real_distribution<double> exponent(-40, std::log2(3.6e7)), mantissa(1, 2);
    long compared = 0;
    for (int i = 0; i < 200000; ++i) {
        double r = std::ldexp(mantissa(random), static_cast<int>(exponent(random)));
        if (random() & 1) r = -r;
        if (i % 4 == 0) r = std::round(r / 360) * 360 + (static_cast<double>(random() % 7) - 3) * 1e-9;   // near turns
        bool greenwich = random() & 1, dateline = random() & 1;
        double expected = literal_wrap(r, greenwich, dateline), got = wrap_r(r, greenwich, dateline);
        ASSERT_TRUE(same_double(got, expected))
            << std::hexfloat << r << " " << greenwich << dateline << ": " << got << " loop " << expected;
        ++compared;
    }
    EXPECT_EQ(compared, 200000);
}

TEST(WrapR, LastStepRoundsAsTheLoopDoes) {
    // Every negative r within 2^-30 of a turn: the last addition rounds.
    for (int k = 0; k < 2000; ++k)
        for (double tiny : {-1e-20, -1e-300, -5e-324, -0x1p-30, -0x1p-44, -0x1p-45, -0x1p-46}) {
            double r = -360.0 * k + tiny;
            ASSERT_TRUE(same_double(wrap_r(r, true, false), literal_wrap(r, true, false))) << r;
            ASSERT_TRUE(same_double(wrap_r(r, true, true), literal_wrap(r, true, true))) << r;
            ASSERT_TRUE(same_double(wrap_r(-r, false, true), literal_wrap(-r, false, true))) << -r;
        }
}

// Between 2^53 and 2^56 every step is still exact, so the loop ends where
// exact integer arithmetic does.
TEST(WrapR, ExactIntegerRangeMatchesIntegerArithmetic) {
    std::mt19937_64 random(56);
    for (int i = 0; i < 100000; ++i) {
        int64_t n = static_cast<int64_t>(random() % ((uint64_t{1} << 56) - (uint64_t{1} << 53))) + (int64_t{1} << 53);
        n &= ~int64_t{7};   // a double up there is a multiple of 8 at most
        double r = static_cast<double>(n);
        ASSERT_EQ(static_cast<int64_t>(r), n);
        int64_t rest = n % 360;   // in [0, 360)
        double dateline = static_cast<double>(rest > 180 ? rest - 360 : rest);
        double greenwich = static_cast<double>(rest == 0 ? 0 : 360 - rest);
        ASSERT_TRUE(same_double(wrap_r(r, false, true), dateline)) << n;
        ASSERT_TRUE(same_double(wrap_r(-r, true, false), greenwich)) << n;
    }
}

// From 2^56 on a step moves r by the rounded 360 of its binade. The jumps
// over whole runs of such steps are checked against the literal loop over
// stretches short enough to run: within a binade, across the boundary into
// the next one, and out of the huge range.
TEST(WrapR, HugeRangeFollowsTheLoopAcrossBinades) {
    std::mt19937_64 random(62);
    long loops = 0;
    for (int binade = 56; binade <= 61; ++binade) {
        const double grid = std::ldexp(1.0, binade - 52);
        const double base = std::ldexp(1.0, binade);
        for (int i = 0; i < 300; ++i) {
            double start = -(base + grid * static_cast<double>(random() % 20000));
            double stop;
            switch (i % 3) {
            case 0:
                stop = -(base - grid / 2 * static_cast<double>(1 + random() % 20000));
                break;   // into the next binade
            case 1: stop = std::min(start + grid * static_cast<double>(random() % 20000), -base); break;   // inside
            default: stop = -(std::ldexp(1.0, 56) - 8); break;   // out of the huge range
            }
            if (i % 3 == 2 && binade != 56) continue;   // too many literal steps from higher binades
            double expected = start;
            while (expected < stop) expected += 360;
            ++loops;
            ASSERT_TRUE(same_double(add_360_while_below_huge(start, stop), expected))
                << std::hexfloat << start << " stop " << stop << " binade " << binade;
        }
    }
    EXPECT_GT(loops, 1000);

    // The whole of wrap_r from just above 2^56: the loop through the huge
    // range, then the exact integer arithmetic below it.
    for (int i = 0; i < 2000; ++i) {
        double r = std::ldexp(1.0, 56) + 16 * static_cast<double>(random() % 5000);
        double s = r;
        while (s >= std::ldexp(1.0, 56)) s -= 360;   // literal steps
        int64_t rest = static_cast<int64_t>(s) % 360;
        double expected = static_cast<double>(rest > 180 ? rest - 360 : rest);
        ASSERT_TRUE(same_double(wrap_r(r, false, true), expected)) << std::hexfloat << r;
        double g = -r;
        while (g <= -std::ldexp(1.0, 56)) g += 360;
        int64_t negative_rest = static_cast<int64_t>(g) % 360;   // in (-360, 0]
        double expected_g = static_cast<double>(negative_rest == 0 ? 0 : negative_rest + 360);
        ASSERT_TRUE(same_double(wrap_r(-r, true, false), expected_g)) << std::hexfloat << -r;
    }
}

TEST(WrapR, WhereTheLoopWouldNeverEnd) {
    // Beyond 2^62, r + 360 == r and r - 360 == r. The result is the exact
    // reduction.
    std::mt19937_64 random(63);
    for (int i = 0; i < 1000; ++i) {
        int64_t n = static_cast<int64_t>((uint64_t{1} << 62) + (1 + random() % ((uint64_t{1} << 52) - 1)) * 1024);
        double r = static_cast<double>(n);
        ASSERT_EQ(r + 360, r);
        ASSERT_EQ(r - 360, r);
        int64_t rest = n % 360;
        ASSERT_TRUE(same_double(wrap_r(r, false, true), static_cast<double>(rest > 180 ? rest - 360 : rest))) << n;
        ASSERT_TRUE(same_double(wrap_r(-r, true, false), static_cast<double>(rest == 0 ? 0 : 360 - rest))) << n;
    }
    const double huge[] = {1e19, 1e100, DBL_MAX, std::nextafter(std::ldexp(1.0, 62), INFINITY)};
    for (double r : huge) {
        double d = wrap_r(r, false, true), g = wrap_r(-r, true, false);
        EXPECT_GT(d, -180) << r;
        EXPECT_LE(d, 180) << r;
        EXPECT_GE(g, 0) << r;
        EXPECT_LT(g, 360) << r;
        EXPECT_EQ(std::fmod(d + 360, 360), std::fmod(r, 360.0)) << r;
        EXPECT_EQ(std::fmod(360 - g, 360), std::fmod(r, 360.0)) << r;
    }
    // The last binade the loop leaves, 2^62 - 1024 and below: followed to the
    // end (whose drift of 512 per step is no longer a multiple of 360).
    double last = std::ldexp(1.0, 62) - 1024;
    double d = wrap_r(last, false, true), g = wrap_r(-last, true, false);
    EXPECT_GT(d, -180);
    EXPECT_LE(d, 180);
    EXPECT_GE(g, 0);
    EXPECT_LE(g, 360);
    // Both flags on a huge negative r: into [0, 360), then into (-180, 180].
    double both = wrap_r(-1e300, true, true);
    EXPECT_GT(both, -180);
    EXPECT_LE(both, 180);
}

// At exactly 2^62 the step toward 0 still moves r: onto the finer grid
// below, 2^62 - 512. The loop goes on from there, so wrap_r of 2^62 is
// wrap_r of that first step, which the tests above follow to the end.
// Regression of 2026-12-16 (69e9c45): -2^62 with -Dg was reduced exactly,
// to 176, where the loop gives 8.
TEST(WrapR, AtTwoToThe62TheLoopStillMoves) {
    const double edge = std::ldexp(1.0, 62);
    ASSERT_EQ(-edge + 360, -edge + 512);
    ASSERT_EQ(edge - 360, edge - 512);
    EXPECT_TRUE(same_double(wrap_r(-edge, true, false), wrap_r(-edge + 360, true, false)));
    EXPECT_TRUE(same_double(wrap_r(edge, false, true), wrap_r(edge - 360, false, true)));
    EXPECT_EQ(wrap_r(-edge, true, false), 8);   // not 176, the exact reduction of -2^62
    EXPECT_TRUE(same_double(wrap_r(-edge, true, true), literal_wrap(wrap_r(-edge, true, false), false, true)));
    // -2^62 - 1024, the next double out, is stuck: reduced exactly.
    double stuck = -edge - 1024;
    ASSERT_EQ(stuck + 360, stuck);
    EXPECT_EQ(wrap_r(stuck, true, false), 360 - std::fmod(-stuck, 360.0));
}

TEST(WrapR, NotANumberAndInfinitiesPassThrough) {
    const double specials[] = {NAN, INFINITY, -INFINITY};
    for (double r : specials)
        for (int flags = 0; flags < 4; ++flags) {
            double got = wrap_r(r, flags & 1, flags & 2);
            EXPECT_TRUE(same_double(got, r)) << r << " " << flags;
        }
}

}   // namespace
