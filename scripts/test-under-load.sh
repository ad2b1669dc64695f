#!/usr/bin/env bash
# Runs the whole test suite of the normal build and of the sanitizer build
# RUNS times in a row (default 10) while busy loops keep every core busy, as
# a bench PC that also runs the HIL host software is. Stops at the first
# failing run and says which one it was.
#
#   scripts/test-under-load.sh [RUNS]
#
# The builds must exist (`make build build-asan`, or `make test-under-load`,
# which builds them first). Environment:
#   BUILD, ASAN_BUILD  the build folders (default build, build-asan)
#   SUITES             which suites: "normal asan" (default), "normal" or "asan"
#   TESTS              a ctest -R pattern to run only some tests
#   LOAD               number of busy loops (default: one per core)
#   JOBS               ctest jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}
build=${BUILD:-build}
asan_build=${ASAN_BUILD:-build-asan}
suites=${SUITES:-normal asan}
cores=$(nproc 2>/dev/null || echo 2)
load=${LOAD:-$cores}
jobs=${JOBS:-$cores}

for suite in $suites; do
  folder=$build
  [ "$suite" = asan ] && folder=$asan_build
  if [ ! -f "$folder/CTestTestfile.cmake" ]; then
    echo "test-under-load: $folder is not built; run \`make build build-asan\` first" >&2
    exit 2
  fi
done

# The load: plain busy loops at the tests' own priority, stopped however this
# script ends.
busy=()
stop_load() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${busy[@]}" 2>/dev/null || true
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for ((i = 0; i < load; ++i)); do
  nice -n 0 bash -c 'while :; do :; done' &
  busy+=("$!")
done
echo "test-under-load: $load busy loops on $cores cores; $runs runs of: $suites"

filter=()
[ -n "${TESTS:-}" ] && filter=(-R "$TESTS")
started=$SECONDS
for ((run = 1; run <= runs; ++run)); do
  for suite in $suites; do
    echo "== run $run of $runs: $suite build =="
    if [ "$suite" = asan ]; then
      env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$asan_build" --output-on-failure -j "$jobs" "${filter[@]}" && ok=1 || ok=0
    else
      ctest --test-dir "$build" --output-on-failure -j "$jobs" "${filter[@]}" && ok=1 || ok=0
    fi
    if [ "$ok" = 0 ]; then
      echo "test-under-load: FAILED in run $run of $runs ($suite build) after $((SECONDS - started)) s" >&2
      exit 1
    fi
  done
done
echo "test-under-load: all $runs runs passed ($suites) in $((SECONDS - started)) s"
