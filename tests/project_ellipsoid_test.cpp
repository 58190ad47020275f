// project -e: the projection onto a geodesic of the ellipsoid, checked
// against references built by other routes: points placed by GeographicLib's
// direct problem at a known foot, a brute-force search of the whole track
// with its inverse problem (sampling, then bisection on the distance along
// the track until the geodesic to the point meets it at 90 degrees), and
// the same search written apart in Python on GeographicLib's Python port
// (tests/data/geodesic_foot.py), which shares no code with the program.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ellipsoid.h"
#include "project_test_support.h"

namespace {

using GeographicLib::Geodesic;
using GeographicLib::GeodesicLine;

const Geodesic wgs84(6378137, 1 / 298.257223563);

struct frame_definition {
    const char *name;
    double clon, clat;
    bool by_end;
    double elon, elat, azimuth;
};

const std::vector<frame_definition> frames = {
    {"10/20 to 30/40", 10, 20, true, 30, 40, 0},           {"a meridian from 60 S to 60 N", 0, -60, true, 0, 60, 0},
    {"along the equator", -30, 0, false, 0, 0, 90},        {"from 0/80 over the pole", 0, 80, false, 0, 0, 0},
    {"from the vertex at 40 N", 120, 40, false, 0, 0, 90}, {"steep, southward", -70, 35, false, 0, 0, 200},
    {"nearly antipodal end", 0, 10, true, 179.5, -9.5, 0},
};

ellipsoid_frame make_frame(const frame_definition &d, bool in_km, double a = 6378137,
                           double inverse_flattening = 298.257223563) {
    ellipsoid_frame frame;
    const double center[2] = {d.clon, d.clat}, end[2] = {d.elon, d.elat};
    ellipsoid_setup(frame, a, inverse_flattening, center, end, d.by_end, d.azimuth, in_km);
    return frame;
}

GeodesicLine reference_line(const frame_definition &d, const Geodesic &g = wgs84) {
    return d.by_end ? g.InverseLine(d.clat, d.clon, d.elat, d.elon) : g.Line(d.clat, d.clon, d.azimuth);
}

struct reference_foot {
    double s, arc;       // along the track: m, degrees of arc
    double q_m, q_arc;   // signed, positive to the left
};

// The angle at the track point s between the track and the geodesic to X.
struct view {
    double distance, arc, turn;   // turn: azimuth to X minus the track's, degrees
};
view view_from(const Geodesic &g, const GeodesicLine &line, double s, double lat, double lon) {
    double tlat, tlon, tazi, s12, azi1, azi2;
    line.Position(s, tlat, tlon, tazi);
    double arc = g.Inverse(tlat, tlon, lat, lon, s12, azi1, azi2);
    return {s12, arc, GeographicLib::Math::AngDiff(tazi, azi1)};
}

// Brute force: the distance sampled every quarter degree of arc over the
// track within 190 degrees of C, every minimum bisected on the sign of the
// cosine of the angle; the nearest wins, then the one nearer C, then the
// one ahead. Without a minimum (a pole of the track) the foot is C.
reference_foot brute_force_foot(const Geodesic &g, const GeodesicLine &line, double lon, double lat) {
    const double step_arc = 0.25;
    auto s_at_arc = [&](double arc) {
        double plat, plon, pazi, s;
        line.ArcPosition(arc, plat, plon, pazi, s);
        return s;
    };
    reference_foot best{0, 0, INFINITY, INFINITY};
    double s_before = s_at_arc(-190);
    bool falling_before = std::cos(view_from(g, line, s_before, lat, lon).turn * degree) > 0;
    for (double arc = -190 + step_arc; arc <= 190; arc += step_arc) {
        double s_here = s_at_arc(arc);
        bool falling = std::cos(view_from(g, line, s_here, lat, lon).turn * degree) > 0;
        if (falling_before && !falling) {
            double low = s_before, high = s_here;
            for (int k = 0; k < 200 && high - low > 1e-10; ++k) {
                double middle = 0.5 * (low + high);
                if (middle <= low || middle >= high) break;
                (std::cos(view_from(g, line, middle, lat, lon).turn * degree) > 0 ? low : high) = middle;
            }
            double s = 0.5 * (low + high);
            view v = view_from(g, line, s, lat, lon);
            double sign = std::sin(v.turn * degree) < 0 ? 1 : -1;
            double plat, plon, pazi;
            reference_foot foot{s, line.Position(s, plat, plon, pazi), sign * v.distance, sign * v.arc};
            double d_new = std::fabs(foot.q_m), d_best = std::fabs(best.q_m);
            double p_new = std::fabs(foot.s), p_best = std::fabs(best.s);
            bool as_near = std::fabs(d_new - d_best) <= 1e-8, as_far_along = std::fabs(p_new - p_best) <= 1e-8;
            if (d_new < d_best - 1e-8 || (as_near && p_new < p_best - 1e-8) || (as_near && as_far_along && foot.s > 0))
                best = foot;
        }
        s_before = s_here;
        falling_before = falling;
    }
    if (std::isinf(best.q_m)) {
        view v = view_from(g, line, 0, lat, lon);
        double sign = std::sin(v.turn * degree) < 0 ? 1 : -1;
        best = {0, 0, sign * v.distance, sign * v.arc};
    }
    return best;
}

void expect_foot(const ellipsoid_frame &km, const ellipsoid_frame &arc, double lon, double lat,
                 const reference_foot &want) {
    ellipsoid_foot in_km = ellipsoid_find_foot(km, lon, lat);
    ellipsoid_foot in_arc = ellipsoid_find_foot(arc, lon, lat);
    // Toward a pole of the track, a quarter circuit away, the foot moves
    // along the track by the error of the angle over cos q: angles known to
    // 1e-15 radians place it to 1e-8 m / |cos q| at best.
    double conditioning = 1 / std::fabs(std::cos(want.q_arc * degree));
    double tolerance_m = 1e-6 + 1e-8 * conditioning, tolerance_degrees = 1e-11 + 1e-13 * conditioning;
    EXPECT_NEAR(in_km.p * 1000, want.s, tolerance_m);
    EXPECT_NEAR(in_km.q * 1000, want.q_m, 1e-6);
    EXPECT_NEAR(in_arc.p, want.arc, tolerance_degrees);
    EXPECT_NEAR(in_arc.q, want.q_arc, 1e-11);
    // r, s: the track point at p, both ways, within 1 um of the reference.
    double plat, plon, pazi, r_km, s_km, r_arc, s_arc, apart, azi1, azi2;
    km.track.Position(want.s, plat, plon, pazi);
    ellipsoid_track_position(km, in_km.p, &r_km, &s_km);
    ellipsoid_track_position(arc, in_arc.p, &r_arc, &s_arc);
    wgs84.Inverse(plat, plon, s_km, r_km, apart, azi1, azi2);
    EXPECT_LE(apart, tolerance_m);
    wgs84.Inverse(plat, plon, s_arc, r_arc, apart, azi1, azi2);
    EXPECT_LE(apart, tolerance_m);
    EXPECT_LE(std::fabs(r_km), 180);
    // The right angle at the foot, where the direction to X is defined to
    // better than the angle asked for: 1e-9 degrees is 1.7e-11 of the
    // distance, and the foot is known to a few nanometres.
    if (std::fabs(want.q_m) >= 1000) {
        view v = view_from(wgs84, km.track, in_km.p * 1000, lat, lon);
        EXPECT_NEAR(std::fabs(v.turn), 90, 1e-9);
    }
}

TEST(ProjectEllipsoid, FeetOfPointsPlacedByTheDirectProblem) {
    // (along-track distance, signed distance to the left), km.
    const std::vector<std::pair<double, double>> placements = {
        {0, 0},        {0, 100},      {1462.35, 100}, {1462.35, -100},  {2924.7, 0},   {-5000, 250},
        {7000, -480},  {9990, 30},    {-9990, -30},   {19990, 5},       {-19990, -5},  {0, 6000},
        {3000, -7500}, {12000, 8000}, {4000, 1e-6},   {-123.456, 1e-3}, {17000, 2000}, {500, -8800},
    };
    for (const frame_definition &d : frames) {
        SCOPED_TRACE(d.name);
        ellipsoid_frame km = make_frame(d, true), arc = make_frame(d, false);
        GeodesicLine line = reference_line(d);
        for (auto [along, across] : placements) {
            SCOPED_TRACE(testing::Message() << "s " << along << " km, q " << across << " km");
            double s = along * 1000, q = across * 1000, flat, flon, fazi, lat, lon, azi2;
            double arc_s = line.Position(s, flat, flon, fazi);
            double arc_q = wgs84.Direct(flat, flon, fazi - 90, q, lat, lon, azi2);
            // Half a circuit is about 20 000 km: beyond 19 990 km the foot
            // may be nearer on the other end, which the brute force decides.
            reference_foot want{s, arc_s, q, arc_q};
            if (std::fabs(along) > 19000 || std::fabs(across) > 7000) want = brute_force_foot(wgs84, line, lon, lat);
            expect_foot(km, arc, lon, lat, want);
        }
    }
}

TEST(ProjectEllipsoid, FeetOfPointsAnywhereMatchTheBruteForce) {
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0, 1);
    struct named_point {
        const char *name;
        double lon, lat;
    };
    for (const frame_definition &d : frames) {
        SCOPED_TRACE(d.name);
        ellipsoid_frame km = make_frame(d, true), arc = make_frame(d, false);
        GeodesicLine line = reference_line(d);
        double c_lat = d.clat, c_lon = d.clon;
        std::vector<named_point> points = {
            {"north pole", 0, 90},
            {"south pole", 45, -90},
            {"C's antipode", c_lon + 180, -c_lat},
            {"near C's antipode", c_lon + 179.9, -c_lat + 0.05},
            {"C", c_lon, c_lat},
        };
        // The poles of the track's great circle on the sphere: every
        // direction there is nearly a right angle.
        for (double side : {-1.0, 1.0}) {
            double lat, lon, azi2, tlat, tlon, tazi;
            line.ArcPosition(side * 37.0, tlat, tlon, tazi);
            wgs84.Direct(tlat, tlon, tazi - 90, 10001000, lat, lon, azi2);
            points.push_back({"10 000 km to the left", lon, lat});
            wgs84.Direct(tlat, tlon, tazi + 90, 1e7, lat, lon, azi2);
            points.push_back({"10 000 km to the right", lon, lat});
        }
        for (int k = 0; k < 12; ++k)
            points.push_back({"random", unit(random) * 360 - 180, std::asin(unit(random) * 2 - 1) / degree});
        for (const named_point &point : points) {
            SCOPED_TRACE(testing::Message() << point.name << " " << point.lon << "/" << point.lat);
            expect_foot(km, arc, point.lon, point.lat, brute_force_foot(wgs84, line, point.lon, point.lat));
        }
    }
}

