"""Ctrl-C during a long call: SIGINT from another process ends the call with
KeyboardInterrupt while its points are still being projected, and the
module keeps working afterwards."""
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

import zemtools

# The child announces, from a profile hook, the moment the interpreter hands
# the call to _core, and tells whether the SIGINT handler ran before _core's
# function returned: Python runs handlers only between bytecodes, so without
# a check inside the call it would run after the return. A signal that
# still finds the hook running came too early, and the parent tries again.
CHILD = r"""
import signal, sys
import numpy as np
import zemtools
from zemtools import _core

call, threads = sys.argv[1], int(sys.argv[2])
returned = []
handled = []


def watch(frame, event, arg):
    if arg is getattr(_core, call):
        if event == "c_call":
            print("calling", flush=True)
        elif event in ("c_return", "c_exception"):
            returned.append(event)


def on_interrupt(signum, frame):
    # In the hook itself: at the call (too early) or at the return.
    in_hook = frame is not None and frame.f_code is watch.__code__
    if in_hook and frame.f_locals["event"] == "c_call":
        handled.append("too early")
    else:
        handled.append("after the return" if returned or in_hook else "inside")
    signal.default_int_handler(signum, frame)


signal.signal(signal.SIGINT, on_interrupt)
# Ellipsoid points take microseconds each: all of them would take seconds,
# one chunk a small part of that.
points = 64 * _core.chunk_points
frame = dict(center=(10, 20), end=(30, 40), ellipsoid="WGS84", threads=threads)
lon = np.tile(np.linspace(-170.0, 170.0, 1024), points // 1024)
lat = np.tile(np.linspace(80.0, -80.0, 1024), points // 1024)
sys.setprofile(watch)
try:
    if call == "project":
        zemtools.project(lon, lat, **frame)
    else:
        zemtools.track(spacing=360 / points, length=(0, 360), **frame)
    outcome = "completed"
except KeyboardInterrupt:
    outcome = "interrupted " + handled[0]
sys.setprofile(None)
print(outcome, returned, flush=True)
# Still working, and with the numbers of a fresh call.
p = zemtools.project([30.0], [40.0], center=(10, 20), end=(30, 40), ellipsoid="WGS84", threads=threads).p
q = zemtools.project([10.0], [20.0], center=(10, 20), end=(30, 40), ellipsoid="WGS84", threads=threads).q
print("after", p[0] > 0, q[0] == 0, flush=True)
"""


def interrupted_call(call, threads, delay):
    """The child's lines after a SIGINT sent `delay` seconds after it has made the call."""
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(zemtools.__file__).parents[1]), OMP_NUM_THREADS="1",
               OPENBLAS_NUM_THREADS="1")
    child = subprocess.Popen([sys.executable, "-c", CHILD, call, str(threads)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert child.stdout.readline() == "calling\n", child.stderr.read()
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=600)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    return out.splitlines()


@pytest.mark.parametrize("call", ["project", "track"])
@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_ends_a_long_call_with_keyboard_interrupt(call, threads):
    # A loaded machine may leave the child in the hook a while after it
    # announced the call: wait a little longer each time (the whole call
    # takes seconds, so the last waits still land inside it).
    for delay in [0, 0.01, 0.03, 0.1, 0.2, 0.3, 0.3, 0.3]:
        lines = interrupted_call(call, threads, delay)
        if not lines[0].startswith("interrupted too early"):
            break
    assert lines == ["interrupted inside ['c_exception']", "after True True"]
