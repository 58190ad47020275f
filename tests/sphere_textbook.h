// Textbook formulas on the sphere in long double, written from scratch to
// check project's geometry against: distance and bearing (atan2 forms, good
// at every distance), along- and cross-track angles from them, the direct
// problem, and Rodrigues' rotation of vectors.
#pragma once

#include <cmath>

namespace sphere_textbook {

using real = long double;
inline const real pi_l = 3.141592653589793238462643383279502884L;
inline const real radian_l = pi_l / 180;

struct geo {
    real lat, lon;   // radians
};
inline geo geo_degrees(double lat, double lon) { return {lat * radian_l, lon * radian_l}; }

// Initial bearing from a to b, clockwise from north.
inline real bearing(geo a, geo b) {
    real dlon = b.lon - a.lon;
    return std::atan2(std::sin(dlon) * std::cos(b.lat),
                      std::cos(a.lat) * std::sin(b.lat) - std::sin(a.lat) * std::cos(b.lat) * std::cos(dlon));
}

// Great-circle angle from a to b (Vincenty's atan2 form, good at all distances).
inline real distance(geo a, geo b) {
    real dlon = b.lon - a.lon;
    real east = std::cos(b.lat) * std::sin(dlon);
    real north = std::cos(a.lat) * std::sin(b.lat) - std::sin(a.lat) * std::cos(b.lat) * std::cos(dlon);
    real up = std::sin(a.lat) * std::sin(b.lat) + std::cos(a.lat) * std::cos(b.lat) * std::cos(dlon);
    return std::atan2(std::hypot(east, north), up);
}

// Along-track (from c) and cross-track (left positive) angles of v for the
// great circle that leaves c at bearing track_bearing; degrees.
inline void along_cross(geo c, real track_bearing, geo v, real *p, real *q) {
    real delta = distance(c, v), theta = bearing(c, v) - track_bearing;
    real along = std::sin(delta) * std::cos(theta);
    real across = -std::sin(delta) * std::sin(theta);
    *p = std::atan2(along, std::cos(delta)) / radian_l;
    *q = std::atan2(across, std::hypot(std::cos(delta), along)) / radian_l;
}

// The direct problem: the point at angle delta from c along bearing theta.
inline geo destination(geo c, real theta, real delta) {
    real lat = std::asin(std::sin(c.lat) * std::cos(delta) + std::cos(c.lat) * std::sin(delta) * std::cos(theta));
    real lon = c.lon + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(c.lat),
                                  std::cos(delta) - std::sin(c.lat) * std::sin(lat));
    return {lat, lon};
}

struct vec {
    real x, y, z;
};
inline vec unit(geo g) {
    return {std::cos(g.lat) * std::cos(g.lon), std::cos(g.lat) * std::sin(g.lon), std::sin(g.lat)};
}
inline real dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline real angle_between(vec a, vec b) {
    vec c = cross(a, b);
    return std::atan2(std::sqrt(dot(c, c)), dot(a, b));
}

// Rodrigues: v turned by alpha about the unit axis k.
inline vec rodrigues(vec v, vec k, real alpha) {
    vec kxv = cross(k, v);
    real c = std::cos(alpha), s = std::sin(alpha), kv = dot(k, v) * (1 - c);
    return {v.x * c + kxv.x * s + k.x * kv, v.y * c + kxv.y * s + k.y * kv, v.z * c + kxv.z * s + k.z * kv};
}

inline geo to_geo(vec v) { return {std::atan2(v.z, std::hypot(v.x, v.y)), std::atan2(v.y, v.x)}; }

inline real wrap180(real degrees) {
    degrees = std::remainder(degrees, 360.0L);
    return degrees == -180 ? 180 : degrees;
}

}   // namespace sphere_textbook
