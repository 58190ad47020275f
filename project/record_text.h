// Text handling of ASCII input records: the z text after x and y, and the
// column labels of a header line.
#pragma once

#include <cstddef>

#include "points.h"

// Where the text after the first two fields (and the blanks that follow
// them) starts in `line`, commas counting as blanks; *length is its length
// up to a newline or the end of the `size` bytes. The line is not changed.
const char *trailing_text(const char *line, size_t size, size_t *length);
// Appends `length` bytes of `text` with every comma turned into a blank.
char *copy_without_commas(char *out, const char *text, size_t length);
// The first three words of a header line become the x, y and z labels (cut
// to LABEL_SIZE - 1 characters; empty when the line lacks the word), and
// labels 2 to 5 become "p", "q", "r", "s".
void scan_column_labels(const char *line, char labels[7][LABEL_SIZE]);
