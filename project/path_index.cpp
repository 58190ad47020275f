// Building a path's capsule tree.
#include "path_index.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

float round_up(double v) {
    float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

struct builder {
    path_index &index;
    const double *points;
    const double *stray;
    size_t width;
    double slack;   // rounding of the distances

    // Node `node` over `leaves` leaves from `first_leaf`, and its subtree.
    void build(size_t node, size_t first_leaf, size_t leaves) {
        size_t first = first_leaf * PATH_LEAF_SEGMENTS, end = (first_leaf + leaves) * PATH_LEAF_SEGMENTS;
        if (end > index.segments) end = index.segments;
        const double *a = points + first * width, *b = points + end * width;
        // The farthest of the run's vertices from its chord, and the most
        // any of its segments strays from its own chord: a point of a
        // segment is within the second of the segment's chord, whose
        // points are within the first of the node's chord (the distance
        // to a segment is convex).
        double farthest = 0, most_stray = 0;
        for (size_t k = first; k <= end; ++k)
            farthest = std::fmax(farthest, path_chord_distance(index.dims, a, b, points + k * width));
        for (size_t i = first; i < end; ++i) most_stray = std::fmax(most_stray, stray[i]);
        index.radius[node] = round_up((farthest + most_stray + slack) * (1 + 16 * DBL_EPSILON));
        if (leaves == 1) return;
        size_t left = (leaves + 1) / 2;
        build(node + 1, first_leaf, left);
        build(node + 2 * left, first_leaf + left, leaves - left);
    }
};

}   // namespace

void path_index_build(path_index &index, int dims, const double *points, size_t segments, const double *stray) {
    index.dims = dims;
    index.segments = segments;
    index.leaves = (segments + PATH_LEAF_SEGMENTS - 1) / PATH_LEAF_SEGMENTS;
    index.radius.assign(2 * index.leaves - 1, 0);
    const size_t width = static_cast<size_t>(dims);
    index.pillars.resize((index.leaves + 1) * width);
    for (size_t k = 0; k <= index.leaves; ++k) {
        size_t vertex = std::min(k * PATH_LEAF_SEGMENTS, segments);
        for (size_t d = 0; d < width; ++d) index.pillars[k * width + d] = points[vertex * width + d];
    }
    double scale = 0;
    for (size_t k = 0; k <= segments; ++k)
        for (size_t d = 0; d < width; ++d) scale = std::fmax(scale, std::fabs(points[k * width + d]));
    // The rounding of a distance computed at this size; beyond the floats'
    // range the radius is infinite and every node is opened.
    const double slack = 16 * DBL_EPSILON * scale;
    builder b{index, points, stray, width, slack};
    b.build(0, 0, index.leaves);
}

size_t path_index_bytes(const path_index &index) {
    return index.radius.capacity() * sizeof(float) + index.pillars.capacity() * sizeof(double);
}
