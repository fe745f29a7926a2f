#!/usr/bin/env bash
# Builds optimised and runs every benchmark (or those named as arguments).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
. "$top/scripts/jobs.sh"
build="${QEV_BENCH_BUILD:-$top/build/bench}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEV_TESTS=OFF -DQEV_BENCH=ON >/dev/null
cmake --build "$build" -j "$QEV_JOBS"
cd "$build/bin"
if [ $# -gt 0 ]; then list=("$@"); else list=(bench_*); fi
for b in "${list[@]}"; do
  echo "== $b"
  "./$b"
done
