// project -e: the foot of a point on a WGS 84 geodesic (-C10/20 -E30/40),
// one point at a time, for 2M points within 500 km of the track between C
// and E, for 2M points anywhere on the Earth and for 20 000 toward the
// poles of the track (|q| 80 to 100 degrees); then r, s of the track
// point at p, and GeographicLib's own direct and inverse problems for
// scale. The counter "solves" is the mean number of direct or inverse
// problems a foot took.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ellipsoid.h"

namespace {

constexpr size_t points_per_set = 2000000;

struct point {
    double lon, lat;
};

ellipsoid_frame wgs84_frame() {
    ellipsoid_frame frame;
    const double center[2] = {10, 20}, end[2] = {30, 40};
    ellipsoid_setup(frame, wgs84_equatorial_radius, wgs84_inverse_flattening, center, end, true, 0, true);
    return frame;
}

// Placed with the direct problem: a random point of the track between C
// and E, then up to 500 km either side at a right angle.
std::vector<point> near_track_points(const ellipsoid_frame &frame) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> along(0, frame.track.Distance()), across(-500e3, 500e3);
    std::vector<point> points(points_per_set);
    for (point &pt : points) {
        double lat, lon, azi, azi2;
        frame.track.Position(along(random), lat, lon, azi);
        frame.geodesic.Direct(lat, lon, azi - 90, across(random), pt.lat, pt.lon, azi2);
    }
    return points;
}

// Uniform on the sphere.
std::vector<point> points_anywhere() {
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<point> points(points_per_set);
    for (point &pt : points) {
        pt.lon = unit(random) * 360 - 180;
        pt.lat = std::asin(2 * unit(random) - 1) * 57.29577951308232;
    }
    return points;
}

void feet(benchmark::State &state, const std::vector<point> &points) {
    const ellipsoid_frame frame = wgs84_frame();
    size_t i = 0;
    double solves = 0;
    for (auto _ : state) {
        const point &pt = points[i];
        i = i + 1 == points.size() ? 0 : i + 1;
        ellipsoid_foot foot = ellipsoid_find_foot(frame, pt.lon, pt.lat);
        solves += foot.iterations;
        benchmark::DoNotOptimize(foot);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["solves"] = benchmark::Counter(solves / static_cast<double>(state.iterations()));
}

void BM_FootNearTrack(benchmark::State &state) {
    static const std::vector<point> points = near_track_points(wgs84_frame());
    feet(state, points);
}
BENCHMARK(BM_FootNearTrack);

void BM_FootAnywhere(benchmark::State &state) {
    static const std::vector<point> points = points_anywhere();
    feet(state, points);
}
BENCHMARK(BM_FootAnywhere);

// A quarter circuit from the track, give or take 10 degrees of arc, where
// every foot is found by sampling the whole track: 20 000 points.
std::vector<point> points_near_the_poles(const ellipsoid_frame &frame) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> along(-180, 180), across(80, 100);
    std::vector<point> points(20000);
    for (point &pt : points) {
        double lat, lon, azi, azi2, s12;
        frame.track.ArcPosition(along(random), lat, lon, azi, s12);
        frame.geodesic.ArcDirect(lat, lon, azi - 90, across(random), pt.lat, pt.lon, azi2);
    }
    return points;
}

void BM_FootNearThePoles(benchmark::State &state) {
    static const std::vector<point> points = points_near_the_poles(wgs84_frame());
    feet(state, points);
}
BENCHMARK(BM_FootNearThePoles);

void BM_TrackPosition(benchmark::State &state) {
    const ellipsoid_frame frame = wgs84_frame();
    double p = 0;
    for (auto _ : state) {
        double r, s;
        ellipsoid_track_position(frame, p, &r, &s);
        p = p < 2900 ? p + 0.37 : 0;
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackPosition);

void BM_GeographicLibDirect(benchmark::State &state) {
    const ellipsoid_frame frame = wgs84_frame();
    double distance = 1;
    for (auto _ : state) {
        double lat, lon, azi;
        frame.geodesic.Direct(25, 15, 40, distance, lat, lon, azi);
        distance = distance < 5e6 ? distance * 1.1 : 1;
        benchmark::DoNotOptimize(lat);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeographicLibDirect);

void BM_GeographicLibInverse(benchmark::State &state) {
    static const std::vector<point> points = points_anywhere();
    const ellipsoid_frame frame = wgs84_frame();
    size_t i = 0;
    for (auto _ : state) {
        const point &pt = points[i];
        i = i + 1 == points.size() ? 0 : i + 1;
        double s12, azi1, azi2;
        frame.geodesic.Inverse(25, 15, pt.lat, pt.lon, s12, azi1, azi2);
        benchmark::DoNotOptimize(s12);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeographicLibInverse);

}   // namespace
