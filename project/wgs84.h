// The ellipsoid of -e when none is given: WGS 84.
#pragma once

constexpr double wgs84_equatorial_radius = 6378137.0;   // m
constexpr double wgs84_inverse_flattening = 298.257223563;
