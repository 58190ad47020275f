// Reading a path's vertices, with every refusal naming the file and line
// (or the vertex) at fault.
#include "path_file.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zem.h"

namespace {

// Two unit vectors this near parallel are one place, or antipodes: the
// sphere's own bound for C and E (4 ulps of 1, about 6 nm on the Earth).
constexpr double parallel_cross_norm = 4 * DBL_EPSILON;

// An empty name marks vertices given as arrays, so the same number reads as a vertex count from 1
// instead of a file line.
std::string where(const path_vertices &v, long line) {
    if (v.name.empty()) return zem_formatted("Path vertex %ld", line);
    return zem_formatted("Path file %s, line %ld", v.name.c_str(), line);
}

std::string what(const path_vertices &v) {
    if (v.name.empty()) return "The path";
    return zem_formatted("Path file %s", v.name.c_str());
}

run_failure check_vertex(const path_vertices &v, long line, double x, double y, bool geographic) {
    // Tested before the latitude, because a NaN compares false with 90 and would pass the check
    // below.
    if (!std::isfinite(x) || !std::isfinite(y))
        return run_failed("%s: x and y must be finite numbers", where(v, line).c_str());
    if (geographic && std::fabs(y) > 90)
        return run_failed("%s: latitude %.17g is beyond the poles", where(v, line).c_str(), y);
    return {};
}

// The conversion takes latitude before longitude, the reverse of the order used here.
void unit_vector(double lon, double lat, double out[3]) { zem_geo_to_cart(&lat, &lon, out, 1); }

}   // namespace

run_failure read_path_text(const char *text, size_t length, const char *name, bool geographic, path_vertices &out) {
    out = path_vertices{};
    out.name = name;
    zem_field_buffer fields{};
    const zem_io_mode mode{};
    run_failure failure;
    long line = 0;
    // A copy with a NUL after every line: the field scanner looks one byte
    // past a line for a digit.
    std::string copy(text, length);
    // A failure ends the loop rather than returning, so that the field buffer is still freed
    // below.
    for (size_t at = 0; at < copy.size() && !failure.failed;) {
        size_t end = copy.find('\n', at);
        if (end == std::string::npos) end = copy.size();
        // Skipped lines count too, so that the number in a message matches the file.
        ++line;
        size_t stop = end;
        // With "1 2\r\n" at the start, end is 4 and stop becomes 3, so the parser gets the three
        // characters "1 2".
        if (stop > at && copy[stop - 1] == '\r') --stop;
        char kept = copy[stop];
        copy[stop] = '\0';
        zem_record_shape shape{0, false};
        zem_record record = zem_parse_line(copy.c_str() + at, stop - at, &shape, &fields, mode);
        copy[stop] = kept;
        at = end + 1;
        // Tested before the count, so that a line without a record is passed over and not refused
        // for having fewer than two numbers.
        if (record.status & ZEM_IO_NOTHING) continue;
        if (record.fault != ZEM_FAULT_NONE || record.count < 2) {
            failure = run_failed("%s: x and y must be numbers", where(out, line).c_str());
            break;
        }
        double x = record.fields[0], y = record.fields[1];
        failure = check_vertex(out, line, x, y, geographic);
        // Stored even when the check has just failed; the loop then ends, and the caller must not
        // use `out`.
        out.x.push_back(x);
        out.y.push_back(y);
        out.line.push_back(line);
    }
    zem_free(fields.values);
    return failure;
}

run_failure read_path_file(const char *name, bool geographic, path_vertices &out) {
    FILE *file = fopen(name, "rb");
    if (!file) return run_failed("Cannot open path file %s: %s", name, strerror(errno));
    std::string text;
    char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    bool failed = ferror(file) != 0;
    // Saved before fclose, which may change errno.
    int error = errno;
    fclose(file);
    if (failed) return run_failed("Cannot read path file %s: %s", name, strerror(error));
    return read_path_text(text.data(), text.size(), name, geographic, out);
}

run_failure read_path_arrays(const double *x, const double *y, size_t n, bool geographic, path_vertices &out) {
    // This leaves the name empty, which makes messages speak of vertices.
    out = path_vertices{};
    for (size_t k = 0; k < n; ++k) {
        long line = static_cast<long>(k + 1);
        if (run_failure failure = check_vertex(out, line, x[k], y[k], geographic); failure.failed) return failure;
        out.x.push_back(x[k]);
        out.y.push_back(y[k]);
        out.line.push_back(line);
    }
    return {};
}

// Compacts the arrays in place: `kept` never passes k, so no vertex is overwritten before it is
// read. After a failure the arrays may be partly compacted.
run_failure settle_path(path_vertices &v, bool geographic) {
    size_t kept = 0;
    double last[3] = {0, 0, 0};
    for (size_t k = 0; k < v.x.size(); ++k) {
        double here[3] = {0, 0, 0};
        bool same;
        if (geographic) {
            unit_vector(v.x[k], v.y[k], here);
            double cross[3];
            zem_cross3(last, here, cross);
            // The cross product's length is the sine of the angle, near 0 both at 0 and at 180
            // degrees; the dot product's sign tells them apart. Longitudes 0 and 180 on the
            // equator give a dot product of -1 and are refused. Before the first vertex is kept,
            // `last` is zero and would look parallel to everything, hence the test of `kept`.
            bool parallel = kept > 0 && std::sqrt(zem_dot3(cross, cross)) <= parallel_cross_norm;
            same = parallel && zem_dot3(last, here) > 0;
            if (parallel && !same)
                return run_failed("%s: the vertex is antipodal to the one before it, and the great circle between "
                                  "them is not defined",
                                  where(v, v.line[k]).c_str());
        } else {
            // In the plane only exactly equal coordinates merge.
            same = kept > 0 && v.x[k] == v.x[kept - 1] && v.y[k] == v.y[kept - 1];
        }
        if (same) continue;
        v.x[kept] = v.x[k];
        v.y[kept] = v.y[k];
        v.line[kept] = v.line[k];
        ++kept;
        // Comparison is with the last vertex kept, not the last one read, so a run of tiny steps
        // cannot merge without limit.
        for (int i = 0; i < 3; ++i) last[i] = here[i];
    }
    // Must come first, as the next message reads the last element of `line`.
    if (v.x.empty()) return run_failed("%s holds no vertices: a path needs two distinct ones", what(v).c_str());
    if (kept < 2)
        return run_failed("%s: a path needs two distinct vertices, and every vertex up to here is at one place",
                          where(v, v.line.back()).c_str());
    // Drops the leftovers of merging: A, A, B has become A, B, B with `kept` 2.
    v.x.resize(kept);
    v.y.resize(kept);
    v.line.resize(kept);
    return {};
}
