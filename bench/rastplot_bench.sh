#!/usr/bin/env bash
# Times rastplot against netpbm's pnmtops (Flate, ASCII85, level 3) on two
# 4000 x 3000 24-bit images: a photograph-like one (smooth gradients and
# noise) and a map-like one (a few colours in large regions). Runs the two
# programs interleaved and reports the median wall time of each and the size
# of the PostScript each writes.
#
#   bash bench/rastplot_bench.sh [runs]      (default 5 runs per program)
#
# RASTPLOT=<path> uses an existing binary instead of building one in
# build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

if ! command -v pnmtops >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq netpbm >/dev/null
  else
    echo "pnmtops is missing: sudo apt-get install -y netpbm" >&2
    exit 1
  fi
fi

if [ -z "${RASTPLOT:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZEM_TESTS=OFF >/dev/null
  cmake --build build-bench --target rastplot -j"$(nproc)" >/dev/null
  RASTPLOT=build-bench/rastplot/rastplot
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same pixels as a Sun rasterfile (type 3, RGB order) and as a PPM.
cat >"$work/make_images.cpp" <<'EOF'
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

static void put32(FILE *f, uint32_t v) {
    unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                          (unsigned char)v};
    fwrite(b, 1, 4, f);
}

static void write_both(const std::string &stem, int w, int h, const std::vector<unsigned char> &rgb) {
    FILE *ras = fopen((stem + ".ras").c_str(), "wb");
    size_t row = (size_t(w) * 3 + 1) / 2 * 2;
    for (uint32_t v : {0x59a66a95u, uint32_t(w), uint32_t(h), 24u, uint32_t(row * h), 3u, 0u, 0u}) put32(ras, v);
    std::vector<unsigned char> line(row, 0);
    for (int y = 0; y < h; y++) {
        std::copy(&rgb[size_t(y) * w * 3], &rgb[size_t(y + 1) * w * 3], line.begin());
        fwrite(line.data(), 1, row, ras);
    }
    fclose(ras);
    FILE *ppm = fopen((stem + ".ppm").c_str(), "wb");
    fprintf(ppm, "P6\n%d %d\n255\n", w, h);
    fwrite(rgb.data(), 1, rgb.size(), ppm);
    fclose(ppm);
}

static unsigned char clamp(double v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v); }

int main(int, char **argv) {
    const int w = 4000, h = 3000;
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    uint32_t seed = 12345;
    auto noise = [&seed] { seed = seed * 1664525u + 1013904223u; return int(seed >> 24) % 25 - 12; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &rgb[(size_t(y) * w + x) * 3];
            double sky = double(y) / h, hill = std::sin(x / 310.0) * std::cos(y / 170.0);
            p[0] = clamp(90 + 120 * sky + 30 * hill + noise());
            p[1] = clamp(140 + 60 * std::sin((x + y) / 520.0) + 25 * hill + noise());
            p[2] = clamp(200 - 130 * sky + 20 * std::cos(x / 230.0) + noise());
        }
    write_both(std::string(argv[1]) + "/photo", w, h, rgb);

    const unsigned char palette[6][3] = {{70, 130, 180}, {144, 238, 144}, {34, 139, 34},
                                         {210, 180, 140}, {160, 82, 45},   {255, 250, 250}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double height = std::sin(x / 610.0) * std::cos(y / 470.0) + 0.6 * std::sin((x - 2 * y) / 900.0);
            int level = int((height + 1.6) / 3.2 * 6);
            level = level < 0 ? 0 : level > 5 ? 5 : level;
            unsigned char *p = &rgb[(size_t(y) * w + x) * 3];
            // Grid lines every 500 pixels, as on a map sheet.
            if (x % 500 == 0 || y % 500 == 0) { p[0] = p[1] = p[2] = 0; continue; }
            for (int c = 0; c < 3; c++) p[c] = palette[level][c];
        }
    write_both(std::string(argv[1]) + "/map", w, h, rgb);
}
EOF
g++ -O2 -std=c++20 -o "$work/make_images" "$work/make_images.cpp"
"$work/make_images" "$work"

# Wall and CPU (user + system) seconds of one command, its output to a file.
# CPU time is the steadier figure on a busy machine.
time_run() {
  local out=$1; shift
  local TIMEFORMAT='%R %U %S'
  { time "$@" >"$out" 2>/dev/null; } 2>&1 | awk '{printf "%.3f %.3f\n", $1, $2 + $3}'
}

# Median of column $1 of standard input.
median() {
  awk -v c="$1" '{print $c}' | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

printf '%-6s %-9s %8s %8s %14s\n' image program "wall s" "cpu s" "PostScript B"
for image in photo map; do
  : >"$work/rastplot.times"
  : >"$work/pnmtops.times"
  for ((i = 0; i < runs; i++)); do
    time_run "$work/rastplot.ps" "$RASTPLOT" "$work/$image.ras" -E300 -P >>"$work/rastplot.times"
    time_run "$work/pnmtops.ps" pnmtops -psfilter -level=3 -flate -ascii85 -dpi=300 "$work/$image.ppm" \
      >>"$work/pnmtops.times"
  done
  for program in rastplot pnmtops; do
    declare "${program}_wall=$(median 1 <"$work/$program.times")"
    declare "${program}_cpu=$(median 2 <"$work/$program.times")"
    declare "${program}_size=$(stat -c %s "$work/$program.ps")"
  done
  printf '%-6s %-9s %8.3f %8.3f %14d\n' "$image" rastplot "$rastplot_wall" "$rastplot_cpu" "$rastplot_size"
  printf '%-6s %-9s %8.3f %8.3f %14d\n' "$image" pnmtops "$pnmtops_wall" "$pnmtops_cpu" "$pnmtops_size"
  awk -v a="$rastplot_wall" -v b="$pnmtops_wall" -v e="$rastplot_cpu" -v f="$pnmtops_cpu" \
    -v c="$rastplot_size" -v d="$pnmtops_size" -v n="$image" \
    'BEGIN {printf "%-6s rastplot/pnmtops: wall %.2f, cpu %.2f, size %.3f\n", n, a / b, e / f, c / d}'
done
