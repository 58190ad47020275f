"""What zemtools takes (shapes, number types, layouts) and what it refuses,
with the command line's own messages."""
import doctest
import os
import re
import subprocess
import sys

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


# Options refused by project's own validation: as keywords, as the command
# line, and the parts of the command line's message that name options, each
# with the words the module says instead. The rest of the text is the same.
AT_A_POLE = [("-C and -A options", "center and azimuth keywords")]
ONLY_ONE = [("-A, -E, and -T", "azimuth, end, and pole")]
SECOND_POINT = [("-E option", "end keyword")]
AZIMUTH_RANGE = [("-A option", "azimuth keyword")]
ELLIPSOID_SYNTAX = [("-e option", "ellipsoid keyword"), ("-e[<a>/<1/f>]", 'ellipsoid="WGS84", True or (<a>, <1/f>)')]
REFUSED = [
    (dict(center=(0, 90), azimuth=10), ["-C0/90", "-A10"], AT_A_POLE),
    (dict(center=(0, -90), azimuth=0), ["-C0/-90", "-A0"], AT_A_POLE),
    (dict(center=(10, 20), end=(10, 20)), ["-C10/20", "-E10/20"], SECOND_POINT),
    (dict(center=(10, 20), end=(-170, -20)), ["-C10/20", "-E-170/-20"],
     [("-C and -E options: E must not coincide with C", "center and end keywords: end must not coincide with center")]),
    (dict(center=(10, 20), pole=(10, 20)), ["-C10/20", "-T10/20"],
     [("-C and -T options: T must not coincide with C", "center and pole keywords: pole must not coincide with center")]),
    (dict(center=(10, 20), azimuth=360), ["-C10/20", "-A360.0"], AZIMUTH_RANGE),
    (dict(center=(10, 20), azimuth=float("nan")), ["-C10/20", "-Anan"], AZIMUTH_RANGE),
    (dict(center=(10, 20)), ["-C10/20"], ONLY_ONE),
    (dict(center=(10, 20), azimuth=5, end=(1, 2)), ["-C10/20", "-A5", "-E1/2"], ONLY_ONE),
    (dict(center=(float("nan"), 20), azimuth=5), ["-Cnan/20", "-A5"],
     [("-C option", "center keyword"), ("-C<lon0>/<lat0>", "center=(<lon0>, <lat0>)")]),
    (dict(center=(10, 20), end=(10, 20), azimuth=400), ["-C10/20", "-E10/20", "-A400"],
     AZIMUTH_RANGE + ONLY_ONE + SECOND_POINT),
    (dict(center=(0, 0), end=(0, 0), flat=True), ["-N", "-C0/0", "-E0/0"], SECOND_POINT),
    (dict(center=(10, 20), pole=(0, 90), ellipsoid="WGS84"), ["-C10/20", "-T0/90", "-e"],
     [("-e and -T options", "ellipsoid and pole keywords"), ("use -A or -E", "use azimuth or end")]),
    (dict(center=(10, 20), azimuth=30, flat=True, ellipsoid=True), ["-N", "-C10/20", "-A30", "-e"],
     [("-e and -N options", "ellipsoid and flat keywords")]),
    (dict(center=(10, 20), azimuth=30, ellipsoid=(-6378137, 298.257223563)),
     ["-C10/20", "-A30", "-e-6378137/298.257223563"], ELLIPSOID_SYNTAX),
    (dict(center=(10, 20), azimuth=30, ellipsoid=(6378137, 50)), ["-C10/20", "-A30", "-e6378137/50"],
     ELLIPSOID_SYNTAX),
]

# An option as the command line names it: -A, -C<lon0>/<lat0>, -Lmin/max...
OPTION_LETTER = re.compile(r"(?<![\w-])-[ACDEGLNQTe](?![a-z])")


def in_keywords(message, words):
    """The command line's message with each option's words replaced by the
    module's; every replaced part must be there."""
    for option_words, keyword_words in words:
        assert option_words in message, (option_words, message)
        message = message.replace(option_words, keyword_words)
    return message


