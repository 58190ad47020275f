#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are installed, and
# with "demo" also what the demo needs, with "test" also what the tests
# need, with "bench" also what the tests and the benchmarks need. Run as root it installs what is missing; otherwise it prints one
# line that installs everything either script needs, and stops.
set -euo pipefail

# The build: the compilers, and the libraries the programs link against
# (zlib and libdeflate for compression, libpng, libjpeg-turbo and libtiff
# for the image formats, SLEEF for the vector math, GeographicLib for the
# ellipsoid), and pybind11 with numpy for the Python module.
build=(cmake g++ make pkg-config zlib1g-dev libdeflate-dev libpng-dev libjpeg-dev libturbojpeg0-dev libtiff-dev
    libsleef-dev libgeographiclib-dev python3-dev python3-numpy pybind11-dev python3-pybind11 python3-setuptools python3-venv)
# The demo renders its page with Ghostscript.
demo=(ghostscript)
# The tests: GoogleTest and pytest; Ghostscript renders pages, Pillow decodes
# images independently and GeographicLib's Python port gives an independent
# geodesic reference; groff-base, mandoc and man-db check and show the
# manual pages; dpkg-dev and file let cpack work out the package's
# dependencies; parallel and Dask (with distributed and pandas) run the
# many-machines recipes; clang and libclang-rt-dev the clang build and the
# fuzz runs of CI; netpbm and ImageMagick write the image fixtures; Google
# Benchmark builds the benchmarks, which the clang build compiles so that
# they keep building; clang-format 14 checks the layout of the sources.
test=(libgtest-dev python3-pytest ghostscript python3-pil python3-geographiclib python3-shapely groff-base mandoc man-db dpkg-dev
    file parallel python3-dask python3-distributed python3-pandas procps clang libclang-rt-dev netpbm imagemagick
    libbenchmark-dev clang-format-14)
# The benchmarks time project against PROJ's cct, with GNU time.
bench=(proj-bin time)

packages=("${build[@]}")
case "${1:-}" in
  demo) packages+=("${demo[@]}") ;;
  test) packages+=("${test[@]}") ;;
  bench) packages+=("${test[@]}" "${bench[@]}") ;;
  "") ;;
  *) echo "usage: bash scripts/deps.sh [demo|test|bench]" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for package in "${packages[@]}"; do installed "$package" || missing+=("$package"); done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  # One line for both scripts, so that a user runs apt-get once.
  all=()
  extra=()
  [ "${1:-}" = bench ] && extra=("${bench[@]}")
  for package in "${build[@]}" "${demo[@]}" "${test[@]}" "${extra[@]}"; do
    installed "$package" || [[ " ${all[*]} " == *" $package "* ]] || all+=("$package")
  done
  install_line="apt-get update && apt-get install -y ${all[*]}"
  {
    echo "Missing Debian packages: ${missing[*]}"
    echo "Install them as root (for example after 'su -'), with what the demo and the tests need too,"
    echo "then run this again:"
    echo "  $install_line"
    if command -v sudo >/dev/null 2>&1; then
      echo "or, with sudo:"
      echo "  sudo sh -c '$install_line'"
    fi
  } >&2
  exit 1
fi
