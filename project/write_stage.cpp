// The one place project writes its output stream.
#include "write_stage.h"

void write_stage_put(write_stage &stage, const char *data, size_t length) {
    if (length) zem_write(stage.stream, data, length);
}

void write_stage_take(write_stage &stage, zem_buffer &buffer) {
    write_stage_put(stage, buffer.data, buffer.length);
    buffer.length = 0;
}

void write_stage_flush(write_stage &stage) { zem_flush(stage.stream); }
