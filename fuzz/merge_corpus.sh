#!/usr/bin/env bash
# Merges the inputs that fuzz runs found (<build>/fuzz-finds/<target>/, see
# fuzz/run_fuzzers.sh) into the committed corpora fuzz/corpus/<target>/.
# Only inputs that reach code the corpus does not reach yet are taken, by
# edges alone (no hit counts, no comparison values), so that a corpus stays
# a few dozen small files.
#
#   bash fuzz/merge_corpus.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-${BUILD_ROOT:-build}-fuzz}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for target in "${targets[@]}"; do
  [ -d "$build/fuzz-finds/$target" ] || continue
  before=$(ls fuzz/corpus/"$target" | wc -l)
  "$build/fuzz/$target" -merge=1 -use_counters=0 -use_value_profile=0 \
    fuzz/corpus/"$target" "$build/fuzz-finds/$target" >"$build/fuzz-finds/$target.merge.log" 2>&1
  echo "$target: $before -> $(ls fuzz/corpus/"$target" | wc -l) files"
done
