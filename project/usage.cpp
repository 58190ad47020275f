// project's usage text, on standard error (standard output for --help);
// printing it ends the run.
#include <cstdio>

#include "usage.h"
#include "zem.h"
#include "zem_version.h"

namespace {

// Arrays of characters rather than of pointers: constants with no
// relocation, which stay in read-only memory.
const char synopsis[][128] = {
    "usage:\tproject [files] -C<ox>/<oy> [-A<azimuth>] [-D<d_or_g>] [-E<bx>/<by>] [-e[<a>/<1/f>]]\n",
    "\t[-F<flags>] [-G<dist>] [-H[<nrec>]] [-L[w][<l_min>/<l_max>]] [-M[<flag>]] [-N] [-Q] [-S]\n",
    "\t[-T<px>/<py>] [-V] [-W<w_min>/<w_max>] [-:] [-bi[s][<n>]] [-bo[s]]\n\n",
};

// The explanation: a text line, or a one-character entry naming a common
// option whose lines zem prints.
const char explanation[][128] = {
    "\tproject will read stdin or file, and does not want input if -G option.\n",
    "\tThe projection may be defined in (only) one of three ways:\n",
    "\t  (1) by a center -C and an azimuth -A,\n",
    "\t  (2) by a center -C and end point of the path -E,\n",
    "\t  (3) by a center -C and a roTation pole position -T.\n",
    "\t  In a spherical projection [default], all cases place the central meridian\n",
    "\t  of the transformed coordinates (p,q) through -C (p = 0 at -C).  The equator\n",
    "\t  of the (p,q) system (line q = 0) passes through -C and makes an angle\n",
    "\t  <azimuth> with North (case 1), or passes through -E (case 2), or is\n",
    "\t  determined by the pole -T (case 3).  In (3), point -C need not be on equator.\n",
    "\t  In a cartesian [-N option] projection, p = q = 0 at -O in all cases;\n",
    "\t  (1) and (2) orient the p axis, while (3) orients the q axis.\n\n",
    "\t-C<ox>/<oy> sets the location of the center.\n",
    "\n\tOPTIONS:\n",
    "\t-A<azimuth> sets the option (1) Azimuth, (degrees CW from North).\n",
    "\t-D will force the location of the Discontinuity in the r coordinate;\n",
    "\t  -Dd (dateline) means [-180 < r < 180], -Dg (greenwich) means [0 < r < 360].\n",
    "\t  The default does not check; in spherical case this usually results in [-180,180].\n",
    "\t-E<bx>/<by> sets the option (2) location of end point E.\n",
    "\t-e[<a>/<1/f>] projects onto a geodesic of the ellipsoid [WGS 84] (a in m, 1/f = 0 a sphere); not with -N, -T.\n",
    "\t-Fflags: Indicate what output you want as one or more of xyzpqrs in any order;\n",
    "\t  where x,y,[z] refer to input data locations and optional values,\n",
    "\t  p,q are the coordinates of x,y in the projection's coordinate system,\n",
    "\t  r,s is the projected position of x,y (taking q = 0) in the (x,y) coordinate system.\n",
    "\t  p,q may be scaled from degrees into kilometers by the -Q option.  See -L, -Q, -W.\n",
    "\t  Note z refers to all input data columns beyond the required x,y\n",
    "\t  [Default is all fields, i.e. -Fxyzpqrs]\n",
    "\t-G means Generate (r,s,p) points along profile every <dist> units. (No input data used.)\n",
    "\t   If E given, will generate from C to E; else must give -L<l_min>/<l_max> for length.\n",
    "H",
    "\t-I<pathfile> projects onto a path through the vertices of the file (x y a line) in place of\n",
    "\t  -C with -A, -E or -T: p is the length of the path from its first vertex to the point's\n",
    "\t  nearest location on it, q the distance from there, positive to the left.\n",
    "\t-L Check the Length along the projected track and use only certain points.\n",
    "\t  -Lw will use only those points Within the span from C to E (Must have set -E).\n",
    "\t  -L<l_min>/<l_max> will only use points whose p is [l_min <= p <= l_max].\n",
    "\t  Default uses all points.  Note p = 0 at C and increases toward E in azim direction.\n",
    "M",
    "\t-N means Flat_earth; a cartesian projection is made.  Default is spherical.\n",
    "\t-Q means convert to Map units, so x,y,r,s are degrees,\n",
    "\t  while p,q,dist,l_min,l_max,w_min,w_max are km.\n",
    "\t  If not set, then p,q,dist,l_min,l_max,w_min,w_max are assumed to be in same units as x,y,r,s.\n",
    "\t-S means the output should be Sorted into increasing p value.\n",
    "\t-T<px>/<py> sets the option (3) location of the roTation pole to the projection.\n",
    "V",
    "\t-W Check the width across the projected track and use only certain points.\n",
    "\t  This will use only those points whose q is [w_min <= q <= w_max].\n",
    "\t  Note that q is positive to your LEFT as you walk from C toward E in azim direction.\n",
    ":",
    "i",
    "n",
    "\t  Default is 2 input columns (x, y)\n",
    "o",
    ".",
};

}   // namespace

// Builds the text in three steps: a title line with zem_version filled in, the synopsis, then the
// explanation unless quick is set. Only the title goes through a format string. The function has
// no exit call of its own, so ending the run is not done in this body.
void print_project_usage(bool quick) {
    // "coordiantes" stays as users' scripts know the line.
    fprintf(stderr, "project %s - project data onto line or great circle, generate track, or translate coordiantes\n\n",
            zem_version);
    // Each row of the array decays to a pointer to its first character. fputs adds no newline and
    // gives '%' no meaning, so every entry must carry its own line ends, and a percent sign could
    // be added to the text without escaping. The last synopsis entry ends in two newlines, which
    // leaves a blank line after the block in both the quick and the full form.
    for (const char *line : synopsis) fputs(line, stderr);
    // The title and synopsis are already written here, so a quick call differs from a full one
    // only by leaving out the explanation.
    if (quick) return;
    // Entries are printed strictly in array order, and some text depends on its neighbours: the
    // line about 2 input columns continues what the "n" entry before it prints. A new option's
    // lines must therefore be placed where they should appear.
    for (const char *line : explanation) {
        // True for exactly one character before the terminator. "H" has 'H' then 0, so it goes to
        // zem_print_common_usage; a line starting with a tab and "-C" has '-' in second place and
        // is printed as it stands. An empty entry fails the first test and prints nothing. A lone
        // newline would count as an option key, so blank lines have to be joined to a neighbouring
        // entry, as "\n\tOPTIONS:\n" does.
        if (line[0] && !line[1])
            zem_print_common_usage(line);
        else
            fputs(line, stderr);
    }
}
