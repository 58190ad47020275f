#!/usr/bin/env bash
# Benchmarks of rastplot, in seven parts:
#
#   speed   rastplot against netpbm's pnmtops (Flate, ASCII85, level 3) on
#           two 4000 x 3000 24-bit images: a photograph-like one (smooth
#           gradients and noise) and a map-like one (a few colours in large
#           regions). Runs the two programs interleaved and reports the
#           median wall time of each and the size of the PostScript each
#           writes.
#   memory  peak resident memory (GNU time's maximum RSS) on images of the
#           same decoded size in very different shapes, and on a small
#           run-length file that decodes to 100 MB, with 1, 2 and 16
#           threads, against the bound of the decoded image + 32 MiB.
#   copies  wall time of -N1/1 against -N20/20 on one 60 MB image: the
#           data is compressed once, whatever the number of copies.
#   formats JPEG photographs of 1600 x 1200 and 4000 x 3000, a PNG map of
#           16 palette colours and a 16-bit TIFF, against ImageMagick
#           (convert x eps3:) and netpbm (<x>topnm | pnmtops -psfilter
#           -flate -ascii85 -level=3): CPU seconds, peak RSS and the page's
#           size, with the targets: a JPEG page at most 1.27 x the JPEG +
#           16 KiB; the palette map's page at most 0.85 x the page of the
#           same pixels as RGB; peak RSS at most the decoded image + 32 MiB.
#   deflate zlib as quillo uses it against libdeflate on the same bytes of
#           a photograph-like and a map-like image: seconds and size.
#   threads a 4000 x 3000 PNG photograph side by side, medians of the runs:
#           rastplot before (RASTPLOT_BEFORE), rastplot with ZEM_THREADS=1
#           and 2, ImageMagick and netpbm: wall and CPU seconds, peak RSS,
#           the page's size, with the targets: one thread's CPU at most 0.6
#           x before, its page no larger; two threads' wall at most 0.55 x
#           one thread's; two threads at least 2.5 x faster (wall) than the
#           faster of ImageMagick and netpbm.
#   shapes  every other shape, before against now (two threads): an RGB
#           map, an indexed map, a bitmap, grey relief, a smooth
#           photograph, a masked (RGBA) photograph and -N5/5 copies of the
#           photograph: wall and CPU seconds (the least of the runs) and
#           the page's size.
#
#   bash bench/rastplot_bench.sh [runs] [part...]   (default 5 runs, all parts)
#
# RASTPLOT=<path> uses an existing binary instead of building one in
# build-bench/; RASTPLOT_BEFORE=<path> is the binary the threads and shapes
# parts compare with (built from an earlier commit: cmake -S . -B
# build-before && cmake --build build-before --target rastplot); without
# it they show the present binary alone.
#
# How image data is compressed, chosen with these parts on 2 cores shared
# with other work (CPU seconds the least of 5 to 7 runs, sizes exact;
# before: zlib level 3 with the PNG predictors, one stream, one thread):
#
#   Continuous tone (grey or colour levels that the PNG predictors suit):
#   libdeflate level 1 in bands of 256 KiB of predicted rows. One thread,
#   CPU seconds / page MB, 4000 x 3000 PNGs:
#                     level 1        2            3            6            before
#     photograph   0.74 / 28.74  0.80 / 28.74  0.81 / 28.74  0.81 / 28.41  1.06 / 30.96
#     smooth photo 0.78 / 21.54  1.11 / 20.53  1.21 / 20.36  1.64 / 20.12  1.54 / 21.74
#     grey relief  0.25 /  8.17  0.33 /  7.71  0.32 /  7.71  0.35 /  7.71  0.46 /  8.53
#   (the photograph is that of the threads part, noise sigma 6; the smooth
#   one shading and fine texture with noise sigma 1.5; the relief that of
#   the shapes part). Level 1 is the fastest on all three and smaller than
#   before on all three; higher levels are up to 7% smaller but up to 2.1 x
#   slower, above before on the smooth photo. On the photograph every
#   level spends 0.35-0.42 s in libdeflate on 36 MB of filtered rows (two
#   thirds of them noise that no match shortens) and the PNG's own decoding
#   0.25-0.3 s, so one thread comes to 0.70 x before there, not 0.6; on the
#   smooth photo and the relief to 0.51-0.54 x.
#   Bands of 1 MiB: 0.5% smaller at the same CPU, but 16 slots in flight
#   would hold 35 MB against 11 MB.
#   The threads part, 7 runs, load 1.4-1.7 on the 2 cores: before 1.24 s
#   wall, one thread 0.85, two 0.61 (0.72 x one: the PNG is decoded on one
#   thread before the first band starts, 0.25-0.3 s of it), ImageMagick
#   2.09, netpbm 1.89 (3.1 x two threads); peak 43.6 MB.
#
#   Then, around the compression: the image's memory from calloc and in
#   huge pages where the system gives them on request (page faults 9376
#   -> ~1000, no second zeroing), PNG rows stored as held read straight
#   into the image, the row filter chosen from sums over a quarter of the
#   row (same page on the photograph, smooth photo +0.02%). Photograph,
#   7 runs interleaved, load 1.0-1.1: before CPU 1.12 s (least 0.91), one
#   thread 0.62 (least 0.52: 0.55 x before, 0.57 by the least), two
#   threads' wall 0.41 against one's 0.63 (0.65 x); ImageMagick 2.12 s,
#   netpbm 1.70 (4.1 x two threads); peak 41.4 MB one thread, 44.7 two.
#   What stays: libdeflate 52% of one thread, zlib inside libpng 22%, the
#   kernel's zeroing of the image's new pages 9%. Two threads wait for
#   the PNG's decoding (0.2 s), which no band can overlap while the page
#   is written only once the image has loaded whole (a damaged file
#   leaves no page) and one stream or bands is chosen from pixels over
#   the whole image.
#   Then a PNG photograph's bands begin while it is decoded (two threads
#   and more): one band in flight per thread beside the decoder's, the
#   bands that come back held compressed until the decode has succeeded,
#   the slots and the held bands 20 MiB together (16 MiB held on two
#   threads, about 80 of the photograph's 143 bands); one stream or bands
#   still chosen from the whole image, so every page is byte for byte as
#   before, for any thread count. Photograph, interleaved runs, medians,
#   before = the binary of the commit before this one; the machine was
#   shared throughout (another engineer's benchmarks and builds kept one
#   core busy most of the time):
#     load 2.4-2.9 (own tests just ended), 11 runs, all bands in flight,
#       12 MiB held: before two threads 0.38 s wall against one's 0.53
#       (0.72 x); now 0.33 against 0.54: 0.61 x.
#     load 3.1-3.3, 11 runs, as committed: medians 1.03 x (before 1.02 x:
#       no second core to be had); the least of the runs 0.35 s against
#       0.55 (0.64 x; before 0.39 against 0.55, 0.71 x).
#     load 4.4-6.6: the two-thread runs no faster than one thread, before
#       or now.
#   Not shown to meet 0.55 x on this machine: the decode (0.18 s alone,
#   zlib's inflate inside libpng and the image's new pages) stays on one
#   thread, and what follows it (0.06-0.1 s: the bands left, the text) is
#   the least any overlap leaves. CPU on two threads 0.61-0.65 s against
#   before's 0.58-0.60 (the held bands' copy and their new pages); one
#   thread unchanged (0.54-0.57 both). Peak 53-59 MiB on 2 to 16
#   threads, against 66.3 allowed. The shapes part at load 5-7 showed
#   every page the same bytes as before; its times were noise.
#   zlib's Huffman-only strategy on the same bands: photograph 0.45 s /
#   28.22 MB, smooth 0.56 / 19.26, relief 0.15 / 7.53 (libdeflate 1:
#   0.54 / 28.74, 0.54 / 21.54, 0.18 / 8.17), its run-length strategy
#   about as small at 0.50, 0.62, 0.17; not taken: Huffman-only costs a
#   bit a byte where filtered rows run flat (a sky), and neither finds the
#   repeats of a texture, which before's level 3 did.
#
#   Flat images (maps, palettes, bitmaps, masks): one zlib stream at level
#   9, as before. On the RGB map of the speed part zlib 9 makes 104 926
#   bytes; libdeflate 9 in bands of 256 KiB 135 000, of 4 MiB 128 000 (its
#   blocks end every 300 KB or so); zlib 9 in bands chained by the previous
#   32 KiB as dictionary with a sync flush between them 107 869 (256 KiB)
#   to 105 013 (4 MiB): every split is larger.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(speed memory copies formats deflate threads shapes)
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