TEST(ProjectEllipsoid, OtherEllipsoidsAndTheSphere) {
    const frame_definition d = frames[0];
    struct shape {
        const char *name;
        double a, inverse_flattening;
    };
    for (const shape &e : {shape{"GRS 80", 6378137, 298.257222101}, shape{"Mars", 3396190, 169.894447223612},
                           shape{"prolate", 6378137, -300}, shape{"sphere", 6371008.8, 0}}) {
        SCOPED_TRACE(e.name);
        Geodesic g(e.a, e.inverse_flattening == 0 ? 0 : 1 / e.inverse_flattening);
        ellipsoid_frame km = make_frame(d, true, e.a, e.inverse_flattening);
        GeodesicLine line = reference_line(d, g);
        for (auto [lon, lat] : {std::pair{20.0, 30.0}, std::pair{-100.0, -10.0}, std::pair{15.0, 85.0}}) {
            reference_foot want = brute_force_foot(g, line, lon, lat);
            ellipsoid_foot got = ellipsoid_find_foot(km, lon, lat);
            EXPECT_NEAR(got.p * 1000, want.s, 1e-6);
            EXPECT_NEAR(got.q * 1000, want.q_m, 1e-6);
        }
    }
}

TEST(ProjectEllipsoid, TheSizeOfTheEllipsoidScalesLengthsOnly) {
    // The same shape from 1 m to 1e12 m: the same arcs, and lengths in
    // proportion (the search's tolerances scale with the size).
    const frame_definition d = frames[5];
    ellipsoid_frame earth_arc = make_frame(d, false), earth_km = make_frame(d, true);
    for (double a : {1.0, 1e12}) {
        SCOPED_TRACE(a);
        ellipsoid_frame arc = make_frame(d, false, a), km = make_frame(d, true, a);
        for (auto [lon, lat] : {std::pair{-60.0, 30.0}, std::pair{100.0, -20.0}, std::pair{-70.0, 35.0}}) {
            ellipsoid_foot want_arc = ellipsoid_find_foot(earth_arc, lon, lat);
            ellipsoid_foot want_km = ellipsoid_find_foot(earth_km, lon, lat);
            ellipsoid_foot got_arc = ellipsoid_find_foot(arc, lon, lat), got_km = ellipsoid_find_foot(km, lon, lat);
            EXPECT_NEAR(got_arc.p, want_arc.p, 1e-11);
            EXPECT_NEAR(got_arc.q, want_arc.q, 1e-11);
            double ratio = 6378137 / a;
            EXPECT_NEAR(got_km.p * ratio, want_km.p, 1e-9);
            EXPECT_NEAR(got_km.q * ratio, want_km.q, 1e-9);
        }
    }
}

