// wrap_r: the -D loops "with -Dg, while r < 0 add 360; then with -Dd, while
// r > 180 subtract 360", computed without looping over every turn.
//
// Below 2^56 in magnitude the grid of r is at most 8, which divides 360, so
// every step that moves r toward 0 is exact; the loops then amount to an
// exact fmod and one last step, which rounds as the loop's does (-1e-20 with
// -Dg gives 360, not 359.99...).
// From 2^56 to 2^62 a step rounds to the grid of its binade and moves r by
// 352, 384, 256 or 512 instead of 360; add_360_while_below_huge follows the
// loop there binade by binade, so the result is the loop's to the last bit.
// Beyond 2^62 r + 360 == r and the loop would never end: r is then reduced
// as if the additions were exact (an exact fmod), which keeps r in the
// range of its -D option. At 2^62 itself the step toward 0 still moves r
// (to 2^62 - 512, on the finer grid below), so the loop is followed there
// too. NaN and infinities pass through unchanged.
#include "wrap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double exact_limit = 0x1p56;             // below: steps toward 0 are exact
constexpr double stuck_limit = 0x1p62;             // beyond: r + 360 == r
constexpr double huge_stop = -(exact_limit - 8);   // r < huge_stop <=> r <= -2^56

// -Dg: while (r < 0) r += 360, for finite r < 0. Result in [0, 360].
double add_turns_until_nonnegative(double r) {
    if (r >= -stuck_limit) r = add_360_while_below_huge(r, huge_stop);
    double rest = std::fmod(r, 360.0);   // exact, in (-360, 0]
    if (rest == 0) return 0.0;           // the loop's last step was -360 + 360
    return rest + 360;                   // the loop's last step, rounded as it is
}

// -Dd: while (r > 180) r -= 360, for finite r > 180. Result in (-180, 180];
// every step below 2^56 is exact, so there is no last rounding here.
double subtract_turns_until_dateline(double r) {
    if (r <= stuck_limit) r = -add_360_while_below_huge(-r, huge_stop);   // r - 360 == -(-r + 360)
    double rest = std::fmod(r, 360.0);                                    // exact, in [0, 360)
    return rest > 180 ? rest - 360 : rest;
}

}   // namespace

double add_360_while_below_huge(double r, double stop) {
    // Each pass takes one literal step, which strictly raises r (|r| < 2^62,
    // so 360 is more than half the grid; from -2^62 itself the sum lies on
    // the finer grid above it and rounds to -2^62 + 512), then jumps over the run of steps
    // that stay in r's binade. Such a step from x adds the same d to x as
    // long as x + 360 does not leave the binade; in binade 56 (grid 16,
    // 360 = 22.5 grid steps) the literal step first makes x / 16 even, after
    // which the tie always rounds to 352. After a jump the next one or two
    // literal steps leave the binade (the first may land on -2^binade
    // itself), so there are at most three passes per binade, and at most
    // nine binades between 2^53 and 2^62.
    while (r < stop) {
        int binade = std::ilogb(r);
        r += 360;
        if (!(r < stop) || std::ilogb(r) != binade) continue;
        // Integers below 2^62: exact in int64_t. d is exact (Sterbenz).
        const int64_t step = static_cast<int64_t>((r + 360) - r);
        const int64_t x = static_cast<int64_t>(r);
        const int64_t last_in_binade = -(int64_t{1} << binade) - 360;   // x + 360 still on this grid
        const int64_t last_below_stop = static_cast<int64_t>(stop) - 1;
        const int64_t last = std::min(last_in_binade, last_below_stop);
        if (last >= x) {
            const int64_t steps = (last - x) / step + 1;
            r = static_cast<double>(x + steps * step);
        }
    }
    return r;
}

double wrap_r(double r, bool greenwich, bool dateline) {
    // A few turns away the loops themselves are the quickest, and run at
    // most four times.
    if (greenwich && r < 0) {
        if (r >= -4 * 360.0)
            while (r < 0) r += 360;
        else if (std::isfinite(r))
            r = add_turns_until_nonnegative(r);
    }
    if (dateline && r > 180) {
        if (r <= 180 + 4 * 360.0)
            while (r > 180) r -= 360;
        else if (std::isfinite(r))
            r = subtract_turns_until_dateline(r);
    }
    return r;
}
