#!/usr/bin/env bash
# The console output of scripts/run.sh: the build's percentage a line per
# tenth with every line of the build kept in its log, and the rows of the
# detailed part of a report, not only its summary part.
# Usage: RunScriptProgress.sh <source dir>
set -euo pipefail
. "$1/scripts/progress.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

{
  echo "[  1%] Building CXX object a.o"
  echo "warning text of a.cpp"
  echo "[  4%] Building CXX object b.o"
  echo "[ 12%] Building CXX object c.o"
  echo "[ 13%] Building CXX object d.o"
  echo "[ 57%] Linking CXX static library libengine.a"
  echo "[100%] Built target logalyze"
} | build_progress "$dir/build.log" >"$dir/console"
expected=$(printf '  built   1%%\n  built  12%%\n  built  57%%\n  built 100%%\n  (compiler output in %s)' "$dir/build.log")
[ "$(cat "$dir/console")" = "$expected" ] || fail "build progress: $(cat "$dir/console")"
[ "$(wc -l <"$dir/build.log")" -eq 7 ] || fail "the build log lost lines"
grep -q "warning text of a.cpp" "$dir/build.log" || fail "the build log lost the compiler's text"

{
  echo "Log analysis summary, 2026-01-01 00:00:00"
  for i in $(seq 1 30); do echo "summary line $i"; done
  echo "Detailed log analysis, 2026-01-01 00:00:01"
  echo "Row    COL1"
  echo "before 1"
  echo "after  2"
  # Long enough that a reader stopping early would cut its writer short.
  for i in $(seq 1 200000); do echo "row $i"; done
} >"$dir/detail.txt"
detail_excerpt "$dir/detail.txt" 3 >"$dir/excerpt"
[ "$(head -n 3 "$dir/excerpt")" = "$(printf 'Detailed log analysis, 2026-01-01 00:00:01\nRow    COL1\nbefore 1')" ] ||
  fail "detail excerpt: $(cat "$dir/excerpt")"
grep -q "summary line" "$dir/excerpt" && fail "the excerpt shows the summary part"
echo "Log analysis summary only" >"$dir/summary.txt"
detail_excerpt "$dir/summary.txt" 3 | grep -q "no detailed part" || fail "a report without a detailed part"
echo "run.sh progress: ok"
