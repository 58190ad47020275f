// Record input: every source (the named files, or standard input) read
// segment by segment, each record projected, selected and written, or
// sorted by p under -S.
#pragma once

#include "points.h"
#include "run_failure.h"
#include "write_stage.h"

// Returns when every source has been read, or with the failure that ended
// the run early (a bad record, unreadable input, lost output, a sort that
// could not use its temporary files): nothing is written after it, and what
// was handed to `out` before it is still to be flushed.
run_failure read_sources(int argc, char **argv, const project_settings &settings, const projection_frame &frame,
                         project_state &state, write_stage &out);
