#!/bin/sh
# Compiles source files as the optimised build does (-O3), with every
# warning an error: some warnings (-Wrestrict among them) come only from the
# optimiser's inlining and never show in the test build.
# Usage: CompileOptimised.sh <compiler> <include dir>... -- <source>...
set -eu
cxx=$1
shift
flags=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  flags="$flags -I$1"
  shift
done
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for src in "$@"; do
  # shellcheck disable=SC2086
  if ! "$cxx" $flags -O3 -DNDEBUG -fPIC -Wall -Wextra -Werror -std=c++20 -c "$src" -o "$out/unit.o"; then
    echo "warnings in the optimised build: $src" >&2
    status=1
  fi
done
exit $status
