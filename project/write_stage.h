// Standard output of a run. The label line, segment headers, records,
// sorted segments and generated points all reach the output stream through
// here and nowhere else; callers hand their pieces over in input order (the
// job rings collect in that order), so what is written follows the input.
#pragma once

#include <cstddef>

#include "zem.h"

struct write_stage {
    zem_file *stream;
};

void write_stage_put(write_stage &stage, const char *data, size_t length);
// Writes what the buffer holds and empties it; its storage stays.
void write_stage_take(write_stage &stage, zem_buffer &buffer);
// Everything handed over so far goes out: before a pause in the input, or a
// message about the record that ends the run.
void write_stage_flush(write_stage &stage);
