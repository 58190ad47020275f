// What the project tests share: running project on fixtures, reading its
// text and binary output, and a track frame on the sphere computed here
// from scratch (atan2 on an orthonormal basis, not the program's acos and
// rotation matrices), to check the program's numbers against.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run_program.h"

inline const std::string project_data = std::string(TEST_DATA_DIR) + "/project/";

inline program_result run_project(const std::vector<std::string> &args, const std::string &input = "") {
    return run_program(PROJECT_BIN, args, input);
}

inline std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    if (start < text.size()) parts.push_back(text.substr(start));
    return parts;
}

// Tab-separated numbers, one row a line.
inline std::vector<std::vector<double>> parse_rows(const std::string &text) {
    std::vector<std::vector<double>> rows;
    for (const std::string &line : split(text, '\n')) {
        std::vector<double> row;
        for (const std::string &field : split(line, '\t')) row.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

// The text printf gives a double with the default number format.
inline std::string g12(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.12g", value);
    return text;
}

template <typename T>
std::string binary_bytes(const std::vector<T> &values) {
    return std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
}

template <typename T>
std::vector<double> decode_binary(const std::string &bytes) {
    std::vector<double> values(bytes.size() / sizeof(T));
    for (size_t i = 0; i < values.size(); ++i) {
        T value;
        std::memcpy(&value, bytes.data() + i * sizeof(T), sizeof(T));
        values[i] = value;
    }
    return values;
}

// ---------------------------------------------------------------- sphere

constexpr double degree = 0.017453292519943295;

struct vec3 {
    double x, y, z;
};
inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator*(double k, vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline vec3 unit(vec3 a) { return (1 / std::sqrt(dot(a, a))) * a; }
inline vec3 from_lonlat(double lon, double lat) {
    return {std::cos(lat * degree) * std::cos(lon * degree), std::cos(lat * degree) * std::sin(lon * degree),
            std::sin(lat * degree)};
}

// The track frame as an orthonormal basis: origin O on the equator of the
// pole P at p = 0, X = P x O the direction of growing p. `height` is the
// component of C along P (0 unless the frame comes from a pole).
struct sphere_frame {
    vec3 origin, ahead, pole;
    double height = 0, radius = 1;
};

inline sphere_frame frame_from_end(double clon, double clat, double elon, double elat) {
    vec3 c = from_lonlat(clon, clat), pole = unit(cross(c, from_lonlat(elon, elat)));
    return {c, unit(cross(pole, c)), pole};
}

inline sphere_frame frame_from_azimuth(double clon, double clat, double azimuth) {
    vec3 c = from_lonlat(clon, clat);
    vec3 east = unit(cross({0, 0, 1}, c)), north = cross(c, east);
    vec3 ahead = std::sin(azimuth * degree) * east + std::cos(azimuth * degree) * north;
    return {c, ahead, cross(c, ahead)};
}

inline sphere_frame frame_from_pole(double clon, double clat, double plon, double plat) {
    vec3 c = from_lonlat(clon, clat), pole = from_lonlat(plon, plat);
    vec3 ahead = unit(cross(pole, c));
    vec3 origin = cross(ahead, pole);
    return {origin, ahead, pole, dot(c, pole), dot(c, origin)};
}

struct track_coordinates {
    double p, q, r, s;
};

inline track_coordinates on_track(const sphere_frame &f, double lon, double lat) {
    vec3 v = from_lonlat(lon, lat);
    double a = dot(v, f.origin), b = dot(v, f.ahead), h = dot(v, f.pole);
    track_coordinates t;
    t.p = std::atan2(b, a) / degree;
    t.q = std::atan2(h, std::hypot(a, b)) / degree;
    vec3 at = f.height * f.pole + f.radius * (std::cos(t.p * degree) * f.origin + std::sin(t.p * degree) * f.ahead);
    t.r = std::atan2(at.y, at.x) / degree;
    t.s = std::atan2(at.z, std::hypot(at.x, at.y)) / degree;
    return t;
}

// The point at (p, q) of the frame, as lon, lat.
inline void off_track(const sphere_frame &f, double p, double q, double *lon, double *lat) {
    vec3 v = std::cos(q * degree) * (std::cos(p * degree) * f.origin + std::sin(p * degree) * f.ahead) +
             std::sin(q * degree) * f.pole;
    *lon = std::atan2(v.y, v.x) / degree;
    *lat = std::atan2(v.z, std::hypot(v.x, v.y)) / degree;
}

// Kilometres per degree with the library's default Earth radius.
constexpr double km_per_degree = 0.006283185307179587 * 6371008.8 / 360;

// What the printed %.12g text of a value can differ from the value by
// (half a unit in the 12th digit, 5e-12 relative), and a little for the
// different formulas: set 2026-12-16 with the first tests of the program.
inline double printed_tolerance(double value) { return 2e-11 * std::fmax(1.0, std::fabs(value)); }
