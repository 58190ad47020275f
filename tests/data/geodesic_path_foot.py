#!/usr/bin/python3
"""The foot of points on a path of geodesics, by brute force with
GeographicLib's Python port: the reference for project -I<path> -e, built
without any of project's code.

    /usr/bin/python3 tests/data/geodesic_path_foot.py a inverse_flattening path.txt < points

The path file holds lon lat lines; each input line is "lon lat". Every
segment is the geodesic between its vertices. On each, the distance to
the point is sampled every 1/64 of the segment; the minima between
samples are bisected on the sign of the cosine of the angle between the
segment and the geodesic to the point, down to 1e-7 m, and the segment's
ends are candidates too. The nearest candidate over the whole path wins;
of two within 1 nm, the one with the smaller distance along the path.
Each output line is

    arc km q_m q_arc lat lon

arc and km are the distance along the path to the foot (degrees of each
segment's auxiliary sphere, summed; km), q_m and q_arc the geodesic from
the foot to the point, unsigned, lat lon the foot.
"""
import math
import sys

from geographiclib.geodesic import Geodesic

SAMPLES = 64
DONE = 1e-7
EQUAL = 1e-9


def main():
    a, inverse_flattening = float(sys.argv[1]), float(sys.argv[2])
    geod = Geodesic(a, 0.0 if inverse_flattening == 0 else 1 / inverse_flattening)
    vertices = []
    with open(sys.argv[3]) as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                vertices.append((float(fields[0]), float(fields[1])))
    segments = []
    arc0 = km0 = 0.0
    for (lon1, lat1), (lon2, lat2) in zip(vertices, vertices[1:]):
        line = geod.InverseLine(lat1, lon1, lat2, lon2)
        segments.append((line, arc0, km0))
        arc0 += line.a13
        km0 += line.s13 / 1000

    out = []
    for text in sys.stdin:
        fields = text.split()
        if not fields:
            continue
        lon, lat = float(fields[0]), float(fields[1])
        best = None

        def consider(line, arc0, km0, s):
            nonlocal best
            pos = line.Position(s, Geodesic.STANDARD | Geodesic.DISTANCE_IN)
            inv = geod.Inverse(pos["lat2"], pos["lon2"], lat, lon)
            c = (inv["s12"], km0 + s / 1000, arc0 + pos["a12"], inv["a12"], pos["lat2"], pos["lon2"])
            if best is None or c[0] < best[0] - EQUAL or (abs(c[0] - best[0]) <= EQUAL and c[1] < best[1]):
                best = c

        def cosine(line, s):
            pos = line.Position(s, Geodesic.STANDARD | Geodesic.DISTANCE_IN)
            inv = geod.Inverse(pos["lat2"], pos["lon2"], lat, lon)
            return math.cos(math.radians(inv["azi1"] - pos["azi2"]))

        for line, arc0, km0 in segments:
            length = line.s13
            ss = [length * k / SAMPLES for k in range(SAMPLES + 1)]
            cs = [cosine(line, s) for s in ss]
            consider(line, arc0, km0, 0.0)
            consider(line, arc0, km0, length)
            for k in range(SAMPLES):
                if cs[k] > 0 and cs[k + 1] <= 0:
                    lo, hi = ss[k], ss[k + 1]
                    while hi - lo > DONE:
                        mid = 0.5 * (lo + hi)
                        if cosine(line, mid) > 0:
                            lo = mid
                        else:
                            hi = mid
                    consider(line, arc0, km0, 0.5 * (lo + hi))
        q_m, km, arc, q_arc, flat, flon = best
        out.append("%.17g %.17g %.17g %.17g %.17g %.17g" % (arc, km, q_m, q_arc, flat, flon))
    sys.stdout.write("\n".join(out) + "\n")


main()
