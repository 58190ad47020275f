#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
#   scripts/test.sh             g++, Release, in build/
#   scripts/test.sh --sanitize  g++, AddressSanitizer + UBSan, in build-sanitize/
#   scripts/test.sh --clang     clang++, Release, in build-clang/
#   scripts/test.sh --thread    g++, ThreadSanitizer, in build-thread/: the
#                               programs and the tests of their threads only
# BUILD_ROOT=<folder> puts the builds in <folder>, <folder>-sanitize,
# <folder>-clang and <folder>-thread instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

root=${BUILD_ROOT:-build}
compilers=(CC=gcc CXX=g++)
case "${1:-}" in
  --sanitize)
    build=$root-sanitize
    # An extension built with AddressSanitizer cannot load into a normal
    # Python, so this build has no Python module and runs no pytest.
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_SANITIZE=ON -DZEM_PYTHON=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --clang)
    if ! command -v clang++ >/dev/null 2>&1; then
      echo "clang++ not found; install it as root with: apt-get install -y clang" >&2
      exit 1
    fi
    build=$root-clang
    compilers=(CC=clang CXX=clang++)
    # The benchmarks too, so that a change that breaks them fails here.
    options=(-DCMAKE_BUILD_TYPE=Release -DZEM_SANITIZE=OFF -DZEM_PYTHON=ON -DZEM_BENCH=ON)
    ;;
  --thread)
    build=$root-thread
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_TSAN=ON -DZEM_PYTHON=OFF)
    # A race reported anywhere, in a test or in a program it runs, fails it.
    export TSAN_OPTIONS=halt_on_error=1:exitcode=66
    targets=(project rastplot project_work_pool_test project_stream_test project_live_input_test
      project_external_sort_test)
    tests='^(WorkPool|ProjectStream|ProjectLiveInput|ProjectExternalSort)'
    # The tests of memory use measure the program's peak: ThreadSanitizer's
    # shadow memory and thread stacks swell it, and cannot fit under an
    # address-space limit at all.
    skip='InSmallMemory|MemoryDoesNotGrow'
    ;;
  "")
    build=$root
    options=(-DCMAKE_BUILD_TYPE=Release -DZEM_SANITIZE=OFF -DZEM_PYTHON=ON)
    ;;
  *)
    echo "usage: bash scripts/test.sh [--sanitize|--clang|--thread]" >&2
    exit 2
    ;;
esac

# The Python module is built for, and tested with, Debian's Python, which
# has numpy, pytest and Dask (a python3 earlier on the PATH may not).
python=/usr/bin/python3
env "${compilers[@]}" cmake -S . -B "$build" "${options[@]}" -DPython_EXECUTABLE=$python -DZEM_TESTS=ON \
  -DZEM_WERROR=ON >/dev/null
if [ -n "${targets:-}" ]; then
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R "$tests" -E "$skip"
  exit 0
fi
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
if [[ " ${options[*]} " == *" -DZEM_PYTHON=ON "* ]]; then
  built=$(cd "$build" && pwd)
  PYTHONPATH="$built/python" ZEM_PROJECT="$built/project/project" PYTHONDONTWRITEBYTECODE=1 \
    $python -m pytest -q -p no:cacheprovider python/tests
fi
