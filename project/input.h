// Record input: every source (the named files, or standard input) read
// segment by segment, each record projected, selected and written, or
// sorted by p under -S.
#pragma once

#include "points.h"
#include "write_stage.h"

// Returns when every source has been read; a record that ends the run has
// been reported and the process has exited with status 1.
void read_sources(int argc, char **argv, const project_settings &settings, const projection_frame &frame,
                  project_state &state, write_stage &out);
