#!/usr/bin/python3
"""Runs two builds of project and rastplot over the same random command
lines and inputs, valid and not, and reports every case where they differ in
standard output, standard error or exit status.

    /usr/bin/python3 scripts/differential.py <old build> <new build> [--cases N] [--seed S] [--keep DIR]

A build is a CMake build folder (holding project/project and
rastplot/rastplot). A change that must keep behaviour (a refactor, a faster
path) passes when this prints "0 differ". Each case runs with ZEM_THREADS
set to 1 or 2 at random; the page's creation date and the time stamp's
date and time are the only texts that are allowed to differ. Failing cases
are written to --keep (default differential-failures/) as shell scripts
that rerun them.
"""
import argparse
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def number(rng):
    """A number as users and attackers write them."""
    kind = rng.random()
    if kind < 0.55:
        return f"{rng.uniform(-200, 200):.{rng.randint(0, 6)}f}"
    if kind < 0.7:
        return str(rng.randint(-400, 400))
    return rng.choice(["0", "-0", "1e300", "-1e-300", "nan", "inf", "-inf", "90", "-90", "180", "360",
                       "1e-12", "abc", "", "12x", "3e", "0x10", "4.9e-324", "89.99999999"])


def point_text(rng, columns):
    fields = [number(rng) if rng.random() < 0.05 else f"{rng.uniform(-180, 180):.6f}",
              number(rng) if rng.random() < 0.05 else f"{rng.uniform(-89, 89):.6f}"]
    fields += [f"{rng.uniform(-1000, 1000):.3f}" for _ in range(columns)]
    sep = rng.choice(["\t", " ", ",", "  "])
    return sep.join(fields)


def data_file(rng, folder, index):
    """A text or binary data file, sometimes damaged."""
    path = os.path.join(folder, f"data{index}")
    binary = rng.random() < 0.2
    n = rng.choice([0, 1, 2, 5, 50, 400, 3000])
    if binary:
        columns = rng.randint(2, 4)
        single = rng.random() < 0.3
        fmt = "<" + ("f" if single else "d") * columns
        with open(path, "wb") as out:
            for _ in range(n):
                values = [rng.uniform(-180, 180), rng.uniform(-89, 89)] + [rng.uniform(-9, 9)] * (columns - 2)
                if rng.random() < 0.02:
                    values = [float("nan")] * columns
                out.write(struct.pack(fmt, *values))
            if rng.random() < 0.1:
                out.write(b"\x01\x02\x03")
        return path, ["-bi" + ("s" if single else "") + str(columns)]
    lines = []
    if rng.random() < 0.3:
        lines.append(rng.choice(["lon lat depth", "# comment", "x,y,z", "\ufeffheader"]))
    columns = rng.randint(0, 3)
    for i in range(n):
        r = rng.random()
        if r < 0.01:
            lines.append(rng.choice(["", "> segment", ">", "garbage", "1", "# c"]))
        elif r < 0.02 and i > 0:
            lines.append("> next " + str(i))
        else:
            lines.append(point_text(rng, columns))
    text = "\n".join(lines) + ("\n" if rng.random() < 0.9 else "")
    if rng.random() < 0.05:
        text = text.replace("\n", "\r\n")
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    options = []
    if rng.random() < 0.3:
        options.append("-H" + rng.choice(["", "1", "2"]))
    if rng.random() < 0.15:
        options.append("-M")
    return path, options


