#!/usr/bin/env bash
# The committed sources are laid out as .clang-format says, with the
# clang-format that file was written for (14): a file that drifts fails
# the run, naming it.
#
#   tests/format_check.sh <source folder>
set -euo pipefail
cd "$1"
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "$formatter not found; install it with: bash scripts/deps.sh test" >&2
  exit 1
fi
# The files git tracks; a tree without git (an unpacked source archive):
# every source outside the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t sources < <(find . \( -name 'build*' -prune \) -o \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
fi
if [ ${#sources[@]} -eq 0 ]; then
  echo "no C++ sources found in $1" >&2
  exit 1
fi
"$formatter" --dry-run --Werror "${sources[@]}"
echo "all ${#sources[@]} sources formatted"
