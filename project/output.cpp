// Output of records: complete r and s, wrap r, scale to km, write the label
// line once, then the records as text or values. (The -S sort is
// external_sort's.)
#include "output.h"

#include <cstring>

#include "format_internal.h"
#include "record_text.h"
#include "wrap.h"

namespace {

// The doubles of a point by output column code.
constexpr double projected_point::*coordinate[] = {&projected_point::x, &projected_point::y, &projected_point::p,
                                                   &projected_point::q, &projected_point::r, &projected_point::s};
static_assert(coordinate[COLUMN_X] == &projected_point::x && coordinate[COLUMN_Y] == &projected_point::y &&
                  coordinate[COLUMN_P] == &projected_point::p && coordinate[COLUMN_Q] == &projected_point::q &&
                  coordinate[COLUMN_R] == &projected_point::r && coordinate[COLUMN_S] == &projected_point::s,
              "the COLUMN_* codes index the coordinates of a point");
static_assert(COLUMN_Z < 0, "z is no coordinate: a code that indexes none");

void put_text(zem_buffer *out, const char *text) {
    size_t length = strlen(text);
    memcpy(zem_buffer_room(out, length + 1), text, length);   // + 1: never a request for nothing
    out->length += length;
}

// Both input and output are ASCII: the z text goes out as it came in,
// commas turned into blanks. The room of a whole record is reserved at once
// and each number laid out in place, without a call per field.
void put_text_record(const output_plan &plan, const projected_point &point, zem_buffer *out) {
    const int *codes = plan.settings->output_columns;
    int last = plan.settings->n_outputs - 1;
    size_t room = static_cast<size_t>(last + 1) * zem_number_room + point.z_length;
    char *start = zem_buffer_room(out, room), *at = start;
    for (int k = 0; k <= last; ++k) {
        if (codes[k] == COLUMN_Z)
            at = copy_without_commas(at, point.z_text, point.z_length);
        else
            at += zem_format_g(at, plan.format, point.*coordinate[codes[k]]);
        *at++ = k < last ? '\t' : '\n';
    }
    out->length += static_cast<size_t>(at - start);
}

// The values of a record as zem_put_record writes them in ASCII, laid out in place.
void put_numbers_in_place(const output_plan &plan, const projected_point &point, zem_buffer *out) {
    const int *codes = plan.settings->output_columns;
    size_t room = static_cast<size_t>(plan.value_count) * zem_number_room;
    char *start = zem_buffer_room(out, room), *at = start;
    for (int k = 0; k < plan.settings->n_outputs; ++k) {
        if (codes[k] != COLUMN_Z) {
            at += zem_format_g(at, plan.format, point.*coordinate[codes[k]]);
            *at++ = '\t';
        } else {
            for (int j = 0; j < plan.z_count; ++j) {
                at += zem_format_g(at, plan.format, point.z_values[j]);
                *at++ = '\t';
            }
        }
    }
    at[-1] = '\n';
    out->length += static_cast<size_t>(at - start);
}

void put_value_record(const output_plan &plan, const projected_point &point, zem_buffer *out) {
    if (plan.value_count > 0 && !plan.io.binary_out) return put_numbers_in_place(plan, point, out);
    enum { ROOM = 16 };   // x y p q r s and a few z columns
    double small[ROOM] = {};
    double *values = plan.value_count <= ROOM
                         ? small
                         : static_cast<double *>(zem_memory(nullptr, static_cast<size_t>(plan.value_count),
                                                            sizeof(double), zem_program_name));
    const int *codes = plan.settings->output_columns;
    int n = 0;
    for (int k = 0; k < plan.settings->n_outputs; ++k) {
        if (codes[k] != COLUMN_Z)
            values[n++] = point.*coordinate[codes[k]];
        else
            for (int j = 0; j < plan.z_count; ++j) values[n++] = point.z_values[j];
    }
    zem_put_record(out, plan.io, plan.format, plan.value_count, values);
    if (values != small) zem_free(values);
}

}   // namespace

int output_value_count(const project_settings &settings, int z_count) {
    int count = 0;
    for (int i = 0; i < settings.n_outputs && i < MAX_OUTPUT_COLUMNS; ++i)
        count += settings.output_columns[i] == COLUMN_Z ? (z_count > 0 ? z_count : 0) : 1;
    return count;
}

void output_plan_setup(output_plan &plan, const project_settings &settings, const projection_frame &frame,
                       int z_count) {
    plan.settings = &settings;
    plan.frame = &frame;
    plan.io = zem_io_mode_of(settings.common.io);
    plan.format = zem_compile_format(settings.common.defaults.number_format);
    plan.z_count = z_count;
    plan.value_count = output_value_count(settings, z_count);
    plan.text_path = z_count > 0 && settings.ascii_io;
}

int segment_header_width(const output_plan &plan) { return plan.value_count; }

void complete_tracked_point(const output_plan &plan, projected_point &point) {
    const project_settings &settings = *plan.settings;
    if (settings.need_rs) point.r = wrap_r(point.r, settings.greenwich, settings.dateline);
    const frame_units &units = plan.frame->units;
    if (units.scaled) {
        point.p *= units.output_per_frame;
        point.q *= units.output_per_frame;
    }
}

void complete_point(const output_plan &plan, projected_point &point) {
    if (plan.settings->need_rs) track_position(*plan.frame, point.p, &point.r, &point.s);
    complete_tracked_point(plan, point);
}

void put_point(const output_plan &plan, const projected_point &point, zem_buffer *out) {
    if (plan.text_path)
        put_text_record(plan, point, out);
    else
        put_value_record(plan, point, out);
}

void put_label_line(const project_settings &settings, project_state &state, zem_buffer *out) {
    if (settings.common.io.binary_out || !settings.common.defaults.header || !state.labels_pending) return;
    for (int i = 0; i < settings.n_outputs; ++i) {
        int code = settings.output_columns[i];
        put_text(out, state.column_labels[code == COLUMN_Z ? 6 : code]);
        put_text(out, i + 1 < settings.n_outputs ? "\t" : "\n");
    }
    state.labels_pending = false;
}
