"""project's track frame for numpy arrays.

``zemtools.project`` gives, for longitudes and latitudes (or plane x, y with
``flat=True``), the distance along a track from a centre C (p), the distance
across it (q, positive to the left), and the track point at p (r, s): the
numbers that ``project ... -bo`` writes, bit for bit, computed by the same
C++ code. ``zemtools.track`` gives the points ``project -G`` makes.

Selection and sorting stay numpy's; see ``project``'s docstring.
"""

import numbers
import re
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

_WRAPS = {"dateline", "greenwich"}
_MAX_THREADS = _core.max_threads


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


def _mask_of(lon, lat):
    """Where lon or lat is masked, as one array of their shape."""
    lon_mask, lat_mask = np.ma.getmaskarray(lon), np.ma.getmaskarray(lat)
    if lon_mask.shape != lat_mask.shape:
        raise ValueError(f"zemtools: lon and lat must have one shape, not {lon_mask.shape} and {lat_mask.shape}")
    return lon_mask | lat_mask


def _unmasked_numbers(values, mask, name):
    """The data of a masked array as _numbers gives it, NaN where masked:
    what the mask hides is no point, and need not even be a number."""
    data = np.ma.getdata(values)
    if data.dtype.kind == "O":
        data = np.where(mask, np.nan, data)
    return np.where(mask, np.nan, _numbers(data, name))


def _check_latitudes(lat, mask):
    """A latitude beyond the poles is a slip (longitude and latitude swapped,
    a decimal comma), refused as the command line refuses such a record; NaN
    and the infinities stay points without a position."""
    beyond = np.isfinite(lat) & (np.abs(lat) > 90)
    if mask is not None:
        beyond &= ~mask
    if beyond.any():
        index = tuple(int(i) for i in np.argwhere(beyond)[0])
        at = index[0] if len(index) == 1 else index
        raise ValueError(f"zemtools: Latitude out of range (-90 to 90) in lat[{at}]: {lat[index]!r}")


def _number(value, name):
    """A number as a double, to the last bit."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"zemtools: {name} must be a number, not {type(value).__name__}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"zemtools: {name} is too large for a double") from None


def _pair(value, name):
    if isinstance(value, (str, bytes)) or not hasattr(value, "__len__") or len(value) != 2:
        raise TypeError(f"zemtools: {name} must be a pair of numbers (x, y)")
    return (_number(value[0], name), _number(value[1], name))


def _path(path):
    """The vertices of a path: a tuple of two arrays (x, y), or an N x 2 array."""
    if isinstance(path, tuple):
        if len(path) != 2:
            raise TypeError("zemtools: path must be a tuple of two arrays (x, y) or an N x 2 array")
        x, y = _numbers(path[0], "path"), _numbers(path[1], "path")
        if x.ndim != 1 or x.shape != y.shape:
            raise ValueError(f"zemtools: the path's x and y must be arrays of one length, not {x.shape} and {y.shape}")
    else:
        vertices = _numbers(path, "path")
        if vertices.ndim != 2 or vertices.shape[1] != 2:
            raise ValueError(f"zemtools: path must be an N x 2 array of vertices, not of shape {vertices.shape}")
        x, y = vertices[:, 0], vertices[:, 1]
    if x.size == 0:
        raise ValueError("zemtools: The path holds no vertices: a path needs two distinct ones")
    return [float(v) for v in x], [float(v) for v in y]


def _frame(center, end, azimuth, pole, flat, ellipsoid, km, wrap, path=None):
    """The frame of these keywords, as the numbers of project's options."""
    frame = _core.Frame()
    if center is None and path is None:
        raise TypeError("zemtools: one of center (with end, azimuth or pole) and path is needed")
    if center is not None:
        frame.center = _pair(center, "center")
    if path is not None:
        frame.path = True
        frame.path_x, frame.path_y = _path(path)
    if end is not None:
        frame.end = _pair(end, "end")
    if azimuth is not None:
        frame.azimuth = _number(azimuth, "azimuth")
    if pole is not None:
        frame.pole = _pair(pole, "pole")
    frame.flat = bool(flat)
    frame.km = bool(km)
    if wrap is not None:
        if wrap not in _WRAPS:
            raise ValueError(f'zemtools: wrap must be "dateline" or "greenwich", not {wrap!r}')
        frame.wrap = wrap
    if ellipsoid is not None and ellipsoid is not False and ellipsoid is not np.False_:
        frame.ellipsoid = _ellipsoid(ellipsoid)
    return frame


