// zem's 3-vectors and geographic conversions: exact values at the quadrant
// angles, symmetry, round trips, and the vector identities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "zem.h"

namespace {

struct quadrant_case {
    double degrees, sine, cosine;
};

// Angles beyond one turn sit beside their reduced ones: 450 is 360 + 90 and must give the sine and
// cosine of 90, and 90 * 1e6 is 250000 whole turns and must give those of 0.
TEST(ZemSincosd, ExactAtMultiplesOf90) {
    const quadrant_case
        cases
            [] =
                {
                    {0, 0, 1},    {90, 1, 0},       {180, 0, -1},  {270, -1, 0}, {360, 0, 1},
                    {-90, -1, 0}, {-180, 0, -1},    {-270, 1, 0},  {450, 1, 0},  {720, 0, 1},
                    {-360, 0, 1}, {90 * 1e6, 0, 1}, {1e300, 0, 1},   // every double this large is a multiple of 360
                };
    for (const auto &c : cases) {
        double s, co;
        zem_sincosd(c.degrees, &s, &co);
        // EXPECT_EQ holds -0.0 and 0.0 equal, so a zero of either sign passes here; SignOfZero
        // checks the sign.
        EXPECT_EQ(s, c.sine) << c.degrees;
        EXPECT_EQ(co, c.cosine) << c.degrees;
    }
}

TEST(ZemSincosd, FortyFiveAndThirtyDegrees) {
    double s, c;
    const double odd_multiples_of_45[] = {45, 135, 225, 315, -45, -135};
    for (double x : odd_multiples_of_45) {
        zem_sincosd(x, &s, &c);
        EXPECT_EQ(std::fabs(s), std::sqrt(0.5)) << x;   // the double nearest to sin 45
        EXPECT_EQ(std::fabs(c), std::sqrt(0.5)) << x;
        // fmod keeps the sign of its first argument, so 360 is added first: -135 becomes 225,
        // which is not below 180, and the sine must be negative. Without the shift every negative
        // angle would count as below 180.
        EXPECT_EQ(s > 0, std::fmod(x + 360, 360) < 180) << x;
        // remainder takes the nearest whole turn, so 315 becomes -45, within 90 of zero, and the
        // cosine must be positive; 225 becomes -135 and it must be negative.
        EXPECT_EQ(c > 0, std::fabs(std::remainder(x, 360)) < 90) << x;
    }
    zem_sincosd(30, &s, &c);
    // The next double above 0.5 is about 1.1e-16 away and the next below about 5.6e-17, so only
    // 0.5 itself and its lower neighbour pass.
    EXPECT_NEAR(s, 0.5, 1e-16);
    zem_sincosd(60, &s, &c);
    EXPECT_NEAR(c, 0.5, 1e-16);
}

// The sine is odd down to its zeros: 180 gives +0 and -180 gives -0. signbit is needed because ==
// cannot tell the two apart.
TEST(ZemSincosd, SignOfZero) {
    double s, c;
    zem_sincosd(-0.0, &s, &c);
    EXPECT_TRUE(std::signbit(s));
    EXPECT_EQ(c, 1);
    zem_sincosd(180, &s, &c);
    EXPECT_FALSE(std::signbit(s));
    zem_sincosd(-180, &s, &c);
    EXPECT_TRUE(std::signbit(s));
    zem_sincosd(90, &s, &c);
    EXPECT_FALSE(std::signbit(c));   // +0, never -0
    zem_sincosd(-90, &s, &c);
    EXPECT_FALSE(std::signbit(c));
}

TEST(ZemSincosd, NotANumberAndInfinityGiveNaN) {
    const double inputs[] = {NAN, INFINITY, -INFINITY};
    for (double x : inputs) {
        double s, c;
        zem_sincosd(x, &s, &c);
        // NaN compares unequal even to itself, so isnan has to be asked instead of EXPECT_EQ.
        EXPECT_TRUE(std::isnan(s)) << x;
        EXPECT_TRUE(std::isnan(c)) << x;
    }
}

// sin(-x) = -sin x, cos(-x) = cos x, sin(180 - x) = sin x, cos(180 - x) = -cos x,
// sin(90 - x) = cos x bit for bit (when 90 - x and 180 - x are exact).
TEST(ZemSincosd, SymmetriesAreExact) {
    // A fixed seed gives the same angles on each run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> angle(-720, 720);
    for (int i = 0; i < 100000; ++i) {
        // Rounds the angle to a multiple of 2^-40. With |x| at most 720, both 180 - x and 90 - x
        // stay below 2^10 in size, so they need at most 50 bits of the 53 a double has and lose
        // nothing.
        double x = std::ldexp(std::round(std::ldexp(angle(random), 40)), -40);   // 180 - x exact
        double s, c, sn, cn, ss, cs, sc, cc;
        zem_sincosd(x, &s, &c);
        zem_sincosd(-x, &sn, &cn);
        zem_sincosd(180 - x, &ss, &cs);
        zem_sincosd(90 - x, &sc, &cc);
        ASSERT_EQ(sn, -s) << x;
        ASSERT_EQ(cn, c) << x;
        ASSERT_EQ(ss, s) << x;
        ASSERT_EQ(cs, -c) << x;
        ASSERT_EQ(sc, c) << x;
        ASSERT_EQ(cc, s) << x;
    }
}

TEST(ZemSincosd, AgreesWithRadianFunctions) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(-1000, 1000);
    double worst = 0;
    for (int i = 0; i < 100000; ++i) {
        double x = angle(random);
        double s, c;
        zem_sincosd(x, &s, &c);
        // long double reduction as an independent reference
        long double radians =
            std::fmod(static_cast<long double>(x), 360.0L) * (3.14159265358979323846264338327950288L / 180);
        worst = std::max(worst, static_cast<double>(std::fabs(s - std::sin(radians))));
        worst = std::max(worst, static_cast<double>(std::fabs(c - std::cos(radians))));
    }
    // The bound is on the absolute error, a little over two spacings of the doubles between 0.5
    // and 1. It says little about results near zero; MatchesAnIndependentReference measures those
    // relative to their own size.
    EXPECT_LT(worst, 2.5e-16);
}

