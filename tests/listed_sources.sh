#!/usr/bin/env bash
# The CMake lists name every test program and fuzz target by hand. This
# fails, naming the files, when a source in the folder that matches the
# pattern is missing from its list, so that no test silently stops running.
#
#   tests/listed_sources.sh <folder> <pattern> <listed name>...
set -euo pipefail
folder=$1 pattern=$2
shift 2
declare -A listed=()
for name in "$@"; do listed[$name]=1; done

missing=()
for source in "$folder"/$pattern; do
  [ -e "$source" ] || continue
  name=$(basename "$source" .cpp)
  [ -n "${listed[$name]:-}" ] || missing+=("$source")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "not in the CMake list beside them, so never built or run: ${missing[*]}" >&2
  exit 1
fi
echo "all ${#listed[@]} listed"
