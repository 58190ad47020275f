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

inline project_settings azimuth_settings(double ox, double oy, double azimuth, bool flat = false)
{
    project_settings s;
    s.ox = ox;
    s.oy = oy;
    s.azimuth = azimuth;
    s.flat_earth = flat;
    s.n_definitions = 1;
    return s;
}

inline project_settings end_settings(double ox, double oy, double bx, double by, bool flat = false)
{
    project_settings s = azimuth_settings(ox, oy, 0, flat);
    s.bx = bx;
    s.by = by;
    s.end_given = true;
    return s;
}

inline project_settings pole_settings(double ox, double oy, double px, double py, bool flat = false)
{
    project_settings s = azimuth_settings(ox, oy, 0, flat);
    s.px = px;
    s.py = py;
    s.pole_given = true;
    return s;
}

// Sets up the frame; the set-up must succeed silently.
inline projection_frame frame_of(project_settings &s)
{
    projection_frame frame;
    testing::internal::CaptureStderr();
    int errors = projection_setup(s, frame);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(messages, "");
    return frame;
}
inline projection_frame frame_of(project_settings &&s) { return frame_of(s); }

struct pq {
    double p, q;
};
inline pq project(const projection_frame &frame, double x, double y)
{
    pq out;
    project_point(frame, x, y, &out.p, &out.q);
    return out;
}

struct rs {
    double r, s;
};
inline rs track(const projection_frame &frame, double p)
{
    track_batch batch;
    track_batch_setup(frame, batch);
    rs out;
    track_position(frame, batch, p, &out.r, &out.s);
    return out;
}

inline double ulp(double x)
{
    x = std::fabs(x);
    return std::nextafter(x, INFINITY) - x;
}

} // namespace frame_setup
