#!/usr/bin/env bash
# Builds and installs the tool set (optimised, without tests and
# benchmarks), creates the bundled sample instance, and analyses the sample
# database's log with logalyze: the summary report, then the detailed report
# with the redo and undo SQL written to files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
. "$top/scripts/jobs.sh"
build="${QEV_RUN_BUILD:-$top/build/release}"
prefix="${QEV_RUN_PREFIX:-$build/install}"
sample="${QEV_SAMPLE_DIR:-$top/build/sample}"
out="${QEV_RUN_OUT:-$top/build/run}"

step() { printf '\n== %s\n' "$*"; }

step "Building the tool set in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEV_TESTS=OFF -DQEV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$QEV_JOBS" >"$build/build.log" 2>&1 || {
  cat "$build/build.log" >&2
  exit 1
}
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "installed in $prefix: $(ls "$prefix/bin" | tr '\n' ' ')"

step "Creating the sample instance in $sample"
# The sample database SAMPLE: an application's day of transactions over
# archived log files and the active log, with an online backup in the middle.
env_line=$("$build/bin/mksample" --workload -- "$sample" | grep '^HOME=')
HOME=$(sed 's/^HOME=\([^ ]*\) .*/\1/' <<<"$env_line")
DB2INSTANCE=$(sed 's/.* DB2INSTANCE=//' <<<"$env_line")
export HOME DB2INSTANCE
unset DB2NODE
echo "DB2 instance $DB2INSTANCE, home $HOME"

# The system storages and work files of logalyze (under the installation's
# data directory) belonged to the sample made before: start afresh.
rm -rf "$out" "$prefix/data"
mkdir -p "$out"
logalyze="$prefix/bin/logalyze"
# Each run's report goes to the console and to a file; the command is shown
# as a DBA would type it.
analyse() {
  local report=$1
  shift
  printf '\n$ logalyze %s\n\n' "$*"
  "$logalyze" "$@" 2>&1 | tee "$out/$report"
  return "${PIPESTATUS[0]}"
}

step "Summary of the sample database's log"
analyse summary.txt -d SAMPLE

step "Detailed report with the redo SQL"
analyse detail.txt -d SAMPLE -Q -q r -f "$out/redo.sql"

step "Undo SQL"
analyse undo.txt -d SAMPLE -Q -V 4 -q u -f "$out/undo.sql"

step "Where everything is"
cat <<EOF
  summary report     $out/summary.txt
  detailed report    $out/detail.txt
  redo SQL           $out/redo.sql
  undo SQL           $out/undo.sql
  logalyze           $logalyze   (logalyze -h for its options)
  sample instance    HOME=$HOME DB2INSTANCE=$DB2INSTANCE
EOF
