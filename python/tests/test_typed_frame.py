"""The frame goes to the core as numbers, never as option text: what the
core refuses comes back as the text the command line prints for the options
the keywords stand for, and nothing is written on standard error."""
import math

import numpy as np
import pytest

import zemtools
from zemtools import _core
from conftest import cli_message

inf, nan = math.inf, math.nan


def frame(**numbers):
    made = _core.Frame()
    for name, value in numbers.items():
        setattr(made, name, value)
    return made


# The frame as numbers, the options they stand for (which the command line
# reads from text), and the message both give.
REFUSED = [
    (dict(center=(10, 20)), ["-C10/20"], "project: ZEM SYNTAX ERROR: Specify only one of -A, -E, and -T"),
    (dict(center=(10, 95), end=(30, 40)), ["-C10/95", "-E30/40"],
     "project: ZEM SYNTAX ERROR -C option.  Correct syntax: -C<lon0>/<lat0>, with <lat0> from -90 to 90"),
    # A coordinate that is no finite number is no coordinate, as "inf" is none.
    (dict(center=(10, inf), end=(30, 40)), ["-C10/inf", "-E30/40"],
     "project: ZEM SYNTAX ERROR -C option.  Correct syntax: -C<lon0>/<lat0>"),
    (dict(center=(10, 20), pole=(nan, 1)), ["-C10/20", "-Tnan/1"],
     "project: ZEM SYNTAX ERROR -T option.  Correct syntax: -T<lonp>/<latp>"),
    (dict(center=(10, 20), azimuth=nan), ["-C10/20", "-Anan"],
     "project: ZEM SYNTAX ERROR -A option.  Must specify azimuth in 0-360 degree range"),
    (dict(center=(0, 0), end=(180, 0)), ["-C0/0", "-E180/0"],
     "project: ZEM SYNTAX ERROR -C and -E options: E must not coincide with C or its antipode"),
    (dict(center=(0, 0), end=(1, 1), ellipsoid=(0.5, 298.0)), ["-C0/0", "-E1/1", "-e0.5/298"],
     "project: ZEM SYNTAX ERROR -e option.  Correct syntax: -e[<a>/<1/f>], a from 1 to 1e12 (m), 1/f = 0 (a sphere) "
     "or |1/f| >= 100"),
    (dict(center=(0, 0), pole=(1, 1), ellipsoid=True, flat=True), ["-C0/0", "-T1/1", "-e", "-N"],
     "project: ZEM SYNTAX ERROR -e and -T options: A rotation pole has no meaning on the ellipsoid; use -A or -E\n"
     "project: ZEM SYNTAX ERROR -e and -N options: The ellipsoid and the flat projection exclude each other"),
    (dict(center=(0, 0), azimuth=90.0, spacing=0.0), ["-C0/0", "-A90", "-G0"],
     "project: ZEM SYNTAX ERROR -G option: Must also specify -Lmin/max or use -E instead\n"
     "project: ZEM SYNTAX ERROR -G option: Must specify a positive increment"),
    (dict(center=(0, 0), azimuth=90.0, spacing=1.0, length=(nan, 5.0)), ["-C0/0", "-A90", "-G1", "-Lnan/5"],
     "project: ZEM SYNTAX ERROR -L option.  Correct syntax: -L[w | <min>/<max>]"),
]


@pytest.mark.parametrize("numbers, options, message", REFUSED)
def test_a_refused_frame_raises_the_command_lines_message(project_program, capfd, numbers, options, message):
    status, printed, _ = cli_message(project_program, options)
    assert (status, printed) == (1, message)
    call = (lambda: _core.track(frame(**numbers))) if "spacing" in numbers else (
        lambda: _core.project(np.zeros(1), np.zeros(1), frame(**numbers)))
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message
    assert capfd.readouterr() == ("", ""), "refused without a word on standard output or error"


def test_option_text_is_no_frame():
    with pytest.raises(TypeError):
        _core.project(np.zeros(1), np.zeros(1), ["-C0/0", "-A10"])
    with pytest.raises(TypeError):
        _core.track(["-C0/0", "-A10", "-G1", "-L0/5"])


def test_the_frame_of_numbers_gives_the_packages_numbers():
    lon, lat = np.array([25.0, 20.0, 31.0]), np.array([36.0, 30.5, 41.0])
    made = frame(center=(10.0, 20.0), end=(30.0, 40.0), km=True, wrap="greenwich", ellipsoid=True)
    direct = _core.project(lon, lat, made)
    packaged = zemtools.project(lon, lat, center=(10, 20), end=(30, 40), km=True, wrap="greenwich", ellipsoid=True)
    for got, want in zip(direct, packaged):
        np.testing.assert_array_equal(got, want)
