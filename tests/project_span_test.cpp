// -Lw keeps the points from C to E: C itself, E itself and every point of
// the track between them, on the sphere and on the plane, with and without
// -Q. Checked on the frame (as the record selection compares p with the
// window) and by running project on random configurations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "geometry.h"
#include "project_frame_setup.h"
#include "run_program.h"
#include "settings.h"
#include "sphere_textbook.h"

namespace {

using namespace frame_setup;
using namespace sphere_textbook;

// Fractions of the way from C to E for the points between them: from a
// hair's breadth after C to a hair's breadth before E, far beyond the
// rounding of the coordinates.
const double fractions[] = {1e-9, 1e-6, 0.01, 0.25, 0.5, 0.75, 0.99, 1 - 1e-6, 1 - 1e-9};

struct configuration {
    double ox, oy, bx, by;
    std::vector<double> xs, ys;   // C, E and the points between
};

// Uniform on the sphere, C and E at least 1e-6 degrees from coinciding or
// antipodal (closer the frame itself is refused).
configuration sphere_configuration(std::mt19937_64 &random) {
    std::uniform_real_distribution<double> unit_interval(-1, 1), longitude(-180, 180);
    configuration c;
    real span;
    do {
        c.oy = std::asin(unit_interval(random)) * 180 / M_PI;
        c.ox = longitude(random);
        c.by = std::asin(unit_interval(random)) * 180 / M_PI;
        c.bx = longitude(random);
        span = distance(geo_degrees(c.oy, c.ox), geo_degrees(c.by, c.bx));
    } while (span < 1e-6 * radian_l || span > pi_l - 1e-6 * radian_l);
    geo center = geo_degrees(c.oy, c.ox), end = geo_degrees(c.by, c.bx);
    real track_bearing = bearing(center, end);
    c.xs = {c.ox, c.bx};
    c.ys = {c.oy, c.by};
    for (double t : fractions) {
        geo v = destination(center, track_bearing, t * span);
        c.xs.push_back(static_cast<double>(wrap180(v.lon / radian_l)));
        c.ys.push_back(static_cast<double>(v.lat / radian_l));
    }
    return c;
}

configuration flat_configuration(std::mt19937_64 &random) {
    std::uniform_real_distribution<double> coordinate(-1000, 1000);
    configuration c;
    c.ox = coordinate(random);
    c.oy = coordinate(random);
    c.bx = coordinate(random);
    c.by = coordinate(random);
    c.xs = {c.ox, c.bx};
    c.ys = {c.oy, c.by};
    for (double t : fractions) {
        c.xs.push_back(static_cast<double>(c.ox + t * (static_cast<real>(c.bx) - c.ox)));
        c.ys.push_back(static_cast<double>(c.oy + t * (static_cast<real>(c.by) - c.oy)));
    }
    return c;
}

struct span_mode {
    const char *name;
    bool flat, map_units;
};
const span_mode modes[] = {
    {"sphere", false, false}, {"sphere -Q", false, true}, {"flat", true, false}, {"flat -Q", true, true}};

configuration random_configuration(const span_mode &mode, std::mt19937_64 &random) {
    return mode.flat ? flat_configuration(random) : sphere_configuration(random);
}

TEST(SpanSelection, KeepsCEAndTheTrackBetweenThemOnTheFrame) {
    std::mt19937_64 random(2024);
    for (const span_mode &mode : modes) {
        int dropped = 0;
        for (int n = 0; n < 2000; ++n) {
            configuration c = random_configuration(mode, random);
            project_settings settings = end_settings(c.ox, c.oy, c.bx, c.by, mode.flat);
            settings.check_length = true;
            settings.within_span = true;
            settings.map_units = mode.map_units;
            settings.earth_radius = 6371008.8;
            projection_frame f = frame_of(settings);
            EXPECT_EQ(f.limits.l_min, 0);
            EXPECT_GT(f.limits.l_max, 0);
            for (size_t i = 0; i < c.xs.size(); ++i) {
                double p = project(f, c.xs[i], c.ys[i]).p;
                // The record selection's test of the window.
                if (p < f.limits.l_min || p > f.limits.l_max) {
                    ++dropped;
                    ADD_FAILURE() << mode.name << std::hexfloat << ": -C" << c.ox << "/" << c.oy << " -E" << c.bx << "/"
                                  << c.by << " point " << i << " (" << c.xs[i] << ", " << c.ys[i] << ") p " << p
                                  << " outside " << f.limits.l_min << " .. " << f.limits.l_max;
                }
            }
            if (dropped > 10) break;
        }
        EXPECT_EQ(dropped, 0) << mode.name;
    }
}

TEST(SpanSelection, CProjectsToZeroAndTheSpanIsThePOfE) {
    std::mt19937_64 random(7);
    for (const span_mode &mode : modes)
        for (int n = 0; n < 500; ++n) {
            configuration c = random_configuration(mode, random);
            project_settings settings = end_settings(c.ox, c.oy, c.bx, c.by, mode.flat);
            settings.within_span = true;
            projection_frame f = frame_of(settings);
            pq at_c = project(f, c.ox, c.oy), at_e = project(f, c.bx, c.by);
            EXPECT_EQ(at_c.p, 0) << mode.name;
            EXPECT_FALSE(std::signbit(at_c.p)) << mode.name;
            const double end[2] = {c.bx, c.by};
            EXPECT_EQ(span_length(f, end), at_e.p) << mode.name;
            EXPECT_EQ(f.limits.l_max, at_e.p) << mode.name;
        }
}

std::string coordinate_pair(double x, double y) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g/%.17g", x, y);
    return text;
}

// project itself, as a user runs it: every input line comes out.
TEST(SpanSelection, ProjectKeepsCEAndTheTrackBetweenThem) {
    std::mt19937_64 random(300);
    for (const span_mode &mode : modes)
        for (int n = 0; n < 25; ++n) {
            configuration c = random_configuration(mode, random);
            std::vector<std::string> args = {"-C" + coordinate_pair(c.ox, c.oy), "-E" + coordinate_pair(c.bx, c.by),
                                             "-Lw", "-Fxyp"};
            if (mode.flat) args.push_back("-N");
            if (mode.map_units) args.push_back("-Q");
            std::string input;
            for (size_t i = 0; i < c.xs.size(); ++i) {
                char line[64];
                std::snprintf(line, sizeof line, "%.17g %.17g\n", c.xs[i], c.ys[i]);
                input += line;
            }
            program_result r = run_program(PROJECT_BIN, args, input);
            ASSERT_EQ(r.status, 0) << r.err;
            size_t lines = 0;
            for (char ch : r.out) lines += ch == '\n';
            EXPECT_EQ(lines, c.xs.size()) << mode.name << " " << args[0] << " " << args[1] << "\n" << r.out;
            EXPECT_EQ(r.out.substr(0, r.out.find('\n')).substr(r.out.find_last_of('\t', r.out.find('\n')) + 1), "0")
                << "C is at p = 0: " << r.out;
        }
}

TEST(SpanSelection, TheReportedConfigurationKeepsE) {
    // p of E came out 3 ulps above an acos span here.
    program_result r = run_program(
        PROJECT_BIN, {"-C-44.30662134731469/53.4905930821846", "-E140.9283777333129/-51.95984165973577", "-Lw", "-Fxp"},
        "140.9283777333129 -51.95984165973577\n-44.30662134731469 53.4905930821846\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "140.928377733\t176.480447957\n-44.3066213473\t0\n");
}

}   // namespace
