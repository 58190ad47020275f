#!/usr/bin/env bash
# Builds the programs and runs a short demonstration of each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEM_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target project rastplot
mkdir -p out
bin=build

echo "== project: stations projected onto the great circle from 10/20 to 30/40, p and q in km,"
echo "   only those within 100 km of the track, sorted along it (first lines):"
"$bin"/project/project demo/stations.txt -C10/20 -E30/40 -Q -W-100/100 -S -Fxyzpq | head -n 8

echo
echo "== project: a ship track onto the same profile: distance along it (km), offset (km), depth"
"$bin"/project/project demo/ship_track.txt -C10/20 -E30/40 -Lw -Q -Fpqz | awk 'NR % 90 == 1'

echo
echo "== project: points every 500 km along that great circle (lon, lat, distance in km):"
"$bin"/project/project -C10/20 -E30/40 -G500 -Q

echo
echo "== rastplot: demo/rgb24.ras placed 3 inches wide, tiled 2 by 1, framed, on a portrait page"
"$bin"/rastplot/rastplot demo/rgb24.ras -W3/0 -N2/1 -F1p -P -X1 -Y5 > out/demo.ps
echo "   wrote out/demo.ps ($(wc -c < out/demo.ps) bytes)"
if command -v gs >/dev/null; then
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r50 -sOutputFile=out/demo.png out/demo.ps
  echo "   rendered out/demo.png with Ghostscript"
else
  echo "   view it with Ghostscript (apt-get install ghostscript): gs out/demo.ps"
fi
