// The plane (-N): x and y in any units, the track a straight line.
#pragma once

#include "geometry.h"

struct plane_frame {
    double center[2] = {0, 0};
    double theta = 0;                     // angle of the p axis from +x, radians
    double rotation2[4] = {1, 0, 0, 1};   // (x - ox, y - oy) -> (p, q), row-major
};

// The plane's own part of a frame set up on the plane.
const plane_frame &plane_frame_of(const projection_frame &frame);

void flat_setup(const double center[2], const double end[2], const double pole[2], double azimuth, bool end_given,
                bool pole_given, double *theta, double rotation2[4]);