_ELLIPSOID_FORMS = '"WGS84", True or (a, inverse_flattening)'


def _ellipsoid(ellipsoid):
    """True for WGS 84 ("WGS84" in any case, or True), (a, 1/f) for an ellipsoid of its own."""
    if ellipsoid is True or ellipsoid is np.True_:
        return True
    if isinstance(ellipsoid, str):
        if ellipsoid.upper() != "WGS84":
            raise ValueError(f"zemtools: ellipsoid must be {_ELLIPSOID_FORMS}, not {ellipsoid!r}")
        return True
    if isinstance(ellipsoid, (bool, np.bool_, bytes)) or not hasattr(ellipsoid, "__len__") or len(ellipsoid) != 2:
        raise TypeError(f"zemtools: ellipsoid must be {_ELLIPSOID_FORMS}, not {ellipsoid!r}")
    return _pair(ellipsoid, "ellipsoid")


# project's messages name its options; a caller of this module knows the
# keywords. The syntax forms first, then "-X option(s)", then the letters
# left, then the points that the letters name (C, E, T).
_KEYWORDS = {"A": "azimuth", "C": "center", "D": "wrap", "E": "end", "G": "spacing", "I": "path", "L": "length",
             "N": "flat", "Q": "km", "T": "pole", "e": "ellipsoid"}
_LETTER = r"(?<![\w-])-([" + "".join(_KEYWORDS) + "])"


def _keyword(match, group=1):
    return _KEYWORDS[match[group]]


_OPTION_WORDS = [
    (re.escape("-e[<a>/<1/f>]"), 'ellipsoid="WGS84", True or (<a>, <1/f>)'),
    (re.escape("-L[w | <min>/<max>]"), "length=(<min>, <max>) or <max>"),
    (re.escape("-Lmin/max"), "length"),
    (_LETTER + r"<([^<>/ ]*)>/<([^<>/ ]*)>", lambda m: f"{_keyword(m)}=(<{m[2]}>, <{m[3]}>)"),
    (_LETTER + r"<([^<>/ ]*)>", lambda m: f"{_keyword(m)}=<{m[2]}>"),
    (_LETTER + " and " + _LETTER + " options", lambda m: f"{_keyword(m)} and {_keyword(m, 2)} keywords"),
    (_LETTER + " option(?!s)", lambda m: f"{_keyword(m)} keyword"),
    # "the -G spacing": the keyword once
    (_LETTER + r" (?=(\w+))", lambda m: "" if _keyword(m) == m[2] else _keyword(m) + " "),
    (_LETTER + r"(?!\w)", _keyword),
    (r"(?<![\w<-])([CET])(?![\w>])", _keyword),
]
_OPTION_WORDS = [(re.compile(pattern), replacement) for pattern, replacement in _OPTION_WORDS]


def _refusal(error):
    """project's refusal with its options named as this module's keywords."""
    message = str(error)
    for pattern, replacement in _OPTION_WORDS:
        message = pattern.sub(replacement, message)
    return ValueError(message)


def _threads(threads):
    """0 lets the module read ZEM_THREADS, as the command line does."""
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError("zemtools: threads must be a whole number")
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError(f"zemtools: threads must be from 1 to {_MAX_THREADS}, not {threads}")
    return int(threads)


