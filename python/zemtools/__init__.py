"""project's track frame for numpy arrays.

``zemtools.project`` gives, for longitudes and latitudes (or plane x, y with
``flat=True``), the distance along a track from a centre C (p), the distance
across it (q, positive to the left), and the track point at p (r, s): the
numbers that ``project ... -bo`` writes, bit for bit, computed by the same
C++ code. ``zemtools.track`` gives the points ``project -G`` makes.

Selection and sorting stay numpy's; see ``project``'s docstring.
"""

import numbers
from collections import namedtuple

import numpy as np

from . import _core

__all__ = ["project", "track", "Projection", "Track"]

Projection = namedtuple("Projection", "p q r s")
Projection.__doc__ = """p, q, r, s of zemtools.project, float64 arrays of the input's shape.

p: distance along the track from C (degrees, km with km=True, plane units when flat)
q: distance across the track, positive to the left of travel
r, s: the track point at p, in the input's x, y (longitude, latitude)"""

Track = namedtuple("Track", "r s p")
Track.__doc__ = """r, s, p of zemtools.track: track points (x, y) and their distance along the track."""

_WRAPS = {"dateline": "-Dd", "greenwich": "-Dg"}
_MAX_THREADS = 1024


def _numbers(values, name):
    """values as a C-contiguous float64 array of their own shape."""
    array = np.asarray(values)
    if array.dtype.kind == "O":
        # numpy would read numeric text and None here; project reads numbers.
        if not all(isinstance(v, numbers.Real) and not isinstance(v, bool) for v in array.flat):
            raise TypeError(f"zemtools: {name} must hold numbers only")
        array = array.astype(np.float64)
    elif array.dtype.kind not in "iuf":
        raise TypeError(f"zemtools: {name} must hold numbers, not {array.dtype}")
    return np.asarray(array, dtype=np.float64, order="C")


def _text(value, name):
    """A number as the command line would take it, to the last bit."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"zemtools: {name} must be a number, not {type(value).__name__}")
    try:
        return repr(float(value))
    except OverflowError:
        raise ValueError(f"zemtools: {name} is too large for a double") from None


def _pair(value, name):
    if isinstance(value, (str, bytes)) or not hasattr(value, "__len__") or len(value) != 2:
        raise TypeError(f"zemtools: {name} must be a pair of numbers (x, y)")
    return _text(value[0], name) + "/" + _text(value[1], name)


def _frame_options(center, end, azimuth, pole, flat, ellipsoid, km, wrap):
    """The command line's options for these keywords."""
    options = ["-C" + _pair(center, "center")]
    if end is not None:
        options.append("-E" + _pair(end, "end"))
    if azimuth is not None:
        options.append("-A" + _text(azimuth, "azimuth"))
    if pole is not None:
        options.append("-T" + _pair(pole, "pole"))
    if flat:
        options.append("-N")
    if km:
        options.append("-Q")
    if wrap is not None:
        if wrap not in _WRAPS:
            raise ValueError(f'zemtools: wrap must be "dateline" or "greenwich", not {wrap!r}')
        options.append(_WRAPS[wrap])
    if ellipsoid is not None:
        options.append(_ellipsoid_option(ellipsoid))
    return options


def _ellipsoid_option(ellipsoid):
    """-e for WGS 84, -e<a>/<1/f> for an ellipsoid of its own."""
    if isinstance(ellipsoid, str):
        if ellipsoid != "WGS84":
            raise ValueError(f'zemtools: ellipsoid must be "WGS84" or (a, inverse_flattening), not {ellipsoid!r}')
        return "-e"
    return "-e" + _pair(ellipsoid, "ellipsoid")


def _threads(threads):
    """0 lets the module read ZEM_THREADS, as the command line does."""
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError("zemtools: threads must be a whole number")
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError(f"zemtools: threads must be from 1 to {_MAX_THREADS}, not {threads}")
    return int(threads)


