#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while, starting
# from its committed corpus and regression inputs. Every target runs even
# after one has failed; the script then fails, naming the inputs, which
# libFuzzer keeps as <build>/fuzz-faults/<target>-crash-<hash> and the like.
#
#   bash fuzz/run_fuzzers.sh [seconds per target] [target...]
#
# Default: 25 seconds for every target, build folder build-fuzz, or
# $BUILD_ROOT-fuzz (FUZZ_BUILD names it outright). New inputs go to
# <build>/fuzz-finds/<target>/; merge them into the corpus with
# fuzz/merge_corpus.sh. Without clang++ nothing runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-25}
shift || true
build=${FUZZ_BUILD:-${BUILD_ROOT:-build}-fuzz}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, no fuzz run"
  exit 0
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEM_FUZZ=ON -DZEM_TESTS=OFF -DZEM_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

# Inputs no larger than the targets need: small inputs run fast.
max_len() {
  case "$1" in
    fuzz_format) echo 16 ;;
    fuzz_project_text) echo 512 ;;
    fuzz_path_file) echo 1024 ;;
    *) echo 2048 ;;
  esac
}

failed=()
mkdir -p "$build/fuzz-faults"
for target in "${targets[@]}"; do
  finds="$build/fuzz-finds/$target"
  log="$build/fuzz-finds/$target.log"
  mkdir -p "$finds"
  seeds=(fuzz/corpus/"$target")
  [ -d fuzz/regressions/"$target" ] && seeds+=(fuzz/regressions/"$target")
  dictionary=()
  [ -f fuzz/"$target".dict ] && dictionary=(-dict=fuzz/"$target".dict)
  # The first folder takes what the run finds; the committed ones are read only.
  if "$build/fuzz/$target" "$finds" "${seeds[@]}" "${dictionary[@]}" -max_total_time="$seconds" \
      -max_len="$(max_len "$target")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-faults/$target-" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz: $target: $runs inputs in ${seconds} s ($rate a second), no fault"
  else
    echo "fuzz: $target FAILED; the end of its log ($log):"
    tail -n 60 "$log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults in ${failed[*]}; inputs:"
  ls -l "$build/fuzz-faults"
  exit 1
fi
