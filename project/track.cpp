// -G: points every dist along the track from l_min to l_max, written as
// r, s, p. Each p is made from its index, so no rounding builds up.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "records.h"
#include "zem.h"

namespace {

// point_count and store_capacity are int; a track that would pass this many
// points is refused before any is made.
constexpr int TRACK_POINT_LIMIT = INT_MAX - 2 * STORE_STEP;

[[noreturn]] void refuse_track_length() {
    fprintf(stderr, "%s: Too many points to generate: the -G spacing is too small for the track length\n",
            zem_program_name);
    exit(1);
}

int generate_lengths(const project_settings &settings, project_state &state) {
    double l_min = settings.l_min, l_max = settings.l_max, dist = settings.dist;
    if (l_min < l_max && (l_max - l_min) / dist >= TRACK_POINT_LIMIT) refuse_track_length();
    int count = 0;
    double p = l_min;
    while (p < l_max) {
        state.point_store[count].p = p;
        ++count;
        p = dist * count + l_min;
        if (count == state.store_capacity - 1) {
            if (state.store_capacity > TRACK_POINT_LIMIT) refuse_track_length();
            state.store_capacity += STORE_STEP;
            state.point_store = static_cast<projected_point *>(
                zem_memory(state.point_store, state.store_capacity, sizeof(projected_point), zem_program_name));
        }
    }
    state.point_store[count].p = l_max;
    return count + 1;
}

} // namespace

void generate_track(project_settings &settings, const projection_frame &frame, project_state &state) {
    settings.n_outputs = 3;
    settings.output_columns[0] = COLUMN_R;
    settings.output_columns[1] = COLUMN_S;
    settings.output_columns[2] = COLUMN_P;
    state.output_values = static_cast<double *>(zem_memory(nullptr, 3, sizeof(double), zem_program_name));
    state.output_values_size = 3;

    int count = generate_lengths(settings, state);
    state.point_count = count;
    projected_point *points = state.point_store;

    track_batch batch;
    track_batch_setup(frame, batch);
    for (int i = 0; i < count; ++i) {
        track_position(frame, batch, points[i].p, &points[i].r, &points[i].s);
        points[i].r = wrap_r(points[i].r, settings.greenwich, settings.dateline);
    }
    if (settings.map_units)
        for (int i = 0; i < count; ++i) points[i].p *= settings.km_per_degree;

    if (!zem_io.binary_out && zem_defaults.header) zem_printf(zem_stdout, "lon\tlat\tdist\n");
    double *values = state.output_values;
    for (int i = 0; i < count; ++i) {
        values[0] = points[i].r;
        values[1] = points[i].s;
        values[2] = points[i].p;
        zem_output(zem_stdout, 3, values);
    }
}
