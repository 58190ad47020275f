// -G: points along the track instead of input.
#pragma once

#include "points.h"
#include "run_failure.h"
#include "write_stage.h"

// The most points a track has: beyond 2^53 indexes p = dist * k + l_min
// no longer moves with k.
constexpr double TRACK_POINT_LIMIT = 9007199254740992.0;

// Writes r, s, p every frame.limits.dist along the track from l_min, and
// l_max last, as they are made: memory does not depend on the track's length.
// A track with too many points, or a bad ZEM_THREADS, is refused before
// anything is written.
run_failure generate_track(project_settings &settings, const projection_frame &frame, write_stage &out);
