#!/usr/bin/env bash
# rastplot on the large PNG and JPEG files whose headers lie or whose
# structure costs work out of all proportion to their size, written by
# tests/data/make_decoder_cases.py: wall time, peak resident memory (GNU
# time's maximum RSS), exit status, page size and message of each, from a
# file or through a pipe.
#
#   png 69 B 18900^2        69 bytes declaring a gigabyte of RGB, from a pipe
#   png 69 B wide row       69 bytes declaring one row of 300 million 16-bit
#                           pixels, from a pipe
#   png rgba16 interlaced   3000 x 2000 16-bit RGBA, interlaced or not, from
#                           a file and a pipe: the decoded image is 18.75 MB
#   jpeg 300 APP1           a 201 x 149 picture among 19.5 MB of metadata
#   jpeg N scans            grey progressive JPEGs of N scans of end-of-band
#                           runs: 694 at 12000^2 and 18900^2, 100 (the most
#                           read) at 18900^2
#
#   bash bench/rastplot_decoder_cases.sh
#
# RASTPLOT=<path> uses an existing binary instead of building one in
# build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${RASTPLOT:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZEM_TESTS=OFF >/dev/null
  cmake --build build-bench --target rastplot -j"$(nproc)" >/dev/null
  RASTPLOT=build-bench/rastplot/rastplot
fi
RASTPLOT=$(realpath "$RASTPLOT")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 tests/data/make_decoder_cases.py "$work" large >/dev/null

run() {   # label, file or pipe, image
  local label=$1 how=$2 image=$work/$3
  if [ "$how" = pipe ]; then
    /usr/bin/time -v -o "$work/time" sh -c 'cat "$1" | "$2" /dev/stdin -W6 >"$3" 2>"$4"' \
      run "$image" "$RASTPLOT" "$work/page.ps" "$work/err" || true
  else
    /usr/bin/time -v -o "$work/time" "$RASTPLOT" "$image" -W6 >"$work/page.ps" 2>"$work/err" || true
  fi
  local status seconds kilobytes
  status=$(awk '/Exit status/ {print $NF}' "$work/time")
  seconds=$(awk '/Elapsed/ {print $NF}' "$work/time")
  kilobytes=$(awk '/Maximum resident/ {print $NF}' "$work/time")
  printf '%-32s %-4s %2s %9s s %8.1f MB %10d B  %s\n' "$label" "$how" "$status" "$seconds" \
    "$(echo "$kilobytes / 1024" | bc -l)" "$(stat -c %s "$work/page.ps")" \
    "$(tail -n 1 "$work/err" | sed 's/^[^:]*: [^:]*: //')"
}

printf '%-32s %-4s %2s %11s %11s %12s  %s\n' case from st time "peak RSS" page message
run "png 69 B 18900^2" pipe png_lying_18900.png
run "png 69 B 18900^2 interlaced" pipe png_lying_18900_interlaced.png
run "png 69 B wide row" pipe png_lying_wide.png
run "png rgba16 3000x2000" file png_rgba16_3000x2000.png
run "png rgba16 3000x2000 interlaced" file png_rgba16_interlaced_3000x2000.png
run "png rgba16 3000x2000" pipe png_rgba16_3000x2000.png
run "png rgba16 3000x2000 interlaced" pipe png_rgba16_interlaced_3000x2000.png
run "jpeg 300 APP1 (19.5 MB)" file jpeg_300_app1.jpg
run "jpeg 694 scans 12000^2" file jpeg_scans694_12000.jpg
run "jpeg 694 scans 18900^2" file jpeg_scans694_18900.jpg
run "jpeg 100 scans 18900^2" file jpeg_scans100_18900.jpg