if { wants speed || wants formats || wants threads; } && ! command -v pnmtops >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq netpbm >/dev/null
  else
    echo "pnmtops is missing; as root: apt-get update && apt-get install -y netpbm" >&2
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

# ---------------------------------------------------------------- speed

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

if wants speed; then
  g++ -O2 -std=c++20 -o "$work/make_images" "$work/make_images.cpp"
  "$work/make_images" "$work"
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
fi

# ------------------------------------------------------ memory and copies

# Rasterfiles of 20 million 24-bit pixels in three shapes, 8-bit and 1-bit
# ones of one pixel per row (each row padded to two bytes in the file), and
# a run-length file of 2.3 MB that decodes to 100 million bytes.
cat >"$work/make_shapes.cpp" <<'EOF'
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

static void put32(FILE *f, uint32_t v) {
    unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                          (unsigned char)v};
    fwrite(b, 1, 4, f);
}

// Noise, so that the encoder works as hard as it can; for 1 bit a row of
// one pixel is one of two byte values, which zlib's best level searches at
// great length, so those rows are all set instead.
static void noise(const std::string &path, uint32_t w, uint32_t h, uint32_t depth) {
    FILE *f = fopen(path.c_str(), "wb");
    size_t row = (size_t(w) * depth + 15) / 16 * 2;
    for (uint32_t v : {0x59a66a95u, w, h, depth, uint32_t(row * h), 1u, 0u, 0u}) put32(f, v);
    std::vector<unsigned char> line(row);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < h; y++) {
        for (auto &b : line) b = depth == 1 ? 0xff : (unsigned char)((seed = seed * 1664525u + 1013904223u) >> 24);
        fwrite(line.data(), 1, row, f);
    }
    fclose(f);
}

