# Sourced by scripts/run.sh: how its steps show their progress on the
# console while the details go to files.

# Reads a build's output on standard input, keeps all of it in the log file
# $1, and prints the build's percentage as it passes each tenth, then where
# the details are.
build_progress() {
  local log=$1 line pct shown=-10
  : >"$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      pct=${BASH_REMATCH[1]}
      if [ $((pct / 10)) -gt $((shown / 10)) ] || { [ "$pct" -eq 100 ] && [ "$shown" -ne 100 ]; }; then
        printf '  built %3d%%\n' "$pct"
        shown=$pct
      fi
    fi
  done
  printf '  (compiler output in %s)\n' "$log"
}

# The first $2 lines of the detailed part of the report $1 (from its
# "Detailed log analysis" heading on): the rows before and after each
# change, which the summary part in front of it does not show.
detail_excerpt() {
  local file=$1 lines=$2 start
  start=$(grep -n -m 1 '^Detailed log analysis' "$file" | cut -d: -f1 || true)
  if [ -z "$start" ]; then
    echo "   (the report has no detailed part)"
    return
  fi
  # One command, no pipe: a reader that stops early would fail the script.
  sed -n "${start},$((start + lines - 1))p" "$file"
  echo "   ... the whole detailed report is in $file"
}
