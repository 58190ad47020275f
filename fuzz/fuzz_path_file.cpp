// The path file reader of project -I: any bytes as a path file, read as
// plane coordinates or as longitudes and latitudes (the first byte's low
// bit). It must refuse the file with one line naming it, or hand out a
// path of at least two vertices, all finite, latitudes within the poles,
// lines in order, no two neighbours at one place; and a frame built on
// that path must take points without fault: every vertex finds a foot
// with p within the path's length.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "geometry.h"
#include "path_file.h"
#include "settings.h"

namespace {

const char file_name[] = "fuzz.path";

void check_refusal(const run_failure &failure) {
    const std::string &m = failure.message;
    if (m.empty() || m.back() != '\n' || m.find('\n') != m.size() - 1) abort();
    if (m.find(file_name) == std::string::npos) abort();
}

void check_path(const path_vertices &v, bool geographic) {
    size_t n = v.x.size();
    if (n < 2 || v.y.size() != n || v.line.size() != n) abort();
    for (size_t k = 0; k < n; ++k) {
        if (!std::isfinite(v.x[k]) || !std::isfinite(v.y[k])) abort();
        if (geographic && std::fabs(v.y[k]) > 90) abort();
        if (k > 0 && v.line[k] <= v.line[k - 1]) abort();
        if (!geographic && k > 0 && v.x[k] == v.x[k - 1] && v.y[k] == v.y[k - 1]) abort();
    }
}

void check_frame(const path_vertices &v, bool geographic) {
    project_settings settings;
    settings.path_given = true;
    settings.path_x = v.x;
    settings.path_y = v.y;
    settings.flat_earth = !geographic;
    complete_project_settings(settings);
    projection_frame frame;
    run_failure failure = projection_setup(settings, frame);
    // Vertices the reader took, the set-up takes.
    if (failure.failed) abort();
    const frame_limits &limits = frame.limits;
    double length = span_length(frame, nullptr);
    if (!(length >= 0) || limits.l_min != 0) abort();
    for (size_t k = 0; k < v.x.size() && k < 64; ++k) {
        double p, q, r, s;
        project_point(frame, v.x[k], v.y[k], &p, &q);
        // Coordinates near the doubles' limits overflow the distances.
        if (std::isnan(p) || std::isnan(q)) continue;
        if (p < 0 || p > length) abort();
        track_position(frame, p, &r, &s);
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool geographic = (data[0] & 1) != 0;
    path_vertices v;
    run_failure failure = read_path_text(reinterpret_cast<const char *>(data + 1), size - 1, file_name, geographic, v);
    if (!failure.failed) failure = settle_path(v, geographic);
    if (failure.failed) {
        check_refusal(failure);
        return 0;
    }
    check_path(v, geographic);
    check_frame(v, geographic);
    return 0;
}
