// The spatial index of a path: its segments in path order, grouped in
// leaves of PATH_LEAF_SEGMENTS, under a balanced binary tree in which each
// node stands for a run of consecutive segments and is bounded by a
// capsule: the chord from the run's first vertex to its last, and a
// radius within which every point of the run lies. The chord's ends are
// vertices at the ends of leaves, kept together (the pillars: one vertex
// in PATH_LEAF_SEGMENTS, so that the search reads a small array, not the
// whole path), and a node keeps only its radius, a float rounded up: two
// nodes a leaf. Nodes are kept in depth-first order, each left child
// right after its parent.
//
// Vertices are points of 2 or 3 dimensions: plane coordinates, unit
// vectors of the sphere (whose chords bound the angles), or points of the
// ellipsoid in metres (whose chords bound the geodesics). Where a segment
// is not straight in those coordinates (an arc of the sphere, a geodesic)
// the caller says how far it may stray from its chord.
//
// The search is branch and bound, nearest capsule first: a run is skipped
// once its capsule is farther than the caller's bound, which the caller
// tightens as its leaves find nearer segments. Distances to chords are
// compared squared, with no square roots. "Nearest first" orders by the
// difference of the squares of the distance and the radius, a stand-in
// for the capsules' distances that costs no root: the order only decides
// how soon the bound tightens, while what is skipped is skipped on the
// distances themselves. Along a dense smooth path a capsule is nearly as
// thin as the path, so only the runs truly near the point are opened,
// however many vertices the path has.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

enum { PATH_LEAF_SEGMENTS = 8 };

struct path_index {
    int dims = 2;
    size_t segments = 0;
    std::vector<double> pillars;   // vertex min(k PATH_LEAF_SEGMENTS, segments) for k = 0 .. leaves
    size_t leaves = 0;
    std::vector<float> radius;   // of each node: 2 leaves - 1, the root first
};

// Builds the tree over `segments` segments of the vertices at `points`
// (dims doubles each); stray[i] is how far segment i may leave its chord.
void path_index_build(path_index &index, int dims, const double *points, size_t segments, const double *stray);
size_t path_index_bytes(const path_index &index);

// A segment of a leaf and the least distance at which it can lie from
// the point.
struct path_lead {
    double least;
    size_t segment;
};

// A leaf's segments, least first; stable, by insertion, as a leaf has few.
template <typename Lead>
inline void path_order_leads(Lead *leads, int count) {
    for (int k = 1; k < count; ++k)
        for (int j = k; j > 0 && leads[j].least < leads[j - 1].least; --j) {
            Lead moved = leads[j];
            leads[j] = leads[j - 1];
            leads[j - 1] = moved;
        }
}

// The squared distance from x to the segment from a to b, in `dims`
// dimensions.
template <typename T>
inline double path_chord_distance2(int dims, const T *a, const T *b, const double *x) {
    double ab2 = 0, t = 0;
    for (int d = 0; d < dims; ++d) {
        double ab = static_cast<double>(b[d]) - static_cast<double>(a[d]);
        ab2 += ab * ab;
        t += (x[d] - static_cast<double>(a[d])) * ab;
    }
    t = ab2 > 0 ? t / ab2 : 0;
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    double sum = 0;
    for (int d = 0; d < dims; ++d) {
        double ad = static_cast<double>(a[d]);
        double e = x[d] - (ad + t * (static_cast<double>(b[d]) - ad));
        sum += e * e;
    }
    return sum;
}

template <typename T>
inline double path_chord_distance(int dims, const T *a, const T *b, const double *x) {
    return std::sqrt(path_chord_distance2(dims, a, b, x));
}

// Whether anything within `radius` of a chord at squared distance
// `distance2` lies beyond `bound`.
inline bool path_beyond(double distance2, double radius, double bound) {
    double reach = bound + radius;
    return distance2 > reach * reach;
}

// The squared distance from x to the chord of the node over `leaves`
// leaves from `first_leaf`. Dims is index.dims.
template <int Dims>
inline double path_node_distance2(const path_index &index, size_t first_leaf, size_t leaves, const double *x) {
    const double *pillars = index.pillars.data();
    return path_chord_distance2(Dims, pillars + first_leaf * Dims, pillars + (first_leaf + leaves) * Dims, x);
}

// Calls visit(first_segment, end_segment) for the leaves that may hold a
// segment nearer than bound() (read again after every visit), nearest
// first.
template <int Dims, typename Visit, typename Bound>
void path_index_search_in(const path_index &index, const double *x, Visit &visit, Bound &bound) {
    struct entry {
        size_t node, first_leaf, leaves;
        double distance2;   // to the chord
    };
    const float *radius = index.radius.data();
    entry stack[2 * 66];
    int top = 0;
    stack[top++] = {0, 0, index.leaves, path_node_distance2<Dims>(index, 0, index.leaves, x)};
    while (top > 0) {
        entry e = stack[--top];
        if (path_beyond(e.distance2, radius[e.node], bound())) continue;
        if (e.leaves == 1) {
            size_t first = e.first_leaf * PATH_LEAF_SEGMENTS, end = first + PATH_LEAF_SEGMENTS;
            visit(first, end < index.segments ? end : index.segments);
            continue;
        }
        size_t left_leaves = (e.leaves + 1) / 2;
        entry left = {e.node + 1, e.first_leaf, left_leaves, 0};
        entry right = {e.node + 2 * left_leaves, e.first_leaf + left_leaves, e.leaves - left_leaves, 0};
        // What the children's children read, asked for ahead: on a long
        // path the tree is out of the caches below its first levels.
        const double *pillars = index.pillars.data();
        for (const entry *child : {&left, &right})
            if (child->leaves > 1) {
                size_t half = (child->leaves + 1) / 2;
                __builtin_prefetch(pillars + (child->first_leaf + half) * Dims);
                __builtin_prefetch(radius + child->node + 2 * half);
            }
        left.distance2 = path_node_distance2<Dims>(index, left.first_leaf, left.leaves, x);
        right.distance2 = path_node_distance2<Dims>(index, right.first_leaf, right.leaves, x);
        // The nearer child on top; of two as near, the earlier part of the
        // path first.
        const double left_radius = radius[left.node], right_radius = radius[right.node];
        if (right.distance2 - right_radius * right_radius < left.distance2 - left_radius * left_radius) {
            stack[top++] = left;
            stack[top++] = right;
        } else {
            stack[top++] = right;
            stack[top++] = left;
        }
    }
}

template <typename Visit, typename Bound>
void path_index_search(const path_index &index, const double *x, Visit visit, Bound bound) {
    // The dimensions fixed at compile time: the chord distances unrolled.
    if (index.dims == 3)
        path_index_search_in<3>(index, x, visit, bound);
    else
        path_index_search_in<2>(index, x, visit, bound);
}