TEST(ProjectEllipsoid, APoleOfTheTrackProjectsToC) {
    // Every track point is a foot of the pole of the equator, on the sphere
    // and on the ellipsoid; the rule picks the one nearest to C: p = 0.
    for (double inverse_flattening : {0.0, 298.257223563}) {
        SCOPED_TRACE(inverse_flattening);
        ellipsoid_frame arc = make_frame(frames[2], false, 6371008.8, inverse_flattening);
        for (double lat : {90.0, -90.0}) {
            ellipsoid_foot foot = ellipsoid_find_foot(arc, 17, lat);
            EXPECT_EQ(foot.p, 0);
            EXPECT_NEAR(foot.q, lat, 1e-9);
        }
    }
}

// ------------------------------------------------------------- the program

std::vector<double> run_binary(const std::vector<std::string> &args, const std::vector<double> &input) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"-bi2", "-bo"});
    program_result r = run_project(all, binary_bytes(input));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return decode_binary<double>(r.out);
}

std::vector<double> random_points(int n, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> xy;
    for (int i = 0; i < n; ++i) {
        xy.push_back(unit(random) * 360 - 180);
        xy.push_back(std::asin(unit(random) * 2 - 1) / degree);
    }
    return xy;
}

TEST(ProjectEllipsoid, WithFlatteningZeroTheProgramAgreesWithTheSphere) {
    std::vector<double> xy = random_points(400, 5);
    for (double v : {10.0, 20.0, 30.0, 40.0, 20.0, 30.0, 190.0, -20.0}) xy.push_back(v);
    for (const std::vector<std::string> &frame :
         {std::vector<std::string>{"-C10/20", "-E30/40"}, {"-C-60/-45", "-A300"}, {"-C0/0", "-A0"}}) {
        for (bool km : {false, true}) {
            SCOPED_TRACE(testing::Message() << frame[0] << " " << frame[1] << (km ? " -Q" : ""));
            std::vector<std::string> args = frame;
            args.push_back("-Fpqrs");
            if (km) args.push_back("-Q");
            std::vector<double> sphere = run_binary(args, xy);
            args.push_back("-e6371008.8/0");
            std::vector<double> ellipsoid = run_binary(args, xy);
            ASSERT_EQ(sphere.size(), ellipsoid.size());
            double unit = km ? 6371.0088 * degree : 1;   // km per degree
            for (size_t i = 0; i + 3 < sphere.size(); i += 4) {
                SCOPED_TRACE(testing::Message() << "point " << xy[i / 2] << "/" << xy[i / 2 + 1]);
                double p = sphere[i] / unit, q = sphere[i + 1] / unit;
                // Where p is not defined (at the poles of the track) or
                // sits on the cut at half a circuit, either value is right.
                if (std::fabs(q) > 89.999 || std::fabs(p) > 179.999) continue;
                EXPECT_NEAR(ellipsoid[i] / unit, p, 1e-9);
                EXPECT_NEAR(ellipsoid[i + 1] / unit, q, 1e-9);
                EXPECT_NEAR(GeographicLib::Math::AngDiff(sphere[i + 2], ellipsoid[i + 2]), 0, 1e-9);
                EXPECT_NEAR(ellipsoid[i + 3], sphere[i + 3], 1e-9);
            }
        }
    }
}

