"""What zemtools takes (shapes, number types, layouts) and what it refuses,
with the command line's own messages."""
import doctest
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import zemtools
from conftest import cli_message

FRAME = dict(center=(10, 20), end=(30, 40))


def reference(lon, lat):
    """One call on plain 1-D float64 arrays."""
    return zemtools.project(np.asarray(lon, dtype=np.float64).ravel(), np.asarray(lat, dtype=np.float64).ravel(),
                            **FRAME)


def assert_same(result, expected, shape):
    assert isinstance(result, zemtools.Projection) and result._fields == ("p", "q", "r", "s")
    for got, want in zip(result, expected):
        assert got.dtype == np.float64 and got.shape == shape
        np.testing.assert_array_equal(got.ravel(), want)


def test_a_meshgrid_keeps_its_shape():
    lon, lat = np.meshgrid(np.linspace(0, 40, 41), np.linspace(0, 60, 31))
    assert_same(zemtools.project(lon, lat, **FRAME), reference(lon, lat), (31, 41))


@pytest.mark.parametrize("shape", [(0,), (0, 5), (3, 0)])
def test_empty_input_gives_empty_columns(shape):
    empty = np.zeros(shape)
    result = zemtools.project(empty, empty, **FRAME)
    assert all(column.shape == shape and column.dtype == np.float64 for column in result)
    assert zemtools.project([], [], **FRAME).p.shape == (0,)


def test_a_single_number_gives_zero_dimensional_arrays():
    result = zemtools.project(25, 36.0, **FRAME)
    assert result.p.shape == () and result.p == reference([25], [36]).p[0]


def test_any_layout_and_number_type_gives_the_same_numbers():
    grid = np.arange(-60.0, 60.0, 0.75).reshape(20, 8)
    lon, lat = grid[::2, ::3], grid.T[::3, ::2].T        # strided views, one of them Fortran-ordered
    assert not lon.flags.c_contiguous and not lat.flags.c_contiguous
    expected = reference(lon.copy(), lat.copy())
    assert_same(zemtools.project(lon, lat, **FRAME), expected, lon.shape)

    lon32, lat32 = np.float32([1.5, 25.25, -3.125]), np.float32([2.5, -36.75, 60.0625])
    assert_same(zemtools.project(lon32, lat32, **FRAME), reference(lon32, lat32), (3,))
    assert_same(zemtools.project([1, 25, -3], [2, -36, 60], **FRAME), reference([1, 25, -3], [2, -36, 60]), (3,))
    assert_same(zemtools.project(np.int16([1, 25, -3]), np.uint8([2, 36, 60]), **FRAME),
                reference([1, 25, -3], [2, 36, 60]), (3,))
    series = pd.Series([10.0, 12.5, 30.0], index=[7, 3, 5])
    assert_same(zemtools.project(series, series + 10, **FRAME), reference(series.to_numpy(), series.to_numpy() + 10),
                (3,))
    objects = np.array([1.5, 2, 3.25], dtype=object)
    assert_same(zemtools.project(objects, objects, **FRAME), reference([1.5, 2, 3.25], [1.5, 2, 3.25]), (3,))


def test_the_input_is_left_as_it_was():
    lon = np.array([12.0, 25.0, 31.0])
    lat = np.array([21.0, 36.0, 41.0])
    zemtools.project(lon, lat, km=True, wrap="greenwich", **FRAME)
    assert lon.tolist() == [12.0, 25.0, 31.0] and lat.tolist() == [21.0, 36.0, 41.0]


@pytest.mark.parametrize("lon, lat, error", [
    (["12", "25"], [1, 2], TypeError),
    ([1.0, None], [1, 2], TypeError),
    (np.array([1.0, "12"], dtype=object), [1, 2], TypeError),
    ([1 + 2j], [1], TypeError),
    ([True, False], [1, 2], TypeError),
    (np.array(["2020-01-01"], dtype="datetime64[D]"), [1], TypeError),
    ([[1, 2], [3]], [1, 2], (TypeError, ValueError)),
    ([1, 2, 3], [1, 2], ValueError),
    (np.zeros((2, 3)), np.zeros((3, 2)), ValueError),
    (np.zeros(6), np.zeros((2, 3)), ValueError),
])
def test_inputs_that_are_not_points_of_one_shape_are_refused(lon, lat, error):
    with pytest.raises(error):
        zemtools.project(lon, lat, **FRAME)


