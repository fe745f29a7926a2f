#!/usr/bin/env bash
# Builds and installs the tool set (optimised, without tests and
# benchmarks), creates the bundled sample instance, and analyses the sample
# database's log with logalyze: the summary report, then the detailed report
# with the redo and undo SQL written to files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
. "$top/scripts/jobs.sh"
. "$top/scripts/progress.sh"
build="${QEV_RUN_BUILD:-$top/build/release}"
prefix="${QEV_RUN_PREFIX:-$build/install}"
sample="${QEV_SAMPLE_DIR:-$top/build/sample}"
out="${QEV_RUN_OUT:-$top/build/run}"

step() { printf '\n== %s\n' "$*"; }

step "Building the tool set in $build"
mkdir -p "$build"
echo "  configuring"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEV_TESTS=OFF -DQEV_BENCH=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  exit 1
}
echo "  compiling with $QEV_JOBS jobs"
rc=0
cmake --build "$build" -j "$QEV_JOBS" 2>&1 | build_progress "$build/build.log" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "the build failed; its errors:" >&2
  grep -E "error|Error" "$build/build.log" | head -n 40 >&2 || true
  echo "everything the compiler said is in $build/build.log" >&2
  exit 1
fi
echo "  installing"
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
# One run of logalyze, shown as a DBA would type it; its report goes to a
# file, and its first lines (all of them with lines=all) to the console.
analyse() {
  local report=$1 lines=$2
  shift 2
  printf '\n$ logalyze %s\n' "$*"
  local rc=0
  "$logalyze" "$@" >"$out/$report" 2>&1 || rc=$?
  show "$out/$report" "$lines"
  if [ "$rc" -ne 0 ]; then
    echo "logalyze ended with exit code $rc" >&2
    exit "$rc"
  fi
}
# The first lines of a file, and how many more there are.
show() {
  local file=$1 lines=$2 total
  total=$(wc -l <"$file")
  if [ "$lines" = all ] || [ "$total" -le "$lines" ]; then
    cat "$file"
  else
    head -n "$lines" "$file"
    echo "   ... $((total - lines)) more lines in $file"
  fi
}

step "Summary of the sample database's log: the totals"
analyse summary-totals.txt all -d SAMPLE -V 3

step "Summary: every transaction and the tables it changed"
analyse summary.txt 40 -d SAMPLE

step "Detailed report: every row before and after, and the redo SQL of the user tables (-S)"
# The report begins with its summary part; the rows before and after the
# changes follow in its detailed part.
analyse detail.txt 20 -d SAMPLE -S -Q -V 1 -q r -f "$out/redo.sql"
echo
detail_excerpt "$out/detail.txt" 40

step "Undo SQL of the user tables (report level 4: no report, only the SQL)"
analyse undo.txt all -d SAMPLE -S -Q -V 4 -q u -f "$out/undo.sql"

for sql in redo undo; do
  if [ -f "$out/$sql.sql" ]; then
    step "$sql.sql"
    show "$out/$sql.sql" 25
  fi
done

# mlogmgr: the minilogs of the sample's user tables, their catalog, and the
# redo SQL of one table written from its minilog (beside the minilog).
mlogmgr="$prefix/bin/mlogmgr"
minilog() {
  local report=$1
  shift
  printf '\n$ mlogmgr %s\n' "$*"
  local rc=0
  "$mlogmgr" "$@" >"$out/$report" 2>&1 || rc=$?
  show "$out/$report" 30
  if [ "$rc" -ne 0 ]; then
    echo "mlogmgr ended with exit code $rc" >&2
    exit "$rc"
  fi
}
step "Minilogs of the user tables (-S), their catalog, and the redo SQL of APP.ORDERS from its minilog"
minilog minilogs.txt -d SAMPLE -S
minilog minilog-catalog.txt -d SAMPLE -I
minilog minilog-sql.txt -d SAMPLE -q r -o APP -n ORDERS
orders_redo=$(find "$prefix/data" -name 'APP.ORDERS(*).REDO.sql' | head -n 1)
if [ -n "$orders_redo" ]; then
  cp "$orders_redo" "$out/orders-minilog-redo.sql"
  step "orders-minilog-redo.sql (from $orders_redo)"
  show "$out/orders-minilog-redo.sql" 25
fi
# tabxlat: one table of the sample's offline backup extracted to DEL.
step "tabxlat: the table DEPARTMENT of the offline backup of 2004-03-01 12:00 extracted to DEL"
mkdir -p "$out/extract"
printf '\n$ tabxlat -d SAMPLE -b 20040301120000 -e DEL -o DB2INST1 -n DEPARTMENT -f %s\n' "$out/extract"
"$prefix/bin/tabxlat" -d SAMPLE -b 20040301120000 -e DEL -o DB2INST1 -n DEPARTMENT -f "$out/extract" \
  -w "$out/extract-work"
show "$out/extract/[2].[4].del" 10
echo "  extracted table    $out/extract/[2].[4].del (tabxlat -h lists its options)"

step "Where everything is"
cat <<EOF
  summary report     $out/summary.txt (totals: $out/summary-totals.txt)
  detailed report    $out/detail.txt
  redo SQL           $out/redo.sql
  undo SQL           $out/undo.sql
  logalyze           $logalyze   (logalyze -h lists its options)
  sample instance    HOME=$HOME DB2INSTANCE=$DB2INSTANCE
EOF
