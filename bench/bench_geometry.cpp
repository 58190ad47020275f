// The bare per-point math of project: project_point then track_position,
// one point at a time, and the same over blocks of points on each path of
// geometry_vector (8 lanes, 4 lanes, one lane, and the glibc reference).
// The end-to-end timings of the program are measured against this; the
// block figure on the CPU's own path is the floor of the math.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "geometry.h"
#include "geometry_vector.h"
#include "settings.h"
#include "surface_sphere.h"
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

project_settings settings_for(bool flat) {
    project_settings settings;
    settings.ox = 10;
    settings.oy = 20;
    settings.bx = 30;
    settings.by = 40;
    settings.end_given = true;
    settings.flat_earth = flat;
    return settings;
}

projection_frame frame_for(bool flat) {
    projection_frame frame;
    projection_setup(settings_for(flat), frame);
    return frame;
}

void project_and_track(benchmark::State &state, bool flat) {
    const std::vector<point> points = sample_points(flat);
    const projection_frame frame = frame_for(flat);
    size_t i = 0;
    for (auto _ : state) {
        const point &pt = points[i++ & (points.size() - 1)];
        double p, q, r, s;
        project_point(frame, pt.x, pt.y, &p, &q);
        track_position(frame, p, &r, &s);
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

// Blocks of 4096 points as the record path hands them over: p and q of
// every point, then r and s of every track point.
void block_project_and_track(benchmark::State &state, bool flat) {
    vector_path path = static_cast<vector_path>(state.range(0));
    if (!vector_path_runs(path)) {
        state.SkipWithError("this CPU cannot run the path");
        return;
    }
    // The sphere's frame made on the path; the plane has none.
    projection_frame frame = frame_for(flat);
    if (!flat) {
        auto sphere = std::make_shared<sphere_frame>();
        sphere_frame_on_path(settings_for(flat), path, *sphere);
        frame.state = std::move(sphere);
    }
    const std::vector<point> points = sample_points(flat);
    std::vector<double> x(points.size()), y(points.size()), p(points.size()), q(points.size()), r(points.size()),
        s(points.size());
    for (size_t i = 0; i < points.size(); ++i) x[i] = points[i].x, y[i] = points[i].y;
    for (auto _ : state) {
        project_points(frame, x.data(), y.data(), x.size(), p.data(), q.data());
        track_positions(frame, p.data(), p.size(), r.data(), s.data());
        benchmark::DoNotOptimize(q.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
    state.SetLabel(vector_path_name(path));
}

BENCHMARK_CAPTURE(project_and_track, sphere, false);
BENCHMARK_CAPTURE(project_and_track, flat, true);
BENCHMARK_CAPTURE(project_only, sphere, false);
BENCHMARK_CAPTURE(project_only, flat, true);
BENCHMARK(wrap_both);
BENCHMARK_CAPTURE(block_project_and_track, sphere, false)
    ->Arg(VECTOR_PATH_REFERENCE)
    ->Arg(VECTOR_PATH_SCALAR)
    ->Arg(VECTOR_PATH_AVX2)
    ->Arg(VECTOR_PATH_AVX512);
BENCHMARK_CAPTURE(block_project_and_track, flat, true)->Arg(VECTOR_PATH_SCALAR);

}   // namespace