// References made without zem's reduction: the exact values at multiples of
// 30 and 45 degrees, and elsewhere long double sinl and cosl of the angle
// reduced by fmodl, which is exact.
struct sincos_reference {
    double sine, cosine;
    // Zero demands equality, apart from the sign of a zero.
    double ulps;   // how far zem may be from it
};

// The sine of 30 k degrees for a whole k. Callers get the cosine by passing k + 3, since cos(a) =
// sin(a + 90).
long double exact_sine_at_multiple_of_30(long double k) {
    const long double half_root3 = std::sqrt(3.0L) / 2;
    const long double table[12] = {0, 0.5L,  half_root3,  1,  half_root3,  0.5L,
                                   0, -0.5L, -half_root3, -1, -half_root3, -0.5L};
    // fmod leaves a negative k negative, so a full turn of 12 steps is added: k = -1 reads entry
    // 11, which is -0.5, the sine of -30.
    long double index = std::fmod(k, 12.0L);
    return table[static_cast<int>(index < 0 ? index + 12 : index)];
}

// The order of the branches matters. Multiples of 30 are taken first and include those of 90, so
// what reaches the test for 45 is an odd multiple of it, and the last branch never sees a result
// that is exactly zero.
sincos_reference reference_sincosd(double x) {
    long double turn = std::fmod(static_cast<long double>(x), 360.0L);   // exact
    if (std::fmod(turn, 30.0L) == 0) {
        // k is whole, from -11 to 11. When 3 divides it the angle is a multiple of 90 and no error
        // is allowed. For -90, k is -3: the sine reads entry 9, -1, and the cosine entry 0.
        long double k = turn / 30;
        // 0, 1 and -1 exactly; 1/2 and sqrt(3)/2 within the ulp the radian step costs.
        return {static_cast<double>(exact_sine_at_multiple_of_30(k)),
                static_cast<double>(exact_sine_at_multiple_of_30(k + 3)), std::fmod(k, 3.0L) == 0 ? 0.0 : 1.0};
    }
    if (std::fmod(turn, 45.0L) == 0) {
        // An odd multiple of 45: equal magnitudes, sqrt(1/2) exactly.
        int octant = static_cast<int>(std::fmod(turn / 45 + 8, 8.0L));
        // Adding 8 above keeps the octant from going negative: -45 gives 7, so the sine is -root
        // and the cosine +root.
        double root = std::sqrt(0.5);
        return {octant < 4 ? root : -root, octant == 1 || octant == 7 ? root : -root, 0};
    }
    // Elsewhere from within 45 degrees of an axis, where sinl and cosl of
    // a small angle keep its every digit: turn = 90 k + rest, exactly.
    long double k = std::round(turn / 90), rest = turn - 90 * k;
    long double radians = rest * (3.14159265358979323846264338327950288L / 180);
    long double sine = std::sin(radians), cosine = std::cos(radians);
    // k runs from -4 to 4, and k + 4 modulo 4 names the quadrant. For 100 degrees k is 1 and rest
    // 10, so the sine is cos 10 and the cosine -sin 10. For -100 k is -1 and rest -10, which takes
    // the default branch: the sine is -cos 10 and the cosine sin(-10).
    switch (static_cast<int>(std::fmod(k + 4, 4.0L))) {
    case 0: return {static_cast<double>(sine), static_cast<double>(cosine), 2};
    case 1: return {static_cast<double>(cosine), static_cast<double>(-sine), 2};
    case 2: return {static_cast<double>(-sine), static_cast<double>(-cosine), 2};
    default: return {static_cast<double>(-cosine), static_cast<double>(sine), 2};
    }
}