def project(lon, lat, *, center=None, end=None, azimuth=None, pole=None, path=None, flat=False, ellipsoid=None,
            km=False, wrap=None, threads=None):
    """Project points onto a great circle (or a line with flat=True), as project does.

    lon, lat: array-likes of numbers of one shape (lists, numpy arrays of any
        number type and layout, pandas Series, masked arrays); x, y with
        flat=True.
    center: C as (lon, lat), the -C option; p = 0 and q = 0 there.
    end, azimuth, pole: exactly one of -E (lon, lat), -A (degrees clockwise
        from north) and -T (lon, lat).
    path: -I, the track along a path of vertices in place of center with
        end, azimuth or pole: a tuple of two arrays (x, y), or an N x 2
        array. p is the length of the path from its first vertex to the
        point's nearest location on it (the foot), q the distance from the
        foot, positive to the left; r, s the foot. Points beyond either end
        have that end for foot.
    flat: -N, a cartesian frame in the units of x and y.
    ellipsoid: -e, "WGS84" (in any case) or True, or (a in metres,
        inverse_flattening; 0 for a sphere); None or False: the sphere.
        The track is then a geodesic and a point projects to the foot of
        the geodesic that meets it at a right angle; p and q are arc
        degrees of the auxiliary sphere, or geodesic km with km=True.
    km: -Q, p and q in kilometres (r and s stay in degrees).
    wrap: -D, "dateline" keeps r within -180 to 180, "greenwich" within 0 to 360.
    threads: worker threads for large arrays; else ZEM_THREADS, else every core.

    Returns Projection(p, q, r, s), float64 arrays of the input's shape, the
    numbers project -Fpqrs -bo writes for the same points and options. If
    lon or lat is a masked array, so are p, q, r and s, masked where lon or
    lat is (NaN beneath the mask: masked points are not projected). Bad
    options and degenerate frames raise ValueError with project's message,
    in which the keywords stand for its options; so does a finite latitude
    beyond the poles (not with flat=True), as project ends its run on such a
    record; inputs that are not numbers raise TypeError. Ctrl-C (or another signal handler that raises)
    ends a long call within a chunk of points.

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
    masked = np.ma.isMaskedArray(lon) or np.ma.isMaskedArray(lat)
    if masked:
        mask = _mask_of(lon, lat)
        x, y = _unmasked_numbers(lon, mask, "lon"), _unmasked_numbers(lat, mask, "lat")
    else:
        x, y = _numbers(lon, "lon"), _numbers(lat, "lat")
    if x.shape != y.shape:
        raise ValueError(f"zemtools: lon and lat must have one shape, not {x.shape} and {y.shape}")
    if not flat:
        _check_latitudes(y, mask if masked else None)
    frame = _frame(center, end, azimuth, pole, flat, ellipsoid, km, wrap, path)
    try:
        columns = _core.project(x.reshape(-1), y.reshape(-1), frame, _threads(threads))
    except ValueError as error:
        raise _refusal(error) from None
    columns = [column.reshape(x.shape) for column in columns]
    if masked:
        columns = [np.ma.MaskedArray(column, mask=mask.copy()) for column in columns]
    return Projection(*columns)


def track(*, center=None, end=None, azimuth=None, pole=None, path=None, spacing, length=None, flat=False,
          ellipsoid=None, km=False, wrap=None, threads=None):
    """Points along the track every `spacing`, as project -G makes them.

    center, end, azimuth, pole, path, flat, ellipsoid, km, wrap, threads: as for project.
    spacing: -G, the distance between points (km with km=True).
    length: -L, (l_min, l_max) along the track, or one number for (0, length);
        without it the track runs from C to end, or along the whole path.

    Returns Track(r, s, p): the points l_min, l_min + spacing, ... below l_max,
    then l_max itself, with p made from the point's index, as project -G
    writes them.

    >>> import zemtools
    >>> zemtools.track(center=(0, 0), azimuth=90, spacing=30, length=90).p.tolist()
    [0.0, 30.0, 60.0, 90.0]
    """
    frame = _frame(center, end, azimuth, pole, flat, ellipsoid, km, wrap, path)
    frame.spacing = _number(spacing, "spacing")
    if length is not None:
        if isinstance(length, numbers.Real) and not isinstance(length, bool):
            frame.length = (0.0, _number(length, "length"))
        else:
            frame.length = _pair(length, "length")
    try:
        return Track(*_core.track(frame, _threads(threads)))
    except ValueError as error:
        raise _refusal(error) from None
