// project's usage text.
#pragma once

// Prints the usage text on standard error (the synopsis only when `quick`,
// asked by a bare "-"). The run ends after it: status 1, or 0 for --help.
void print_project_usage(bool quick);
