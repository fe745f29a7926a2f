#!/usr/bin/env bash
# Builds the tool set (optimised, without tests and benchmarks) and creates
# the bundled sample instance the tools run on.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
. "$top/scripts/jobs.sh"
build="${QEV_RUN_BUILD:-$top/build/release}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEV_TESTS=OFF -DQEV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$QEV_JOBS"
if [ -x "$build/bin/mksample" ]; then
  sample="${QEV_SAMPLE_DIR:-$top/build/sample}"
  "$build/bin/mksample" -- "$sample"
  echo "sample instance: $sample"
fi
echo "built: $(ls "$build/bin" | tr '\n' ' ')"
