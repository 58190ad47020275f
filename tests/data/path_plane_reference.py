#!/usr/bin/python3
"""Linear referencing on the plane with shapely (GEOS), a route apart from
project's: the reference for project -I<path> -N.

    /usr/bin/python3 tests/data/path_plane_reference.py path.txt < points

The path file holds x y lines; each input line is "x y". Each output line
is "p distance r s": the distance along the path to the point's nearest
location on it (line_locate_point), the distance to that location, and
the location (interpolate).
"""
import sys

from shapely.geometry import LineString, Point


def main():
    vertices = []
    with open(sys.argv[1]) as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                vertices.append((float(fields[0]), float(fields[1])))
    line = LineString(vertices)
    out = []
    for text in sys.stdin:
        fields = text.split()
        if not fields:
            continue
        point = Point(float(fields[0]), float(fields[1]))
        p = line.project(point)
        foot = line.interpolate(p)
        out.append("%.17g %.17g %.17g %.17g" % (p, point.distance(line), foot.x, foot.y))
    sys.stdout.write("\n".join(out) + "\n")


main()
