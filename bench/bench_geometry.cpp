// The bare per-point math of project: project_point then track_position,
// as record input and output apply them to every point. The end-to-end
// timings of the program are measured against this.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "geometry.h"
#include "settings.h"
#include "wrap.h"

namespace {

struct point {
    double x, y;
};

std::vector<point> sample_points(bool flat) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), plane(-1000, 1000);
    std::vector<point> points(4096);
    for (auto &pt : points) pt = flat ? point{plane(random), plane(random)} : point{lon(random), lat(random)};
    return points;
}

projection_frame frame_for(bool flat) {
    project_settings settings;
    settings.ox = 10;
    settings.oy = 20;
    settings.bx = 30;
    settings.by = 40;
    settings.end_given = true;
    settings.flat_earth = flat;
    projection_frame frame;
    projection_setup(settings, frame);
    return frame;
}

void project_and_track(benchmark::State &state, bool flat) {
    const std::vector<point> points = sample_points(flat);
    const projection_frame frame = frame_for(flat);
    track_batch batch;
    track_batch_setup(frame, batch);
    size_t i = 0;
    for (auto _ : state) {
        const point &pt = points[i++ & (points.size() - 1)];
        double p, q, r, s;
        project_point(frame, pt.x, pt.y, &p, &q);
        track_position(frame, batch, p, &r, &s);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}

void project_only(benchmark::State &state, bool flat) {
    const std::vector<point> points = sample_points(flat);
    const projection_frame frame = frame_for(flat);
    size_t i = 0;
    for (auto _ : state) {
        const point &pt = points[i++ & (points.size() - 1)];
        double p, q;
        project_point(frame, pt.x, pt.y, &p, &q);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(state.iterations());
}

void wrap_both(benchmark::State &state) {
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> r(-1000, 1000);
    std::vector<double> values(4096);
    for (double &v : values) v = r(random);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(wrap_r(values[i++ & 4095], true, true));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(project_and_track, sphere, false);
BENCHMARK_CAPTURE(project_and_track, flat, true);
BENCHMARK_CAPTURE(project_only, sphere, false);
BENCHMARK_CAPTURE(project_only, flat, true);
BENCHMARK(wrap_both);

}   // namespace