TEST(ProjectEllipsoid, GeneratedTrackFollowsTheDirectProblem) {
    struct generate_case {
        std::vector<std::string> args;
        double clon, clat, azimuth;   // azimuth NaN: toward 30/40
        bool km;
    };
    for (const generate_case &c : {generate_case{{"-C10/20", "-E30/40", "-G250", "-Q"}, 10, 20, NAN, true},
                                   generate_case{{"-C10/20", "-E30/40", "-G2.5"}, 10, 20, NAN, false},
                                   generate_case{{"-C0/0", "-A45", "-G1000", "-L-3000/20000", "-Q"}, 0, 0, 45, true},
                                   generate_case{{"-C-20/89", "-A170", "-G7", "-L0/200"}, -20, 89, 170, false}}) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-e", "-bo"});
        program_result r = run_project(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<double> rsp = decode_binary<double>(r.out);
        ASSERT_GE(rsp.size(), 6u);
        GeodesicLine line =
            std::isnan(c.azimuth) ? wgs84.InverseLine(c.clat, c.clon, 40, 30) : wgs84.Line(c.clat, c.clon, c.azimuth);
        for (size_t i = 0; i + 2 < rsp.size(); i += 3) {
            double lat, lon, azi2, s12, m12, M12, M21, S12;
            wgs84.GenDirect(c.clat, c.clon, line.Azimuth(), !c.km, c.km ? rsp[i + 2] * 1000 : rsp[i + 2],
                            Geodesic::LATITUDE | Geodesic::LONGITUDE, lat, lon, azi2, s12, m12, M12, M21, S12);
            EXPECT_NEAR(GeographicLib::Math::AngDiff(lon, rsp[i]), 0, 1e-11);
            EXPECT_NEAR(rsp[i + 1], lat, 1e-11);
        }
        if (std::isnan(c.azimuth)) {   // -G with -E: 0 to E
            EXPECT_EQ(rsp[2], 0);
            double length = c.km ? line.Distance() / 1000 : line.Arc();
            EXPECT_NEAR(rsp[rsp.size() - 1], length, c.km ? 1e-9 : 1e-11);
            EXPECT_NEAR(rsp[rsp.size() - 3], 30, 1e-11);
            EXPECT_NEAR(rsp[rsp.size() - 2], 40, 1e-11);
        }
    }
}