def project_case(rng, folder):
    """A command line for project and the file it reads, if any."""
    args = []
    flat = rng.random() < 0.2
    ellipsoid = not flat and rng.random() < 0.25
    if flat:
        args.append("-N")
    if ellipsoid:
        args.append(rng.choice(["-e", "-e", "-e6378137/298.257223563", "-e6378137/0", "-e6378137/-150", "-ex"]))
    if rng.random() < 0.97:
        args.append(f"-C{number(rng)}/{number(rng)}" if rng.random() < 0.1 else
                    f"-C{rng.uniform(-180, 180):.4f}/{rng.uniform(-80, 80):.4f}")
    how = rng.choice(["A", "E", "T", "none", "two"])
    if how in ("A", "two"):
        args.append("-A" + (number(rng) if rng.random() < 0.2 else f"{rng.uniform(0, 360):.3f}"))
    if how in ("E", "two"):
        args.append(f"-E{rng.uniform(-180, 180):.4f}/{rng.uniform(-80, 80):.4f}")
    if how == "T":
        args.append(f"-T{rng.uniform(-180, 180):.4f}/{rng.uniform(-80, 80):.4f}")
    if rng.random() < 0.3:
        args.append("-F" + "".join(rng.sample("xyzpqrs", rng.randint(1, 7))) + rng.choice(["", "", "k"]))
    if rng.random() < 0.3:
        args.append(rng.choice(["-Lw", f"-L{number(rng)}/{number(rng)}",
                                f"-L{rng.uniform(-50, 0):.2f}/{rng.uniform(0, 50):.2f}"]))
    if rng.random() < 0.3:
        args.append(f"-W{rng.uniform(-20, 0):.2f}/{rng.uniform(0, 20):.2f}")
    for flag in ["-Q", "-S", "-V", "-:"]:
        if rng.random() < 0.2:
            args.append(flag)
    if rng.random() < 0.15:
        args.append(rng.choice(["-Dd", "-Dg", "-Dx"]))
    if rng.random() < 0.15:
        args.append(rng.choice(["-bo", "-bos", "-bo3"]))
    if rng.random() < 0.03:
        args.append(rng.choice(["-Z", "--help", "-", "--frobnicate", "-G", "-Lw/3"]))
    if rng.random() < 0.2:
        # Steps and spans that keep the track to a few thousand points.
        args = [a for a in args if not a.startswith("-L") or a == "-Lw"]
        if rng.random() < 0.5:
            args.append(f"-L{rng.uniform(-30, 0):.1f}/{rng.uniform(0, 30):.1f}")
        args.append("-G" + rng.choice(["1", "0.5", "10", "100", "0", "-1", "abc", "5x", "1e300", "0.05"]))
        return args, None
    path, options = data_file(rng, folder, rng.randint(0, 10**9))
    args += options
    if rng.random() < 0.05:
        args.append(os.path.join(folder, "missing.txt"))
    if rng.random() < 0.7:
        args.insert(rng.randint(0, len(args)), path)
        return args, None
    return args, path  # read from standard input


IMAGES = []


def make_images(folder):
    """The images rastplot reads: the test generators' files and the demo's."""
    out = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests/data/make_images.py"), folder],
                         capture_output=True, text=True, check=True).stdout.split()
    IMAGES.extend(os.path.join(folder, name) if not os.path.isabs(name) else name for name in out)
    for name in ["rgb24.ras", "mask.ras", "relief.png", "photo.jpg"]:
        IMAGES.append(os.path.join(ROOT, "demo", name))
    cut = os.path.join(folder, "cut.ras")
    with open(os.path.join(ROOT, "demo/rgb24.ras"), "rb") as src, open(cut, "wb") as dst:
        dst.write(src.read()[:700])
    IMAGES.append(cut)


def length(rng):
    return rng.choice(["", "", "c", "i", "p", "m", "x"]) if rng.random() < 0.3 else ""


