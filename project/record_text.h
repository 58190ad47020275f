// Text handling of ASCII input records: the z text after x and y, and the
// column labels of a header line.
#pragma once

#include <cstddef>

#include "records.h"

// Turns every comma of `line` into a blank, in place, and returns where the
// text after the first two fields (and the blanks that follow them) starts;
// *length is its length up to a newline or the end. Length 0 when nothing
// follows the first two fields.
const char *trailing_text(char *line, size_t *length);
// The same, copied NUL-terminated into `out`, which has room for the line.
void copy_trailing_text(char *line, char *out);
// The first three words of a header line become the x, y and z labels (cut
// to LABEL_SIZE - 1 characters; empty when the line lacks the word), and
// labels 2 to 5 become "p", "q", "r", "s".
void scan_column_labels(const char *line, char labels[7][LABEL_SIZE]);
