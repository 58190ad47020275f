// The field scanner under zem_parse_line, for tests and the fuzz target.
#pragma once

#include <cstddef>

#include "zem.h"

// Splits one ASCII data line of `length` bytes at runs of
// blanks, tabs and commas and reads each field as a number. Non-numeric
// fields from column 2 on are NaN; one in column 0 or 1 stops the scan:
// *bad_column is then its index, otherwise -1. Returns the fields read.
// *rest, when asked for, is where the third field starts (the end of the
// line when there is none).
int zem_parse_fields(const char *text, size_t length, zem_field_buffer *buffer, int *bad_column,
                     const char **rest = nullptr);
