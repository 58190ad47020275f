// What zem_begin sets up so that a program's run ends as the family's do.
#pragma once

#include "zem.h"

// SIGPIPE and SIGXFSZ ignored (lost output comes back as a write error);
// exhausted memory prints its message and ends the run with status 1; a
// write to zem_stdout that fails ends the run through
// zem_report_write_failure, unless the program clears that action
// (zem_set_write_failure_action) and checks its writes itself; output still
// buffered when the process ends is flushed, and lost output then reported
// with status 1.
void zem_install_program_ends();
