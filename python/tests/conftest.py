"""The built command line, which the module's numbers are compared with."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import zemtools


def _project_program():
    named = os.environ.get("ZEM_PROJECT")
    if named:
        return pathlib.Path(named)
    # A CMake build: <build>/python/zemtools/ beside <build>/project/project.
    return pathlib.Path(zemtools.__file__).resolve().parents[2] / "project" / "project"


@pytest.fixture(scope="session")
def project_program():
    program = _project_program()
    if not program.is_file():
        pytest.fail(f"no project program at {program}: set ZEM_PROJECT to the built program")
    return str(program)


@pytest.fixture
def run_project(project_program, tmp_path):
    """Runs project with `options`, reading (x, y) records of doubles, writing
    records of `columns` doubles; returns them as an array of that many columns."""

    def run(options, x=None, y=None, columns=4, env=None):
        arguments = [project_program, *options, "-bo"]
        if x is not None:
            points = tmp_path / "points.bin"
            np.column_stack([np.ravel(x), np.ravel(y)]).astype("=f8").tofile(points)
            arguments += [str(points), "-bi2"]
        done = subprocess.run(arguments, capture_output=True, env=env, stdin=subprocess.DEVNULL)
        assert done.returncode == 0, done.stderr.decode()
        return np.frombuffer(done.stdout, dtype="=f8").reshape(-1, columns)

    return run


def cli_message(program, options):
    """What project prints on standard error for these options, and its status."""
    done = subprocess.run([program, *options], capture_output=True, stdin=subprocess.DEVNULL)
    return done.returncode, done.stderr.decode().rstrip("\n"), done.stdout


def project_csv(program, csv, options):
    """x, y, p, q, r, s of project -H on a CSV file, as doubles."""
    done = subprocess.run([program, str(csv), "-H", *options, "-Fxypqrs", "-bo"], capture_output=True)
    assert done.returncode == 0, done.stderr.decode()
    return np.frombuffer(done.stdout, dtype="=f8").reshape(-1, 6)
