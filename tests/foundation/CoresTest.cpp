// The processors a run may use: those its affinity mask allows.
#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "foundation/Cores.h"

namespace {

// On a thread of its own pinned to the first n processors it may use now.
unsigned PinnedTo(int n) {
  unsigned seen = 0;
  std::thread([&] {
    cpu_set_t now, pinned;
    CPU_ZERO(&now);
    CPU_ZERO(&pinned);
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
      if (CPU_ISSET(cpu, &now)) {
        CPU_SET(cpu, &pinned);
        ++taken;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
    seen = UsableCores();
  }).join();
  return seen;
}

TEST(Cores, AsManyAsTheAffinityAllows) {
  cpu_set_t now;
  CPU_ZERO(&now);
  ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
  const int allowed = CPU_COUNT(&now);
  EXPECT_EQ(UsableCores(), static_cast<unsigned>(allowed));
  EXPECT_EQ(PinnedTo(1), 1u);
  if (allowed >= 2) {
    EXPECT_EQ(PinnedTo(2), 2u);
  }
}

}  // namespace
