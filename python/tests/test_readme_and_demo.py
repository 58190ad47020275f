"""The README's Python examples and the demo script run as written."""
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pandas as pd

import zemtools
from conftest import project_csv

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def python_blocks(section):
    """The ```python blocks of a "## " section of the README."""
    text = (SOURCE / "README.md").read_text()
    body = text.split("\n## " + section + "\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", body, re.S)


def run_python(code, cwd):
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(zemtools.__file__).parents[1]))
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, capture_output=True, text=True)


def test_the_from_python_example_runs(tmp_path):
    (block,) = python_blocks("From Python")
    check = block + "\nassert p.shape == (51,) and window.sum() > 0 and order.shape == (window.sum(),)\n"
    ran = run_python(check, tmp_path)
    assert ran.returncode == 0, ran.stderr


def test_the_dask_recipe_runs_as_written(tmp_path, project_program):
    (block,) = python_blocks("More than one machine")
    rng = np.random.default_rng(5)
    points = pd.DataFrame({"lon": rng.uniform(-180, 180, 5000), "lat": rng.uniform(-90, 90, 5000),
                           "depth": rng.uniform(-5000, 0, 5000)})
    points.to_csv(tmp_path / "points.csv", index=False, float_format="%.17g")
    (tmp_path / "out").mkdir()
    ran = run_python(block, tmp_path)
    assert ran.returncode == 0, ran.stderr
    parts = sorted((tmp_path / "out").glob("projected-*.csv"))
    result = pd.concat(pd.read_csv(part, float_precision="round_trip") for part in parts)
    assert list(result.columns) == ["lon", "lat", "depth", "p", "q", "r", "s"]
    # The command line on the same file: x, y and the columns the recipe adds.
    expected = project_csv(project_program, tmp_path / "points.csv", ["-C10/20", "-E30/40", "-Q"])
    assert len(result) == len(points)
    for column, want in zip(["lon", "lat", "p", "q", "r", "s"], expected.T):
        np.testing.assert_array_equal(result[column].to_numpy(), want, err_msg=column)


def test_the_demo_script_prints_its_profile():
    ran = run_python((SOURCE / "demo" / "zemtools_profile.py").read_text(), SOURCE)
    assert ran.returncode == 0, ran.stderr
    lines = ran.stdout.splitlines()
    assert "grid nodes within 50 km" in lines[0] and len(lines) == 7
    assert all(re.fullmatch(r" +\d+ to +\d+ km: +\d+ nodes, +-\d+\.\d m", line) for line in lines[1:])