# Options refused by project's own validation, as keywords and as the command line.
REFUSED = [
    (dict(center=(0, 90), azimuth=10), ["-C0/90", "-A10"]),
    (dict(center=(0, -90), azimuth=0), ["-C0/-90", "-A0"]),
    (dict(center=(10, 20), end=(10, 20)), ["-C10/20", "-E10/20"]),
    (dict(center=(10, 20), end=(-170, -20)), ["-C10/20", "-E-170/-20"]),
    (dict(center=(10, 20), pole=(10, 20)), ["-C10/20", "-T10/20"]),
    (dict(center=(10, 20), azimuth=360), ["-C10/20", "-A360.0"]),
    (dict(center=(10, 20), azimuth=float("nan")), ["-C10/20", "-Anan"]),
    (dict(center=(10, 20)), ["-C10/20"]),
    (dict(center=(10, 20), azimuth=5, end=(1, 2)), ["-C10/20", "-A5", "-E1/2"]),
    (dict(center=(float("nan"), 20), azimuth=5), ["-Cnan/20", "-A5"]),
    (dict(center=(10, 20), end=(10, 20), azimuth=400), ["-C10/20", "-E10/20", "-A400"]),
    (dict(center=(0, 0), end=(0, 0), flat=True), ["-N", "-C0/0", "-E0/0"]),
    (dict(center=(10, 20), pole=(0, 90), ellipsoid="WGS84"), ["-C10/20", "-T0/90", "-e"]),
    (dict(center=(10, 20), azimuth=30, flat=True, ellipsoid="WGS84"), ["-N", "-C10/20", "-A30", "-e"]),
    (dict(center=(10, 20), azimuth=30, ellipsoid=(-6378137, 298.257223563)),
     ["-C10/20", "-A30", "-e-6378137/298.257223563"]),
    (dict(center=(10, 20), azimuth=30, ellipsoid=(6378137, 50)), ["-C10/20", "-A30", "-e6378137/50"]),
]


@pytest.mark.parametrize("keywords, options", REFUSED, ids=[" ".join(r[1]) for r in REFUSED])
def test_refused_frames_raise_the_command_lines_message(project_program, keywords, options):
    status, message, output = cli_message(project_program, options)
    assert status == 1 and output == b"" and message.startswith("project: ")
    with pytest.raises(ValueError) as raised:
        zemtools.project([1.0], [2.0], **keywords)
    assert str(raised.value) == message


REFUSED_TRACKS = [
    (dict(center=(0, 0), azimuth=90, spacing=0, length=(0, 5)), ["-C0/0", "-A90", "-G0", "-L0/5"]),
    (dict(center=(0, 0), azimuth=90, spacing=-1, length=(0, 5)), ["-C0/0", "-A90", "-G-1", "-L0/5"]),
    (dict(center=(0, 0), azimuth=90, spacing=1), ["-C0/0", "-A90", "-G1"]),
    (dict(center=(0, 0), azimuth=90, spacing=1, length=(3, 3)), ["-C0/0", "-A90", "-G1", "-L3/3"]),
    (dict(center=(0, 0), azimuth=90, spacing=1e-300, length=(0, 5)), ["-C0/0", "-A90", "-G1e-300", "-L0/5"]),
    (dict(center=(0, 0), azimuth=90, spacing=1, length=(0, float("nan"))), ["-C0/0", "-A90", "-G1", "-L0/nan"]),
]


@pytest.mark.parametrize("keywords, options", REFUSED_TRACKS, ids=[" ".join(r[1]) for r in REFUSED_TRACKS])
def test_refused_tracks_raise_the_command_lines_message(project_program, keywords, options):
    status, message, output = cli_message(project_program, options)
    assert status == 1 and output == b"" and message.startswith("project: ")
    with pytest.raises(ValueError) as raised:
        zemtools.track(**keywords)
    assert str(raised.value) == message


@pytest.mark.parametrize("keywords, error", [
    (dict(center=10), TypeError),
    (dict(center=(10, 20, 30)), TypeError),
    (dict(center="10/20"), TypeError),
    (dict(center=("10", 20)), TypeError),
    (dict(center=(10, 20), end=(30, 40), wrap="east"), ValueError),
    (dict(center=(10, 20), end=(30, 40), ellipsoid="GRS80"), ValueError),
    (dict(center=(10, 20), end=(30, 40), ellipsoid=6378137), TypeError),
    (dict(center=(10, 20), end=(30, 40), threads=0), ValueError),
    (dict(center=(10, 20), end=(30, 40), threads=1.5), TypeError),
    (dict(center=(10 ** 400, 20), end=(30, 40)), ValueError),
    (dict(end=(30, 40)), TypeError),
])
def test_keywords_that_are_no_option_are_refused(keywords, error):
    with pytest.raises(error):
        zemtools.project([1.0], [2.0], **keywords)


def test_a_bad_zem_threads_is_refused_as_the_command_line_refuses_it(project_program, monkeypatch):
    env = dict(os.environ, ZEM_THREADS="many")
    done = subprocess.run([project_program, "-C10/20", "-E30/40"], input=b"1 2\n", capture_output=True, env=env)
    assert done.returncode == 1
    monkeypatch.setenv("ZEM_THREADS", "many")
    with pytest.raises(ValueError) as raised:
        zemtools.project([1.0], [2.0], **FRAME)
    assert str(raised.value) == done.stderr.decode().rstrip("\n")
    # An explicit count needs no environment.
    assert zemtools.project([1.0], [2.0], threads=2, **FRAME).p.shape == (1,)
    monkeypatch.setenv("ZEM_THREADS", "1")
    assert zemtools.project([1.0], [2.0], **FRAME) == zemtools.project([1.0], [2.0], threads=2, **FRAME)


def test_an_error_leaves_the_module_working():
    with pytest.raises(ValueError):
        zemtools.project([1.0], [2.0], center=(0, 90), azimuth=10)
    assert zemtools.project([10.0], [20.0], **FRAME) == (0, 0, 10, 20)


def test_the_docstring_examples_hold():
    assert doctest.testmod(zemtools).failed == 0
    assert "argsort" in zemtools.project.__doc__ and 'kind="stable"' in zemtools.project.__doc__
