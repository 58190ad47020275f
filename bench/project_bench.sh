#!/usr/bin/env bash
# Times project end to end on N random "lon lat z" records against PROJ's
# cct and a plain awk script doing the same vector arithmetic: ASCII and
# binary on one thread (ZEM_THREADS=1) and on every core, -S sorted in
# memory and within a 256 MiB budget, with CPU and wall seconds and peak
# memory; then the bare per-point math of bench_geometry and the floor of
# each stage (bench_records) when those are built.
# The cases run interleaved, RUNS times each, and the medians are compared.
#
#   bench/project_bench.sh [N]          N defaults to 2000000 (try 20000000)
#   BUILD=<build dir> (default: build)  RUNS=<runs> (default: 5, at least 3)
#   OLD=<another project binary>        adds it as the case "old" (ASCII), to compare builds
#
# Build first: cmake -S . -B build -DZEM_BENCH=ON && cmake --build build
# --target project bench_geometry bench_records. Times are CPU seconds (user + system),
# which other work on the machine disturbs less than wall time; wall
# medians are printed beside them.
set -euo pipefail

N=${1:-2000000}
RUNS=${RUNS:-5}
[ "$RUNS" -ge 3 ] || RUNS=3
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$root/build}
[ -d "$BUILD" ] && BUILD=$(cd "$BUILD" && pwd)
project=$BUILD/project/project
bench_geometry=$BUILD/bench/bench_geometry

if [ ! -x "$project" ]; then
  echo "No $project: build it first (cmake -S . -B build -DZEM_BENCH=ON; cmake --build build)" >&2
  exit 1
fi
need() {   # need <command> <debian package>
  command -v "$1" >/dev/null && return 0
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null
  else
    echo "Missing $1: apt-get install -y $2" >&2
    exit 1
  fi
}
need cct proj-bin
need /usr/bin/time time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "Generating $N random records (lon lat z)..."
awk -v n="$N" 'BEGIN {
  srand(20240611)
  for (i = 0; i < n; i++) printf "%.6f %.6f %.1f\n", rand() * 360 - 180, rand() * 180 - 90, rand() * 10000 - 5000
}' > data.txt
"$project" data.txt -C0/0 -A0 -Fxyz -bo > data.bin

# cct rotates each point into the oblique frame and writes the two rotated
# coordinates and z: the work of project -Fpqz. The default seven columns add
# x and y and the track point r, s (a sincos and two atan2 more), which the
# awk script computes too.
#
# p, q, r, s for -C10/20 -E30/40 with the usual vector formulas: v the unit
# vector of the point, P the pole of the great circle, C the centre, X the
# direction of travel at C; the track point at p is cos p C + sin p X.
cat > track.awk <<'EOF'
function unit(lon, lat, v) { v[1] = cos(lat) * cos(lon); v[2] = cos(lat) * sin(lon); v[3] = sin(lat) }
function cross(a, b, c) { c[1] = a[2] * b[3] - a[3] * b[2]; c[2] = a[3] * b[1] - a[1] * b[3]; c[3] = a[1] * b[2] - a[2] * b[1] }
function normalize(a,   n) { n = sqrt(a[1] * a[1] + a[2] * a[2] + a[3] * a[3]); a[1] /= n; a[2] /= n; a[3] /= n }
BEGIN {
  d2r = atan2(1, 1) / 45
  unit(10 * d2r, 20 * d2r, C); unit(30 * d2r, 40 * d2r, E)
  cross(C, E, P); normalize(P); cross(P, C, X); normalize(X)
  OFS = "\t"
}
{
  lon = $1 * d2r; lat = $2 * d2r; cl = cos(lat)
  vx = cl * cos(lon); vy = cl * sin(lon); vz = sin(lat)
  a = vx * C[1] + vy * C[2] + vz * C[3]
  b = vx * X[1] + vy * X[2] + vz * X[3]
  h = vx * P[1] + vy * P[2] + vz * P[3]
  p = atan2(b, a); q = atan2(h, sqrt(a * a + b * b))
  cp = cos(p); sp = sin(p)
  tx = cp * C[1] + sp * X[1]; ty = cp * C[2] + sp * X[2]; tz = cp * C[3] + sp * X[3]
  printf "%.12g\t%.12g\t%s\t%.12g\t%.12g\t%.12g\t%.12g\n", $1, $2, $3, p / d2r, q / d2r, atan2(ty, tx) / d2r, atan2(tz, sqrt(tx * tx + ty * ty)) / d2r
}
EOF

