#!/usr/bin/env bash
# Makes sure the Debian packages that the build (and, with "test", the
# tests) need are installed: installs them when run as root, otherwise
# says exactly what to install.
set -euo pipefail

packages=(cmake g++ make zlib1g-dev)
if [ "${1:-}" = test ]; then
  packages+=(libgtest-dev ghostscript)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages. Please run:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
