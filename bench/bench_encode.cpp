// Image data encoding: a 4000x3000 24-bit photograph-like and map-like
// raster through quillo's encoders, and the same pixels through netpbm's
// pnmtops (Flate, ASCII85, level 3) for reference. Counters: output_bytes,
// the size of the encoded text; bytes_per_second, pixel bytes in per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "encode_internal.h"

namespace {

// Both pictures have these dimensions: 3 * 4000 * 3000 = 36,000,000 bytes, in rows of 12,000 bytes
// with no padding between them.
constexpr int width = 4000, height = 3000;

// Pixels lie row by row, three bytes each. The name is both the benchmark label and a part of the
// temporary file names, so it must stay fit for a path.
struct image {
    std::vector<unsigned char> rgb;
    const char *name;
};

// Smooth shading with fine texture and sensor noise.
const image &photo() {
    // Built on the first call and kept for the whole run. The benchmarks fetch the picture before
    // their timing loops, so making it is not timed.
    static image picture = [] {
        image made{std::vector<unsigned char>(3ul * width * height), "photo"};
        // The fixed seed gives the same noise on each run, which keeps output_bytes comparable
        // between runs.
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0, 3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // Stays within 0.5 +/- 0.35, that is 0.15 to 0.85.
                double light = 0.5 + 0.25 * std::sin(x / 310.0) * std::cos(y / 270.0) + 0.1 * std::sin((x + y) / 37.0);
                double texture = 0.05 * std::sin(x / 3.1 + std::sin(y / 5.3) * 2);
                for (int c = 0; c < 3; c++) {
                    // The channels are scaled by 0.7, 0.85 and 1, and each draws its own noise.
                    // Without noise v lies between about 14 and 229.5, so the clamp below only
                    // catches rare tails; it must stay, because converting an out-of-range double
                    // to unsigned char is undefined.
                    double v = 255 * (light * (0.7 + 0.15 * c) + texture) + noise(random);
                    // For example x = 2, y = 1, c = 0 gives byte 3 * (4000 + 2) = 12006.
                    made.rgb[3ul * (static_cast<size_t>(y) * width + static_cast<size_t>(x)) + static_cast<size_t>(c)] =
                        static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
                }
            }
        return made;
    }();
    return picture;
}

// Flat colour bands of a relief, black contour lines between them.
const image &map() {
    static image picture = [] {
        image made{std::vector<unsigned char>(3ul * width * height), "map"};
        // One row for each value band() can return, 0 to 9; change the clamp there if rows are
        // added or removed.
        static const unsigned char palette[10][3] = {{0, 90, 160},    {60, 140, 200},  {120, 180, 110}, {160, 200, 120},
                                                     {210, 220, 140}, {230, 200, 120}, {200, 160, 100}, {170, 120, 80},
                                                     {220, 220, 220}, {255, 255, 255}};
        // h lies in -1.5 to 1.5 and is scaled to 0 to 10; the clamp folds the top end, 10, into
        // band 9. At x = y = 0, h is 0 and the band is 5.
        auto band = [](int x, int y) {
            double h = std::sin(x / 400.0) * std::cos(y / 350.0) + 0.5 * std::sin((x - 2 * y) / 230.0);
            return std::clamp(static_cast<int>((h + 1.5) / 3.0 * 10), 0, 9);
        };
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int b = band(x, y);
                // Only the left and upper neighbours are compared, so a boundary is marked on one
                // side and not doubled. The first row and column have no line pixels, which also
                // keeps the neighbours inside the picture.
                bool line = x > 0 && y > 0 && (band(x - 1, y) != b || band(x, y - 1) != b);
                for (int c = 0; c < 3; c++)
                    made.rgb[3ul * (static_cast<size_t>(y) * width + static_cast<size_t>(x)) + static_cast<size_t>(c)] =
                        line ? 0 : palette[b][c];
            }
        return made;
    }();
    return picture;
}

// Matches the first benchmark argument: 0 is the photo, anything else the map.
const image &pick(int which) { return which == 0 ? photo() : map(); }

// The encoders' sink: context must point to a size_t, which grows by the length of each piece. The
// bytes are dropped, so no output file weighs on the timing.
void count_only(void *context, const char *, size_t length) { *static_cast<size_t *>(context) += length; }

void report(benchmark::State &state, size_t output) {
    // The cast comes first so that the product is 64 bits wide; in int, 60 iterations of
    // 36,000,000 bytes would overflow.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 * width * height);
    state.counters["output_bytes"] = static_cast<double>(output);
}

