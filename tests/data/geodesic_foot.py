#!/usr/bin/python3
"""The foot of points on a geodesic of an ellipsoid, by brute force with
GeographicLib's Python port: a reference for project -e built without any
of project's code.

    /usr/bin/python3 tests/data/geodesic_foot.py < cases

Each input line is "a inverse_flattening clon clat azimuth elon elat lon
lat" (elon and elat "nan" for a track given by its azimuth; inverse
flattening 0 is a sphere). Each output line is

    s arc q_m q_arc lat lon feet margin slope

s and arc are the foot's distance (m) and arc (degrees on the auxiliary
sphere) along the track from C, q_m and q_arc the geodesic from the foot
to the point (positive to the left), lat lon the foot; feet counts the
right angles found, margin is how much farther (m) the next nearest foot
is (inf if none), slope the rate at which the cosine of the angle at the
foot turns along the track, per radian of arc: p is known to about 1e-15
of a radian over it. A point at a pole of the track (equally far from
every track point) gets C.

The track within 190 degrees of arc of C either way is sampled every half
degree. The distance to the point falls while the geodesic to it leaves
the track forward (the cosine of the angle between them is positive); a
minimum is where that cosine turns from positive to negative, and is
bisected down to rounding. Where the cosine comes near zero between two
samples without changing sign, its extreme there is found by golden
section, and if it crosses zero the two right angles it hides are
bisected too. Of the minima, the nearest wins (smallest |q|), then the
one nearer C (smallest |s|), then the one ahead; with no minimum, a
maximum, if there is one.
"""
import math
import sys

from geographiclib.geodesic import Geodesic
from geographiclib.geomath import Math

STEP = 0.5
REACH = 190.0
EQUAL = 1e-8   # m on the Earth: feet this close in distance are as near
GOLDEN = (math.sqrt(5) - 1) / 2


class Track:
    def __init__(self, a, inverse_flattening, clon, clat, azimuth, elon, elat):
        f = 0.0 if inverse_flattening == 0 else 1 / inverse_flattening
        self.geodesic = Geodesic(a, f)
        self.equal = EQUAL * a / 6378137.0
        if math.isnan(elon):
            self.line = self.geodesic.Line(clat, clon, azimuth)
        else:
            self.line = self.geodesic.InverseLine(clat, clon, elat, elon)

    def look(self, arc, lat, lon):
        """Distance along the track, distance and arc to the point, cosine
        and sine of the angle between the track and the geodesic to it."""
        t = self.line.ArcPosition(arc, Geodesic.LATITUDE | Geodesic.LONGITUDE | Geodesic.AZIMUTH
                                  | Geodesic.DISTANCE)
        v = self.geodesic.Inverse(t["lat2"], t["lon2"], lat, lon, Geodesic.DISTANCE | Geodesic.AZIMUTH)
        turn, _ = Math.AngDiff(t["azi2"], v["azi1"])
        sin_turn, cos_turn = Math.sincosd(turn)
        return {"s": t["s12"], "lat": t["lat2"], "lon": t["lon2"], "d": v["s12"], "d_arc": v["a12"],
                "cos": cos_turn, "sin": sin_turn, "arc": arc}


def bisect(track, lat, lon, low, high):
    """The right angle between arcs low and high, where the cosine changes sign."""
    sign_low = track.look(low, lat, lon)["cos"] > 0
    for _ in range(200):
        middle = 0.5 * (low + high)
        if middle <= low or middle >= high:
            break
        if (track.look(middle, lat, lon)["cos"] > 0) == sign_low:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def hidden_extreme(track, lat, lon, low, high, sign):
    """The arc in low..high where sign * cosine is least, by golden section."""
    h = lambda arc: sign * track.look(arc, lat, lon)["cos"]
    x1 = high - GOLDEN * (high - low)
    x2 = low + GOLDEN * (high - low)
    h1, h2 = h(x1), h(x2)
    while high - low > 1e-11:
        if h1 < h2:
            high, x2, h2 = x2, x1, h1
            x1 = high - GOLDEN * (high - low)
            h1 = h(x1)
        else:
            low, x1, h1 = x1, x2, h2
            x2 = low + GOLDEN * (high - low)
            h2 = h(x2)
    return (x1, h1) if h1 < h2 else (x2, h2)


def right_angles(track, lat, lon):
    n = int(round(2 * REACH / STEP))
    samples = [track.look(-REACH + k * STEP, lat, lon) for k in range(n + 1)]
    found = []   # (arc, is_minimum)
    for k in range(n):
        a, b = samples[k], samples[k + 1]
        if (a["cos"] > 0) != (b["cos"] > 0):
            found.append((bisect(track, lat, lon, a["arc"], b["arc"]), a["cos"] > 0))
    for k in range(n + 1):
        c = samples[k]["cos"]
        if c == 0:
            continue
        sign = 1.0 if c > 0 else -1.0
        left = samples[k - 1]["cos"] if k > 0 else None
        right = samples[k + 1]["cos"] if k < n else None
        if any(x is not None and sign * x <= 0 for x in (left, right)):
            continue
        if any(x is not None and abs(x) < abs(c) for x in (left, right)):
            continue
        low = samples[max(k - 1, 0)]["arc"]
        high = samples[min(k + 1, n)]["arc"]
        extreme, value = hidden_extreme(track, lat, lon, low, high, sign)
        if value < 0:
            # Two right angles: going toward the extreme the cosine had c's sign.
            found.append((bisect(track, lat, lon, low, extreme), c > 0))
            found.append((bisect(track, lat, lon, extreme, high), c < 0))
    return samples, found


def foot(track, lat, lon):
    samples, found = right_angles(track, lat, lon)
    distances = [x["d"] for x in samples]
    if max(distances) - min(distances) <= track.equal:
        return track.look(0.0, lat, lon), 0, math.inf, 0.0
    feet = []
    for arc, is_minimum in found:
        v = track.look(arc, lat, lon)
        v["minimum"] = is_minimum
        feet.append(v)
    if not feet:
        return None, 0, math.inf, 0.0
    minima = [v for v in feet if v["minimum"]] or feet

    def nearer(a, b):
        if abs(a["d"] - b["d"]) > track.equal:
            return a["d"] < b["d"]
        if abs(abs(a["s"]) - abs(b["s"])) > track.equal:
            return abs(a["s"]) < abs(b["s"])
        return a["s"] > b["s"]

    best = minima[0]
    for v in minima[1:]:
        if nearer(v, best):
            best = v
    margin = min((v["d"] - best["d"] for v in feet if v is not best), default=math.inf)
    delta = 1e-4
    slope = (track.look(best["arc"] + delta, lat, lon)["cos"] - track.look(best["arc"] - delta, lat, lon)["cos"]) / (
        2 * math.radians(delta))
    return best, len(feet), margin, abs(slope)


def main():
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        a, inverse_flattening, clon, clat, azimuth, elon, elat, lon, lat = map(float, fields)
        track = Track(a, inverse_flattening, clon, clat, azimuth, elon, elat)
        v, count, margin, slope = foot(track, lat, lon)
        if v is None:
            print("nan nan nan nan nan nan 0 inf 0")
            continue
        sign = -1.0 if v["sin"] > 0 else 1.0
        print("%.17g %.17g %.17g %.17g %.17g %.17g %d %.17g %.17g" %
              (v["s"], v["arc"], sign * v["d"], sign * v["d_arc"], v["lat"], v["lon"], count, margin, slope))


if __name__ == "__main__":
    main()