// Distance in units of the last place of the reference.
double ulps_apart(double value, double reference) {
    if (value == reference) return 0;
    // The unit is the gap from the reference to the next double away from zero. At 1 that gap is
    // twice the one below, so the double just under 1 counts as half a unit. For a reference of 0
    // it is the smallest subnormal, so practically any nonzero value is far outside the bound. A
    // NaN value gives NaN, which fails ASSERT_LE.
    double ulp = std::nextafter(std::fabs(reference), INFINITY) - std::fabs(reference);
    return std::fabs(value - reference) / ulp;
}

// Five kinds of angle take turns, each aimed at a different place where a reduction can lose
// digits.
TEST(ZemSincosd, MatchesAnIndependentReference) {
    std::mt19937_64 random(45);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 1000000; ++i) {
        double x;
        switch (i % 5) {
        case 0: x = (unit(random) - 0.5) * 2000; break;
        // The exponent is drawn as well as the fraction, so small and huge angles both turn up
        // often; a uniform draw over the whole range would give hardly any small ones.
        case 1: x = std::ldexp(unit(random) - 0.5, static_cast<int>(unit(random) * 60)); break;   // up to 2^59
        case 2: {   // at and beside the ties 45 + 90 k of the reduction to a quadrant
            double tie =
                45 + 90 * std::floor((unit(random) - 0.5) * std::ldexp(1.0, static_cast<int>(unit(random) * 48)));
            // side runs from -2 to 2 and at most one of the loops below runs, so x is the tie
            // itself or one of the two doubles nearest it on either side.
            int side = static_cast<int>(random() % 5) - 2;
            x = tie;
            for (; side > 0; --side) x = std::nextafter(x, INFINITY);
            for (; side < 0; ++side) x = std::nextafter(x, -INFINITY);
            break;
        }
        case 3:   // multiples of 30, up to 2^53
            // The whole factor stays within 2^46, so 30 times it fits in 53 bits and x is an exact
            // multiple, which the reference answers from its table.
            x = 30 * std::floor((unit(random) - 0.5) * std::ldexp(1.0, static_cast<int>(unit(random) * 48)));
            break;
        // Within 5e-10 degrees of a multiple of 90 either the sine or the cosine is tiny, and an
        // error in the reduction shows up large in units of its last place. Beyond about 2^23 the
        // offset is less than half the spacing of doubles, so x falls on the multiple itself.
        default: x = 90 * std::round((unit(random) - 0.5) * 1e6) + (unit(random) - 0.5) * 1e-9; break;
        }
        double s, c;
        zem_sincosd(x, &s, &c);
        sincos_reference expected = reference_sincosd(x);
        // hexfloat prints the exact bits of x, so the failing angle can be entered again
        // unchanged.
        ASSERT_LE(ulps_apart(s, expected.sine), expected.ulps) << std::hexfloat << x;
        ASSERT_LE(ulps_apart(c, expected.cosine), expected.ulps) << std::hexfloat << x;
    }
}

TEST(ZemSincos, Radians) {
    double s, c;
    zem_sincos(0.5, &s, &c);
    EXPECT_EQ(s, std::sin(0.5));
    EXPECT_EQ(c, std::cos(0.5));
}