def rastplot_case(rng, folder):
    args = [rng.choice(IMAGES)]
    size = rng.random()
    if size < 0.5:
        args.append(f"-W{rng.uniform(0.1, 8):.2f}{length(rng)}" + (f"/{rng.uniform(0, 5):.2f}" if rng.random() < 0.3 else ""))
    elif size < 0.9:
        args.append(f"-E{rng.choice(['50', '100', '300', '0', '-5', 'x'])}")
    for flag in ["-I", "-K", "-M", "-O", "-P", "-V"]:
        if rng.random() < 0.2:
            args.append(flag)
    if rng.random() < 0.2:
        args.append(f"-N{rng.randint(0, 4)}/{rng.randint(1, 3)}")
    if rng.random() < 0.2:
        args.append(rng.choice(["-F1p/255/0/0", "-F0.5", "-Fx", "-F2p/0/0/255"]))
    if rng.random() < 0.2:
        args.append(rng.choice(["-Gf0/0/255", "-Gb-", "-Gf-", "-Gb255/255/0", "-G300/0/0"]))
    if rng.random() < 0.2:
        args.append(f"-C{rng.uniform(0, 3):.2f}/{rng.uniform(0, 3):.2f}")
    if rng.random() < 0.15:
        args.append(rng.choice(["-X1i", "-Y2c", "-x0.5", "-c2", "-Ulabel"]))
    if rng.random() < 0.03:
        args.append(rng.choice(["-Z", "--help", "extra.ras", "-W"]))
    return args, None


def run(build, program, args, stdin_path, threads):
    env = dict(os.environ, ZEM_THREADS=str(threads))
    exe = os.path.join(build, program, program)
    with open(stdin_path or os.devnull, "rb") as stdin:
        try:
            done = subprocess.run([exe] + args, stdin=stdin, capture_output=True, env=env, timeout=60)
        except subprocess.TimeoutExpired:
            return "timeout", b"", b""
    return done.returncode, normalise(done.stdout), done.stderr.replace(exe.encode(), program.encode())


def normalise(page):
    """The page's creation date and the time stamp's (-U) date and time are
    the clock's, not the build's."""
    for mark in (b"%%CreationDate: ", b"\n/Qd ("):
        start = page.find(mark)
        if start < 0:
            continue
        end = page.find(b"\n", start + 1)
        page = page[:start] + page[end:]
    return page


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--cases", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", default="differential-failures")
    parser.add_argument("--only", choices=["project", "rastplot"])
    options = parser.parse_args()
    rng = random.Random(options.seed)
    folder = tempfile.mkdtemp(prefix="differential-")
    make_images(os.path.join(folder, "images"))
    differ = 0
    statuses = {}
    for case in range(options.cases):
        program = options.only or ("project" if rng.random() < 0.7 else "rastplot")
        args, stdin_path = (project_case if program == "project" else rastplot_case)(rng, folder)
        threads = rng.choice([1, 2])
        old = run(options.old, program, args, stdin_path, threads)
        new = run(options.new, program, args, stdin_path, threads)
        key = f"{program} status {new[0]}"
        statuses[key] = statuses.get(key, 0) + 1
        if old != new:
            differ += 1
            os.makedirs(options.keep, exist_ok=True)
            script = os.path.join(options.keep, f"case{case}.sh")
            keep_input = os.path.join(options.keep, f"case{case}.in")
            if stdin_path:
                shutil.copy(stdin_path, keep_input)
            for i, a in enumerate(args):
                if a.startswith(folder) and os.path.exists(a):
                    shutil.copy(a, os.path.join(options.keep, f"case{case}.file{i}"))
            what = [k for k, o, n in zip(["status", "stdout", "stderr"], old, new) if o != n]
            with open(script, "w") as out:
                out.write(f"# differs in {', '.join(what)}; old status {old[0]}, new {new[0]}\n")
                out.write(f"ZEM_THREADS={threads} \"$1/{program}/{program}\" {shlex.join(args)}"
                          + (f" < {shlex.quote(keep_input)}" if stdin_path else "") + "\n")
            print(f"case {case}: {program} {shlex.join(args)} differs in {', '.join(what)}", file=sys.stderr)
    shutil.rmtree(folder, ignore_errors=True)
    print(", ".join(f"{k}: {v}" for k, v in sorted(statuses.items())))
    print(f"{options.cases} cases, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
