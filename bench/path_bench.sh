#!/usr/bin/env bash
# Times project along a path (-I) end to end, one thread (ZEM_THREADS=1),
# against the single great circle, for the three speed targets of paths:
#   1. N points within 100 km of a 10 000-vertex path on the sphere: at
#      least 1/3 of the single great circle's rate (CPU seconds at most 3x);
#   2. a 1 000 000-vertex path no more than 2x slower per point than a
#      1 000-vertex one (its set-up, reading the file and building the
#      index, is timed apart, by -G over the path alone);
#   3. on the ellipsoid (-e), at least 100 000 points a second.
# The path is one curve, lat = 20 sin(lon / 10) from lon -60 to 60 (about
# 16 000 km), sampled with n vertices; the points lie within 100 km of it,
# in random order and, as a second case, sorted by longitude (as records
# along a ship's track come). Each case runs RUNS times, interleaved; the
# medians are compared. The per-point math alone, the index's build time
# and its bytes per vertex are bench_path's (cmake -DZEM_BENCH=ON).
#
#   bench/path_bench.sh [N]          N defaults to 2000000
#   BUILD=<build dir> (default: build)  RUNS=<runs> (default: 3)
set -euo pipefail

N=${1:-2000000}
RUNS=${RUNS:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$root/build}
project=$(cd "$BUILD" && pwd)/project/project
[ -x "$project" ] || { echo "No $project: build it first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "Generating paths and $N points..."
for n in 1000 10000 1000000; do
  awk -v n="$n" 'BEGIN { for (k = 0; k < n; k++) { lon = -60 + 120 * k / (n - 1); printf "%.10f %.10f\n", lon, 20 * sin(lon / 10) } }' > path$n.txt
done
awk -v n="$N" 'BEGIN {
  srand(26)
  for (i = 0; i < n; i++) { lon = rand() * 120 - 60; printf "%.6f %.6f\n", lon + (rand() * 1.8 - 0.9), 20 * sin(lon / 10) + (rand() * 1.8 - 0.9) }
}' > points.txt
sort -g points.txt > sorted.txt
head -n 100000 points.txt > points_e.txt
ends="-C-60/$(awk 'BEGIN { printf "%.10f", 20 * sin(-6) }') -E60/$(awk 'BEGIN { printf "%.10f", 20 * sin(6) }')"

cases=(single single_sorted path1k path10k path10k_sorted path1m path1m_sorted setup1k setup1m single_e path10k_e)
command_of() {
  case $1 in
    single) echo "$project points.txt $ends" ;;
    single_sorted) echo "$project sorted.txt $ends" ;;
    path1k) echo "$project points.txt -Ipath1000.txt" ;;
    path10k) echo "$project points.txt -Ipath10000.txt" ;;
    path10k_sorted) echo "$project sorted.txt -Ipath10000.txt" ;;
    path1m) echo "$project points.txt -Ipath1000000.txt" ;;
    path1m_sorted) echo "$project sorted.txt -Ipath1000000.txt" ;;
    setup1k) echo "$project -Ipath1000.txt -G1000" ;;
    setup1m) echo "$project -Ipath1000000.txt -G1000" ;;
    single_e) echo "$project points_e.txt $ends -e" ;;
    path10k_e) echo "$project points_e.txt -Ipath10000.txt -e" ;;
  esac
}
run_case() {
  read -r -a command <<< "$(command_of "$1")"
  ZEM_THREADS=1 /usr/bin/time -f "%e %U %S %M" -o time.out "${command[@]}" > /dev/null
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' time.out >> "times.$1"
}
median() { awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Timing ${#cases[@]} cases, $RUNS runs each, interleaved (one thread)..."
for ((run = 1; run <= RUNS; run++)); do
  for c in "${cases[@]}"; do run_case "$c"; done
done
printf '\n%-15s %8s %8s %9s  %s\n' case "cpu s" "wall s" "peak MiB" command
for c in "${cases[@]}"; do
  printf '%-15s %8s %8s %9s  %s\n' "$c" "$(median "times.$c" 2)" "$(median "times.$c" 1)" \
    "$(( $(median "times.$c" 3) / 1024 ))" "$(command_of "$c")"
done
cpu() { median "times.$1" 2; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
echo
echo "10 000-vertex path / single great circle (cpu): $(ratio "$(cpu path10k)" "$(cpu single)")x random, $(ratio "$(cpu path10k_sorted)" "$(cpu single_sorted)")x sorted   (target <= 3)"
echo "1 000 000 / 1 000 vertices, per point (cpu less set-up): $(ratio "$(less "$(cpu path1m)" "$(cpu setup1m)")" "$(less "$(cpu path1k)" "$(cpu setup1k)")")x random, $(ratio "$(less "$(cpu path1m_sorted)" "$(cpu setup1m)")" "$(less "$(cpu path1k)" "$(cpu setup1k)")")x sorted   (target <= 2)"
echo "set-up of the 1 000 000-vertex path (read, build the index): $(cpu setup1m) s cpu"
echo "ellipsoid, 10 000-vertex path: $(awk -v t="$(cpu path10k_e)" 'BEGIN { printf "%.0f", 100000 / t }') points a second   (target >= 100 000)"
