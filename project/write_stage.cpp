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

bool write_stage_failed(const write_stage &stage) { return zem_write_error(stage.stream) != 0; }

run_failure write_stage_failure(const write_stage &stage) {
    run_failure failure;
    failure.failed = true;
    failure.write_error = zem_write_error(stage.stream);
    return failure;
}
