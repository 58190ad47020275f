// zemtools._core: project's frame and point operations for numpy arrays.
//
// The frame is built as the command line builds it: the keywords fill
// project's settings as its option pass would fill them from the options
// they stand for, then go through project's own validation and set-up, and
// the points go through the batch functions of project's record path
// (project_points, track_positions, wrap_r, the units of the surface), so
// the numbers are bit for bit those of `project ... -bo`. The Python
// package around this module (zemtools/__init__.py) checks the keywords'
// types and turns array-likes into contiguous doubles.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "geometry.h"
#include "output.h"
#include "points.h"
#include "settings.h"
#include "track.h"
#include "work_pool.h"
#include "wrap.h"
#include "zem.h"

namespace py = pybind11;

namespace {

// Points one worker takes at a time: large enough that handing out a chunk
// costs nothing beside it, small enough that two threads share the work
// evenly. Arrays of one chunk or less never start a thread.
constexpr size_t POINTS_PER_CHUNK = 32768;

// The settings, the frame and the output plan of one call; the plan points
// at the other two, so the set-up is built in place and never moved.
struct frame_setup {
    project_settings settings;
    projection_frame frame;
    output_plan plan;
    frame_setup() = default;
    frame_setup(const frame_setup &) = delete;
    frame_setup &operator=(const frame_setup &) = delete;
};

using pair = std::array<double, 2>;

// The keywords of a frame, as numbers: what the options -C, -E, -A, -T, -I,
// -N, -Q, -D, -e, -G and -L would carry.
struct frame_keywords {
    std::optional<pair> center;
    bool path = false;   // -I: the vertices path_x, path_y
    std::vector<double> path_x, path_y;
    std::optional<pair> end, pole;
    std::optional<double> azimuth;
    bool flat = false, km = false;
    std::string wrap;                    // "", "dateline" or "greenwich"
    py::object ellipsoid = py::none();   // None, True (WGS 84) or (a, 1/f)
    std::optional<double> spacing;       // a track
    std::optional<pair> length;
};

// A coordinate as the option pass reads it: a number that is not finite is
// no coordinate (NaN), which validation refuses.
double coordinate(double value) { return std::isfinite(value) ? value : NAN; }

// project_settings as the option pass fills them for the options the
// keywords stand for.
void fill_settings(const frame_keywords &k, project_settings &settings) {
    if (k.center) {
        settings.ox = coordinate((*k.center)[0]);
        settings.oy = coordinate((*k.center)[1]);
        settings.centre_scan = 2;
        settings.centre_given = true;
    }
    if (k.path) {
        settings.path_given = true;
        settings.path_x = k.path_x;
        settings.path_y = k.path_y;
    }
    if (k.end) {
        settings.bx = coordinate((*k.end)[0]);
        settings.by = coordinate((*k.end)[1]);
        settings.end_scan = 2;
        settings.end_given = true;
        settings.n_definitions++;
    }
    if (k.azimuth) {
        settings.azimuth = *k.azimuth;
        settings.azimuth_read = true;
        settings.n_definitions++;
    }
    if (k.pole) {
        settings.px = coordinate((*k.pole)[0]);
        settings.py = coordinate((*k.pole)[1]);
        settings.pole_scan = 2;
        settings.pole_given = true;
        settings.n_definitions++;
    }
    settings.flat_earth = k.flat;
    settings.map_units = k.km;
    settings.dateline = k.wrap == "dateline";
    settings.greenwich = k.wrap == "greenwich";
    if (!k.ellipsoid.is_none()) {
        settings.ellipsoid = true;   // WGS 84 unless given
        if (!py::isinstance<py::bool_>(k.ellipsoid)) {
            pair given = k.ellipsoid.cast<pair>();
            settings.ellipsoid_read = ellipsoid_is_sound(given[0], given[1]);
            if (settings.ellipsoid_read) {
                settings.ellipsoid_a = given[0];
                settings.ellipsoid_inverse_flattening = given[1];
            }
        }
    }
    if (k.spacing) {
        settings.generate = true;
        settings.dist = *k.spacing;
        settings.dist_read = true;
    }
    if (k.length) {
        settings.check_length = true;
        settings.l_min = (*k.length)[0];
        settings.l_max = (*k.length)[1];
        settings.length_scan = 2;
    }
}

[[noreturn]] void refuse(std::string messages) {
    while (!messages.empty() && messages.back() == '\n') messages.pop_back();
    throw py::value_error(messages);
}

// Validation and set-up of the command line, main.cpp's steps in main.cpp's
// order, with the messages raised as ValueError.
void set_up_frame(const frame_keywords &keywords, frame_setup &setup) {
    fill_settings(keywords, setup.settings);
    std::vector<std::string> refusals = validate_project_settings(setup.settings);
    if (!refusals.empty()) {
        std::string messages;
        for (const std::string &message : refusals) messages += message;
        refuse(messages);
    }
    complete_project_settings(setup.settings);
    if (run_failure failure = projection_setup(setup.settings, setup.frame); failure.failed) refuse(failure.message);
    // Every column is made: r and s too, whatever a -F would have said.
    setup.settings.need_rs = true;
    output_plan_setup(setup.plan, setup.settings, setup.frame, 0);
}

// `threads`, or ZEM_THREADS as the command line reads it, or every core.
int thread_count(int asked) {
    if (asked > 0) return asked > WORK_POOL_MAX_THREADS ? WORK_POOL_MAX_THREADS : asked;
    int threads = 1;
    run_failure failure = thread_count_setting(&threads);
    if (failure.failed) throw py::value_error(failure.message.substr(0, failure.message.size() - 1));
    return threads;
}

struct point_chunk {
    pool_task task;   // first: the pool hands this back
    const output_plan *plan;
    const std::atomic<bool> *abandoned;   // set: the call is ending, leave the chunk undone
    size_t first, count;
    const double *x, *y;     // project: the input points
    double *p, *q, *r, *s;   // q is null for a track
    int64_t track_points;    // track: the number of points; the last is l_max
};
static_assert(std::is_standard_layout_v<point_chunk> && offsetof(point_chunk, task) == 0,
              "a pool_task pointer converts back to its point_chunk");

// What complete_point does after the track position, for a run of points
// whose r and s came from one track_positions call: r wrapped, then p and
// q in the output units the surface gives them.
void finish_points(const output_plan &plan, double *p, double *q, double *r, size_t n) {
    const project_settings &settings = *plan.settings;
    // Without -D wrap_r leaves r as it is: no call a point then.
    if (settings.greenwich || settings.dateline)
        for (size_t i = 0; i < n; ++i) r[i] = wrap_r(r[i], settings.greenwich, settings.dateline);
    const frame_units &units = plan.frame->units;
    if (!units.scaled) return;
    const double factor = units.output_per_frame;
    for (size_t i = 0; i < n; ++i) p[i] *= factor;
    if (q)
        for (size_t i = 0; i < n; ++i) q[i] *= factor;
}

// The record path's steps, a chunk at a time: project_points, then
// track_positions from the unscaled p, then finish_points.
void run_project_chunk(pool_task *task) {
    const point_chunk &chunk = *reinterpret_cast<point_chunk *>(task);
    if (chunk.abandoned->load(std::memory_order_relaxed)) return;
    const output_plan &plan = *chunk.plan;
    size_t at = chunk.first, n = chunk.count;
    project_points(*plan.frame, chunk.x + at, chunk.y + at, n, chunk.p + at, chunk.q + at);
    track_positions(*plan.frame, chunk.p + at, n, chunk.r + at, chunk.s + at);
    finish_points(plan, chunk.p + at, chunk.q + at, chunk.r + at, n);
}

// The p of point k of a track, as project -G makes it: from the index, so
// no rounding builds up, and l_max last.
double track_p(const frame_limits &limits, int64_t k, int64_t points) {
    if (k == points - 1) return limits.l_max;
    return k == 0 ? limits.l_min : limits.dist * static_cast<double>(k) + limits.l_min;
}

void run_track_chunk(pool_task *task) {
    const point_chunk &chunk = *reinterpret_cast<point_chunk *>(task);
    if (chunk.abandoned->load(std::memory_order_relaxed)) return;
    const output_plan &plan = *chunk.plan;
    size_t at = chunk.first, n = chunk.count;
    for (size_t i = at; i < at + n; ++i)
        chunk.p[i] = track_p(plan.frame->limits, static_cast<int64_t>(i), chunk.track_points);
    track_positions(*plan.frame, chunk.p + at, n, chunk.r + at, chunk.s + at);
    finish_points(plan, chunk.p + at, nullptr, chunk.r + at, n);
}

// Python runs its signal handlers (Ctrl-C's KeyboardInterrupt among them)
// on the main thread only, and only when it holds the GIL: a call made
// there looks for a pending signal after each chunk, and ends within a
// chunk's time rather than at the end of the whole array.
bool on_main_thread() {
    py::object main = py::module_::import("threading").attr("main_thread")();
    return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

// True, with the handler's exception set, when a signal handler raised.
bool signal_raised() {
    py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
}

// Hands the chunks to the command line's worker pool and waits for them in
// order; the pool's threads are joined however this ends.
class chunk_run {
public:
    explicit chunk_run(int threads) { pool_.threads = threads; }
    ~chunk_run() {
        // Chunks not yet started see `abandoned` and return at once.
        for (size_t i = 0; i < submitted_; ++i) work_pool_wait(pool_, submitted_tasks_[i]);
        work_pool_stop(pool_);
    }
    chunk_run(const chunk_run &) = delete;
    chunk_run &operator=(const chunk_run &) = delete;

    // False when a signal handler raised: the chunks still to come are
    // abandoned, and the exception is left set for the caller.
    bool run(std::vector<point_chunk> &chunks, std::atomic<bool> &abandoned, bool watch_signals) {
        submitted_tasks_.reserve(chunks.size());
        if (pool_.threads <= 1) {
            // One thread: each chunk runs here as it is handed over.
            for (point_chunk &chunk : chunks) {
                hand_over(chunk, 0);
                if (watch_signals && &chunk != &chunks.back() && signal_raised()) return false;
            }
            return true;
        }
        // More than one chunk: the workers start at once, rather than the
        // first chunk running alone on this thread before the others go out.
        for (point_chunk &chunk : chunks) hand_over(chunk, 1);
        if (!watch_signals) return true;
        for (size_t i = 0; i + 1 < chunks.size(); ++i) {
            work_pool_wait(pool_, &chunks[i].task);
            if (signal_raised()) {
                abandoned.store(true, std::memory_order_relaxed);
                return false;
            }
        }
        return true;
    }

private:
    void hand_over(point_chunk &chunk, int busy) {
        submitted_tasks_.push_back(&chunk.task);
        work_pool_submit(pool_, &chunk.task, busy);
        ++submitted_;
    }

    work_pool pool_;
    std::vector<pool_task *> submitted_tasks_;
    size_t submitted_ = 0;
};

std::vector<point_chunk> make_chunks(const output_plan &plan, size_t points, void (*run)(pool_task *)) {
    std::vector<point_chunk> chunks;
    chunks.reserve(points / POINTS_PER_CHUNK + 1);
    for (size_t first = 0; first < points; first += POINTS_PER_CHUNK) {
        point_chunk chunk{};
        chunk.task.run = run;
        chunk.plan = &plan;
        chunk.first = first;
        chunk.count = points - first < POINTS_PER_CHUNK ? points - first : POINTS_PER_CHUNK;
        chunks.push_back(chunk);
    }
    return chunks;
}

// Raises what a signal handler raised (KeyboardInterrupt for Ctrl-C); the
// arrays are then dropped unfinished.
void run_chunks(std::vector<point_chunk> &chunks, int threads) {
    if (chunks.empty()) return;
    std::atomic<bool> abandoned{false};
    for (point_chunk &chunk : chunks) chunk.abandoned = &abandoned;
    int useful = chunks.size() < static_cast<size_t>(threads) ? static_cast<int>(chunks.size()) : threads;
    bool watch_signals = chunks.size() > 1 && on_main_thread();
    bool finished;
    {
        py::gil_scoped_release unlocked;
        chunk_run run(useful);
        finished = run.run(chunks, abandoned, watch_signals);
    }
    if (!finished) throw py::error_already_set();
}

using double_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

double *data_of(double_array &array) { return array.mutable_data(); }

py::tuple project_arrays(const double_array &x, const double_array &y, const frame_keywords &keywords, int threads) {
    if (x.ndim() != 1 || y.ndim() != 1 || x.shape(0) != y.shape(0))
        throw py::value_error("zemtools: lon and lat must be 1-D arrays of one length");
    frame_setup setup;
    set_up_frame(keywords, setup);
    int workers = thread_count(threads);
    size_t points = static_cast<size_t>(x.shape(0));
    double_array p(x.shape(0)), q(x.shape(0)), r(x.shape(0)), s(x.shape(0));

    std::vector<point_chunk> chunks = make_chunks(setup.plan, points, run_project_chunk);
    for (point_chunk &chunk : chunks) {
        chunk.x = x.data();
        chunk.y = y.data();
        chunk.p = data_of(p);
        chunk.q = data_of(q);
        chunk.r = data_of(r);
        chunk.s = data_of(s);
    }
    run_chunks(chunks, workers);
    return py::make_tuple(p, q, r, s);
}

// The number of points -G makes: l_min, l_min + dist, ... every one below
// l_max, then l_max itself.
int64_t track_point_count(const frame_limits &limits) {
    double l_min = limits.l_min, l_max = limits.l_max, dist = limits.dist;
    if (!(l_min < l_max)) return 1;
    double steps = (l_max - l_min) / dist;
    if (steps >= TRACK_POINT_LIMIT)
        throw py::value_error("project: Too many points to generate: the -G spacing is too small for the track length");
    // The first k whose p is not below l_max, from an estimate that rounding
    // can leave one off either way.
    auto below_end = [&](int64_t k) { return dist * static_cast<double>(k) + l_min < l_max; };
    int64_t k = steps >= 1 ? static_cast<int64_t>(steps) : 1;
    while (k > 1 && !below_end(k - 1)) --k;
    while (below_end(k)) ++k;
    return k + 1;
}

py::tuple track_arrays(const frame_keywords &keywords, int threads) {
    frame_setup setup;
    set_up_frame(keywords, setup);
    if (!setup.settings.generate) throw py::value_error("zemtools: a track needs a spacing");
    int workers = thread_count(threads);
    int64_t points = track_point_count(setup.frame.limits);
    if (static_cast<uint64_t>(points) > PTRDIFF_MAX / sizeof(double))
        throw py::value_error("project: Too many points to generate: the -G spacing is too small for the track length");
    auto length = static_cast<py::ssize_t>(points);
    double_array r(length), s(length), p(length);

    std::vector<point_chunk> chunks = make_chunks(setup.plan, static_cast<size_t>(points), run_track_chunk);
    for (point_chunk &chunk : chunks) {
        chunk.track_points = points;
        chunk.r = data_of(r);
        chunk.s = data_of(s);
        chunk.p = data_of(p);
    }
    run_chunks(chunks, workers);
    return py::make_tuple(r, s, p);
}

}   // namespace

PYBIND11_MODULE(_core, module) {
    // The messages name the program whose options the keywords stand for.
    zem_program_name = "project";
    module.doc() = "project's frame and point operations for arrays of doubles; use the zemtools package.";
    py::class_<frame_keywords>(module, "Frame", "The keywords of a frame, as the numbers of project's options.")
        .def(py::init<>())
        .def_readwrite("center", &frame_keywords::center)
        .def_readwrite("path", &frame_keywords::path)
        .def_readwrite("path_x", &frame_keywords::path_x)
        .def_readwrite("path_y", &frame_keywords::path_y)
        .def_readwrite("end", &frame_keywords::end)
        .def_readwrite("pole", &frame_keywords::pole)
        .def_readwrite("azimuth", &frame_keywords::azimuth)
        .def_readwrite("flat", &frame_keywords::flat)
        .def_readwrite("km", &frame_keywords::km)
        .def_readwrite("wrap", &frame_keywords::wrap)
        .def_readwrite("ellipsoid", &frame_keywords::ellipsoid)
        .def_readwrite("spacing", &frame_keywords::spacing)
        .def_readwrite("length", &frame_keywords::length);
    module.def("project", &project_arrays, py::arg("x"), py::arg("y"), py::arg("frame"), py::arg("threads") = 0,
               "p, q, r, s of 1-D contiguous doubles x, y in the frame.");
    module.def("track", &track_arrays, py::arg("frame"), py::arg("threads") = 0,
               "r, s, p of the points that project -G makes for the frame.");
    module.attr("chunk_points") = POINTS_PER_CHUNK;
    module.attr("max_threads") = int(WORK_POOL_MAX_THREADS);
}
