"""zemtools along a path: the path keyword (a tuple of two arrays, or an
N x 2 array) gives bit for bit what project -I<pathfile> -bo writes, for
projection and for -G, on the sphere, the ellipsoid and the plane; bad
paths raise ValueError naming the vertex."""
import numpy as np
import pytest

import zemtools


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def curved_path(n=300):
    lon = np.linspace(-20.0, 40.0, n)
    return lon, 10 * np.sin(lon / 8)


def points_near(lon, lat, count=5000, seed=26):
    rng = np.random.default_rng(seed)
    k = rng.integers(0, len(lon), count)
    x = lon[k] + rng.uniform(-3, 3, count)
    y = lat[k] + rng.uniform(-3, 3, count)
    # Beyond both ends, on a vertex, a point without a position.
    x = np.concatenate([x, [-30.0, 55.0, lon[7], np.nan]])
    y = np.concatenate([y, [0.0, 2.0, lat[7], 1.0]])
    return x, y


def write_path(tmp_path, lon, lat):
    name = tmp_path / "path.txt"
    with open(name, "w") as f:
        for x, y in zip(lon, lat):
            f.write(f"{x!r} {y!r}\n")
    return str(name)


CASES = [
    (dict(), []),
    (dict(km=True, wrap="greenwich"), ["-Q", "-Dg"]),
    (dict(ellipsoid="WGS84"), ["-e"]),
    (dict(ellipsoid=True, km=True), ["-e", "-Q"]),
    (dict(flat=True), ["-N"]),
]


@pytest.mark.parametrize("keywords, options", CASES, ids=[" ".join(c[1]) or "sphere" for c in CASES])
@pytest.mark.parametrize("form", ["tuple", "n_by_2"])
def test_path_matches_project_bo(run_project, tmp_path, keywords, options, form):
    lon, lat = curved_path()
    x, y = points_near(lon, lat, 600 if keywords.get("ellipsoid") else 5000)
    path = (lon, lat) if form == "tuple" else np.column_stack([lon, lat])
    got = zemtools.project(x, y, path=path, **keywords)
    expected = run_project(["-I" + write_path(tmp_path, lon, lat), *options, "-Fpqrs"], x, y)
    for column, name in enumerate("pqrs"):
        assert np.array_equal(bits(getattr(got, name)), bits(expected[:, column])), name


@pytest.mark.parametrize("keywords, options", CASES[:3] + CASES[4:], ids=["sphere", "km", "ellipsoid", "plane"])
def test_track_along_a_path_matches_project_g(run_project, tmp_path, keywords, options):
    lon, lat = curved_path(40)
    spacing = 0.37
    got = zemtools.track(path=(lon, lat), spacing=spacing, **keywords)
    expected = run_project(["-I" + write_path(tmp_path, lon, lat), *options, f"-G{spacing!r}"], columns=3)
    assert len(got.p) == len(expected) > 100
    for column, name in enumerate("rsp"):
        assert np.array_equal(bits(getattr(got, name)), bits(expected[:, column])), name


@pytest.mark.parametrize("path, message", [
    (([0.0], [0.0]), "Path vertex 1: a path needs two distinct vertices"),
    (([1.0, 1.0, 1.0], [2.0, 2.0, 2.0]), "Path vertex 3: a path needs two distinct vertices"),
    (([0.0, 180.0], [0.0, 0.0]), "Path vertex 2: the vertex is antipodal to the one before it"),
    (([0.0, 1.0], [0.0, 95.0]), "Path vertex 2: latitude 95 is beyond the poles"),
    (([0.0, np.inf], [0.0, 1.0]), "Path vertex 2: x and y must be finite numbers"),
    (np.zeros((0, 2)), "The path holds no vertices"),
])
def test_bad_paths_raise_value_error(path, message):
    with pytest.raises(ValueError, match=message):
        zemtools.project([1.0], [1.0], path=path)


def test_path_with_center_is_refused_in_keywords():
    with pytest.raises(ValueError, match="path keyword: A path replaces center with azimuth, end or pole"):
        zemtools.project([1.0], [1.0], path=([0, 1], [0, 1]), center=(0, 0), end=(1, 1))


@pytest.mark.parametrize("path", [([0, 1, 2], [0, 1]), np.zeros((3, 3)), ([[0, 1]], [[0, 1]])])
def test_path_shapes(path):
    with pytest.raises(ValueError):
        zemtools.project([1.0], [1.0], path=path)


def test_center_or_path_is_needed():
    with pytest.raises(TypeError):
        zemtools.project([1.0], [1.0], end=(1, 1))
