"""zemtools gives bit for bit what project -bo writes for the same points and
options: the frames of -E, -A and -T on the sphere, -N, -D, -Q, and -G."""
import numpy as np
import pytest

import zemtools


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def sphere_points():
    rng = np.random.default_rng(18)
    lon = rng.uniform(-360, 540, 20000)
    lat = rng.uniform(-90, 90, 20000)
    # C and E of the frames below, their antipodes, the poles, points a
    # rounding away from C, the dateline, and values that are no position.
    special = [(10, 20), (30, 40), (-170, -20), (0, 90), (0, -90), (-30, 45), (150, -45), (10 + 1e-12, 20),
               (10, 20 - 1e-13), (180, 0), (-180, 0), (-0.0, -0.0), (np.nan, 0), (0, np.nan), (np.inf, 10),
               (10, -np.inf), (1e300, 5), (20, 70), (200, -70), (0, 30)]
    return np.concatenate([lon, [p[0] for p in special]]), np.concatenate([lat, [p[1] for p in special]])


def plane_points():
    rng = np.random.default_rng(1818)
    x = rng.uniform(-1e4, 1e4, 20000)
    y = rng.uniform(-1e4, 1e4, 20000)
    special = [(1000, 2000), (0, 0), (3, 4), (np.nan, 1), (1, np.inf), (1e300, -1e300), (-0.0, 0.0)]
    return np.concatenate([x, [p[0] for p in special]]), np.concatenate([y, [p[1] for p in special]])


# (keywords, the same frame as project's options, which points)
FRAMES = [
    (dict(center=(10, 20), end=(30, 40)), ["-C10/20", "-E30/40"], sphere_points),
    (dict(center=(-30, 45), azimuth=57.3), ["-C-30/45", "-A57.3"], sphere_points),
    (dict(center=(0, 30), pole=(20, 70)), ["-C0/30", "-T20/70"], sphere_points),
    (dict(center=(10, 20), end=(30, 40), km=True), ["-C10/20", "-E30/40", "-Q"], sphere_points),
    (dict(center=(170, -10), azimuth=80, wrap="greenwich"), ["-C170/-10", "-A80", "-Dg"], sphere_points),
    (dict(center=(170, -10), azimuth=80, wrap="dateline", km=True), ["-C170/-10", "-A80", "-Dd", "-Q"],
     sphere_points),
    (dict(center=(-179.5, 0.25), end=(179.5, -0.25), wrap="greenwich"), ["-C-179.5/0.25", "-E179.5/-0.25", "-Dg"],
     sphere_points),
    (dict(center=(10, 20), end=(30, 40), ellipsoid="WGS84"), ["-C10/20", "-E30/40", "-e"], sphere_points),
    (dict(center=(-30, 45), azimuth=57.3, ellipsoid=(6378137, 298.257223563), km=True, wrap="greenwich"),
     ["-C-30/45", "-A57.3", "-e6378137/298.257223563", "-Q", "-Dg"], sphere_points),
    (dict(center=(170, -10), end=(-160, 5), ellipsoid=(6371008.8, 0), km=True, wrap="dateline"),
     ["-C170/-10", "-E-160/5", "-e6371008.8/0", "-Q", "-Dd"], sphere_points),
    (dict(center=(1000, 2000), azimuth=30, flat=True), ["-N", "-C1000/2000", "-A30"], plane_points),
    (dict(center=(1, 1), end=(4, 5), flat=True), ["-N", "-C1/1", "-E4/5"], plane_points),
    (dict(center=(0, 0), pole=(0, 10), flat=True, km=True), ["-N", "-C0/0", "-T0/10", "-Q"], plane_points),
    (dict(center=(350, 0), azimuth=90, flat=True, wrap="dateline"), ["-N", "-C350/0", "-A90", "-Dd"], plane_points),
]


@pytest.mark.parametrize("keywords, options, points", FRAMES, ids=[" ".join(f[1]) for f in FRAMES])
@pytest.mark.parametrize("threads", [1, 2])
def test_project_matches_project_bo(run_project, keywords, options, points, threads):
    x, y = points()
    expected = run_project([*options, "-Fpqrs"], x, y)
    result = zemtools.project(x, y, threads=threads, **keywords)
    for column, values in zip("pqrs", result):
        np.testing.assert_array_equal(bits(values), bits(expected[:, "pqrs".index(column)]), err_msg=column)


def test_decimal_text_as_the_command_line_reads_it(run_project):
    # A centre that is not a short decimal goes to project's option pass
    # with every digit: the frame is the one -C builds from the same double.
    x, y = sphere_points()
    center, end = (0.1 + 0.2, 1 / 3), (2 ** -30, -89.99999999999999)
    expected = run_project([f"-C{center[0]!r}/{center[1]!r}", f"-E{end[0]!r}/{end[1]!r}", "-Fpqrs"], x, y)
    result = zemtools.project(x, y, center=center, end=end)
    np.testing.assert_array_equal(bits(np.column_stack(result)), bits(expected))