TEST(ProjectEllipsoid, WindowsAreInGeodesicKilometres) {
    // Points 99.999 and 100.001 km either side of the track, and C and E:
    // -W-100/100 in km keeps the first pair, -Lw keeps C and E.
    GeodesicLine line = wgs84.InverseLine(20, 10, 40, 30);
    std::vector<double> xy = {10, 20, 30, 40};
    for (double q : {99.999, -99.999, 100.001, -100.001}) {
        double flat, flon, fazi, lat, lon, azi2;
        line.Position(1000e3, flat, flon, fazi);
        wgs84.Direct(flat, flon, fazi - 90, q * 1000, lat, lon, azi2);
        xy.insert(xy.end(), {lon, lat});
    }
    std::vector<double> out = run_binary({"-C10/20", "-E30/40", "-e", "-Q", "-Lw", "-W-100/100", "-Fpq"}, xy);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_NEAR(out[2], line.Distance() / 1000, 1e-9);
    EXPECT_NEAR(out[4], 1000, 1e-9);
    EXPECT_NEAR(out[5], 99.999, 1e-9);
    EXPECT_NEAR(out[7], -99.999, 1e-9);
    // The same in degrees of arc: -L0/10 keeps what lies within 10 degrees.
    out = run_binary({"-C10/20", "-E30/40", "-e", "-L0/10", "-Fp"}, xy);
    ASSERT_EQ(out.size(), 5u);
    for (double p : out) EXPECT_LE(p, 10);
}

TEST(ProjectEllipsoid, SegmentsHeadersAndWrappingAsOnTheSphere) {
    // -M, -H and -Dg do on the ellipsoid what they do on the sphere: the
    // same label and segment lines, r wrapped into 0..360.
    const std::string input = "lon lat\n> first\n-170 10\n> second\n170 -10\n-20 5\n";
    program_result sphere = run_project({"-M", "-H", "-Dg", "-C10/20", "-E30/40", "-Fxyrs"}, input);
    program_result ellipsoid = run_project({"-M", "-H", "-Dg", "-C10/20", "-E30/40", "-e", "-Fxyrs"}, input);
    ASSERT_EQ(ellipsoid.status, 0) << ellipsoid.err;
    std::vector<std::string> want = split(sphere.out, '\n'), got = split(ellipsoid.out, '\n');
    ASSERT_EQ(got.size(), want.size());
    ellipsoid_frame frame = make_frame(frames[0], false);
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i]);
        if (got[i][0] == '>' || got[i][0] == 'l') {
            EXPECT_EQ(got[i], want[i]);
            continue;
        }
        std::vector<double> xyrs = parse_rows(got[i])[0];
        ASSERT_EQ(xyrs.size(), 4u);
        double p, q, r, s;
        ellipsoid_project_point(frame, xyrs[0], xyrs[1], &p, &q);
        ellipsoid_track_position(frame, p, &r, &s);
        EXPECT_NEAR(xyrs[2], r < 0 ? r + 360 : r, 1e-9);
        EXPECT_NEAR(xyrs[3], s, 1e-9);
        EXPECT_GE(xyrs[2], 0);
    }
}

TEST(ProjectEllipsoid, OutputIsTheSameOnAnyNumberOfThreads) {
    std::string text;
    std::vector<double> xy = random_points(30000, 9);
    for (size_t i = 0; i < xy.size(); i += 2)
        text += g12(xy[i]) + " " + g12(xy[i + 1]) + " " + std::to_string(i) + "\n";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-C10/20", "-E30/40", "-e"},
          {"-C10/20", "-E30/40", "-e", "-Q", "-S", "-W-3000/3000"},
          {"-C-40/10", "-A70", "-e6378137/298.257222101", "-bo", "-Fzpqrs", "-L-50/50"}}) {
        std::string first;
        for (const char *threads : {"1", "2", "5"}) {
            setenv("ZEM_THREADS", threads, 1);
            program_result r = run_project(args, text);
            EXPECT_EQ(r.status, 0) << r.err;
            if (first.empty())
                first = r.out;
            else
                EXPECT_TRUE(r.out == first) << "ZEM_THREADS=" << threads;
        }
        unsetenv("ZEM_THREADS");
        EXPECT_GT(first.size(), 1000u);
    }
}