static void long_runs(const std::string &path, uint32_t rows) {
    FILE *f = fopen(path.c_str(), "wb");
    size_t runs = size_t(rows) * 2 / 256;
    for (uint32_t v : {0x59a66a95u, 1u, rows, 8u, uint32_t(3 * runs), 2u, 0u, 0u}) put32(f, v);
    for (size_t i = 0; i < runs; i++) fwrite("\x80\xff\x2a", 1, 3, f);
    fclose(f);
}

int main(int, char **argv) {
    std::string dir = argv[1];
    noise(dir + "/wide.ras", 20000000, 1, 24);
    noise(dir + "/tall.ras", 1, 20000000, 24);
    noise(dir + "/square.ras", 4472, 4472, 24);
    noise(dir + "/tall8.ras", 1, 60000000, 8);
    noise(dir + "/tall1.ras", 1, 60000000, 1);
    long_runs(dir + "/runs.ras", 100000000);
}
EOF

# Peak resident kilobytes and wall seconds of one run, its page discarded.
peak_run() {
  /usr/bin/time -f '%M %e' "$@" 2>&1 >/dev/null | tail -1
}

if wants memory || wants copies; then
  g++ -O2 -std=c++20 -o "$work/make_shapes" "$work/make_shapes.cpp"
  "$work/make_shapes" "$work"
fi

if wants memory; then
  echo
  printf '%-7s %-12s %7s %11s %9s %9s %8s %4s\n' file pixels threads "decoded MB" "peak MB" "bound MB" "wall s" ok
  while read -r name shape decoded; do
    for threads in 1 2 16; do
      read -r peak seconds < <(ZEM_THREADS=$threads peak_run "$RASTPLOT" "$work/$name.ras" -W1/1)
      awk -v n="$name" -v s="$shape" -v t="$threads" -v d="$decoded" -v p="$peak" -v w="$seconds" 'BEGIN {
        bound = d + 32 * 1048576; peak = p * 1024
        printf "%-7s %-12s %7d %11.1f %9.1f %9.1f %8.2f %4s\n", n, s, t, d / 1048576, peak / 1048576, bound / 1048576, w,
               peak <= bound ? "yes" : "NO" }'
    done
  done <<'SHAPES'
