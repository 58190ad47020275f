// -G: points every dist along the track from l_min to l_max, written as
// r, s, p. Each p is made from its index, so no rounding builds up, and so
// any stretch of the track can be made on its own thread.
#include "track.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "output.h"
#include "work_pool.h"

namespace {

enum { POINTS_PER_JOB = 16384 };

struct track_job {
    pool_task task;   // first: the pool hands this back
    const output_plan *plan;
    int64_t first;   // index of the first point
    zem_buffer output;
    bool reached_end;   // the job wrote l_max, the last point
};
static_assert(std::is_standard_layout_v<track_job> && offsetof(track_job, task) == 0,
              "a pool_task pointer converts back to its track_job");

struct track_run {
    const output_plan *plan;
    write_stage *out;
    bool ended = false;
};

void put_track_point(const output_plan &plan, double p, zem_buffer *out) {
    projected_point point{};
    point.p = p;
    complete_point(plan, point);
    const double values[3] = {point.r, point.s, point.p};
    zem_put_record(out, plan.io, plan.format, 3, values);
}

void run_track_job(pool_task *task) {
    track_job &job = *reinterpret_cast<track_job *>(task);
    const frame_limits &limits = job.plan->frame->limits;
    double l_min = limits.l_min, l_max = limits.l_max, dist = limits.dist;
    for (int64_t k = job.first; k < job.first + POINTS_PER_JOB; ++k) {
        double p = k == 0 ? l_min : dist * static_cast<double>(k) + l_min;
        if (!(p < l_max)) {
            put_track_point(*job.plan, l_max, &job.output);
            job.reached_end = true;
            return;
        }
        put_track_point(*job.plan, p, &job.output);
    }
}

// Jobs made after the one that reached l_max are dropped, and every job
// once output is lost.
void collect_track_job(void *owner, pool_task *task) {
    track_run &run = *static_cast<track_run *>(owner);
    track_job &job = *reinterpret_cast<track_job *>(task);
    if (run.ended) return;
    write_stage_put(*run.out, job.output.data, job.output.length);
    run.ended = job.reached_end || write_stage_failed(*run.out);
}

}   // namespace

run_failure generate_track(project_settings &settings, const projection_frame &frame, write_stage &out) {
    settings.n_outputs = 3;
    settings.output_columns[0] = COLUMN_R;
    settings.output_columns[1] = COLUMN_S;
    settings.output_columns[2] = COLUMN_P;
    settings.need_rs = true;
    const frame_limits &limits = frame.limits;
    if (limits.l_min < limits.l_max && (limits.l_max - limits.l_min) / limits.dist >= TRACK_POINT_LIMIT)
        return run_failed("Too many points to generate: the -G spacing is too small for the track length");
    if (!settings.common.io.binary_out && settings.common.defaults.header) {
        static const char labels[] = "lon\tlat\tdist\n";
        write_stage_put(out, labels, sizeof labels - 1);
    }

    output_plan plan;
    output_plan_setup(plan, settings, frame, 0);
    track_run run;
    run.plan = &plan;
    run.out = &out;
    int threads;
    if (run_failure failure = thread_count_setting(&threads); failure.failed) return failure;
    int slots = ring_size_for(threads);
    auto *jobs =
        static_cast<track_job *>(zem_memory(nullptr, static_cast<size_t>(slots), sizeof(track_job), zem_program_name));
    pool_task **tasks = nullptr;
    tasks =
        static_cast<pool_task **>(zem_memory(nullptr, static_cast<size_t>(slots), sizeof tasks[0], zem_program_name));
    for (int i = 0; i < slots; ++i) tasks[i] = &jobs[i].task;
    job_ring ring;
    job_ring_setup(ring, threads, tasks, collect_track_job, &run);

    for (int64_t first = 0; !run.ended; first += POINTS_PER_JOB) {
        auto &job = *reinterpret_cast<track_job *>(job_ring_next(ring));
        if (run.ended) break;
        job.task.run = run_track_job;
        job.plan = &plan;
        job.first = first;
        job.output.length = 0;
        job.reached_end = false;
        job_ring_submit(ring, false);
    }
    job_ring_finish(ring);
    work_pool_stop(ring.pool);
    for (int i = 0; i < slots; ++i) zem_buffer_free(&jobs[i].output);
    zem_free(jobs);
    zem_free(tasks);
    return write_stage_failed(out) ? write_stage_failure(out) : run_failure{};
}
