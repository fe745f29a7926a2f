#!/usr/bin/env bash
# run_java_tests.sh <group> [test]: builds a fresh sample instance, makes it
# the process's DB2 instance and runs one group of the Java tests of the
# bridge in one VM under -Xcheck:jni. Fails when a test fails or when the
# VM's JNI checks report anything.
#
# Set by CTest: QEV_JAVA, QEV_JAVA_CLASSES, QEV_LIB_DIR, QEV_MKSAMPLE,
# QEV_INSTALL_DIR; optionally QEV_PRIVATE_DATA and QEV_MKSAMPLE_ARGS (e.g. --workload, the sample
# whose log holds the standard workload); with sanitizers QEV_JNI_PRELOAD, the sanitizer runtime
# the VM must load before anything else.
set -euo pipefail
group=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/qevjni.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

"$QEV_MKSAMPLE" ${QEV_MKSAMPLE_ARGS:-} -- "$work/sample" >"$work/mksample.out"
line=$(grep '^HOME=' "$work/mksample.out")
home=${line#HOME=}
home=${home%% DB2INSTANCE=*}
export HOME="$home"
export DB2INSTANCE="${line##*DB2INSTANCE=}"
unset DB2NODE
export REGISTRATOR_FILE="$work/trace"
: >"$REGISTRATOR_FILE"
export LD_LIBRARY_PATH="$QEV_LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

if [ -n "${QEV_JNI_PRELOAD:-}" ]; then
  # The VM is not instrumented: the runtime comes first, and the VM keeps
  # its own SIGSEGV handling (it uses the signal itself). Leak checks stay
  # off: at exit the VM holds memory it never frees.
  export LD_PRELOAD="$QEV_JNI_PRELOAD"
  export ASAN_OPTIONS="detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:abort_on_error=0"
fi

# With QEV_PRIVATE_DATA=1 the bridge gets an installation directory of this
# run, so the stores the engine keeps under data/ start empty and go with it.
if [ "${QEV_PRIVATE_DATA:-}" = 1 ]; then
  mkdir "$work/install"
  export QEV_INSTALL_DIR="$work/install"
fi

status=0
"$QEV_JAVA" -Xcheck:jni -Xss2m -Djava.library.path="$QEV_LIB_DIR" -cp "$QEV_JAVA_CLASSES" \
  qevtest.Main "$group" "$@" >"$work/out" 2>&1 || status=$?
cat "$work/out"
if grep -q -e "WARNING in native method" -e "FATAL ERROR in native method" -e "JNI local refs" "$work/out"; then
  echo "run_java_tests: -Xcheck:jni reported problems" >&2
  exit 1
fi
if grep -q -e "terminate called" -e "hs_err" -e "A fatal error has been detected" "$work/out"; then
  echo "run_java_tests: the VM aborted" >&2
  exit 1
fi
exit $status
