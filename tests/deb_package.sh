#!/usr/bin/env bash
# Makes the Debian package of the build under test (into a folder of its
# own, so the build folder stays as it was), unpacks it, runs both programs
# from the unpacked tree on the demo data, and checks the package's
# control data: its name and version, a description, and a dependency on
# the package of every shared library the programs load.
#   tests/deb_package.sh <source folder> <build folder> [built project program]
set -uo pipefail
source_dir=$1
build_dir=$(cd "$2" && pwd)
built_project=$(realpath "${3:-$build_dir/project/project}")
failures=0
checks=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
debs=("$work"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: cpack made ${#debs[@]} packages: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
version=$(sed -n 's/^project(zemtools VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

field() { dpkg-deb -f "$deb" "$1"; }
checks=$((checks + 1))
[ "$(field Package)" = zemtools ] || fail "package name [$(field Package)]"
checks=$((checks + 1))
[ -n "$version" ] && [ "$(field Version)" = "$version" ] || fail "version [$(field Version)], not [$version]"
checks=$((checks + 1))
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture [$(field Architecture)]"
checks=$((checks + 1))
[ "$(basename "$deb")" = "zemtools_${version}_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$deb")"
checks=$((checks + 1))
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] && grep -q rastplot <<<"$description" && grep -q project <<<"$description" ||
  fail "the description says too little:"$'\n'"$description"
depends=$(field Depends)
# The package names alone, one a line, alternatives included.
depends_names=$(sed 's/([^)]*)//g' <<<"$depends" | tr ',|' '\n\n' | awk 'NF { print $1 }')
for package in libc6 zlib1g libdeflate0; do
  checks=$((checks + 1))
  grep -qxF "$package" <<<"$depends_names" || fail "Depends [$depends] lacks $package"
done
# dpkg-deb -I shows the same control data to a user.
checks=$((checks + 1))
info=$(dpkg-deb -I "$deb")
grep -q "^ Depends: .*zlib1g" <<<"$info" || fail "dpkg-deb -I shows no zlib1g dependency:"$'\n'"$info"

# The contents: both programs and both manual pages, nothing else but folders.
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)
expected=$(printf '%s\n' ./usr/bin/project ./usr/bin/rastplot \
  ./usr/share/man/man1/project.1.gz ./usr/share/man/man1/rastplot.1.gz)
checks=$((checks + 1))
[ "$contents" = "$expected" ] || fail "the package holds:"$'\n'"$contents"

root=$work/root
dpkg-deb -x "$deb" "$root"
for page in project rastplot; do
  checks=$((checks + 1))
  zcat "$root/usr/share/man/man1/$page.1.gz" | cmp -s - "$source_dir/man/$page.1" ||
    fail "$page.1.gz in the package is not man/$page.1"
done

# Every shared library the programs name themselves comes from a package
# they depend on (the libraries those load in turn come with that package's
# own dependencies: libtiff's codecs, for one).
for program in project rastplot; do
  needed=$(readelf -d "$root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for library in $(ldd "$root/usr/bin/$program" |
                   awk -v needed="$needed" 'BEGIN { n = split(needed, names, "\n"); for (i = 1; i <= n; i++) direct[names[i]] = 1 }
                                            $2 == "=>" && $3 ~ /^\// && ($1 in direct) { print $3 }'); do
    checks=$((checks + 1))
    # With a merged /usr, dpkg knows a library by one of its two paths.
    owner=$(dpkg -S "$library" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] || owner=$(dpkg -S "$(readlink -f "$library")" 2>/dev/null | head -n 1 | cut -d: -f1)
    if [ -z "$owner" ]; then
      fail "$program loads $library, which no package owns"
    elif ! grep -qxF "$owner" <<<"$depends_names"; then
      fail "$program loads $library from $owner, which Depends [$depends] does not name"
    fi
  done
done

# The unpacked programs work on the demo data as the built ones do.
cd "$source_dir" || exit 1
checks=$((checks + 1))
if ! "$root/usr/bin/project" demo/stations.txt -C10/20 -E30/40 -Fxyzpq >"$work/packaged.txt" 2>"$work/stderr"; then
  fail "the packaged project failed: $(cat "$work/stderr")"
elif [ "$(wc -l <"$work/packaged.txt")" -ne "$(grep -vc '^#' demo/stations.txt)" ]; then
  fail "the packaged project wrote $(wc -l <"$work/packaged.txt") lines for $(grep -vc '^#' demo/stations.txt) stations"
elif ! "$built_project" demo/stations.txt -C10/20 -E30/40 -Fxyzpq | cmp -s - "$work/packaged.txt"; then
  fail "the packaged project writes other results than the built one"
fi
checks=$((checks + 1))
if ! "$root/usr/bin/rastplot" demo/rgb24.ras -W3 -N2/1 -F1p -P >"$work/page.ps" 2>"$work/stderr"; then
  fail "the packaged rastplot failed: $(cat "$work/stderr")"
else
  bbox=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$work/page.ps" 2>&1)
  # From 72 points (1 inch) to 72 + 2 × 216 across and 72 + 216 up, and
  # half the 1-point frame beyond.
  grep -Eq '^%%BoundingBox: 71 71 505 289$' <<<"$bbox" ||
    fail "the packaged rastplot's page does not hold the tiled image where expected:"$'\n'"$bbox"
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
