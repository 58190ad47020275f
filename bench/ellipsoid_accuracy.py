"""How far project -e's feet lie from an independent reference: the
brute-force foot search of tests/data/geodesic_foot.py, on GeographicLib's
Python port.

    /usr/bin/python3 bench/ellipsoid_accuracy.py [frames] [points a frame] [a/1f] [build folder]

Defaults: 40 frames of 25 points a band, WGS 84, build/. Each frame is a
random C and azimuth; each point is placed by the direct problem at a
right angle to a random track point, at an arc from the track drawn from
one of the bands of PLACED. For each band of |q| of the reference foot
the worst difference in q and in p (km output, -Q, in nanometres), and the
worst p difference times
the slope of the cosine at the foot (the error of the angle it stands
for, in radians; p itself is ill-conditioned where that slope is small,
toward the poles of the track). Slow: about 0.2 s a point.
"""
import math
import os
import random
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data"))
import geodesic_foot  # noqa: E402

PLACED = [(0, 80), (80, 89.5), (89.5, 90.5)]   # arcs from the track the points are placed at
BANDS = [(0, 80), (80, 89), (89, 89.5), (89.5, 91)]   # |q| of the reference foot, degrees of arc


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    per_frame = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    shape = sys.argv[3] if len(sys.argv) > 3 else "6378137/298.257223563"
    build = sys.argv[4] if len(sys.argv) > 4 else "build"
    a, inverse_flattening = map(float, shape.split("/"))
    project = os.path.join(build, "project", "project")
    rnd = random.Random(2026)
    print("ellipsoid %s, %d frames x %d points a band" % (shape, frames, per_frame))
    print("%-14s %8s %14s %14s %14s" % ("|q| (degrees)", "points", "worst q (nm)", "worst p (nm)", "p x slope"))
    worst = {band: [0, 0.0, 0.0, 0.0] for band in BANDS}
    for low, high in PLACED:
        for _ in range(frames):
            clon = rnd.uniform(-180, 180)
            clat = math.degrees(math.asin(rnd.uniform(-0.99, 0.99)))
            azimuth = rnd.uniform(0, 360)
            track = geodesic_foot.Track(a, inverse_flattening, clon, clat, azimuth, math.nan, math.nan)
            points = []
            for _ in range(per_frame):
                t = track.line.ArcPosition(rnd.uniform(-180, 180))
                side = rnd.choice([-90, 90])
                d = track.geodesic.ArcDirect(t["lat2"], t["lon2"], t["azi2"] + side, rnd.uniform(low, high))
                points.append((d["lon2"], d["lat2"]))
            args = [project, "-C%.17g/%.17g" % (clon, clat), "-A%.17g" % azimuth, "-e" + shape, "-Q", "-Fpq",
                    "-bi2", "-bo"]
            out = subprocess.run(args, input=b"".join(struct.pack("2d", *pt) for pt in points),
                                 capture_output=True, check=True).stdout
            got = struct.unpack("%dd" % (2 * len(points)), out)
            for i, (lon, lat) in enumerate(points):
                foot, _, _, slope = geodesic_foot.foot(track, lat, lon)
                if foot is None:
                    print("no foot: -C%.17g/%.17g -A%.17g %.17g %.17g" % (clon, clat, azimuth, lon, lat))
                    continue
                band = next(b for b in BANDS if abs(foot["d_arc"]) < b[1])
                sign = -1.0 if foot["sin"] > 0 else 1.0
                dq = abs(got[2 * i + 1] * 1000 - sign * foot["d"])
                dp = abs(got[2 * i] * 1000 - foot["s"])
                w = worst[band]
                w[0] += 1
                w[1] = max(w[1], dq)
                w[2] = max(w[2], dp)
                w[3] = max(w[3], dp / a * slope)
    for band in BANDS:
        n, dq, dp, angle = worst[band]
        print("%-14s %8d %14.1f %14.1f %14.2g" % ("%g-%g" % band, n, dq * 1e9, dp * 1e9, angle))


if __name__ == "__main__":
    main()
