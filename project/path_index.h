// The spatial index of a path: its segments in path order, grouped in
// leaves of PATH_LEAF_SEGMENTS, under a balanced binary tree of bounding
// boxes, each the box of a run of consecutive segments. Boxes are in 2 or 3
// dimensions (plane coordinates, or the unit vectors of the sphere, where
// the chord to a box bounds the angle to any arc inside it) and are kept as
// floats rounded outward: 8 or 12 bytes a box, two boxes a leaf, so under
// 2 bytes a segment.
//
// The search is branch and bound, nearest box first: a subtree is skipped
// once its box is farther than the caller's bound, which the caller
// tightens as its leaves find nearer segments.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

enum { PATH_LEAF_SEGMENTS = 8 };

struct path_index {
    int dims = 2;
    size_t segments = 0;
    size_t leaves = 0;   // a power of two; leaves past the last segment are empty
    // Node k (1 the root, 2k and 2k + 1 its children, leaves from `leaves`
    // on): low corner then high corner, dims floats each.
    std::vector<float> boxes;
};

// Builds the tree from the boxes of the segments: low and high corners of
// segment i at seg_low[i * dims], seg_high[i * dims].
void path_index_build(path_index &index, int dims, size_t segments, const double *seg_low, const double *seg_high);
size_t path_index_bytes(const path_index &index);

// The squared distance from `point` to node k's box (0 inside).
inline double path_box_distance2(const path_index &index, size_t node, const double *point) {
    const float *low = &index.boxes[node * 2 * static_cast<size_t>(index.dims)];
    const float *high = low + index.dims;
    double sum = 0;
    for (int d = 0; d < index.dims; ++d) {
        double below = static_cast<double>(low[d]) - point[d], above = point[d] - static_cast<double>(high[d]);
        double gap = below > 0 ? below : above > 0 ? above : 0;
        sum += gap * gap;
    }
    return sum;
}

// Calls visit(first_segment, end_segment) for the leaves whose boxes may
// hold a segment nearer than bound2() (a squared distance, read again after
// every visit), nearest first. Empty leaves are not visited.
template <typename Visit, typename Bound>
void path_index_search(const path_index &index, const double *point, Visit visit, Bound bound2) {
    struct entry {
        size_t node;
        double distance2;
    };
    entry stack[2 * 64];
    int top = 0;
    stack[top++] = {1, path_box_distance2(index, 1, point)};
    while (top > 0) {
        entry e = stack[--top];
        if (e.distance2 > bound2()) continue;
        if (e.node >= index.leaves) {
            size_t first = (e.node - index.leaves) * PATH_LEAF_SEGMENTS;
            if (first >= index.segments) continue;
            size_t end = first + PATH_LEAF_SEGMENTS;
            visit(first, end < index.segments ? end : index.segments);
            continue;
        }
        size_t a = 2 * e.node, b = a + 1;
        double da = path_box_distance2(index, a, point), db = path_box_distance2(index, b, point);
        // The nearer child on top; of two as near, the earlier part of the
        // path first.
        if (db < da) {
            stack[top++] = {a, da};
            stack[top++] = {b, db};
        } else {
            stack[top++] = {b, db};
            stack[top++] = {a, da};
        }
    }
}
