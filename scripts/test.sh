#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Extra arguments go to ctest (e.g. -R Bundle).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
. "$top/scripts/jobs.sh"
build="${QEV_TEST_BUILD:-$top/build/test}"
# -g1: the line tables and function names the sanitizers' stack traces show
# (inlined frames included), without the variable locations that took a
# third of the compile time. The test programs' own sources (assertions,
# fixtures) compile at -O0, the engine and the rest they test at -O1.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQEV_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
      -DQEV_TEST_PROGRAM_OPTIONS=-O0 >/dev/null
cmake --build "$build" -j "$QEV_JOBS"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure -j "$QEV_JOBS" "$@"
