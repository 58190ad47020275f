#!/usr/bin/env python3
"""Writes the synthetic demo data of project: demo/ship_track.txt,
demo/stations.txt and demo/tracks.txt (lon lat depth, degrees and metres),
demo/survey.xy (x y anomaly, metres and nT, on a flat local grid), and a
curved profile with stations either side: demo/trench_axis.txt (lon lat,
the vertices of a path) and demo/trench_quakes.txt (lon lat depth in km).

Nothing here is measured. The sea floor is made up: a 4500 m deep plain
with a ridge crest along the great circle from 10/20 to 30/40 (1800 m
shallower at the crest, 150 km half width), long swells and a little
noise. The ship sails a slightly wandering course from near 11/21 towards
29/39 with a fix every 3 km; the stations are scattered over the box
8..32 E, 18..42 N. tracks.txt holds three survey legs across the ridge, a
fix every 10 km, each after a '>' segment header, below one line of column
names. survey.xy is a 100 m grid over a dyke that strikes at azimuth 30
through 1000/2000. The trench axis bends through 41 vertices from 32 N to
44 N near 142 E; the earthquakes lie up to 250 km either side of it,
shallow on its right (the ocean side, looking north) and deepening to the
left down a slab dipping at 30 degrees. Fixed seeds keep the files the
same on every run:

    python3 demo/make_project_data.py
"""
import math
import os
import random

RADIUS_KM = 6371.0088
HERE = os.path.dirname(os.path.abspath(__file__))


def unit(lon, lat):
    lon, lat = math.radians(lon), math.radians(lat)
    return (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def normalized(a):
    n = math.sqrt(dot(a, a))
    return tuple(x / n for x in a)


RIDGE_POLE = normalized(cross(unit(10, 20), unit(30, 40)))


def depth(lon, lat, rng):
    off_axis_km = math.degrees(math.asin(dot(unit(lon, lat), RIDGE_POLE))) * RADIUS_KM * math.pi / 180
    crest = 1800 * math.exp(-(off_axis_km / 150) ** 2)
    swell = 120 * math.sin(lon * 1.7) * math.cos(lat * 2.3)
    return round(-4500 + crest + swell + rng.gauss(0, 25))


def destination(lon, lat, azimuth, km):
    d = km / RADIUS_KM
    lat1, lon1, az = math.radians(lat), math.radians(lon), math.radians(azimuth)
    lat2 = math.asin(math.sin(lat1) * math.cos(d) + math.cos(lat1) * math.sin(d) * math.cos(az))
    lon2 = lon1 + math.atan2(math.sin(az) * math.sin(d) * math.cos(lat1), math.cos(d) - math.sin(lat1) * math.sin(lat2))
    return math.degrees(lon2), math.degrees(lat2)


def bearing(lon1, lat1, lon2, lat2):
    lat1, lat2, dlon = math.radians(lat1), math.radians(lat2), math.radians(lon2 - lon1)
    y = math.sin(dlon) * math.cos(lat2)
    x = math.cos(lat1) * math.sin(lat2) - math.sin(lat1) * math.cos(lat2) * math.cos(dlon)
    return math.degrees(math.atan2(y, x))


def ship_track():
    rng = random.Random(1994)
    lon, lat = 11.0, 21.0
    lines = []
    for _ in range(450):
        lines.append(f"{lon:.5f} {lat:.5f} {depth(lon, lat, rng)}")
        course = bearing(lon, lat, 29.0, 39.0) + rng.gauss(0, 12)
        lon, lat = destination(lon, lat, course, 3.0)
    return lines


def stations():
    rng = random.Random(2024)
    lines = []
    for _ in range(300):
        lon, lat = rng.uniform(8, 32), rng.uniform(18, 42)
        lines.append(f"{lon:.4f} {lat:.4f} {depth(lon, lat, rng)}")
    return lines


def tracks():
    rng = random.Random(7)
    lines = ["lon lat depth"]
    for leg, along_km in enumerate((1000, 1500, 2000), 1):
        # Start 150 km to the left of the ridge axis and sail across it.
        lon, lat = destination(10.0, 20.0, bearing(10.0, 20.0, 30.0, 40.0), along_km)
        axis = bearing(lon, lat, 30.0, 40.0)
        lon, lat = destination(lon, lat, axis - 90, 150.0)
        lines.append(f"> leg {leg}")
        for _ in range(31):
            lines.append(f"{lon:.5f} {lat:.5f} {depth(lon, lat, rng)}")
            lon, lat = destination(lon, lat, axis + 90 + rng.gauss(0, 2), 10.0)
    return lines


def survey():
    rng = random.Random(30)
    strike = math.radians(30.0)
    lines = []
    for y in range(1500, 2501, 100):
        for x in range(500, 1501, 100):
            # Distance across the dyke, positive to the left of the strike.
            across = -(x - 1000) * math.cos(strike) + (y - 2000) * math.sin(strike)
            anomaly = 250 / (1 + (across / 120) ** 2) + rng.gauss(0, 3)
            lines.append(f"{x} {y} {anomaly:.1f}")
    return lines


def trench_point(t):
    """The trench axis at t from 0 to 1: a bow, convex toward the ocean."""
    return 142.0 + 2.5 * math.sin(math.pi * t) - 1.5 * t, 32.0 + 12.0 * t


def trench_axis():
    return [f"{lon:.4f} {lat:.4f}" for lon, lat in (trench_point(k / 40) for k in range(41))]


def trench_quakes():
    rng = random.Random(311)
    lines = []
    for _ in range(250):
        t = rng.uniform(0, 1)
        lon, lat = trench_point(t)
        ahead = trench_point(min(1.0, t + 0.01))
        behind = trench_point(max(0.0, t - 0.01))
        axis = bearing(behind[0], behind[1], ahead[0], ahead[1])
        left_km = rng.uniform(-250, 250)
        lon, lat = destination(lon, lat, axis - 90, left_km)
        depth_km = 10 + max(0.0, left_km) * math.tan(math.radians(30)) + abs(rng.gauss(0, 8))
        lines.append(f"{lon:.4f} {lat:.4f} {depth_km:.1f}")
    return lines


def write(name, comment, lines):
    with open(os.path.join(HERE, name), "w") as out:
        if comment:
            out.write(f"# {comment} (synthetic: demo/make_project_data.py)\n")
        out.write("\n".join(lines) + "\n")


write("ship_track.txt", "lon lat depth(m) of a made-up cruise, a fix every 3 km", ship_track())
write("stations.txt", "lon lat depth(m) of made-up stations", stations())
# A header line (read with -H) where the others have a comment.
write("tracks.txt", None, tracks())
write("survey.xy", "x y (m, local grid) magnetic anomaly (nT)", survey())
write("trench_axis.txt", "lon lat: the vertices of a made-up trench axis, a path for project -I", trench_axis())
write("trench_quakes.txt", "lon lat depth(km) of made-up earthquakes either side of the trench", trench_quakes())