# (keywords, project's -G options)
TRACKS = [
    (dict(center=(0, 0), azimuth=45, spacing=10, length=(0, 500), km=True), ["-C0/0", "-A45", "-G10", "-L0/500", "-Q"]),
    (dict(center=(10, 20), end=(30, 40), spacing=0.7), ["-C10/20", "-E30/40", "-G0.7"]),
    (dict(center=(10, 20), end=(30, 40), spacing=0.01, km=False), ["-C10/20", "-E30/40", "-G0.01"]),
    (dict(center=(0, 30), pole=(0, 90), spacing=7, length=(-40, 95)), ["-C0/30", "-T0/90", "-G7", "-L-40/95"]),
    (dict(center=(170, 5), azimuth=100, spacing=3, length=200, wrap="dateline"),
     ["-C170/5", "-A100", "-G3", "-L0/200", "-Dd"]),
    (dict(center=(350, 0), azimuth=90, spacing=5, length=(0, 20), flat=True, wrap="dateline"),
     ["-N", "-C350/0", "-A90", "-G5", "-L0/20", "-Dd"]),
    (dict(center=(0, 0), end=(3, 4), spacing=1e-4, flat=True), ["-N", "-C0/0", "-E3/4", "-G1e-4"]),
    (dict(center=(10, 20), end=(30, 40), spacing=25, km=True, ellipsoid="WGS84"),
     ["-C10/20", "-E30/40", "-G25", "-Q", "-e"]),
    (dict(center=(0, 0), azimuth=45, spacing=0.5, length=(-10, 100), ellipsoid=(6378137, 300), wrap="greenwich"),
     ["-C0/0", "-A45", "-G0.5", "-L-10/100", "-e6378137/300", "-Dg"]),
    (dict(center=(0, 0), azimuth=90, spacing=1, length=(10, 0)), ["-C0/0", "-A90", "-G1", "-L10/0"]),
    (dict(center=(0, 0), azimuth=90, spacing=float("inf"), length=(0, 3)), ["-C0/0", "-A90", "-Ginf", "-L0/3"]),
]


@pytest.mark.parametrize("keywords, options", TRACKS, ids=[" ".join(t[1]) for t in TRACKS])
@pytest.mark.parametrize("threads", [1, 2])
def test_track_matches_project_g(run_project, keywords, options, threads):
    expected = run_project(options, columns=3)
    result = zemtools.track(threads=threads, **keywords)
    assert result._fields == ("r", "s", "p")
    np.testing.assert_array_equal(bits(np.column_stack(result)), bits(expected))


def test_the_equator_as_track_against_its_own_geometry():
    # With C = 0/0 and azimuth 90 the track is the equator: a point's p is
    # its longitude, q its latitude, and the track point lies below it.
    # Multiples of 45 degrees put p = 180 and -180 inside full vector lanes.
    lon = np.concatenate([np.arange(-360.0, 361.0, 45.0), np.arange(-355.0, 360.0, 10.0)])
    lat = np.resize([0.0, 30.0, -60.0, 89.0], lon.size)

    def same_angle(a, b):
        return np.abs((a - b + 180) % 360 - 180) <= 1e-9

    p, q, r, s = zemtools.project(lon, lat, center=(0, 0), azimuth=90, threads=1)
    assert same_angle(p, lon).all() and np.allclose(q, lat, rtol=0, atol=1e-9)
    assert same_angle(r, lon).all() and np.allclose(s, 0, rtol=0, atol=1e-9)
    r, s, p = zemtools.track(center=(0, 0), azimuth=90, spacing=45, length=(-360, 360), threads=1)
    assert np.array_equal(p, np.arange(-360.0, 361.0, 45.0))
    assert same_angle(r, p).all() and np.allclose(s, 0, rtol=0, atol=1e-9)


def nan_points():
    """NaN of either sign in x, in y and in both, among ordinary points, at
    every place of an 8-lane vector and in the one-lane rest."""
    nan = np.float64(np.nan)
    odd = [(nan, 36.0), (-nan, 36.0), (25.0, nan), (25.0, -nan), (nan, nan), (-nan, -nan), (nan, -nan), (-nan, nan),
           (-nan, np.inf), (np.inf, -nan)]
    x, y = [], []
    for shift in range(9):
        for k, (a, b) in enumerate(odd):
            x += [25.0 + k] * shift + [a]
            y += [36.0 - k] * shift + [b]
    x, y = np.array(x), np.array(y)
    assert np.signbit(x[np.isnan(x)]).any() and not np.signbit(x[np.isnan(x)]).all()
    return x, y


@pytest.mark.parametrize("keywords, options, points", FRAMES, ids=[" ".join(f[1]) for f in FRAMES])
@pytest.mark.parametrize("threads", [1, 2])
def test_nan_of_either_sign_gives_the_bits_project_bo_writes(run_project, keywords, options, points, threads):
    x, y = nan_points()
    expected = run_project([*options, "-Fpqrs"], x, y)
    result = zemtools.project(x, y, threads=threads, **keywords)
    for column, values in zip("pqrs", result):
        np.testing.assert_array_equal(bits(values), bits(expected[:, "pqrs".index(column)]), err_msg=column)