@pytest.mark.parametrize("keywords, options, words", REFUSED, ids=[" ".join(r[1]) for r in REFUSED])
def test_refused_frames_raise_the_command_lines_message_in_keywords(project_program, keywords, options, words):
    status, message, output = cli_message(project_program, options)
    assert status == 1 and output == b"" and message.startswith("project: ")
    with pytest.raises(ValueError) as raised:
        zemtools.project([1.0], [2.0], **keywords)
    assert str(raised.value) == in_keywords(message, words)
    assert not OPTION_LETTER.search(str(raised.value)), str(raised.value)


GENERATE_WITH = [("-G option", "spacing keyword"), ("-Lmin/max", "length"), ("use -E", "use end")]
POSITIVE_SPACING = [("-G option", "spacing keyword")]
REFUSED_TRACKS = [
    (dict(center=(0, 0), azimuth=90, spacing=0, length=(0, 5)), ["-C0/0", "-A90", "-G0", "-L0/5"], POSITIVE_SPACING),
    (dict(center=(0, 0), azimuth=90, spacing=-1, length=(0, 5)), ["-C0/0", "-A90", "-G-1", "-L0/5"],
     POSITIVE_SPACING),
    (dict(center=(0, 0), azimuth=90, spacing=1), ["-C0/0", "-A90", "-G1"], GENERATE_WITH),
    (dict(center=(0, 0), azimuth=90, spacing=1, length=(3, 3)), ["-C0/0", "-A90", "-G1", "-L3/3"], GENERATE_WITH),
    (dict(center=(0, 0), azimuth=90, spacing=1e-300, length=(0, 5)), ["-C0/0", "-A90", "-G1e-300", "-L0/5"],
     [("the -G spacing", "the spacing")]),
    (dict(center=(0, 0), azimuth=90, spacing=1, length=(0, float("nan"))), ["-C0/0", "-A90", "-G1", "-L0/nan"],
     [("-L option", "length keyword"), ("-L[w | <min>/<max>]", "length=(<min>, <max>) or <max>")]),
    (dict(center=(0, 0), spacing=1, length=5), ["-C0/0", "-G1", "-L0/5"], ONLY_ONE),
]


@pytest.mark.parametrize("keywords, options, words", REFUSED_TRACKS, ids=[" ".join(r[1]) for r in REFUSED_TRACKS])
def test_refused_tracks_raise_the_command_lines_message_in_keywords(project_program, keywords, options, words):
    status, message, output = cli_message(project_program, options)
    assert status == 1 and output == b"" and message.startswith("project: ")
    with pytest.raises(ValueError) as raised:
        zemtools.track(**keywords)
    assert str(raised.value) == in_keywords(message, words)
    assert not OPTION_LETTER.search(str(raised.value)), str(raised.value)


@pytest.mark.parametrize("center, end", [((0, 91), (10, 20)), ((0, -90.5), (10, 20)), ((10, 20), (0, 100)),
                                         ((10, 20), (0, -1e300))])
@pytest.mark.parametrize("ellipsoid", [None, "WGS84"])
def test_a_latitude_beyond_90_is_what_the_command_line_makes_of_it(project_program, run_project, center, end,
                                                                    ellipsoid):
    # Refused as the command line refuses it, in keywords; or, where the
    # command line takes it, the same numbers.
    options = [f"-C{center[0]!r}/{center[1]!r}", f"-E{end[0]!r}/{end[1]!r}", "-Fpqrs"] + (["-e"] if ellipsoid else [])
    status, message, _ = cli_message(project_program, options + ["/dev/null"])
    if status == 1:
        with pytest.raises(ValueError) as raised:
            zemtools.project([25.0], [36.0], center=center, end=end, ellipsoid=ellipsoid)
        assert str(raised.value).startswith("project: ZEM SYNTAX ERROR")
        assert not OPTION_LETTER.search(str(raised.value)), str(raised.value)
    else:
        expected = run_project(options, [25.0], [36.0])
        result = zemtools.project([25.0], [36.0], center=center, end=end, ellipsoid=ellipsoid)
        np.testing.assert_array_equal(np.column_stack(result).view(np.uint64), expected.view(np.uint64))


