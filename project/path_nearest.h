// The nearest foot of a point on a path, whatever order the search finds
// its segments in: of all feet within `equally_near` of the nearest
// distance, the one with the smallest p (of equal p, the nearer, then the
// earlier segment).
// Every foot the search finds within equally_near of the nearest so far
// is kept, as the nearest may still come down; the choice is made at the
// end, so that feet of chained near-ties (each within equally_near of the
// next) cannot win over the rule.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Foot has `distance` and `segment`; p comes from the caller when needed
// (p_of), as it costs more than the distance on the sphere.
template <typename Foot>
struct path_near_feet {
    std::vector<Foot> feet;
    double nearest = INFINITY;

    void clear() {
        feet.clear();
        nearest = INFINITY;
    }
    bool any() const { return !feet.empty(); }
    // Whether a foot this far may still count.
    bool within(double distance, double equally_near) const { return distance <= nearest + equally_near; }
    void offer(const Foot &foot, double equally_near) {
        if (!within(foot.distance, equally_near)) return;
        if (foot.distance < nearest) nearest = foot.distance;
        feet.push_back(foot);
    }
    // The chosen foot (there must be one: any()).
    template <typename POf>
    Foot chosen(double equally_near, POf p_of) const {
        const Foot *best = nullptr;
        double best_p = 0;
        bool best_p_known = false;
        for (const Foot &foot : feet) {
            if (!within(foot.distance, equally_near)) continue;
            if (best == nullptr) {
                best = &foot;
                continue;
            }
            if (!best_p_known) {
                best_p = p_of(*best);
                best_p_known = true;
            }
            double p = p_of(foot);
            if (p < best_p || (p == best_p && (foot.distance < best->distance ||
                                               (foot.distance == best->distance && foot.segment < best->segment)))) {
                best = &foot;
                best_p = p;
            }
        }
        return *best;
    }
};