cases=(ascii ascii1 pqz1 binary binary1 sorted sorted1 sorted256 cct awk)
[ -n "${OLD:-}" ] && cases+=(old oldbin)
# On two CPUs that are not equal (a virtual machine whose CPUs share host
# cores unevenly: on ours one ran -S up to 1.45x slower than the other at times), one
# thread's time depends on which CPU it lands on, and two threads' time is
# set by both. So one thread is also timed on each CPU, and the ratio of two
# threads to one is given as well against one thread on a CPU of the pair's
# average speed: t2 (1/t1_cpu0 + 1/t1_cpu1) / 2.
two_cpus=$([ "$(nproc)" -eq 2 ] && command -v taskset >/dev/null && echo yes || echo no)
[ "$two_cpus" = yes ] && cases+=(ascii1c0 ascii1c1 sorted1c0 sorted1c1)
command_of() {
  case $1 in
    ascii)  echo "$project data.txt -C10/20 -E30/40" ;;
    ascii1) echo "env ZEM_THREADS=1 $project data.txt -C10/20 -E30/40" ;;
    pqz1)   echo "env ZEM_THREADS=1 $project data.txt -C10/20 -E30/40 -Fpqz" ;;
    binary) echo "$project data.bin -C10/20 -E30/40 -bi3 -bo" ;;
    binary1) echo "env ZEM_THREADS=1 $project data.bin -C10/20 -E30/40 -bi3 -bo" ;;
    sorted) echo "env ZEM_SORT_MEMORY=16G $project data.txt -C10/20 -E30/40 -S" ;;
    sorted1) echo "env ZEM_THREADS=1 ZEM_SORT_MEMORY=16G $project data.txt -C10/20 -E30/40 -S" ;;
    sorted256) echo "env ZEM_SORT_MEMORY=256M $project data.txt -C10/20 -E30/40 -S" ;;
    ascii1c0) echo "taskset -c 0 env ZEM_THREADS=1 $project data.txt -C10/20 -E30/40" ;;
    ascii1c1) echo "taskset -c 1 env ZEM_THREADS=1 $project data.txt -C10/20 -E30/40" ;;
    sorted1c0) echo "taskset -c 0 env ZEM_THREADS=1 ZEM_SORT_MEMORY=16G $project data.txt -C10/20 -E30/40 -S" ;;
    sorted1c1) echo "taskset -c 1 env ZEM_THREADS=1 ZEM_SORT_MEMORY=16G $project data.txt -C10/20 -E30/40 -S" ;;
    old)    echo "env ZEM_THREADS=1 $OLD data.txt -C10/20 -E30/40" ;;
    oldbin) echo "env ZEM_THREADS=1 $OLD data.bin -C10/20 -E30/40 -bi3 -bo" ;;
    cct)    echo "cct -d 8 +proj=ob_tran +o_proj=longlat +o_lat_p=40 +o_lon_p=10 +R=6371008.8 data.txt" ;;
    awk)    echo "awk -f track.awk data.txt" ;;
  esac
}

# One timed run: appends "wall cpu" to times.<case>; the peak RSS (kB) to rss.<case>.
run_case() {
  read -r -a command <<< "$(command_of "$1")"
  /usr/bin/time -f "%e %U %S %M" -o time.out "${command[@]}" > /dev/null
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' time.out >> "times.$1"
  awk '{ print $4 }' time.out >> "rss.$1"
}