TEST(ZemGeoToCart, AxesAreExact) {
    struct axis_case {
        double lat, lon, x, y, z;
    };
    // The last argument of 1 in the calls selects degrees. At latitude -90 the longitude 123 must
    // leave no trace, which needs a cosine of exactly 0 at the pole.
    const axis_case cases[] = {
        {0, 0, 1, 0, 0},  {0, 90, 0, 1, 0},     {0, 180, -1, 0, 0}, {0, -90, 0, -1, 0},
        {90, 0, 0, 0, 1}, {-90, 123, 0, 0, -1}, {0, 360, 1, 0, 0},  {0, -180, -1, 0, 0},
    };
    for (const auto &c : cases) {
        double v[3];
        zem_geo_to_cart(&c.lat, &c.lon, v, 1);
        EXPECT_EQ(v[0], c.x) << c.lat << " " << c.lon;
        EXPECT_EQ(v[1], c.y) << c.lat << " " << c.lon;
        EXPECT_EQ(v[2], c.z) << c.lat << " " << c.lon;
    }
}

TEST(ZemGeoToCart, RadiansAndDegreesAgree) {
    double lat = 0.3, lon = -2.1, v[3];
    zem_geo_to_cart(&lat, &lon, v, 0);
    EXPECT_DOUBLE_EQ(v[0], std::cos(0.3) * std::cos(-2.1));
    EXPECT_DOUBLE_EQ(v[1], std::cos(0.3) * std::sin(-2.1));
    EXPECT_DOUBLE_EQ(v[2], std::sin(0.3));
    // Converting to degrees rounds the angles, so the two results are compared within a tolerance,
    // not for equality.
    double lat_d = 0.3 * 180 / M_PI, lon_d = -2.1 * 180 / M_PI, w[3];
    zem_geo_to_cart(&lat_d, &lon_d, w, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], v[i], 4e-16);
}

TEST(ZemGeoToCart, AntipodesAreExactNegatives) {
    const double points[][2] = {{20, 10}, {-33.3, 151.2}, {0.3, 0.5}, {89.9, -179.5}};
    for (const auto &pt : points) {
        double lat = pt[0], lon = pt[1], alat = -pt[0], alon = pt[1] - 180;   // Sterbenz: exact here
        double v[3], a[3];
        zem_geo_to_cart(&lat, &lon, v, 1);
        zem_geo_to_cart(&alat, &alon, a, 1);
        // Equality can be asked because the symmetries of zem_sincosd are exact: negating the
        // latitude flips only its sine, and turning the longitude by 180 flips both its sine and
        // cosine, so each product changes sign and nothing else.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], -v[i]) << lat << " " << lon;
    }
}

