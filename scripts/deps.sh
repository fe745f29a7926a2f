#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is
# missing. Quick when all are present: only dpkg is asked.
#
# QEV_SKIP_DEPS=1 skips this step, for machines whose packages are managed
# otherwise. Installing needs root or a sudo that asks no password; the
# script never waits for one.
set -euo pipefail

if [ "${QEV_SKIP_DEPS:-0}" = 1 ]; then
  exit 0
fi

# make: the build files CMake writes, and pkgdata; tzdata: the time-zone
# tests; xauth: the launcher's X authority tests; openjdk-17-jdk-headless:
# the JNI bridge (jni.h) and its Java tests.
packages=(g++ make cmake libicu-dev icu-devtools libsqlite3-dev libgtest-dev
          libbenchmark-dev tzdata xauth openjdk-17-jdk-headless)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

fail() {
  echo "deps: cannot install ${missing[*]}: $1" >&2
  echo "deps: install them yourself (apt-get install ${missing[*]}), or set QEV_SKIP_DEPS=1" \
       "when the packages are managed otherwise." >&2
  exit 1
}

command -v apt-get >/dev/null || fail "apt-get is not available"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "not root and sudo is not available"
  sudo -n true 2>/dev/null || fail "not root and sudo asks for a password"
  as_root=(sudo -n)
fi

echo "deps: installing ${missing[*]}"
# The setting goes through sudo as an argument of env, which sudo keeps.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt[@]}" update -q
"${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