TEST(ProjectEllipsoid, RefusedCombinationsAndValues) {
    const std::string bad_e =
        "project: ZEM SYNTAX ERROR -e option.  Correct syntax: -e[<a>/<1/f>], a from 1 to 1e12 (m), 1/f = 0 (a "
        "sphere) or |1/f| >= 100\n";
    struct refusal {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<refusal> cases = {
        {{"-C0/0", "-T10/10", "-e"},
         "project: ZEM SYNTAX ERROR -e and -T options: A rotation pole has no meaning on the ellipsoid; use -A or "
         "-E\n"},
        {{"-C0/0", "-A10", "-N", "-e"},
         "project: ZEM SYNTAX ERROR -e and -N options: The ellipsoid and the flat projection exclude each other\n"},
        {{"-C0/0", "-A10", "-eabc"}, bad_e},
        {{"-C0/0", "-A10", "-e6378137"}, bad_e},
        {{"-C0/0", "-A10", "-e6378137/"}, bad_e},
        {{"-C0/0", "-A10", "-e/298"}, bad_e},
        {{"-C0/0", "-A10", "-e0/298"}, bad_e},
        {{"-C0/0", "-A10", "-e-6378137/298"}, bad_e},
        {{"-C0/0", "-A10", "-e6378137/50"}, bad_e},
        {{"-C0/0", "-A10", "-e6378137/-99"}, bad_e},
        {{"-C0/0", "-A10", "-e6378137/298x"}, bad_e},
        {{"-C0/0", "-A10", "-einf/298"}, bad_e},
        {{"-C0/0", "-A10", "-e0.999/298"}, bad_e},
        {{"-C0/0", "-A10", "-e1.1e12/298"}, bad_e},
        {{"-C0/0", "-A10", "-e6378137/nan"}, bad_e},
        {{"-C0/0", "-A10", "-e6378137/298/1"}, bad_e},
        {{"-C0/90", "-A10", "-e"}, "project: ZEM SYNTAX ERROR -C and -A options: The azimuth is undefined at a pole\n"},
        {{"-C10/20", "-E-170/-20", "-e"},
         "project: ZEM SYNTAX ERROR -C and -E options: E must not coincide with C or its antipode\n"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.args[1]);
        program_result r = run_project(c.args, "1 1\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // Accepted: a sphere, a prolate ellipsoid, the last -e.
    for (const char *e : {"-e6371008.8/0", "-e6378137/-300", "-e1/0", "-e1e12/100", "-e"}) {
        program_result r = run_project({"-C0/0", "-A10", "-e1/1", e, "-Fpq"}, "1 1\n");
        EXPECT_EQ(r.status, 0) << e << ": " << r.err;
    }
}

// ------------------------------------------ against GeographicLib's Python port

// A track and a point, as the reference reads them.
struct reference_query {
    double a = 6378137, inverse_flattening = 298.257223563;
    double clon = 0, clat = 0, azimuth = 0, elon = NAN, elat = NAN;
    double lon = 0, lat = 0;
};

struct python_foot {
    double s = NAN, arc = NAN, q_m = NAN, q_arc = NAN, lat = NAN, lon = NAN;
    int feet = 0;
    double margin = 0, slope = 0;   // next foot's distance beyond (m); d(cos angle)/d(arc), per radian
};

std::string replace_blanks(std::string text) {
    for (char &c : text)
        if (c == ' ') c = '\t';
    return text;
}

std::vector<python_foot> python_feet(const std::vector<reference_query> &queries) {
    std::string input;
    for (const reference_query &q : queries) {
        char line[400];
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", q.a,
                      q.inverse_flattening, q.clon, q.clat, q.azimuth, q.elon, q.elat, q.lon, q.lat);
        input += line;
    }
    program_result r = run_program("/usr/bin/python3", {std::string(TEST_DATA_DIR) + "/geodesic_foot.py"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<python_foot> feet;
    for (const std::vector<double> &row : parse_rows(replace_blanks(r.out))) {
        if (row.size() != 9) continue;
        feet.push_back({row[0], row[1], row[2], row[3], row[4], row[5], static_cast<int>(row[6]), row[7], row[8]});
    }
    EXPECT_EQ(feet.size(), queries.size()) << r.out;
    feet.resize(queries.size());
    return feet;
}

// The track of a command line: -C, -A or -E, -e.
reference_query query_of(const std::vector<std::string> &args, double lon, double lat) {
    reference_query q;
    q.lon = lon;
    q.lat = lat;
    for (const std::string &arg : args) {
        const char *value = arg.c_str() + 2;
        if (arg.rfind("-C", 0) == 0) std::sscanf(value, "%lf/%lf", &q.clon, &q.clat);
        if (arg.rfind("-E", 0) == 0) std::sscanf(value, "%lf/%lf", &q.elon, &q.elat);
        if (arg.rfind("-A", 0) == 0) q.azimuth = std::strtod(value, nullptr);
        if (arg.rfind("-e", 0) == 0 && *value) std::sscanf(value, "%lf/%lf", &q.a, &q.inverse_flattening);
    }
    return q;
}

bool has(const std::vector<std::string> &args, const std::string &option) {
    for (const std::string &arg : args)
        if (arg == option) return true;
    return false;
}

// The output of a point checked against the reference foot: q to the
// micrometre; p as well as the angle at the foot fixes it (GeographicLib's
// angles are good to about 1e-15 of a radian, over the slope of the
// cosine: toward the poles of the track p is ill-conditioned, q is not);
// r and s as the track point at p. With `printed`, each value is also
// allowed the rounding of its 12 digits.
void expect_reference(const reference_query &query, const python_foot &want, const std::string &columns,
                      const std::vector<double> &got, bool km, bool printed) {
    ASSERT_EQ(got.size(), columns.size());
    double metres_per_unit = km ? 1000 : query.a * degree;   // near enough for a tolerance
    double p_tolerance = (1e-6 + 1e-14 * query.a / want.slope) / metres_per_unit;
    double q_tolerance = 1e-6 / metres_per_unit;
    double rs_tolerance = 1e-9 + p_tolerance * metres_per_unit / (query.a * degree);
    for (size_t i = 0; i < columns.size(); ++i) {
        double value = got[i], expected = 0, tolerance = 0;
        switch (columns[i]) {
        case 'p':
            expected = km ? want.s / 1000 : want.arc;
            tolerance = p_tolerance;
            break;
        case 'q':
            expected = km ? want.q_m / 1000 : want.q_arc;
            tolerance = q_tolerance;
            break;
        case 'r':
            value = GeographicLib::Math::AngDiff(want.lon, value);
            tolerance = rs_tolerance;
            break;
        case 's':
            expected = want.lat;
            tolerance = rs_tolerance;
            break;
        }
        // Half a unit of the twelfth digit.
        if (printed && expected != 0) tolerance += 0.5 * std::pow(10, std::floor(std::log10(std::fabs(expected))) - 11);
        EXPECT_NEAR(value, expected, tolerance) << "column " << columns[i];
    }
}

TEST(ProjectEllipsoid, CommandLinesNearThePolesOfTheTrackAndTheCut) {
    struct command_case {
        const char *what;
        std::vector<std::string> args;
        double lon, lat;
    };
    const std::vector<command_case> cases = {
        // Perpendicular arcs just beyond 90 degrees: a minimum and a
        // maximum between two samples of the track, or a maximum alone.
        {"a minimum hidden beside a maximum: no right angle seen",
         {"-C-133.2592191603364/18.271122322896964", "-A311.8479115963312", "-e", "-Q", "-Fpqrs"},
         -23.48676474595858,
         45.13382649215178},
        {"the same in degrees of arc",
         {"-C-133.2592191603364/18.271122322896964", "-A311.8479115963312", "-e", "-Fpqrs"},
         -23.48676474595858,
         45.13382649215178},
        {"a hidden minimum nearer than the one seen",
         {"-C-112.15028869829457/-7.887093539378966", "-A357.13313668291374", "-e", "-Q", "-Fpq"},
         157.24532235890527,
         -2.8646109346253534},
        {"a maximum the only right angle, left of the track",
         {"-C94.104556744271179/47.388947686486638", "-A124.57749474815698", "-e", "-Q", "-Fpqrs"},
         -128.75610549228338,
         33.798686658083412},
        {"a maximum the only right angle, right of the track",
         {"-C-30.699790732253831/-32.396720110033186", "-A280.60745993991208", "-e", "-Q", "-Fpq"},
         168.43532226567288,
         -55.629689586326819},
        // Prolate: the twin of a foot near the cut lies beyond it, nearer.
        {"prolate 1/f = -150, the far foot at +189 degrees",
         {"-C21.096532135446296/-17.736612859101502", "-A132.62393775167504", "-e6378137/-150", "-Q", "-Fpq"},
         -136.48493825319548,
         6.7623653052056625},
        {"prolate 1/f = -100, 169 km nearer beyond the cut",
         {"-C-163.30411702245419/-6.4785239598453774", "-A122.28764066323527", "-e6378137/-100", "-Q", "-Fpqrs"},
         37.845742184740878,
         -7.9304672766203019},
        {"prolate 1/f = -100, behind C",
         {"-C-39.610898496014727/9.9316397407718888", "-A77.203979938676184", "-e6378137/-100", "-Fpq"},
         109.15086447741236,
         -55.35738042267996},
    };
    std::vector<reference_query> queries;
    for (const command_case &c : cases) queries.push_back(query_of(c.args, c.lon, c.lat));
    std::vector<python_foot> feet = python_feet(queries);
    for (size_t i = 0; i < cases.size(); ++i) {
        const command_case &c = cases[i];
        SCOPED_TRACE(c.what);
        std::string columns = c.args.back().substr(2);
        bool km = has(c.args, "-Q");
        // As typed, in text; then binary, for every bit.
        char input[100];
        std::snprintf(input, sizeof input, "%.17g %.17g\n", c.lon, c.lat);
        program_result text = run_project(c.args, input);
        ASSERT_EQ(text.status, 0) << text.err;
        std::vector<std::vector<double>> rows = parse_rows(text.out);
        ASSERT_EQ(rows.size(), 1u) << text.out;
        expect_reference(queries[i], feet[i], columns, rows[0], km, true);
        std::vector<std::string> args = c.args;
        args.push_back("-bo");
        program_result binary = run_project(args, input);
        ASSERT_EQ(binary.status, 0) << binary.err;
        expect_reference(queries[i], feet[i], columns, decode_binary<double>(binary.out), km, false);
    }
}

TEST(ProjectEllipsoid, RandomPointsNearThePolesOfTheTrackAndTheCutMatchTheReference) {
    // Points a little more or less than a quarter circuit from random
    // tracks of WGS 84, and points near the cut on ellipsoids of the
    // largest flattening either way, placed with the direct problem.
    struct sweep {
        const char *what;
        double inverse_flattening;
        double arc_low, arc_high;       // of the point from the track point
        double along_low, along_high;   // |arc| of the track point from C
    };
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> unit(0, 1);
    auto between = [&](double low, double high) { return low + (high - low) * unit(random); };
    for (const sweep &w :
         {sweep{"WGS 84, poles of the track", 298.257223563, 89.6, 90.4, 0, 180},
          sweep{"prolate, near the cut", -100, 0, 70, 160, 190}, sweep{"oblate, near the cut", 100, 0, 70, 160, 190}}) {
        SCOPED_TRACE(w.what);
        Geodesic g(6378137, 1 / w.inverse_flattening);
        for (int frame = 0; frame < 2; ++frame) {
            reference_query track;
            track.inverse_flattening = w.inverse_flattening;
            track.clon = between(-180, 180);
            track.clat = std::asin(between(-0.99, 0.99)) / degree;
            track.azimuth = between(0, 360);
            GeodesicLine line = g.Line(track.clat, track.clon, track.azimuth);
            std::vector<reference_query> queries;
            std::vector<double> xy;
            for (int k = 0; k < 5; ++k) {
                double tlat, tlon, tazi, lat, lon, azi2;
                double along = between(w.along_low, w.along_high) * (unit(random) < 0.5 ? -1 : 1);
                line.ArcPosition(along, tlat, tlon, tazi);
                double turn = unit(random) < 0.5 ? -90 : 90;
                g.ArcDirect(tlat, tlon, tazi + turn, between(w.arc_low, w.arc_high), lat, lon, azi2);
                reference_query q = track;
                q.lon = lon;
                q.lat = lat;
                queries.push_back(q);
                xy.insert(xy.end(), {lon, lat});
            }
            char c[80], a[40], e[60];
            std::snprintf(c, sizeof c, "-C%.17g/%.17g", track.clon, track.clat);
            std::snprintf(a, sizeof a, "-A%.17g", track.azimuth);
            std::snprintf(e, sizeof e, "-e6378137/%.17g", track.inverse_flattening);
            std::vector<double> out = run_binary({c, a, e, "-Q", "-Fpq"}, xy);
            ASSERT_EQ(out.size(), xy.size());
            std::vector<python_foot> feet = python_feet(queries);
            for (size_t i = 0; i < queries.size(); ++i) {
                SCOPED_TRACE(testing::Message()
                             << c << " " << a << " " << e << " point " << queries[i].lon << " " << queries[i].lat);
                expect_reference(queries[i], feet[i], "pq", {out[2 * i], out[2 * i + 1]}, true, false);
            }
        }
    }
}

TEST(ProjectEllipsoid, TheLongitudeOfCIsReducedLikeTheTrack) {
    // C given as 370/0 is 10/0: the same output as -C10/0, r = 10 at p = 0
    // as elsewhere, for a point at C and for the track made by -G.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-A10", "-e", "-Fpqrs"},
                                                 {"-A10", "-e", "-Q", "-Fpqrs", "-Dd"},
                                                 {"-E30/40", "-e", "-Fpqrs"},
                                                 {"-A10", "-e", "-G1", "-L0/2"}}) {
        std::string input = has(args, "-G1") ? "" : "370 0\n-350 0\n10 0\n10 5\n";
        std::vector<std::string> wrapped = args, plain = args;
        wrapped.push_back("-C370/0");
        plain.push_back("-C10/0");
        SCOPED_TRACE(args[0] + " " + args.back());
        program_result got = run_project(wrapped, input), want = run_project(plain, input);
        ASSERT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, want.out);
        std::vector<std::vector<double>> rows = parse_rows(got.out);
        ASSERT_FALSE(rows.empty());
        size_t r = has(args, "-G1") ? 0 : 2;
        EXPECT_EQ(rows[0][r], 10) << got.out;
        if (!has(args, "-G1")) {
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i], (std::vector<double>{0, 0, 10, 0})) << got.out;
        }
    }
}

}   // namespace
