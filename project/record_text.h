// Text handling of ASCII input records: the z text after x and y, and the
// column labels of a header line.
#pragma once

#include <cstddef>

#include "points.h"

// Appends `length` bytes of `text` with every comma turned into a blank.
char *copy_without_commas(char *out, const char *text, size_t length);
// The first three words of a header line become the x, y and z labels (cut
// to LABEL_SIZE - 1 characters; empty when the line lacks the word), and
// labels 2 to 5 become "p", "q", "r", "s".
void scan_column_labels(const char *line, char labels[7][LABEL_SIZE]);
