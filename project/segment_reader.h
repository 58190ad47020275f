// The start of a source, read record by record: header lines, the segment
// headers before the first data record, and that record, which fixes the
// z count. After it the rest of the source can be read in blocks.
#pragma once

#include "points.h"
#include "run_failure.h"
#include "write_stage.h"
#include "zem.h"

struct segment_reader {
    const project_settings *settings;
    write_stage *out;
    zem_io_mode io;
    zem_record_shape shape;                   // kept from source to source
    zem_field_buffer fields = {nullptr, 0};   // of the records read here
    int z_count = 0;                          // of the current source, once z_known
    bool z_known = false;
    int pending_headers = 0;   // binary output: headers waiting for the record width, over sources
    long binary_records = 0;   // binary input: records of the current source read so far
    run_failure failure;       // why the start of a source ended the run (SOURCE_FAILED)
};

// What the start of a source held.
enum source_start { SOURCE_EMPTY, SOURCE_HEADERS_ONLY, SOURCE_HAS_DATA, SOURCE_FAILED };

void segment_reader_setup(segment_reader &reader, const project_settings &settings, write_stage &out);
// Reads the header lines (-H) and the records up to and including the first
// data record, writing the segment headers met before it. *first is then
// that record (valid until the next read of the stream); its line is its
// line number, or in binary input its record number. A record with a
// fault, input that cannot be read, or -F naming z when the input has no z
// columns: SOURCE_FAILED with reader.failure set, nothing more written.
source_start read_source_start(segment_reader &reader, zem_file *stream, project_state &state, zem_record *first);
// The end of the run: headers still waiting (no source had a data record)
// are written as wide as records without z columns.
void segment_reader_finish(segment_reader &reader);
// Frees what the reader holds, after the last record read is done with.
void segment_reader_release(segment_reader &reader);
