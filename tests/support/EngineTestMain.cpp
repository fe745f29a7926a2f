// Entry point of the engine's test programs: the application object comes
// first, as in every front end, so exceptions and messages format from the
// bundle. The test program lives in <build>/bin, so <build> is the
// installation directory.
#include <gtest/gtest.h>

#include "foundation/QEVApplication.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QEVApplication::getInstance(argv[0]);
  return RUN_ALL_TESTS();
}