wide 20000000x1 60000000
tall 1x20000000 60000000
square 4472x4472 59996352
tall8 1x60000000 60000000
tall1 1x60000000 60000000
runs 1x100000000 100000000
SHAPES
fi

if wants copies; then
  echo
  printf '%-9s %8s\n' copies "wall s"
  for copies in 1/1 20/20; do
    read -r peak seconds < <(peak_run "$RASTPLOT" "$work/square.ras" -W0.1/0.1 -N"$copies")
    printf '%-9s %8.2f\n' "-N$copies" "$seconds"
  done
fi

# ------------------------------------------------------------ formats

if wants formats; then
  /usr/bin/python3 - "$work" <<'EOF'
import sys
import numpy as np
from PIL import Image
work = sys.argv[1]
rng = np.random.default_rng(7)

def photo(w, h):
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    hill = np.sin(x / (w / 13)) * np.cos(y / (h / 17))
    rgb = np.stack([90 + 120 * y / h + 30 * hill, 140 + 60 * np.sin((x + y) / (w / 8)) + 25 * hill,
                    200 - 130 * y / h + 20 * np.cos(x / (w / 17))], axis=-1)
    rgb += rng.normal(0, 6, rgb.shape)
    return Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8))

photo(1600, 1200).save(f"{work}/photo_small.jpg", quality=88)
photo(4000, 3000).save(f"{work}/photo_large.jpg", quality=88)
# A classified map: 16 classes in smooth regions, grid lines every 500 pixels.
y, x = np.mgrid[0:3000, 0:4000].astype(np.float32)
level = np.sin(x / 610) * np.cos(y / 470) + 0.6 * np.sin((x - 2 * y) / 900)
classes = np.clip(((level + 1.6) / 3.2 * 15).astype(np.uint8), 0, 14)
classes[(x.astype(int) % 500 == 0) | (y.astype(int) % 500 == 0)] = 15
palette = rng.integers(0, 256, (16, 3), dtype=np.uint8)
palette[15] = 0
classified = Image.fromarray(classes, "P")
classified.putpalette(palette.flatten().tolist())
classified.save(f"{work}/map_palette.png", bits=4)
classified.convert("RGB").save(f"{work}/map_rgb.png")
# Model output: a 16-bit grey field.
field = (32768 + 30000 * np.sin(x / 350) * np.cos(y / 280)).astype(np.uint16)
Image.fromarray(field, "I;16").save(f"{work}/field16.tif", compression="tiff_adobe_deflate")
EOF

  # CPU seconds (user + system), peak RSS in MB and the page's bytes of one
  # command, its page in $work/page.ps.
  measure() {
    /usr/bin/time -f '%U %S %M' -o "$work/time.txt" bash -c "$1" >"$work/page.ps" 2>/dev/null
    awk -v size="$(stat -c %s "$work/page.ps")" '{printf "%.2f %.1f %d\n", $1 + $2, $3 / 1024, size}' "$work/time.txt"
  }
  to_pnm() {
    case "$1" in
      *.jpg) echo "jpegtopnm '$1'" ;;
      *.png) echo "pngtopam '$1'" ;;
      *.tif) echo "tifftopnm '$1'" ;;
    esac
  }
  echo
  printf '%-16s %-9s %7s %8s %10s  %s\n' image program "cpu s" "peak MB" "page B" "targets"
  # The image and its decoded size in MB as rastplot holds it.
  while read -r name decoded_mb; do
    file=$work/$name
    file_bytes=$(stat -c %s "$file")
    for program in rastplot convert netpbm; do
      case $program in
        rastplot) command="'$RASTPLOT' '$file' -W6 -P" ;;
        convert) command="convert '$file' eps3:-" ;;
        netpbm) command="$(to_pnm "$file") 2>/dev/null | pnmtops -psfilter -flate -ascii85 -level=3 -nocenter" ;;
      esac
      read -r cpu peak size < <(measure "$command")
      note=""
      if [ $program = rastplot ]; then
        note=$(awk -v p="$peak" -v d="$decoded_mb" 'BEGIN {printf "RSS <= %.1f MB: %s", d + 32, p <= d + 32 ? "yes" : "NO"}')
        case $name in
          *.jpg)
            note="$note; page <= 1.27 x JPEG + 16 KiB: $(awk -v s="$size" -v j="$file_bytes" \
              'BEGIN {print s <= 1.27 * j + 16384 ? "yes" : "NO"}')" ;;
          map_palette.png)
            read -r _ _ rgb_size < <(measure "'$RASTPLOT' '$work/map_rgb.png' -W6 -P")
            note="$note; page <= 0.85 x RGB page ($rgb_size B): $(awk -v s="$size" -v r="$rgb_size" \
              'BEGIN {print s <= 0.85 * r ? "yes" : "NO"}')" ;;
        esac
      fi
      printf '%-16s %-9s %7.2f %8.1f %10d  %s\n' "$name" "$program" "$cpu" "$peak" "$size" "$note"
    done
  done <<'FORMATS'
