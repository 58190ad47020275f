#!/usr/bin/env bash
# Builds the programs and runs a short demonstration of each; the page is
# rendered with Ghostscript into out/demo.png and out/demo.pdf.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
# The Python module too, for Debian's Python (a python3 earlier on the PATH may lack numpy).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEM_TESTS=OFF -DZEM_PYTHON=ON -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j"$(nproc)" --target project rastplot manpages zemtools_core
mkdir -p out
bin=build

echo "== project: stations projected onto the great circle from 10/20 to 30/40, p and q in km,"
echo "   only those within 100 km of the track, sorted along it (first lines):"
"$bin"/project/project demo/stations.txt -C10/20 -E30/40 -Q -W-100/100 -S -Fxyzpq > out/demo_stations.txt
head -n 8 out/demo_stations.txt

echo
echo "== project: a ship track onto the same profile: distance along it (km), offset (km), depth"
"$bin"/project/project demo/ship_track.txt -C10/20 -E30/40 -Lw -Q -Fpqz > out/demo_track.txt
awk 'NR % 90 == 1' out/demo_track.txt

echo
echo "== project: points every 500 km along that great circle (lon, lat, distance in km):"
"$bin"/project/project -C10/20 -E30/40 -G500 -Q

echo
echo "== project: earthquakes either side of a curved trench axis (a path of 41 vertices, -I):"
echo "   distance along the axis and offset from it (km, positive to the left), depth (km)"
"$bin"/project/project demo/trench_quakes.txt -Idemo/trench_axis.txt -Q -S -Fpqz > out/demo_trench.txt
awk 'NR % 50 == 1' out/demo_trench.txt

echo
echo "== zemtools (Python): the same profile across a synthetic grid, the window as a mask (demo/zemtools_profile.py)"
PYTHONPATH="$bin/python" /usr/bin/python3 demo/zemtools_profile.py

echo
echo "== rastplot: demo/rgb24.ras placed 3 inches wide, tiled 2 by 1, framed, on a portrait page;"
echo "   over its left copy the PNG map demo/relief.png (its transparent class shows the picture),"
echo "   and below, the JPEG photograph demo/photo.jpg, stored on its side, upright by its EXIF orientation"
"$bin"/rastplot/rastplot demo/rgb24.ras -W3/0 -N2/1 -F1p -P -X1 -Y5 -K > out/demo.ps
"$bin"/rastplot/rastplot demo/relief.png -W3/0 -P -O -K >> out/demo.ps
"$bin"/rastplot/rastplot demo/photo.jpg -W3 -P -O -Y-3 >> out/demo.ps
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r50 -sOutputFile=out/demo.png out/demo.ps
ps2pdf out/demo.ps out/demo.pdf
echo "   The page:        $PWD/out/demo.ps ($(wc -c < out/demo.ps) bytes)"
echo "   As a PNG image:  $PWD/out/demo.png (50 dpi)"
echo "   As a PDF:        $PWD/out/demo.pdf"
