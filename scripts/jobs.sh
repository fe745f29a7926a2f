# Sourced by the build scripts: the number of parallel compile jobs. Each
# sanitizer compile of the engine takes much memory, so stay near the cores.
if [ -z "${QEV_JOBS:-}" ]; then
  QEV_JOBS=$(nproc 2>/dev/null || echo 2)
  if [ "$QEV_JOBS" -gt 8 ]; then QEV_JOBS=8; fi
fi