photo_small.jpg 5.5
photo_large.jpg 34.3
map_palette.png 5.7
field16.tif 11.4
FORMATS
fi

# ------------------------------------------------------------ deflate

# zlib, as quillo uses it, against libdeflate on the same bytes: the
# predicted rows of a 4000 x 3000 photograph-like image (zlib level 3,
# Z_FILTERED) and the plain rows of a map-like one (level 9). libdeflate
# compresses a whole buffer at once, so it would also hold the predicted
# rows and the output beside the image; zlib streams them through 64 KiB.
if wants deflate; then
  cat >"$work/deflate.cpp" <<'CPP'
#include <libdeflate.h>
#include <zlib.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>
using clock_type = std::chrono::steady_clock;
static double since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}
int main() {
    const int w = 4000, h = 3000;
    std::vector<unsigned char> photo(size_t(w) * h * 3), map(size_t(w) * h * 3), predicted;
    std::mt19937 noise(1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) {
                size_t i = (size_t(y) * w + x) * 3 + c;
                double v = 128 + 100 * std::sin(x * 0.003 * (c + 1) + y * 0.002) + int(noise() % 9) - 4;
                photo[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
                map[i] = (unsigned char)(((x / 150 + y / 110) % 7) * 35 + c * 10);
            }
    for (int y = 0; y < h; y++) {   // the Sub predictor, tag byte first
        predicted.push_back(1);
        const unsigned char *row = &photo[size_t(y) * w * 3];
        for (int i = 0; i < w * 3; i++) predicted.push_back((unsigned char)(row[i] - (i >= 3 ? row[i - 3] : 0)));
    }
    struct shape { const char *name; std::vector<unsigned char> *data; int level, strategy; } shapes[] = {
        {"photo", &predicted, 3, Z_FILTERED}, {"map", &map, 9, Z_DEFAULT_STRATEGY}};
    printf("%-6s %-14s %8s %10s\n", "image", "compressor", "seconds", "bytes");
    for (const shape &s : shapes) {
        std::vector<unsigned char> out(compressBound(uLong(s.data->size())));
        z_stream z{};
        auto start = clock_type::now();
        deflateInit2(&z, s.level, Z_DEFLATED, 15, 8, s.strategy);
        z.next_in = s.data->data();
        z.avail_in = uInt(s.data->size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        printf("%-6s zlib %-9d %8.3f %10lu\n", s.name, s.level, since(start), z.total_out);
        deflateEnd(&z);
        for (int level : {1, 6, 9, 11}) {
            libdeflate_compressor *c = libdeflate_alloc_compressor(level);
            start = clock_type::now();
            size_t bytes = libdeflate_zlib_compress(c, s.data->data(), s.data->size(), out.data(), out.size());
            printf("%-6s libdeflate %-3d %8.3f %10zu\n", s.name, level, since(start), bytes);
            libdeflate_free_compressor(c);
        }
    }
}
CPP
  g++ -O2 -o "$work/deflate" "$work/deflate.cpp" -lz $(pkg-config --libs libdeflate)
  echo "== deflate: zlib as quillo uses it against libdeflate, 4000 x 3000 RGB"
  "$work/deflate"
fi

# ------------------------------------------------------ threads and shapes

if wants threads || wants shapes; then
  /usr/bin/python3 - "$work" <<'EOF'
import sys
import numpy as np
from PIL import Image
work = sys.argv[1]
rng = np.random.default_rng(7)
w, h = 4000, 3000
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
hill = np.sin(x / (w / 13)) * np.cos(y / (h / 17))
rgb = np.stack([90 + 120 * y / h + 30 * hill, 140 + 60 * np.sin((x + y) / (w / 8)) + 25 * hill,
                200 - 130 * y / h + 20 * np.cos(x / (w / 17))], axis=-1)
rgb = np.clip(rgb + rng.normal(0, 6, rgb.shape), 0, 255).astype(np.uint8)
Image.fromarray(rgb).save(f"{work}/photo.png")
# The same photograph with a round hole: alpha becomes a mask.
alpha = np.where((x - 2000) ** 2 + (y - 1500) ** 2 < 900 ** 2, 0, 255).astype(np.uint8)
Image.fromarray(np.dstack([rgb, alpha]), "RGBA").save(f"{work}/masked.png")
# A smooth photograph: shading and fine texture, little noise.
light = 0.5 + 0.25 * np.sin(x / 310) * np.cos(y / 270) + 0.1 * np.sin((x + y) / 37)
texture = 0.05 * np.sin(x / 3.1 + np.sin(y / 5.3) * 2)
smooth = np.stack([255 * (light * (0.7 + 0.15 * c) + texture) for c in range(3)], axis=-1)
smooth = np.clip(smooth + rng.normal(0, 1.5, smooth.shape), 0, 255).astype(np.uint8)
Image.fromarray(smooth).save(f"{work}/smooth.png")
# Shaded relief in grey, and a bitmap of contour lines.
relief = 128 + 90 * np.sin(x / 300) * np.cos(y / 240) + rng.normal(0, 3, x.shape)
Image.fromarray(np.clip(relief, 0, 255).astype(np.uint8), "L").save(f"{work}/relief.png")
contours = np.abs(np.sin(x / 300) * np.cos(y / 240) * 10 % 1) < 0.08
Image.fromarray(~contours).convert("1").save(f"{work}/contours.png")
level = np.sin(x / 610) * np.cos(y / 470) + 0.6 * np.sin((x - 2 * y) / 900)
classes = np.clip(((level + 1.6) / 3.2 * 15).astype(np.uint8), 0, 14)
classes[(x.astype(int) % 500 == 0) | (y.astype(int) % 500 == 0)] = 15
classified = Image.fromarray(classes, "P")
classified.putpalette(rng.integers(0, 256, 48, dtype=np.uint8).tolist())
classified.save(f"{work}/classes.png", bits=4)
classified.convert("RGB").save(f"{work}/map.png")
EOF
fi

# Wall and CPU seconds, peak RSS (MB) and the page's bytes of one command.
measure_all() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" bash -c "$1" >"$work/page.ps" 2>/dev/null
  awk -v size="$(stat -c %s "$work/page.ps")" '{printf "%.3f %.3f %.1f %d\n", $1, $2 + $3, $4 / 1024, size}' \
    "$work/time.txt"
}

if wants threads; then
  echo
  echo "== threads: 4000 x 3000 PNG photograph, medians of $runs runs"
  contenders=(now1 now2 convert netpbm)
  [ -n "${RASTPLOT_BEFORE:-}" ] && contenders=(before "${contenders[@]}")
  for c in "${contenders[@]}"; do : >"$work/$c.times"; done
  for ((i = 0; i < runs; i++)); do
    for c in "${contenders[@]}"; do
      case $c in
        before) command="'$RASTPLOT_BEFORE' '$work/photo.png' -W6 -P" ;;
        now1) command="ZEM_THREADS=1 '$RASTPLOT' '$work/photo.png' -W6 -P" ;;
        now2) command="ZEM_THREADS=2 '$RASTPLOT' '$work/photo.png' -W6 -P" ;;
        convert) command="convert '$work/photo.png' eps3:-" ;;
        netpbm) command="pngtopam '$work/photo.png' | pnmtops -psfilter -flate -ascii85 -level=3 -nocenter" ;;
      esac
      measure_all "$command" >>"$work/$c.times"
    done
  done
  printf '%-9s %8s %8s %8s %10s\n' program "wall s" "cpu s" "peak MB" "page B"
  for c in "${contenders[@]}"; do
    declare "${c}_wall=$(median 1 <"$work/$c.times")" "${c}_cpu=$(median 2 <"$work/$c.times")"
    declare "${c}_peak=$(median 3 <"$work/$c.times")" "${c}_size=$(median 4 <"$work/$c.times")"
    wall=${c}_wall cpu=${c}_cpu peak=${c}_peak size=${c}_size
    printf '%-9s %8.3f %8.3f %8.1f %10d\n' "$c" "${!wall}" "${!cpu}" "${!peak}" "${!size}"
  done
  # The decoded photograph is 36 000 000 bytes.
  awk -v w1="$now1_wall" -v w2="$now2_wall" -v c="$convert_wall" -v n="$netpbm_wall" -v p="$now2_peak" 'BEGIN {
    best = c < n ? c : n; bound = (36000000 + 32 * 1048576) / 1048576
    printf "two threads wall / one thread wall: %.2f (target <= 0.55: %s)\n", w2 / w1, (w2 <= 0.55 * w1) ? "yes" : "NO"
    printf "faster of ImageMagick and netpbm / two threads (wall): %.2f (target >= 2.5: %s)\n", best / w2,
           (best >= 2.5 * w2) ? "yes" : "NO"
    printf "two threads peak %.1f MB <= decoded + 32 MiB = %.1f MB: %s\n", p, bound, (p <= bound) ? "yes" : "NO" }'
  if [ -n "${RASTPLOT_BEFORE:-}" ]; then
    awk -v b="$before_cpu" -v o="$now1_cpu" -v bs="$before_size" -v os="$now1_size" 'BEGIN {
      printf "one thread CPU / before: %.2f (target <= 0.6: %s); page / before: %.3f (target <= 1: %s)\n", o / b,
             (o <= 0.6 * b) ? "yes" : "NO", os / bs, (os <= bs) ? "yes" : "NO" }'
  fi
