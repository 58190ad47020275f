// The -D treatment of r, and the step it takes for huge magnitudes, visible
// here so that it can be checked against the literal loop.
#pragma once

// r with -Dg (greenwich) brought into [0, 360] and with -Dd (dateline) into
// (-180, 180], to the last bit as the loops "while (r < 0) r += 360" and
// "while (r > 180) r -= 360" would leave it. NaN and infinities unchanged.
double wrap_r(double r, bool greenwich, bool dateline);

// What the IEEE loop "while (r < stop) r += 360;" leaves, without running
// it step by step. For finite r from -2^62 up (below, r + 360 == r) and stop
// at most -2^53 (every value met is an integer); r is returned as it is
// when it is not below stop.
double add_360_while_below_huge(double r, double stop);
