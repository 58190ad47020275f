"""zemtools from several Python threads at once, and the Dask recipe of the
README: a CSV projected partition by partition on a 2-worker cluster."""
import os
import threading
import time

import numpy as np
import pandas as pd
import pytest

import zemtools
from conftest import project_csv

FRAME = dict(center=(10, 20), end=(30, 40), km=True)


def points(count, seed):
    rng = np.random.default_rng(seed)
    return rng.uniform(-180, 180, count), rng.uniform(-90, 90, count)


def test_two_python_threads_at_once_both_get_their_own_numbers():
    inputs = [points(600_000, 1), points(600_000, 2)]
    expected = [zemtools.project(lon, lat, threads=1, **FRAME) for lon, lat in inputs]
    results = [None, None]
    start = threading.Barrier(2)

    def work(k):
        start.wait()
        results[k] = zemtools.project(*inputs[k], threads=1, **FRAME)

    workers = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for got, want in zip(results, expected):
        for a, b in zip(got, want):
            np.testing.assert_array_equal(a, b)


def longest_pause_during_a_call(lon, lat):
    """The longest time this thread could not run Python while another
    thread was inside zemtools.project, and how long the call took."""
    call = {}

    def work():
        call["start"] = time.perf_counter()
        zemtools.project(lon, lat, threads=1, **FRAME)
        call["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    inside = [t for t in ticks if call["start"] <= t <= call["end"]]
    marks = [call["start"], *inside, call["end"]]
    return max(b - a for a, b in zip(marks, marks[1:])), call["end"] - call["start"]


def test_the_gil_is_released_while_the_points_are_projected():
    # Holding the GIL, the call would stop this thread for its whole length;
    # released, this thread only waits for the interpreter's switches. A
    # loaded machine can pause a thread now and then, so up to three tries.
    lon, lat = points(1_000_000, 3)
    pauses = []
    while len(pauses) < 3:
        pauses.append(longest_pause_during_a_call(lon, lat))
        if pauses[-1][0] < 0.5 * pauses[-1][1]:
            break
    assert pauses[-1][0] < 0.5 * pauses[-1][1], pauses


def project_partition(frame):
    """The recipe's partition function: the columns p, q, r, s beside lon, lat."""
    p, q, r, s = zemtools.project(frame["lon"], frame["lat"], threads=1, **FRAME)
    return frame.assign(p=p, q=q, r=r, s=s)


def test_the_dask_recipe_equals_the_command_line_on_the_same_file(tmp_path, monkeypatch, project_program):
    dd = pytest.importorskip("dask.dataframe")
    distributed = pytest.importorskip("distributed")
    # Worker processes, as on real machines (dask 2022.12's in-process
    # transport sometimes hands back undecoded results): they import this
    # file for project_partition, and zemtools, through PYTHONPATH.
    paths = [os.path.dirname(__file__), os.path.dirname(os.path.dirname(zemtools.__file__))]
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(paths + [os.environ.get("PYTHONPATH", "")]))
    lon, lat = points(300_000, 4)
    csv = tmp_path / "points.csv"
    pd.DataFrame({"lon": lon, "lat": lat}).to_csv(csv, index=False, float_format="%.17g")
    # What the command line makes of the same file, and of the same numbers.
    expected = project_csv(project_program, csv, ["-C10/20", "-E30/40", "-Q"])
    np.testing.assert_array_equal(expected[:, :2], np.column_stack([lon, lat]))

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        frame = dd.read_csv(csv, blocksize=2_000_000, float_precision="round_trip")
        assert frame.npartitions >= 4
        projected = frame.map_partitions(project_partition)
        # Parts written as the README writes them, then read back.
        parts = projected.to_csv(str(tmp_path / "parts" / "part-*.csv"), index=False, float_format="%.17g")
        result = projected.compute()

    assert len(parts) == frame.npartitions
    # pandas' default reader can be an ulp off; "round_trip" reads %.17g back exactly.
    read_back = pd.concat(pd.read_csv(part, float_precision="round_trip") for part in parts)
    for got in (result, read_back):
        assert len(got) == len(lon)
        for column, want in zip(["lon", "lat", "p", "q", "r", "s"], expected.T):
            np.testing.assert_array_equal(got[column].to_numpy(), want, err_msg=column)
