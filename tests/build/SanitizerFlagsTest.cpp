// The test build carries AddressSanitizer and UndefinedBehaviorSanitizer; the
// scripts that run the tests configure with them on.
#include <gtest/gtest.h>

#include <string>

TEST(TestBuild, RunsUnderAddressAndUndefinedBehaviorSanitizers) {
#ifndef QEV_SANITIZERS
  GTEST_FAIL() << "the test build must be configured with -DQEV_SANITIZE=ON";
#else
  EXPECT_EQ(std::string(QEV_SANITIZERS), "address,undefined");
#ifndef __SANITIZE_ADDRESS__
  GTEST_FAIL() << "compiled without -fsanitize=address";
#endif
#endif
}
