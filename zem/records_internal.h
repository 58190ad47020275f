// The record reader without its exits, for zem_input and the fuzz target.
#pragma once

#include <cstddef>

#include "zem.h"

enum zem_record_fault {
    ZEM_FAULT_NONE,
    ZEM_FAULT_BAD_XY,              // x or y of an ASCII record is not a number
    ZEM_FAULT_PARTIAL_BINARY,      // the input ends inside a binary record
};

struct zem_read_report {
    zem_record_fault fault;
    size_t bytes_left;             // ZEM_FAULT_PARTIAL_BINARY: bytes of the partial record
};

// zem_input without the messages and exits: a fault is returned in
// `report` and the stream is left where reading may go on.
int zem_read_record(zem_file *stream, int *n_columns, double **values, zem_read_report *report);

// Growable array of doubles that keeps its storage between records.
struct zem_field_buffer {
    double *values;
    size_t capacity;
};

// Splits one ASCII data line of `length` bytes at runs of
// blanks, tabs and commas and reads each field as a number. Non-numeric
// fields from column 2 on are NaN; one in column 0 or 1 stops the scan:
// *bad_column is then its index, otherwise -1. Returns the fields read.
int zem_parse_fields(const char *text, size_t length, zem_field_buffer *fields, int *bad_column);
