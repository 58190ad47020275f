// The spherical kernels of geometry_vector, written once for any number of
// lanes. A lane type L supplies the vector of doubles (L::vec), its mask
// (L::mask) and each operation as one IEEE-rounded instruction, or SLEEF's
// deterministic function, per lane; so every lane type gives the same bits.
// Each instruction set compiles this in a file of its own, with its own
// flags, and nothing here may call code outside this header and SLEEF: an
// inline function shared with other files could come out compiled for
// instructions that the machine lacks.
//
// Every sum is written in the order of the scalar formulas, and the build
// fuses no multiply-add (-ffp-contract=off), so the order is the rounding.
#pragma once

#include <cstddef>

#include "geometry_vector_kernels.h"

namespace lanes {

constexpr double radians_per_degree = 0.017453292519943295;   // pi / 180, rounded
constexpr double degrees_per_radian = 57.29577951308232;      // 180 / pi, rounded
constexpr double rounding_shift = 0x1.8p52;                   // adding it rounds to an integer, ties to even
constexpr double largest_reduced = 0x1p50;                    // beyond: reduced by the caller first
constexpr double sqrt_half = 0.7071067811865476;              // sqrt(0.5), rounded

template <class L>
inline typename L::vec sum3(typename L::vec a, typename L::vec b, typename L::vec c) {
    return L::add(L::add(a, b), c);
}

// Sine and cosine of an angle in degrees, |degrees| < 2^50: reduced exactly
// to a quadrant and a remainder of at most 45 degrees, so that multiples of
// 90 give exact 0 and 1 and 45 gives equal sine and cosine.
template <class L>
inline void sincos_degrees(typename L::vec degrees, typename L::vec &sine, typename L::vec &cosine) {
    using vec = typename L::vec;
    using mask = typename L::mask;
    const vec shift = L::set(rounding_shift), ninety = L::set(90);
    vec shifted = L::add(L::div(degrees, ninety), shift);
    vec quadrant = L::sub(shifted, shift);
    // Exact: 90 q is an integer below 2^51 and a multiple of the ulp of degrees.
    vec remainder = L::sub(degrees, L::mul(ninety, quadrant));
    // The rounded division may land one off beside a tie; the shift is exact too.
    mask above = L::greater(remainder, L::set(45)), below = L::less(remainder, L::set(-45));
    remainder = L::select(above, L::sub(remainder, ninety), remainder);
    remainder = L::select(below, L::add(remainder, ninety), remainder);
    quadrant = L::select(above, L::add(quadrant, L::set(1)), quadrant);
    quadrant = L::select(below, L::sub(quadrant, L::set(1)), quadrant);
    vec s, c;
    L::sincos(L::mul(remainder, L::set(radians_per_degree)), s, c);
    // sin and cos of the rounded pi/4 differ by an ulp; 45 must give equal ones.
    mask half_right = L::equal(L::abs(remainder), L::set(45));
    c = L::select(half_right, L::set(sqrt_half), c);
    s = L::select(half_right, L::copysign(L::set(sqrt_half), remainder), s);
    // The quadrant's two low bits, from its integer in the shifted form.
    vec bits = L::add(quadrant, shift);
    mask odd = L::bit_set(bits, 1), high = L::bit_set(bits, 2);
    sine = L::flip_sign(L::select(odd, c, s), high);
    cosine = L::flip_sign(L::select(odd, s, c), L::differ(odd, high));
    // No -0 cosine; a zero sine takes the sign of the angle, as sin does.
    cosine = L::add(cosine, L::set(0.0));
    sine = L::select(L::equal(sine, L::set(0.0)), L::copysign(sine, degrees), sine);
}

// atan2 in degrees, exact at multiples of 45 and odd-symmetric: the
// reduction to the first octant is exact, only |angle| <= 45 is converted.
template <class L>
inline typename L::vec atan2_degrees(typename L::vec y, typename L::vec x) {
    using vec = typename L::vec;
    using mask = typename L::mask;
    mask swap = L::greater(L::abs(y), L::abs(x));
    vec first = L::select(swap, y, x), second = L::select(swap, x, y);
    mask negative = L::sign_set(first);
    vec angle = L::div(L::atan2(second, L::abs(first)), L::set(radians_per_degree));
    vec octant1 = L::sub(L::copysign(L::set(180), second), angle);
    vec octant2 = L::sub(L::set(90), angle);
    vec octant3 = L::add(L::set(-90), angle);
    vec swapped = L::select(negative, octant3, octant2);
    vec kept = L::select(negative, octant1, angle);
    return L::select(swap, swapped, kept);
}

// Lanes that the kernels cannot take: not finite, or too large for the
// quick reduction. NaN compares unordered and so lands here too.
template <class L>
inline typename L::mask needs_care(typename L::vec v) {
    return L::not_less(L::abs(v), L::set(largest_reduced));
}

template <class L>
inline void unit_vector(typename L::vec lon, typename L::vec lat, typename L::vec v[3]) {
    typename L::vec sin_lat, cos_lat, sin_lon, cos_lon;
    sincos_degrees<L>(lat, sin_lat, cos_lat);
    sincos_degrees<L>(lon, sin_lon, cos_lon);
    v[0] = L::mul(cos_lat, cos_lon);
    v[1] = L::mul(cos_lat, sin_lon);
    v[2] = sin_lat;
}

// p and q on the sphere, `n` a multiple of the width. True when some lane
// needs care (see needs_care); its results are then to be made again.
template <class L>
bool sphere_project(const kernel_frame &k, const double *x, const double *y, size_t n, double *p, double *q) {
    using vec = typename L::vec;
    using mask = typename L::mask;
    const vec p0 = L::set(k.pole[0]), p1 = L::set(k.pole[1]), p2 = L::set(k.pole[2]);
    const vec o0 = L::set(k.origin[0]), o1 = L::set(k.origin[1]), o2 = L::set(k.origin[2]);
    const vec zero = L::set(0.0), to_degrees = L::set(degrees_per_radian);
    mask care = L::none();
    for (size_t i = 0; i < n; i += L::width) {
        vec lon = L::load(x + i), lat = L::load(y + i);
        care = L::either(care, L::either(needs_care<L>(lon), needs_care<L>(lat)));
        vec v[3];
        unit_vector<L>(lon, lat, v);
        vec v0 = v[0], v1 = v[1], v2 = v[2];
        // The frame of the track: along = cos q cos p, toward the origin;
        // ahead = cos q sin p (the triple product O x v . P, exactly 0 for
        // v = O); up = sin q, toward P.
        vec c0 = L::sub(L::mul(o1, v2), L::mul(o2, v1));
        vec c1 = L::sub(L::mul(o2, v0), L::mul(o0, v2));
        vec c2 = L::sub(L::mul(o0, v1), L::mul(o1, v0));
        vec ahead = sum3<L>(L::mul(c0, p0), L::mul(c1, p1), L::mul(c2, p2));
        vec along = sum3<L>(L::mul(v0, o0), L::mul(v1, o1), L::mul(v2, o2));
        vec up = sum3<L>(L::mul(v0, p0), L::mul(v1, p1), L::mul(v2, p2));
        vec horizontal = L::sqrt(L::add(L::mul(ahead, ahead), L::mul(along, along)));
        // At P and -P there is no meridian: p = 0 there (atan2(0, -0) would be 180).
        mask at_pole = L::both(L::equal(ahead, zero), L::equal(along, zero));
        vec p_radians = L::select(at_pole, zero, L::atan2(ahead, along));
        vec q_radians = L::atan2(up, horizontal);
        // + 0 turns a -0 into 0: C is written as p = 0, not -0.
        L::store(p + i, L::add(L::mul(p_radians, to_degrees), zero));
        L::store(q + i, L::add(L::mul(q_radians, to_degrees), zero));
    }
    return L::any(care);
}

// The track point at p: C turned about P by p degrees (Rodrigues' formula,
// with P x C and P . C made once), then its latitude and longitude.
template <class L>
bool sphere_track(const kernel_frame &k, const double *p, size_t n, double *r, double *s) {
    using vec = typename L::vec;
    using mask = typename L::mask;
    const vec c0 = L::set(k.center[0]), c1 = L::set(k.center[1]), c2 = L::set(k.center[2]);
    const vec x0 = L::set(k.pole_cross_center[0]), x1 = L::set(k.pole_cross_center[1]),
              x2 = L::set(k.pole_cross_center[2]);
    const vec u0 = L::set(k.pole[0]), u1 = L::set(k.pole[1]), u2 = L::set(k.pole[2]);
    const vec dot = L::set(k.pole_dot_center), one = L::set(1.0);
    mask care = L::none();
    for (size_t i = 0; i < n; i += L::width) {
        vec angle = L::load(p + i);
        care = L::either(care, needs_care<L>(angle));
        vec sine, cosine;
        sincos_degrees<L>(angle, sine, cosine);
        vec lift = L::mul(dot, L::sub(one, cosine));
        vec t0 = sum3<L>(L::mul(c0, cosine), L::mul(x0, sine), L::mul(u0, lift));
        vec t1 = sum3<L>(L::mul(c1, cosine), L::mul(x1, sine), L::mul(u1, lift));
        vec t2 = sum3<L>(L::mul(c2, cosine), L::mul(x2, sine), L::mul(u2, lift));
        // No hypot: the squares of a unit vector's parts never overflow, and
        // where they underflow the point is at a pole, s = +-90 either way.
        vec horizontal = L::sqrt(L::add(L::mul(t0, t0), L::mul(t1, t1)));
        L::store(s + i, atan2_degrees<L>(t2, horizontal));
        L::store(r + i, atan2_degrees<L>(t1, t0));
    }
    return L::any(care);
}

}   // namespace lanes
