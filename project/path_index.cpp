// Building a path's box tree.
#include "path_index.h"

#include <cmath>
#include <limits>

namespace {

float round_down(double v) {
    float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float round_up(double v) {
    float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

}   // namespace

void path_index_build(path_index &index, int dims, size_t segments, const double *seg_low, const double *seg_high) {
    index.dims = dims;
    index.segments = segments;
    size_t needed = (segments + PATH_LEAF_SEGMENTS - 1) / PATH_LEAF_SEGMENTS;
    size_t leaves = 1;
    while (leaves < needed) leaves *= 2;
    index.leaves = leaves;
    const size_t width = 2 * static_cast<size_t>(dims);
    const float inf = std::numeric_limits<float>::infinity();
    // An empty box (low +inf, high -inf) is farther than anything.
    index.boxes.assign(2 * leaves * width, 0);
    for (size_t node = 1; node < 2 * leaves; ++node)
        for (int d = 0; d < dims; ++d) {
            index.boxes[node * width + static_cast<size_t>(d)] = inf;
            index.boxes[node * width + static_cast<size_t>(dims + d)] = -inf;
        }
    for (size_t i = 0; i < segments; ++i) {
        float *box = &index.boxes[(leaves + i / PATH_LEAF_SEGMENTS) * width];
        for (int d = 0; d < dims; ++d) {
            size_t at = i * static_cast<size_t>(dims) + static_cast<size_t>(d);
            box[d] = std::fmin(box[d], round_down(seg_low[at]));
            box[dims + d] = std::fmax(box[dims + d], round_up(seg_high[at]));
        }
    }
    for (size_t node = leaves - 1; node >= 1; --node) {
        float *box = &index.boxes[node * width];
        const float *a = &index.boxes[2 * node * width], *b = &index.boxes[(2 * node + 1) * width];
        for (int d = 0; d < dims; ++d) {
            box[d] = std::fmin(a[d], b[d]);
            box[dims + d] = std::fmax(a[dims + d], b[dims + d]);
        }
    }
}

size_t path_index_bytes(const path_index &index) { return index.boxes.size() * sizeof(float); }