fi

if wants shapes; then
  echo
  echo "== shapes: before against now (ZEM_THREADS=2), the least CPU of $runs runs"
  printf '%-18s %-7s %8s %8s %10s %s\n' shape program "wall s" "cpu s" "page B" ""
  programs=(now)
  [ -n "${RASTPLOT_BEFORE:-}" ] && programs=(before now)
  while read -r label file options; do
    for program in "${programs[@]}"; do
      binary=$RASTPLOT
      [ "$program" = before ] && binary=$RASTPLOT_BEFORE
      : >"$work/shape.times"
      for ((i = 0; i < runs; i++)); do
        measure_all "ZEM_THREADS=2 '$binary' '$work/$file' $options" >>"$work/shape.times"
      done
      read -r wall cpu _ size < <(sort -k2 -g "$work/shape.times" | head -1)
      note=""
      if [ "$program" = before ]; then
        before_cpu=$cpu before_size=$size
      elif [ -n "${RASTPLOT_BEFORE:-}" ]; then
        note=$(awk -v b="$before_cpu" -v n="$cpu" -v bs="$before_size" -v s="$size" 'BEGIN {
          printf "cpu %.2f x, page %.4f x", n / b, s / bs }')
      fi
      printf '%-18s %-7s %8.3f %8.3f %10d %s\n' "$label" "$program" "$wall" "$cpu" "$size" "$note"
    done
  done <<'SHAPES'
map-rgb map.png -W6 -P
map-indexed classes.png -W6 -P
bitmap contours.png -W6 -P
grey-relief relief.png -W6 -P
smooth-photo smooth.png -W6 -P
masked-photo masked.png -W6 -P
photo-copies-5x5 photo.png -W1 -N5/5 -P
SHAPES
fi
