"""The README's install line, offline, from a copy of the source tree: a
venv that sees Debian's packages, and pip building the module through CMake."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]


@pytest.mark.install
def test_pip_install_into_a_venv_offline(tmp_path):
    if not (SOURCE / "pyproject.toml").is_file():
        pytest.fail(f"no source tree at {SOURCE}")
    clone = tmp_path / "clone"
    shutil.copytree(SOURCE, clone, ignore=shutil.ignore_patterns(".git", "build*", "out", ".venv", "*.egg-info",
                                                                 "__pycache__", ".pytest_cache"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)   # the module must come from the venv, not from the build under test
    done = subprocess.run([str(venv / "bin" / "pip"), "install", "-q", "--no-build-isolation", "."], cwd=clone,
                          env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr

    check = ("import zemtools; t = zemtools.track(center=(0, 0), azimuth=90, spacing=30, length=90); "
             "print(zemtools.__file__); "
             "print(t.p.tolist(), (t.r.round(9) + 0).tolist(), (t.s.round(9) + 0).tolist())")
    ran = subprocess.run([str(venv / "bin" / "python"), "-c", check], cwd=tmp_path, env=env, capture_output=True,
                         text=True)
    assert ran.returncode == 0, ran.stderr
    where, numbers = ran.stdout.splitlines()
    assert where.startswith(str(venv)) and numbers == "[0.0, 30.0, 60.0, 90.0] [0.0, 30.0, 60.0, 90.0] [0.0, 0.0, 0.0, 0.0]"
