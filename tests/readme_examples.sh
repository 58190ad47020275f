#!/usr/bin/env bash
# Runs the command blocks of the README's "Examples" section as a user would:
# in order, as written, in a copy of the project folder whose build/ is the
# build under test, with a home folder of its own (the examples install
# into ~/.local). Every command must succeed without a message from our
# programs, and every file the examples write must be well formed: text
# with the expected number of columns, binary records of whole size and
# finite values, PostScript and PDF that Ghostscript reads and that mark
# the page, PNG images of the expected orientation, figures cropped to
# the picture their page draws.
#   tests/readme_examples.sh <source folder> <build folder>
set -uo pipefail
source_dir=$1
build_dir=$(cd "$2" && pwd)
test_dir=$(cd "$(dirname "$0")" && pwd)

# What each text or binary output of the examples holds.
declare -A text_columns=(
  [out/stations.txt]=7          # x y z p q r s
  [out/stations_near.txt]=5     # x y z p q
  [out/ship_track_pqz.txt]=3
  [out/ship_track_wgs84.txt]=3  # p q z on WGS 84
  [out/profile.txt]=3           # r s p
  [out/survey_pqz.txt]=3
  [out/trench_pqz.txt]=3        # p q z along the trench axis
  [out/tracks_pqz.txt]=3
)
declare -A binary_records=(     # values a record, od type
  [out/stations_xyz.bin]="3 f8"
  [out/stations_pqz.bin]="3 f4"
)
# Orientation of the PNG images: the landscape page straight from the
# PostScript shows turned (portrait), the one made from the PDF upright.
declare -A png_shape=(
  [out/layers.png]=portrait
  [out/picture_turned.png]=portrait
  [out/picture.png]=landscape
  [out/overlay_figure.png]=landscape
  [out/tiled_figure.png]=portrait
)
# The figures that the README's figure function crops from pages: the
# drawn picture's size in points (width, height, upright) as the rastplot
# commands set it, the PNG's resolution, the page, and how the page lies.
declare -A figures=(
  # The photograph (96 x 64 pixels upright) 6 inches wide, two layers within it
  [out/overlay_figure]="432 288 300 out/overlay.ps landscape"
  # 2 x 3 copies of 1.28 inches (128 pixels at -E100), in a frame 1 point wide
  [out/tiled_figure]="185.32 277.48 150 out/tiled.ps portrait"
)

failures=0
checks=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project" "$work/home"
cp -R "$source_dir/README.md" "$source_dir/demo" "$work/project/"
ln -s "$build_dir" "$work/project/build"

script=$work/examples.sh
{
  echo 'set -euo pipefail'
  echo 'trap '\''echo "README example failed with status $?: $BASH_COMMAND" >&2'\'' ERR'
  awk '/^## / { examples = ($0 == "## Examples") }
       examples && /^```sh$/ { block = 1; next }
       block && /^```$/ { block = 0; next }
       block { print }' "$source_dir/README.md"
  # Which programs the examples ran.
  echo 'command -v project rastplot > "$RESOLVED"'
} > "$script"

commands=$(grep -cE '^(project|rastplot) ' "$script")
if [ "$commands" -lt 8 ]; then
  echo "FAIL: found only $commands project or rastplot commands in the README's Examples section" >&2
  exit 1
fi

(cd "$work/project" && HOME=$work/home RESOLVED=$work/resolved bash "$script") >"$work/stdout" 2>"$work/stderr"
status=$?
checks=$((checks + 1))
if [ $status -ne 0 ]; then
  fail "the README examples stopped with status $status:"$'\n'"$(cat "$work/stderr")"
fi
checks=$((checks + 1))
if grep -E '^(project|rastplot): ' "$work/stderr" >&2; then
  fail "a README example printed a message (above)"
fi

