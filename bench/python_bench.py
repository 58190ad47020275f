"""zemtools.project against the numpy formulas for p, q, r, s and against the
command line's binary path, on the same points (2M by default).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [points] [build folder]

Prints one table: CPU seconds of each, wall seconds of one and two threads,
and the peak memory beyond the input and output arrays. Targets: at least 4x
less CPU than numpy, within 1.3x of project -bi2 -bo, two threads at most 0.6
of one thread's wall time, peak memory within the arrays + 32 MiB.
"""
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

import zemtools

CENTER, END = (10.0, 20.0), (30.0, 40.0)
KM_PER_DEGREE = 0.006283185307179587 * 6371008.8 / 360


def points(count):
    rng = np.random.default_rng(2026)
    return rng.uniform(-180, 180, count), rng.uniform(-90, 90, count)


def unit_vector(lon, lat):
    lon, lat = np.radians(lon), np.radians(lat)
    return np.array([np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)])


def numpy_formulas(lon, lat):
    """p, q, r, s in km as a notebook writes them: the track frame's vectors,
    then atan2 forms, and C turned about the pole by p for r, s."""
    c, e = unit_vector(*CENTER), unit_vector(*END)
    pole = np.cross(c, e)
    pole /= np.linalg.norm(pole)
    ahead_axis = np.cross(pole, c)
    lon_r, lat_r = np.radians(lon), np.radians(lat)
    cos_lat = np.cos(lat_r)
    x, y, z = cos_lat * np.cos(lon_r), cos_lat * np.sin(lon_r), np.sin(lat_r)
    ahead = x * ahead_axis[0] + y * ahead_axis[1] + z * ahead_axis[2]
    along = x * c[0] + y * c[1] + z * c[2]
    up = x * pole[0] + y * pole[1] + z * pole[2]
    p = np.arctan2(ahead, along)
    q = np.arctan2(up, np.hypot(ahead, along))
    cos_p, sin_p = np.cos(p), np.sin(p)
    tx, ty, tz = (c[i] * cos_p + ahead_axis[i] * sin_p for i in range(3))
    r = np.degrees(np.arctan2(ty, tx))
    s = np.degrees(np.arctan2(tz, np.hypot(tx, ty)))
    return np.degrees(p) * KM_PER_DEGREE, np.degrees(q) * KM_PER_DEGREE, r, s


def cpu_of(work):
    start = time.process_time()
    result = work()
    return time.process_time() - start, result


def best_wall(work, tries=3):
    times = []
    for _ in range(tries):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def best_cpu(work, tries=3):
    return min(cpu_of(work)[0] for _ in range(tries))


def command_line_cpu(program, lon, lat, tries=3):
    """CPU of project -bi2 -bo on one thread, reading and writing files."""
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "points.bin"
        np.column_stack([lon, lat]).tofile(source)
        options = [program, str(source), "-bi2", "-bo", "-Fpqrs", "-C10/20", "-E30/40", "-Q"]
        env = dict(os.environ, ZEM_THREADS="1")
        times = []
        for _ in range(tries):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            with open(os.devnull, "wb") as sink:
                subprocess.run(options, stdout=sink, env=env, check=True)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            times.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        return min(times)


# Peak from VmHWM, this process's own high-water mark: getrusage's maxrss
# would carry the parent's, which a fork and exec leave behind.
PEAK_SCRIPT = """
import sys
import numpy as np
import zemtools
zemtools.project([1.0], [2.0], center=(10, 20), end=(30, 40))
def status(field):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) * 1024 for line in lines if line.startswith(field + ":"))
before = status("VmRSS")
count = int(sys.argv[1])
rng = np.random.default_rng(2026)
lon, lat = rng.uniform(-180, 180, count), rng.uniform(-90, 90, count)
result = zemtools.project(lon, lat, center=(10, 20), end=(30, 40), km=True, threads=int(sys.argv[2]))
peak = status("VmHWM")
arrays = lon.nbytes + lat.nbytes + sum(column.nbytes for column in result)
print(max(peak - before, 0) - arrays, arrays)
"""


def beyond_the_arrays(count, threads):
    done = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, str(count), str(threads)], capture_output=True,
                          text=True, check=True)
    extra, arrays = (int(word) for word in done.stdout.split())
    return extra, arrays


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2_000_000
    build = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "build")
    program = str(build / "project" / "project")
    lon, lat = points(count)

    numpy_cpu, expected = cpu_of(lambda: numpy_formulas(lon, lat))
    numpy_cpu = min(numpy_cpu, best_cpu(lambda: numpy_formulas(lon, lat), tries=2))
    one = lambda: zemtools.project(lon, lat, center=CENTER, end=END, km=True, threads=1)
    two = lambda: zemtools.project(lon, lat, center=CENTER, end=END, km=True, threads=2)
    result = one()
    worst = max(float(np.nanmax(np.abs(a - b))) for a, b in zip(result[:2], expected[:2]))
    module_cpu = best_cpu(one)
    cli_cpu = command_line_cpu(program, lon, lat)
    wall_one, wall_two = best_wall(one), best_wall(two)
    extra_one, arrays = beyond_the_arrays(count, 1)
    extra_two, _ = beyond_the_arrays(count, 2)

    mib = 1 << 20
    print(f"{count} points, sphere, -C10/20 -E30/40 -Q, p q r s (numpy and zemtools agree within {worst:.1e} km)")
    print(f"{'':40s} {'measured':>12s} {'target':>14s}")
    rows = [
        ("numpy formulas, CPU s", f"{numpy_cpu:.3f}", ""),
        ("zemtools.project, 1 thread, CPU s", f"{module_cpu:.3f}", f"<= {numpy_cpu / 4:.3f}"),
        ("  numpy / zemtools CPU", f"{numpy_cpu / module_cpu:.2f}x", ">= 4x"),
        ("project -bi2 -bo, 1 thread, CPU s", f"{cli_cpu:.3f}", ""),
        ("  zemtools / project CPU", f"{module_cpu / cli_cpu:.2f}", "<= 1.3"),
        ("zemtools wall, 1 thread, s", f"{wall_one:.3f}", ""),
        ("zemtools wall, 2 threads, s", f"{wall_two:.3f}", ""),
        ("  2 threads / 1 thread wall", f"{wall_two / wall_one:.2f}", "<= 0.6"),
        (f"peak beyond the arrays ({arrays / mib:.0f} MiB), 1 thread, MiB", f"{extra_one / mib:.1f}", "<= 32"),
        ("peak beyond the arrays, 2 threads, MiB", f"{extra_two / mib:.1f}", "<= 32"),
    ]
    for name, value, target in rows:
        print(f"{name:40s} {value:>12s} {target:>14s}")


if __name__ == "__main__":
    main()