TEST(ZemCartToGeo, ExactAtAxesAndLongitudeRange) {
    struct axis_case {
        double x, y, z, lat, lon;
    };
    // The sign of a zero y picks the side of the 180 degree meridian: +0 gives 180 and -0.0 gives
    // -180. At the poles the longitude is 0. The vector need not have unit length: {2, 0, 2} gives
    // latitude 45.
    const axis_case cases[] = {
        {1, 0, 0, 0, 0},    {0, 1, 0, 0, 90},     {-1, 0, 0, 0, 180}, {-1, -0.0, 0, 0, -180},
        {0, -1, 0, 0, -90}, {0, 0, 1, 90, 0},     {0, 0, -1, -90, 0}, {1, 1, 0, 0, 45},
        {-1, 1, 0, 0, 135}, {-1, -1, 0, 0, -135}, {2, 0, 2, 45, 0},   {3, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const double v[3] = {c.x, c.y, c.z};
        double lat, lon;
        zem_cart_to_geo(&lat, &lon, v, 1);
        EXPECT_EQ(lat, c.lat) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(lon, c.lon) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(ZemCartToGeo, RoundTripsThroughCartesian) {
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> lat_d(-90, 90), lon_d(-180, 180);
    double worst_lat = 0, worst_lon = 0;
    for (int i = 0; i < 200000; ++i) {
        double lat = lat_d(random), lon = lon_d(random), v[3], lat2, lon2;
        zem_geo_to_cart(&lat, &lon, v, 1);
        zem_cart_to_geo(&lat2, &lon2, v, 1);
        ASSERT_GE(lon2, -180);
        ASSERT_LE(lon2, 180);
        worst_lat = std::max(worst_lat, std::fabs(lat2 - lat));
        // Near a pole a tiny change in x and y swings the longitude widely while the point hardly
        // moves, so the error is scaled by the cosine of the latitude. The difference is not
        // wrapped: 180 coming back as -180 would count as a whole turn.
        worst_lon = std::max(worst_lon, std::fabs(lon2 - lon) * std::cos(lat * M_PI / 180));
    }
    // A few ulps of 90 and 180 degrees.
    EXPECT_LT(worst_lat, 1e-13);
    EXPECT_LT(worst_lon, 1e-13);

    double lat = 0.5, lon = -1.25, v[3], lat2, lon2;   // radians
    zem_geo_to_cart(&lat, &lon, v, 0);
    zem_cart_to_geo(&lat2, &lon2, v, 0);
    EXPECT_NEAR(lat2, lat, 1e-15);
    EXPECT_NEAR(lon2, lon, 1e-15);
}

TEST(ZemCartToGeo, NearThePoleKeepsItsDigits) {
    // 1e-9 degrees from the pole: asin(z) would give about 1e-8 there.
    double lat = 90 - 1e-9, lon = 30, v[3], lat2, lon2;
    // z differs from 1 by only about 1.5e-22 here and rounds to 1, so the distance from the pole
    // survives only in x and y.
    zem_geo_to_cart(&lat, &lon, v, 1);
    zem_cart_to_geo(&lat2, &lon2, v, 1);
    // Doubles just below 90 are about 1.4e-14 apart, so this tolerance in effect asks for the very
    // same latitude.
    EXPECT_NEAR(lat2, lat, 1e-14);
    EXPECT_NEAR(lon2, lon, 1e-6);
}

TEST(ZemVectors, CrossAndDotIdentities) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> component(-2, 2);
    for (int i = 0; i < 10000; ++i) {
        double a[3], b[3], c[3], axb[3], bxa[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = component(random);
            b[k] = component(random);
            c[k] = component(random);
        }
        zem_cross3(a, b, axb);
        zem_cross3(b, a, bxa);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(axb[k], -bxa[k]);
        ASSERT_NEAR(zem_dot3(axb, a), 0, 1e-14);
        ASSERT_NEAR(zem_dot3(axb, b), 0, 1e-14);
        // Lagrange: |a x b|^2 = |a|^2 |b|^2 - (a.b)^2
        double ab = zem_dot3(a, b);
        // Both sides can reach 144, as each squared length is at most 12, so the rounding is
        // larger than in the dot products above and the tolerance is wider.
        ASSERT_NEAR(zem_dot3(axb, axb), zem_dot3(a, a) * zem_dot3(b, b) - ab * ab, 1e-12);
        // Triple product is cyclic.
        double bxc[3];
        zem_cross3(b, c, bxc);
        ASSERT_NEAR(zem_dot3(axb, c), zem_dot3(bxc, a), 1e-13);
    }
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    double z[3];
    zem_cross3(x, y, z);   // right-handed
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(z[1], 0);
    EXPECT_EQ(z[2], 1);
    EXPECT_EQ(zem_dot3(x, y), 0);
}

TEST(ZemVectors, CrossMayWriteOverItsInput) {
    double a[3] = {1, 2, 3};
    const double b[3] = {4, 5, 6};
    // The output is also the first operand, so no component may be stored while it is still
    // needed. With a[0] already replaced by -3, the second component would come out as 3 * 4 + 3 *
    // 6 = 30 instead of 6.
    zem_cross3(a, b, a);
    EXPECT_EQ(a[0], 2 * 6 - 3 * 5);
    EXPECT_EQ(a[1], 3 * 4 - 1 * 6);
    EXPECT_EQ(a[2], 1 * 5 - 2 * 4);
}

TEST(ZemVectors, NormalizeGivesUnitLengthAndLeavesZeroAlone) {
    // The length is exactly 13, since 9 + 16 + 144 = 169.
    double a[3] = {3, 4, 12};
    zem_normalize3(a);
    EXPECT_DOUBLE_EQ(a[0], 3.0 / 13);
    EXPECT_DOUBLE_EQ(a[1], 4.0 / 13);
    EXPECT_DOUBLE_EQ(a[2], 12.0 / 13);
    // Dividing by a length of 0 would give NaN, so a zero vector has to come back as zeros.
    double zero[3] = {0, 0, 0};
    zem_normalize3(zero);
    EXPECT_EQ(zero[0], 0);
    EXPECT_EQ(zero[1], 0);
    EXPECT_EQ(zero[2], 0);
}

}   // namespace