@pytest.mark.parametrize("keywords, error", [
    (dict(center=10), TypeError),
    (dict(center=(10, 20, 30)), TypeError),
    (dict(center="10/20"), TypeError),
    (dict(center=("10", 20)), TypeError),
    (dict(center=(10, 20), end=(30, 40), wrap="east"), ValueError),
    (dict(center=(10, 20), end=(30, 40), ellipsoid="GRS80"), ValueError),
    (dict(center=(10, 20), end=(30, 40), ellipsoid="WGS 84"), ValueError),
    (dict(center=(10, 20), end=(30, 40), ellipsoid=b"WGS84"), TypeError),
    (dict(center=(10, 20), end=(30, 40), ellipsoid=6378137), TypeError),
    (dict(center=(10, 20), end=(30, 40), ellipsoid=1), TypeError),
    (dict(center=(10, 20), end=(30, 40), ellipsoid=(6378137, 298, 1)), TypeError),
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


# Every way of saying WGS 84, and of saying the sphere.
@pytest.mark.parametrize("ellipsoid, option", [
    ("WGS84", ["-e"]), ("wgs84", ["-e"]), ("Wgs84", ["-e"]), (True, ["-e"]), (np.True_, ["-e"]),
    ((6378137, 298.257223563), ["-e"]), (None, []), (False, []), (np.False_, []),
])
def test_the_ellipsoid_keyword_takes_wgs84_in_any_case_and_true(run_project, ellipsoid, option):
    lon, lat = np.array([25.0, -120.5, 179.0]), np.array([36.0, -60.25, 0.5])
    expected = run_project(["-C10/20", "-E30/40", "-Q", "-Fpqrs", *option], lon, lat)
    result = zemtools.project(lon, lat, center=(10, 20), end=(30, 40), km=True, ellipsoid=ellipsoid)
    np.testing.assert_array_equal(np.column_stack(result).view(np.uint64), expected.view(np.uint64))
    track = zemtools.track(center=(10, 20), end=(30, 40), spacing=100, km=True, ellipsoid=ellipsoid)
    expected = run_project(["-C10/20", "-E30/40", "-Q", "-G100", *option], columns=3)
    np.testing.assert_array_equal(np.column_stack(track).view(np.uint64), expected.view(np.uint64))


def masked(values, mask, dtype=None):
    return np.ma.MaskedArray(np.array(values, dtype=dtype), mask=mask)


# (lon, lat): masked arrays, or one masked and one plain; what lies under a
# mask is no point and need not be a number.
MASKED = [
    (masked([25.0, 20.0, 31.0, 18.0], [0, 1, 0, 0]), np.array([36.0, 30.5, 41.0, 19.0])),
    ([25.0, 20.0, 31.0, 18.0], masked([36.0, 30.5, 41.0, 19.0], [1, 0, 0, 1])),
    (masked([25.0, 1e300, np.inf, 18.0], [0, 1, 1, 0]), masked([36.0, 30.5, 41.0, np.nan], [0, 0, 0, 1])),
    (masked([25.0, 20.0, 31.0], False), masked([36.0, 30.5, 41.0], False)),
    (masked([[25, 20], [31, 18]], [[0, 0], [1, 0]], dtype=np.int32), masked([[36, 30], [41, 19]], [[0, 1], [0, 0]])),
    (masked([25.5, 20.25, 31.0], [0, 0, 1], dtype=np.float32), [36.0, 30.5, 41.0]),
    (masked([25.0, None, 31.0], [0, 1, 0], dtype=object), [36.0, 30.5, 41.0]),
    (np.ma.masked, 36.0),
    (masked(25.0, False), 36.0),
]


@pytest.mark.parametrize("lon, lat", MASKED)
def test_masked_arrays_give_masked_arrays_with_the_inputs_mask(lon, lat):
    kept_lon, kept_lat = np.ma.copy(lon), np.ma.copy(lat)
    mask = np.ma.getmaskarray(lon) | np.ma.getmaskarray(lat)
    result = zemtools.project(lon, lat, **FRAME)
    # The unmasked points as one call on plain arrays of them alone.
    alone = reference(np.ma.getdata(lon).astype(np.float64)[~mask], np.ma.getdata(lat).astype(np.float64)[~mask])
    for column, want in zip(result, alone):
        assert isinstance(column, np.ma.MaskedArray) and column.dtype == np.float64
        assert column.shape == mask.shape
        np.testing.assert_array_equal(np.ma.getmaskarray(column), mask)
        np.testing.assert_array_equal(np.ma.getdata(column)[~mask], want)
        assert np.isnan(np.ma.getdata(column)[mask]).all()
    # Each column has a mask of its own, and the inputs are as they were.
    result.p[...] = np.ma.masked
    assert np.ma.getmaskarray(result.q).tolist() == mask.tolist()
    for given, kept in ((lon, kept_lon), (lat, kept_lat)):
        if np.ma.isMaskedArray(given) and given is not np.ma.masked:
            assert np.ma.getmaskarray(given).tolist() == np.ma.getmaskarray(kept).tolist()
            np.testing.assert_array_equal(np.ma.getdata(given), np.ma.getdata(kept))


@pytest.mark.parametrize("lon, lat, error", [
    (masked([1.0, 2.0], [0, 1]), masked([1.0, 2.0, 3.0], [0, 0, 1]), ValueError),
    (masked([1.0, 2.0], [0, 1]), [1.0, 2.0, 3.0], ValueError),
    (masked(["1", "2"], [0, 1]), [1.0, 2.0], TypeError),
    (masked([1.0, None], [0, 0], dtype=object), [1.0, 2.0], TypeError),
])
def test_masked_arrays_that_are_not_points_of_one_shape_are_refused(lon, lat, error):
    with pytest.raises(error):
        zemtools.project(lon, lat, **FRAME)


@pytest.mark.parametrize("lat, where", [([10.0, 95.0], "lat[1]"), ([[0.0, -90.5], [1.0, 2.0]], "lat[(0, 1)]"),
                                        (np.ma.MaskedArray([91.0, 92.0], mask=[True, False]), "lat[1]")])
def test_a_latitude_beyond_the_poles_is_refused_as_the_command_line_refuses_it(lat, where):
    lon = np.zeros(np.shape(lat))
    with pytest.raises(ValueError, match=re.escape(f"Latitude out of range (-90 to 90) in {where}")):
        zemtools.project(lon, lat, **FRAME)
    # The command line ends its run on the same point.
    values = np.ma.getdata(lat).ravel()
    text = "".join(f"0 {v!r}\n" for v in values)
    done = subprocess.run([os.environ["ZEM_PROJECT"], "-C10/20", "-E30/40"], input=text, capture_output=True,
                          text=True)
    assert done.returncode == 1 and "Latitude out of range (-90 to 90)" in done.stderr


@pytest.mark.parametrize("lat", [[90.0, -90.0, np.nan, np.inf, -np.inf],
                                 np.ma.MaskedArray([95.0, 10.0], mask=[True, False])])
def test_the_poles_and_points_without_a_position_are_taken(lat):
    lon = np.zeros(np.shape(lat))
    assert zemtools.project(lon, lat, **FRAME).p.shape == np.shape(lat)


def test_a_flat_frame_takes_any_y():
    assert zemtools.project([0.0], [500.0], center=(0, 0), azimuth=30, flat=True).p.shape == (1,)


def test_exhausted_memory_is_a_memory_error_and_the_interpreter_goes_on():
    # The module installs nothing of the process: memory that cannot be had
    # is MemoryError, and the interpreter carries on, with nothing of the
    # command line's message on standard error.
    script = """
import resource, sys
import zemtools
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, resource.getrlimit(resource.RLIMIT_AS)[1]))
for call in (lambda: zemtools.track(center=(0, 0), azimuth=90, spacing=1e-6, length=(0, 100)),
             lambda: zemtools.project([0.0] * 3, [0.0] * 3, center=(0, 0), azimuth=90)):
    try:
        result = call()
        print("done", len(result[0]))
    except MemoryError:
        print("MemoryError")
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ), stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "MemoryError\ndone 3\n"
    assert "Could not allocate" not in done.stderr
