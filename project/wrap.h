// The -D treatment of r (wrap_r, declared in geometry.h) and the step it
// takes for huge magnitudes, visible here so that it can be checked against
// the literal loop.
#pragma once

// What the IEEE loop "while (r < stop) r += 360;" leaves, without running
// it step by step. For finite r from -2^62 up (below, r + 360 == r) and stop
// at most -2^53 (every value met is an integer); r is returned as it is
// when it is not below stop.
double add_360_while_below_huge(double r, double stop);