// Flate with the PNG predictors, at the zlib level of the second argument.
void BM_flate(benchmark::State &state) {
    const image &picture = pick(static_cast<int>(state.range(0)));
    state.SetLabel(picture.name);
    size_t output = 0;
    for (auto _ : state) {
        // count_only adds up, so without this reset the counter would give the sum over all
        // iterations instead of the size of one encoding.
        output = 0;
        quillo_encode_flate({picture.rgb.data(), 3ul * width, height, 3}, static_cast<int>(state.range(1)),
                            {count_only, &output});
    }
    report(state, output);
}
// Two pictures times five levels make ten runs, each of exactly one encoding.
BENCHMARK(BM_flate)->ArgsProduct({{0, 1}, {1, 3, 4, 6, 9}})->Unit(benchmark::kMillisecond)->Iterations(1);

// Flate without predictors, as pnmtops writes it, at the zlib level of the
// second argument.
void BM_flate_unpredicted(benchmark::State &state) {
    const image &picture = pick(static_cast<int>(state.range(0)));
    state.SetLabel(picture.name);
    size_t output = 0;
    for (auto _ : state) {
        output = 0;
        // The last member is bytes_per_pixel; 0 here, against 3 in BM_flate, is what turns the
        // predictors off.
        quillo_encode_flate({picture.rgb.data(), 3ul * width, height, 0}, static_cast<int>(state.range(1)),
                            {count_only, &output});
    }
    report(state, output);
}
BENCHMARK(BM_flate_unpredicted)->ArgsProduct({{0, 1}, {6, 9}})->Unit(benchmark::kMillisecond)->Iterations(1);

// What the image operators do: the plan chosen from the pixels, then Flate.
void BM_flate_planned(benchmark::State &state) {
    const image &picture = pick(static_cast<int>(state.range(0)));
    state.SetLabel(picture.name);
    size_t output = 0;
    for (auto _ : state) {
        output = 0;
        // Made afresh in each iteration, because the plan overwrites bytes_per_pixel below and
        // must start from 3 again.
        quillo_rows rows{picture.rgb.data(), 3ul * width, height, 3};
        // Planning sits inside the loop, so its cost counts in the result.
        quillo_flate_plan plan = quillo_plan_flate(rows);
        // The plan's pixel size and level belong together: both must reach the encoder.
        rows.bytes_per_pixel = plan.bytes_per_pixel;
        quillo_encode_flate(rows, plan.zlib_level, {count_only, &output});
    }
    report(state, output);
}
BENCHMARK(BM_flate_planned)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// netpbm's pnmtops -psfilter -level=3 -flate -ascii85 on the same pixels,
// the whole program timed; skipped when pnmtops is not installed.
void BM_pnmtops_reference(benchmark::State &state) {
    const image &picture = pick(static_cast<int>(state.range(0)));
    state.SetLabel(picture.name);
    const char *program = "/usr/bin/pnmtops";
    if (access(program, X_OK) != 0) {
        state.SkipWithError("pnmtops not installed (apt-get install netpbm)");
        return;
    }
    // The process id keeps concurrent runs apart, the name the two pictures.
    std::string base = "/tmp/bench_encode_" + std::to_string(getpid()) + "_" + picture.name;
    std::string ppm = base + ".ppm", ps = base + ".ps";
    if (FILE *out = std::fopen(ppm.c_str(), "wb")) {
        // A maximum value of 255 means one byte per sample in P6, so the pixels can follow the
        // header unchanged.
        std::fprintf(out, "P6\n%d %d\n255\n", width, height);
        std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out);
        std::fclose(out);
    }
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, ppm.c_str(), O_RDONLY, 0);
        // O_TRUNC leaves only the latest run's output in the file, so the size taken after the
        // loop is that of one encoding.
        posix_spawn_file_actions_addopen(&actions, 1, ps.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn takes pointers to non-const char but does not change the strings; the null
        // pointer ends the list.
        char *argv[] = {const_cast<char *>("pnmtops"), const_cast<char *>("-psfilter"), const_cast<char *>("-level=3"),
                        const_cast<char *>("-flate"),  const_cast<char *>("-ascii85"),  nullptr};
        pid_t pid;
        int status = 0;
        // Waiting inside the loop makes the time cover the child from start to exit.
        if (posix_spawn(&pid, program, &actions, nullptr, argv, nullptr) == 0) waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    FILE *in = std::fopen(ps.c_str(), "rb");
    long size = 0;
    if (in) {
        std::fseek(in, 0, SEEK_END);
        size = std::ftell(in);
        std::fclose(in);
    }
    report(state, static_cast<size_t>(size));
    std::remove(ppm.c_str());
    std::remove(ps.c_str());
}
// The work happens in a child process, whose CPU time is not in this process's own; the rate has
// to rest on wall-clock time.
BENCHMARK(BM_pnmtops_reference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}   // namespace
