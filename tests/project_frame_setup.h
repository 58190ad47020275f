// Frames for the geometry tests: settings for each way of defining a
// projection, a set-up that must succeed silently, and single points
// carried through the frame.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry.h"
#include "settings.h"

namespace frame_setup {

// Builds settings by value and carries points through the frame made from them. The end and pole
// builders start from the azimuth one with azimuth 0, then add their coordinates and raise their
// own flag, so n_definitions stays 1. frame_of turns the settings into a frame, which project and
// track take by const reference.
inline project_settings azimuth_settings(double ox, double oy, double azimuth, bool flat = false) {
    project_settings settings;
    settings.ox = ox;
    settings.oy = oy;
    settings.azimuth = azimuth;
    settings.flat_earth = flat;
    settings.n_definitions = 1;
    return settings;
}

inline project_settings end_settings(double ox, double oy, double bx, double by, bool flat = false) {
    project_settings settings = azimuth_settings(ox, oy, 0, flat);
    settings.bx = bx;
    settings.by = by;
    settings.end_given = true;
    return settings;
}

inline project_settings pole_settings(double ox, double oy, double px, double py, bool flat = false) {
    project_settings settings = azimuth_settings(ox, oy, 0, flat);
    settings.px = px;
    settings.py = py;
    settings.pole_given = true;
    return settings;
}

// Sets up the frame; the set-up must succeed silently.
inline projection_frame frame_of(project_settings &settings) {
    projection_frame frame;
    testing::internal::CaptureStderr();
    run_failure failure = projection_setup(settings, frame);
    std::string messages = testing::internal::GetCapturedStderr();
    // Non-fatal, so a failed set-up is recorded and the frame is still returned to the test.
    EXPECT_FALSE(failure.failed) << failure.message;
    EXPECT_EQ(messages, "");
    return frame;
}
// Lets a builder's temporary be passed directly; settings has a name here and is an lvalue, so the
// call picks the overload above instead of recursing.
inline projection_frame frame_of(project_settings &&settings) { return frame_of(settings); }

// q is positive to the left of the track: on the plane at azimuth 0 from the origin, (3, 4) gives
// p 4, q -3.
struct pq {
    double p, q;
};
inline pq project(const projection_frame &frame, double x, double y) {
    pq out;
    project_point(frame, x, y, &out.p, &out.q);
    return out;
}

struct rs {
    double r, s;
};
inline rs track(const projection_frame &frame, double p) {
    rs out;
    track_position(frame, p, &out.r, &out.s);
    return out;
}

// Gap from |x| up to the next double: 2^-52 for 1, 2^-42 for 2000, the smallest subnormal for 0.
inline double ulp(double x) {
    x = std::fabs(x);
    return std::nextafter(x, INFINITY) - x;
}

}   // namespace frame_setup