# The install step put the programs on PATH and the pages where man finds them.
checks=$((checks + 1))
expected=$(printf '%s\n' "$work/home/.local/bin/project" "$work/home/.local/bin/rastplot")
[ "$(cat "$work/resolved" 2>/dev/null)" = "$expected" ] ||
  fail "the examples ran [$(cat "$work/resolved" 2>/dev/null)], not the installed programs"
for page in project rastplot; do
  checks=$((checks + 1))
  [ -s "$work/home/.local/share/man/man1/$page.1.gz" ] || fail "the install put no manual page $page.1.gz"
done

is_number='^[-+]?(([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?|nan|inf)$'

check_text() {
  local file=$1 columns=$2 problem
  problem=$(awk -F'\t' -v columns="$columns" -v number="$is_number" '
    /^>/ { next }                                   # segment headers
    { lines++ }
    NF != columns { print "line " NR " has " NF " columns, not " columns; exit }
    {
      for (i = 1; i <= NF; i++)
        if ($i !~ number) {
          # Only a first line of column labels may hold words.
          if (lines != 1) { print "line " NR ": \"" $i "\" is not a number"; exit }
          break
        }
    }
    END { if (!lines) print "no records" }' "$file")
  [ -z "$problem" ] || fail "$file: $problem"
}

check_binary() {
  local file=$1 values=$2 type=$3 size record
  size=$(stat -c %s "$file")
  record=$((values * ${type#f}))
  if [ "$size" -eq 0 ] || [ $((size % record)) -ne 0 ]; then
    fail "$file: $size bytes is no whole number of $record-byte records"
  elif od -An -v -t "$type" "$file" | grep -qiE 'nan|inf'; then
    fail "$file: holds values that are not finite"
  fi
}

# Ghostscript reads the whole document and finds marks on its one page
# (a layer that ends the page too soon makes two; one that leaves it open,
# none).
check_page() {
  local file=$1 magic=$2 output
  [ "$(head -c ${#magic} "$file")" = "$magic" ] || { fail "$file does not begin with $magic"; return; }
  if ! output=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$file" 2>&1); then
    fail "$file: Ghostscript cannot read it:"$'\n'"$output"
  elif ! grep -Eq '^%%BoundingBox: [0-9]+ [0-9]+ [0-9]+ [0-9]+$' <<<"$output" ||
       grep -q '^%%BoundingBox: 0 0 0 0$' <<<"$output"; then
    fail "$file: an empty page:"$'\n'"$output"
  elif [ "$(grep -c '^%%BoundingBox:' <<<"$output")" -ne 1 ]; then
    fail "$file: more than one page:"$'\n'"$output"
  fi
}

check_png() {
  local file=$1 width height
  if [ "$(od -An -tx1 -N8 "$file" | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    fail "$file is not a PNG image"
    return
  fi
  read -r width height < <(od -An -tu1 -j16 -N8 "$file" |
    awk '{ print ($1 * 2^24 + $2 * 2^16 + $3 * 256 + $4), ($5 * 2^24 + $6 * 2^16 + $7 * 256 + $8) }')
  case "${png_shape[$file]:-}" in
    portrait) [ "$height" -gt "$width" ] || fail "$file is $width x $height, not portrait" ;;
    landscape) [ "$width" -gt "$height" ] || fail "$file is $width x $height, not landscape" ;;
    *) fail "$file: no expected shape in this test" ;;
  esac
}

cd "$work/project" || exit 1
written=$(find out -type f 2>/dev/null | sort)
[ -n "$written" ] || fail "the examples wrote nothing into out/"
for file in $written; do
  checks=$((checks + 1))
  case "$file" in
    *.txt)
      if [ -n "${text_columns[$file]:-}" ]; then check_text "$file" "${text_columns[$file]}"
      else fail "$file: no expected column count in this test"; fi ;;
    *.bin)
      if [ -n "${binary_records[$file]:-}" ]; then check_binary "$file" ${binary_records[$file]}
      else fail "$file: no expected record in this test"; fi ;;
    *.ps) check_page "$file" '%!PS-Adobe-' ;;
    *.pdf) check_page "$file" '%PDF-' ;;
    *.eps) check_page "$file" '%!PS-Adobe-3.0 EPSF-3.0' ;;
    *.png) check_png "$file" ;;
    *) fail "$file: an output of unknown kind" ;;
  esac