median() {   # median of column $2 of file $1
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "Timing ${cases[*]}, $RUNS runs each, interleaved..."
for ((run = 1; run <= RUNS; run++)); do
  for c in "${cases[@]}"; do run_case "$c"; done
done

printf '\n%-9s %8s %8s %9s  %s\n' case "cpu s" "wall s" "peak MiB" command
for c in "${cases[@]}"; do
  printf '%-9s %8s %8s %9s  %s\n' "$c" "$(median "times.$c" 2)" "$(median "times.$c" 1)" \
    "$(( $(median "rss.$c" 1) / 1024 ))" "$(command_of "$c")"
done

cpu() { median "times.$1" 2; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
echo
wall() { median "times.$1" 1; }
mib() { echo $(( $(median "rss.$1" 1) / 1024 )); }
echo
echo "cct / project ASCII (cpu):           $(ratio "$(cpu cct)" "$(cpu ascii1)")x   (target >= 7)"
echo "  on cct's own work, p q z:          $(ratio "$(cpu cct)" "$(cpu pqz1)")x   (target >= 12)"
echo "awk / project ASCII (cpu):           $(ratio "$(cpu awk)" "$(cpu ascii1)")x   (target >= 5)"
echo "all cores / one thread (wall):       $(ratio "$(wall ascii)" "$(wall ascii1)") ASCII, $(ratio "$(wall binary)" "$(wall binary1)") binary   (target <= 0.6)"
if [ -n "${OLD:-}" ]; then
  echo "one thread / old build (cpu):        $(ratio "$(cpu ascii1)" "$(cpu old)") ASCII   (target <= 0.72)"
  echo "                                     $(ratio "$(cpu binary1)" "$(cpu oldbin)") binary -bi3 -bo   (target <= 0.45)"
fi
echo "peak memory without -S:              $(mib ascii) MiB ASCII, $(mib binary) MiB binary   (target <= 32)"
echo "peak memory -S, 256 MiB budget:      $(mib sorted256) MiB   (target <= 288); in memory: $(mib sorted) MiB"
read -r -a in_memory <<< "$(command_of sorted)"
read -r -a budgeted <<< "$(command_of sorted256)"
if cmp -s <("${in_memory[@]}") <("${budgeted[@]}"); then same=identical; else same=DIFFERENT; fi
echo "-S output, 256 MiB budget vs in memory: $same"
echo "-S / plain ASCII (cpu):              $(ratio "$(cpu sorted)" "$(cpu ascii)")x, one thread $(ratio "$(cpu sorted1)" "$(cpu ascii1)")x   (target <= 1.3)"
echo "-S all cores / one thread (wall):    $(ratio "$(wall sorted)" "$(wall sorted1)")   (target <= 0.6)"
if [ "$two_cpus" = yes ]; then
  even() { awk -v t2="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", t2 * (1 / a + 1 / b) / 2 }'; }
  echo "  one thread pinned, CPU 0 / CPU 1:   $(wall sorted1c0) / $(wall sorted1c1) s -S, $(wall ascii1c0) / $(wall ascii1c1) s plain"
  echo "  two / one on an average CPU:        $(even "$(wall sorted)" "$(wall sorted1c0)" "$(wall sorted1c1)") -S, $(even "$(wall ascii)" "$(wall ascii1c0)" "$(wall ascii1c1)") plain   (target <= 0.6)"
fi

# The floor of each stage of the default seven columns on this machine, per
# point, each done as project's own block path does it with nothing around
# it (bench_records' BM_floor_*): reading the bytes into blocks, finding and
# parsing each "lon lat z" line, the math on the CPU's widest vector path
# (bench_geometry, blocks of points), laying out x y z p q r s; writing to
# /dev/null costs nothing measurable. Then project's ratio to their sum.
bench_records=$BUILD/bench/bench_records
# ns per point of a benchmark's median: from items per second, which every
# benchmark used here sets per point or record.
per_point_ns() {   # per_point_ns <csv> <name pattern>
  awk -F, -v want="$2" '{ name = $1; gsub(/"/, "", name) }
    name ~ want && name ~ /_median$/ && $7 > 0 { ns = 1e9 / $7; if (best == "" || ns < best) best = ns }
    END { printf "%.1f", best + 0 }' "$1"
}
if [ -x "$bench_geometry" ]; then
  echo
  echo "Bare per-point math (bench_geometry):"
  "$bench_geometry" --benchmark_format=csv --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>/dev/null > geometry.csv
  # name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,...: ns per point.
  awk -F, '/_median"?,/ && $7 > 0 {
      gsub(/"/, "", $1); sub(/_median$/, "", $1); gsub(/"/, "", $8)
      printf "  %-50s %10.2f ns  %s\n", $1, 1e9 / $7, $8
    }' geometry.csv | tee geometry.txt
  # Blocks of points on the widest path this CPU runs: the floor of the math.
  math_ns=$(per_point_ns geometry.csv '^block_project_and_track/sphere/')
  if awk -v b="$math_ns" 'BEGIN { exit !(b > 0) }'; then
    bare_s=$(awk -v b="$math_ns" -v n="$N" 'BEGIN { printf "%.3f", b * n / 1e9 }')
    echo "binary end to end / bare math: $(cpu binary1) s / $bare_s s = $(ratio "$(cpu binary1)" "$bare_s")x   (one thread)"
  else
    echo "  (no block_project_and_track in bench_geometry: no end-to-end ratio)"
  fi
  if [ -x "$bench_records" ]; then
    "$bench_records" --benchmark_filter='^BM_floor_' --benchmark_format=csv \
      --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null > records.csv
    read_ns=$(per_point_ns records.csv '^BM_floor_read_')
    parse_ns=$(per_point_ns records.csv '^BM_floor_parse_')
    format_ns=$(per_point_ns records.csv '^BM_floor_format_')
    floor_s=$(awk -v r="$read_ns" -v a="$parse_ns" -v b="$math_ns" -v c="$format_ns" -v n="$N" \
      'BEGIN { printf "%.3f", (r + a + b + c) * n / 1e9 }')
    echo
    echo "Floor of each stage, default seven columns (ns per point):"
    echo "  read $read_ns + parse $parse_ns + math $math_ns + format $format_ns = $floor_s s for $N points"
    echo "project ASCII one thread / floor sum: $(cpu ascii1) s / $floor_s s = $(ratio "$(cpu ascii1)" "$floor_s")x   (target <= 1.25)"
  else
    echo "No $bench_records: the floor of each stage is skipped."
  fi
else
  echo
  echo "No $bench_geometry (configure with -DZEM_BENCH=ON and build bench_geometry bench_records): bare-math ratio skipped."
fi
