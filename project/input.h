// Record input: every source (the named files, or standard input) read
// segment by segment, each record projected, selected and written, or
// sorted by p under -S.
#pragma once

#include "points.h"
#include "run_failure.h"
#include "write_stage.h"

// Returns when every source has been read, or with the failure that ended
// the run early (nothing written after it); a record that ends the run has
// been reported and the process has exited with status 1.
run_failure read_sources(int argc, char **argv, const project_settings &settings, const projection_frame &frame,
                         project_state &state, write_stage &out);