done
# The ship track on WGS 84 is not the sphere's, but near it: p and q within
# 0.3 % and 0.5 km (the profile is 0.09 % shorter, and the geodesic runs up
# to a few hundred metres off the great circle), with the same depths.
checks=$((checks + 1))
if [ -f out/ship_track_pqz.txt ] && [ -f out/ship_track_wgs84.txt ]; then
  problem=$(paste out/ship_track_pqz.txt out/ship_track_wgs84.txt | awk -F'\t' '
    function abs(x) { return x < 0 ? -x : x }
    { lines++ }
    $3 != $6 { print "line " NR ": depth " $6 ", not " $3; exit }
    abs($4 - $1) > 0.003 * abs($1) + 0.5 || abs($5 - $2) > 0.003 * abs($2) + 0.5 {
      print "line " NR ": p, q " $4 ", " $5 " are too far from the sphere'"'"'s " $1 ", " $2; exit
    }
    $4 != $1 { differ++ }
    END { if (!lines) print "no records"; else if (!differ) print "p is the sphere'"'"'s on every line" }')
  [ -z "$problem" ] || fail "out/ship_track_wgs84.txt: $problem"
fi

# Every output this test expects was written.
figure_files=()
for figure in "${!figures[@]}"; do figure_files+=("$figure.pdf" "$figure.eps"); done
for file in "${!text_columns[@]}" "${!binary_records[@]}" "${!png_shape[@]}" "${figure_files[@]}"; do
  checks=$((checks + 1))
  [ -f "$file" ] || fail "$file was not written"
done

# The JPEG example's page carries the JPEG's own bytes: DCTDecode, and at
# most 1.27 times the JPEG and 16 KiB.
if [ -f out/photo.ps ]; then
  checks=$((checks + 1))
  jpeg_size=$(stat -c %s demo/photo.jpg)
  page_size=$(stat -c %s out/photo.ps)
  grep -q '/DCTDecode filter' out/photo.ps || fail "out/photo.ps does not carry the JPEG as it is (no DCTDecode)"
  awk -v p="$page_size" -v j="$jpeg_size" 'BEGIN { exit !(p <= 1.27 * j + 16384) }' ||
    fail "out/photo.ps is $page_size bytes, more than 1.27 x the JPEG's $jpeg_size + 16 KiB"
fi

# Each figure is its page's picture and nothing else, in size and in what
# it shows (Pillow measures and compares, tests/readme_figure_check.py).
for figure in "${!figures[@]}"; do
  checks=$((checks + 1))
  if [ -f "$figure.pdf" ] && [ -f "$figure.eps" ] && [ -f "$figure.png" ]; then
    # shellcheck disable=SC2086 # the table's fields are the arguments
    problem=$(/usr/bin/python3 "$test_dir/readme_figure_check.py" "$figure" ${figures[$figure]} 2>&1) || fail "$problem"
  fi
done

# The manual page gives the same figure function, as a reader sees it.
checks=$((checks + 1))
function_text() { awk '/^figure\(\) \{$/,/^\}$/'; }
readme_function=$(function_text < "$source_dir/README.md")
for render in "groff -man -Tutf8 -P-c -P-b -P-u" "mandoc -Tutf8"; do
  manual_function=$($render "$source_dir/man/rastplot.1" 2>/dev/null | col -bx | sed 's/^       //' | function_text)
  [ -n "$readme_function" ] && [ "$manual_function" = "$readme_function" ] ||
    fail "rastplot.1 as $render shows another figure function than the README's:"$'\n'"$manual_function"
done

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
