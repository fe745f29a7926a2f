#!/usr/bin/env bash
# usage: compare-logalyze.sh <reference logalyze> <logalyze> [MB]
#
# Runs two logalyze programs (e.g. main's installed one and a branch's) over
# the same generated log (the logalyze benchmark's instance, 256 MB unless
# MB says otherwise) and compares every output byte for byte: the summary at
# each report level (-V 0 to 3), the detailed report, the redo and undo SQL
# and CSV files, and the work stores (csession, csnames, csmpr, csdetail)
# and the system storages the runs leave. Both programs run with the same
# paths, one after the other, so that nothing but the time of the run may
# differ (in the reports' title lines, replaced by "<now>", and in the log
# catalog's metadata, zeroed). Ends with status 0 when all outputs agree, 1 with
# the differing files listed otherwise.
#
# The instance builder mkbenchlog comes from the benchmark build
# (QEV_BENCH_BUILD, built here when missing); the outputs stay in the
# directory QEV_COMPARE_DIR (default build/compare) for a look afterwards.
# With QEV_COMPARE_REUSE=1 the instance and the reference outputs of an
# earlier comparison in that directory are used again (when the reference
# program is the same), so only the candidate runs.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  sed -n '2,3p' "$0" | sed 's/^# //' >&2
  exit 2
fi
reference=$(readlink -f "$1")
candidate=$(readlink -f "$2")
mb=${3:-256}
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/jobs.sh"
build="${QEV_BENCH_BUILD:-$top/build/bench}"
out="${QEV_COMPARE_DIR:-$top/build/compare}"
for p in "$reference" "$candidate"; do
  [ -x "$p" ] || { echo "compare-logalyze: $p is not a program" >&2; exit 2; }
done
if [ ! -x "$build/bin/mkbenchlog" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEV_TESTS=OFF -DQEV_BENCH=ON >/dev/null
  cmake --build "$build" -j "$QEV_JOBS" --target mkbenchlog >/dev/null
fi

reuse=0
if [ "${QEV_COMPARE_REUSE:-}" = 1 ] && [ -d "$out/instance" ] && [ -f "$out/reference.done" ] &&
   [ "$(cat "$out/reference.done")" = "$reference $mb" ]; then
  reuse=1
  echo "== using the instance and reference outputs in $out"
  rm -rf "$out/candidate"
else
  rm -rf "$out"
  mkdir -p "$out"
  echo "== building a generated instance of about $mb MB of log in $out/instance"
  QEV_BENCH_LOGALYZE_MB=$mb "$build/bin/mkbenchlog" "$out/instance" >"$out/instance.txt"
fi
cat "$out/instance.txt"
env_line=$(grep '^HOME=' "$out/instance.txt")
HOME=$(sed 's/^HOME=\([^ ]*\) .*/\1/' <<<"$env_line")
DB2INSTANCE=$(sed 's/.* DB2INSTANCE=//' <<<"$env_line")
export HOME DB2INSTANCE
unset DB2NODE
run="$out/run"

# The report time of a run's title lines ("Log analysis summary, ...",
# "Detailed log analysis, ...").
normalise() {
  sed -E 's/^(.*[Ll]og analysis[^,]*, )[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/\1<now>/' "$1" >"$1.n"
  mv "$1.n" "$1"
}

# The log catalog's "metadata" file begins with the time of its last update
# (4 bytes), a run time: zeroed, the rest compared.
normalise_metadata() {
  dd if=/dev/zero of="$1" bs=1 count=4 conv=notrunc status=none
}

# All runs of one program; the outputs land in $out/<name>.
runs() {
  local name=$1 program=$2 dest="$out/$1"
  rm -rf "$run"
  mkdir -p "$run" "$dest"
  local paths=(-s "$run/sys" -w "$run/work")
  one() {
    local tag=$1
    shift
    local start=$SECONDS rc=0
    "$program" "$@" "${paths[@]}" >"$dest/$tag.out" 2>"$dest/$tag.err" || rc=$?
    echo "$rc" >"$dest/$tag.rc"
    normalise "$dest/$tag.out"
    normalise "$dest/$tag.err"
    printf '%-10s %-16s exit %s, %4ss\n' "$name" "$tag" "$rc" $((SECONDS - start))
  }
  one summary-V0 -d SAMPLE -V 0 -Z
  for level in 1 2 3; do one "summary-V$level" -d SAMPLE -V "$level"; done
  one detailed-redo -d SAMPLE -Q -V 1 -q r -f "$run/redo.sql"
  # The stores of the detailed run (the report writes them again each run).
  for store in csession csnames csmpr csdetail; do
    for f in "$run/work/$store".*; do [ -e "$f" ] && cp "$f" "$dest/"; done
  done
  one detailed-undo -d SAMPLE -Q -V 2 -q u -f "$run/undo.sql"
  one detailed-redo-csv -d SAMPLE -Q -V 4 -q rd -f "$run/redo.csv"
  one detailed-undo-csv -d SAMPLE -Q -V 4 -q ud -f "$run/undo.csv"
  for f in redo.sql undo.sql redo.csv undo.csv; do [ -e "$run/$f" ] && cp "$run/$f" "$dest/"; done
  # The system storages the first run built.
  (cd "$run/sys" && find . -type f ! -name writechk | sort | while read -r f; do
     mkdir -p "$dest/sys/$(dirname "$f")"
     cp "$f" "$dest/sys/$f"
     if [ "$(basename "$f")" = metadata ]; then normalise_metadata "$dest/sys/$f"; fi
   done)
}

if [ "$reuse" = 0 ]; then
  runs reference "$reference"
  echo "$reference $mb" >"$out/reference.done"
fi
runs candidate "$candidate"
rm -rf "$run"

echo "== comparing"
differ=0
compared=0
while read -r f; do
  compared=$((compared + 1))
  if ! cmp -s "$out/reference/$f" "$out/candidate/$f"; then
    echo "differs: $f"
    differ=1
  fi
done < <(cd "$out/reference" && find . -type f | sort)
extra=$(cd "$out/candidate" && find . -type f | sort | while read -r f; do
  [ -e "$out/reference/$f" ] || echo "$f"
done)
if [ -n "$extra" ]; then
  echo "only the candidate wrote: $extra"
  differ=1
fi
if [ "$differ" -ne 0 ]; then
  echo "outputs differ (both kept in $out)"
  exit 1
fi
echo "all $compared outputs are byte-identical"
