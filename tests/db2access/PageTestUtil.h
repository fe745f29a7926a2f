// Helpers shared by the page and row tests.
#ifndef QEV_TESTS_DB2ACCESS_PAGETESTUTIL_H
#define QEV_TESTS_DB2ACCESS_PAGETESTUTIL_H

#include <gtest/gtest.h>

#include <string>

#include "HostBytes.h"
#include "foundation/Exception.h"

// Runs the statement and compares the key of the thrown Exception. Only Exception is caught, so
// another type leaves the macro and ends the test. Both mismatches are non-fatal, and the do/while
// makes it one statement after an if.
#define EXPECT_THROW_KEY(statement, key)                       \
  do {                                                         \
    try {                                                      \
      statement;                                               \
      ADD_FAILURE() << "expected " << (key) << ", no throw";   \
    } catch (Exception & e_) {                                 \
      EXPECT_EQ(e_.GetKey(), std::string(key));                \
    }                                                          \
  } while (0)

namespace pagetest {

inline char* Chars(testkit::Bytes& b) { return reinterpret_cast<char*>(b.data()); }
inline const char* Chars(const testkit::Bytes& b) { return reinterpret_cast<const char*>(b.data()); }
// Copies n bytes by count rather than up to a zero, so p must have n readable bytes.
inline testkit::Bytes BytesOf(const char* p, size_t n) {
  return testkit::Bytes(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + n);
}

}  // namespace pagetest

#endif
