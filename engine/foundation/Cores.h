#ifndef QEV_FOUNDATION_CORES_H
#define QEV_FOUNDATION_CORES_H

// The processors this process may run on: those of its affinity mask (a run
// pinned with taskset, or by a container's CPU set), else the machine's; at
// least 1. Passes that work on several threads ask it before they start
// them.
unsigned UsableCores();

#endif
