// zem: 3-vectors and the unit vectors of geographic points.
#pragma once

// Inline: they are on every point's path.
inline double zem_dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void zem_cross3(const double *a, const double *b, double *c) {
    // Temporaries so that c may alias a or b.
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}
void zem_normalize3(double *a);
// Unit vector of (lat, lon); angles in degrees when `degrees` is 1, else radians.
void zem_geo_to_cart(const double *lat, const double *lon, double *v, int degrees);
// Latitude and longitude (-180..180) of v.
void zem_cart_to_geo(double *lat, double *lon, const double *v, int degrees);
void zem_sincos(double radians, double *sine, double *cosine);
// Sine and cosine of an angle in degrees, reduced exactly first.
void zem_sincosd(double degrees, double *sine, double *cosine);
