// 3-vectors and the conversions between (latitude, longitude) and unit vectors.
//
// Angles in degrees are reduced exactly in degrees before any conversion to
// radians, so multiples of 90 give exact 0 and +-1, and x, -x, 180 - x give
// exactly related results. This keeps frames built from round numbers exact
// (a track along the equator stays at latitude 0, not 1e-17).
#include <cmath>
#include <cstdint>

#include "zem.h"

namespace {

// atan2 in degrees, exact at multiples of 45 and odd-symmetric: the
// reduction to the first octant is exact, only |angle| <= 45 is converted.
double atan2_degrees(double y, double x) {
    int octant = 0;
    if (std::fabs(y) > std::fabs(x)) {
        double swap = x;
        x = y;
        y = swap;
        octant = 2;
    }
    if (std::signbit(x)) {
        x = -x;
        ++octant;
    }
    double angle = std::atan2(y, x) / zem_radians_per_degree;   // within [-45, 45]
    switch (octant) {
    case 1: angle = std::copysign(180.0, y) - angle; break;
    case 2: angle = 90 - angle; break;
    case 3: angle = -90 + angle; break;
    default: break;
    }
    return angle;
}

}   // namespace

// A zero vector has no direction: it is left as it is (zero), not turned
// into NaNs. Callers that must not meet it test the norm first.
void zem_normalize3(double *a) {
    double norm = std::sqrt(zem_dot3(a, a));
    if (norm == 0) return;
    a[0] /= norm;
    a[1] /= norm;
    a[2] /= norm;
}

void zem_sincos(double radians, double *sine, double *cosine) {
    *sine = std::sin(radians);
    *cosine = std::cos(radians);
}

// degrees = 90 * quadrant + remainder, |remainder| <= 45, exactly, with
// ties to an even quadrant: what remquo gives, at a third of its cost.
static double reduce_to_quadrant(double degrees, unsigned *quadrant) {
    if (!(std::fabs(degrees) < 0x1p50)) {
        int q = 0;
        double remainder = std::remquo(degrees, 90.0, &q);
        *quadrant = static_cast<unsigned>(q);
        return remainder;
    }
    // Round to the nearest integer, ties to even, by the 1.5 * 2^52 shift.
    double q = (degrees / 90 + 0x1.8p52) - 0x1.8p52;
    // Exact: 90 q is an integer below 2^51 and so a multiple of the ulp of
    // degrees, and the difference is no larger than degrees.
    double remainder = degrees - 90 * q;
    // The rounded division may land one off beside a tie; the shift by 90
    // is then exact too.
    if (remainder > 45) {
        remainder -= 90;
        q += 1;
    } else if (remainder < -45) {
        remainder += 90;
        q -= 1;
    }
    *quadrant = static_cast<unsigned>(static_cast<int64_t>(q));
    return remainder;
}

void zem_sincosd(double degrees, double *sine, double *cosine) {
    unsigned quadrant = 0;
    double remainder = reduce_to_quadrant(degrees, &quadrant);
    double s, c;
    if (std::fabs(remainder) == 45) {
        // sin and cos of the rounded pi/4 differ by an ulp; 45 must give equal ones.
        c = std::sqrt(0.5);
        s = std::copysign(c, remainder);
    } else {
        double radians = remainder * zem_radians_per_degree;
        s = std::sin(radians);
        c = std::cos(radians);
    }
    switch (quadrant & 3U) {
    case 0U:
        *sine = s;
        *cosine = c;
        break;
    case 1U:
        *sine = c;
        *cosine = -s;
        break;
    case 2U:
        *sine = -s;
        *cosine = -c;
        break;
    default:
        *sine = -c;
        *cosine = s;
        break;
    }
    // No -0 cosine; a zero sine takes the sign of the angle, as sin does.
    *cosine += 0.0;
    if (*sine == 0) *sine = std::copysign(*sine, degrees);
}

void zem_geo_to_cart(const double *lat, const double *lon, double *v, int degrees) {
    double sin_lat, cos_lat, sin_lon, cos_lon;
    if (degrees) {
        zem_sincosd(*lat, &sin_lat, &cos_lat);
        zem_sincosd(*lon, &sin_lon, &cos_lon);
    } else {
        zem_sincos(*lat, &sin_lat, &cos_lat);
        zem_sincos(*lon, &sin_lon, &cos_lon);
    }
    v[0] = cos_lat * cos_lon;
    v[1] = cos_lat * sin_lon;
    v[2] = sin_lat;
}

// The atan2 forms need no unit length and stay accurate near the poles,
// where asin(z) loses half its digits.
void zem_cart_to_geo(double *lat, double *lon, const double *v, int degrees) {
    // hypot's care is needed only where the squares overflow or underflow.
    double squares = v[0] * v[0] + v[1] * v[1];
    double horizontal = squares > 1e-300 && squares < 1e300 ? std::sqrt(squares) : std::hypot(v[0], v[1]);
    if (degrees) {
        *lat = atan2_degrees(v[2], horizontal);
        *lon = atan2_degrees(v[1], v[0]);
    } else {
        *lat = std::atan2(v[2], horizontal);
        *lon = std::atan2(v[1], v[0]);
    }
}
