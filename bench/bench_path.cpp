// project along a path (-I): the per-point math through the path's index
// against the single great circle, on one thread, for paths of 1 000 to
// 1 000 000 vertices over one curve, and on the ellipsoid; the index's
// build time and its bytes per vertex (everything the path keeps).
//
// The curve: lat = 20 sin(lon / 10) from lon -60 to 60, about 16 000 km,
// sampled with n vertices; the points lie within 100 km of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "geometry.h"
#include "settings.h"
#include "surface_path.h"

namespace {

double curve(double lon) { return 20 * std::sin(lon / 10); }

struct points_xy {
    std::vector<double> x, y;
};

points_xy curve_vertices(size_t n) {
    points_xy v;
    for (size_t k = 0; k < n; ++k) {
        double lon = -60 + 120 * static_cast<double>(k) / static_cast<double>(n - 1);
        v.x.push_back(lon);
        v.y.push_back(curve(lon));
    }
    return v;
}

// Within 100 km (0.9 degrees) of the curve, in random order.
points_xy near_points(size_t n) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> along(-60, 60), off(-0.9, 0.9);
    points_xy pts;
    for (size_t i = 0; i < n; ++i) {
        double lon = along(random);
        pts.x.push_back(lon + off(random));
        pts.y.push_back(curve(lon) + off(random));
    }
    return pts;
}

project_settings path_settings(size_t vertices, bool ellipsoid) {
    project_settings settings;
    settings.path_given = true;
    points_xy v = curve_vertices(vertices);
    settings.path_x = v.x;
    settings.path_y = v.y;
    settings.ellipsoid = ellipsoid;
    complete_project_settings(settings);
    return settings;
}

void run_points(benchmark::State &state, const projection_frame &frame, size_t count) {
    const points_xy pts = near_points(count);
    std::vector<double> p(count), q(count), r(count), s(count);
    for (auto _ : state) {
        project_points(frame, pts.x.data(), pts.y.data(), count, p.data(), q.data());
        track_positions(frame, p.data(), count, r.data(), s.data());
        benchmark::DoNotOptimize(q.data());
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// The single great circle from -60/curve(-60) to 60/curve(60).
void single_track(benchmark::State &state) {
    project_settings settings;
    settings.ox = -60;
    settings.oy = curve(-60);
    settings.bx = 60;
    settings.by = curve(60);
    settings.end_given = true;
    complete_project_settings(settings);
    projection_frame frame;
    projection_setup(settings, frame);
    run_points(state, frame, 65536);
}

void path_track(benchmark::State &state, bool ellipsoid) {
    size_t vertices = static_cast<size_t>(state.range(0));
    project_settings settings = path_settings(vertices, ellipsoid);
    projection_frame frame;
    auto start = std::chrono::steady_clock::now();
    run_failure failure = projection_setup(settings, frame);
    double build = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failure.failed) {
        state.SkipWithError(failure.message.c_str());
        return;
    }
    const path_frame &path = path_frame_of(frame);
    run_points(state, frame, ellipsoid ? 4096 : 65536);
    state.counters["build_s"] = build;
    state.counters["bytes_per_vertex"] =
        static_cast<double>(path_frame_bytes(path)) / static_cast<double>(path.vertices);
}

BENCHMARK(single_track)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(path_track, sphere, false)->Arg(1000)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(path_track, ellipsoid, true)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}   // namespace