def project(lon, lat, *, center, end=None, azimuth=None, pole=None, flat=False, ellipsoid=None, km=False,
            wrap=None, threads=None):
    """Project points onto a great circle (or a line with flat=True), as project does.

    lon, lat: array-likes of numbers of one shape (lists, numpy arrays of any
        number type and layout, pandas Series); x, y with flat=True.
    center: C as (lon, lat), the -C option; p = 0 and q = 0 there.
    end, azimuth, pole: exactly one of -E (lon, lat), -A (degrees clockwise
        from north) and -T (lon, lat).
    flat: -N, a cartesian frame in the units of x and y.
    ellipsoid: -e, "WGS84" or (a in metres, inverse_flattening; 0 for a
        sphere): the track is a geodesic and a point projects to the foot of
        the geodesic that meets it at a right angle. p and q are then arc
        degrees of the auxiliary sphere, or geodesic km with km=True.
    km: -Q, p and q in kilometres (r and s stay in degrees).
    wrap: -D, "dateline" keeps r within -180 to 180, "greenwich" within 0 to 360.
    threads: worker threads for large arrays; else ZEM_THREADS, else every core.

    Returns Projection(p, q, r, s), float64 arrays of the input's shape, the
    numbers project -Fpqrs -bo writes for the same points and options. Bad
    options and degenerate frames raise ValueError with project's message;
    inputs that are not numbers raise TypeError.

    Selecting and sorting stay numpy's. project -Lw -W-100/100 -S:

    >>> import numpy as np, zemtools
    >>> lon, lat = np.array([25.0, 20.0, 31.0, 18.0]), np.array([36.0, 30.5, 41.0, 19.0])
    >>> pr = zemtools.project(lon, lat, center=(10, 20), end=(30, 40), km=True)
    >>> span = zemtools.project(30, 40, center=(10, 20), end=(30, 40), km=True).p   # p of E
    >>> keep = (pr.p >= 0) & (pr.p <= span) & (pr.q >= -100) & (pr.q <= 100)      # -Lw -W-100/100
    >>> order = np.argsort(pr.p[keep], kind="stable")                             # -S
    >>> lon[keep][order].tolist(), np.round(pr.p[keep][order], 3).tolist()
    ([20.0, 25.0], [1537.891, 2303.293])

    -L<min>/<max> is ``(pr.p >= min) & (pr.p <= max)``; a NaN p or q lies in no
    window, as on the command line. Like -S, a stable argsort keeps points of
    equal p in input order and puts NaN last.
    """
    x = _numbers(lon, "lon")
    y = _numbers(lat, "lat")
    if x.shape != y.shape:
        raise ValueError(f"zemtools: lon and lat must have one shape, not {x.shape} and {y.shape}")
    options = _frame_options(center, end, azimuth, pole, flat, ellipsoid, km, wrap)
    columns = _core.project(x.reshape(-1), y.reshape(-1), options, _threads(threads))
    return Projection(*(column.reshape(x.shape) for column in columns))


def track(*, center, end=None, azimuth=None, pole=None, spacing, length=None, flat=False, ellipsoid=None, km=False,
          wrap=None, threads=None):
    """Points along the track every `spacing`, as project -G makes them.

    center, end, azimuth, pole, flat, ellipsoid, km, wrap, threads: as for project.
    spacing: -G, the distance between points (km with km=True).
    length: -L, (l_min, l_max) along the track, or one number for (0, length);
        without it the track runs from C to end.

    Returns Track(r, s, p): the points l_min, l_min + spacing, ... below l_max,
    then l_max itself, with p made from the point's index, as project -G
    writes them.

    >>> import zemtools
    >>> zemtools.track(center=(0, 0), azimuth=90, spacing=30, length=90).p.tolist()
    [0.0, 30.0, 60.0, 90.0]
    """
    options = _frame_options(center, end, azimuth, pole, flat, ellipsoid, km, wrap)
    options.append("-G" + _text(spacing, "spacing"))
    if length is not None:
        if isinstance(length, numbers.Real) and not isinstance(length, bool):
            options.append("-L0/" + _text(length, "length"))
        else:
            options.append("-L" + _pair(length, "length"))
    return Track(*_core.track(options, _threads(threads)))
