// project's usage text.
#pragma once

// Prints the usage text on standard error (the synopsis only when `quick`,
// asked by a bare "-") and ends the run with `status`: 1, or 0 for --help.
[[noreturn]] void print_project_usage(bool quick, int status);
