#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are installed, and
# with "demo" also what the demo needs, with "test" also what the tests
# need. Run as root it installs what is missing; otherwise it prints the
# one line that installs it and stops.
set -euo pipefail

packages=(cmake g++ make zlib1g-dev)
case "${1:-}" in
  demo) packages+=(ghostscript) ;;
  # groff-base and mandoc check the manual pages, dpkg-dev lets cpack work
  # out the package's dependencies.
  # parallel runs the many-machines recipe, clang and libclang-rt-dev the
  # clang build and the fuzz runs of CI.
  test) packages+=(libgtest-dev ghostscript groff-base mandoc dpkg-dev parallel procps clang libclang-rt-dev) ;;
  "") ;;
  *) echo "usage: bash scripts/deps.sh [demo|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_line="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  {
    echo "Missing Debian packages: ${missing[*]}"
    echo "Install them as root (for example after 'su -'), then run this again:"
    echo "  $install_line"
    if command -v sudo >/dev/null 2>&1; then
      echo "or, with sudo:"
      echo "  sudo sh -c '$install_line'"
    fi
  } >&2
  exit 1
fi
