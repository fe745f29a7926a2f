// The launcher's string helpers: joining texts into paths, cutting the last
// component, and the system name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "LaunchHelpers.h"
#include "LaunchTestSupport.h"

using launchtest::RunToEnd;

namespace {

// Takes ownership of a malloc'ed text and frees it. Null turns into "<null>", so that a table can
// expect it like any other result.
std::string Take(char* text) {
  std::string copy = text != nullptr ? text : "<null>";
  std::free(text);
  return copy;
}

}  // namespace

TEST(MallocAndCopyTest, JoinsTheTextsGivenSkippingNulls) {
  EXPECT_EQ("/opt/qev/lib", Take(MallocAndCopy("/opt/qev", "/", "lib")));
  EXPECT_EQ("ab", Take(MallocAndCopy(nullptr, "a", "b")));
  EXPECT_EQ("a", Take(MallocAndCopy("a", nullptr, nullptr)));
  EXPECT_EQ("c", Take(MallocAndCopy("", nullptr, "c")));
}

// 2048 + 2048 is exactly the limit, which counts characters without the terminating zero. The "y"
// in the next test makes it 4097, one too many.
TEST(MallocAndCopyTest, TakesExactly4096Characters) {
  const std::string half(2048, 'x');
  EXPECT_EQ(4096u, Take(MallocAndCopy(half.c_str(), half.c_str(), nullptr)).size());
}

TEST(MallocAndCopyTest, EndsTheProgramOnEmptyOrOverlongResults) {
  // Must outlive the table below, which holds bare pointers into it.
  const std::string half(2048, 'x');
  const struct {
    const char* a;
    const char* b;
    const char* c;
    const char* message;
  } cases[] = {
      {nullptr, nullptr, nullptr, "Null pathname detected.\n"},
      {"", "", "", "Null pathname detected.\n"},
      {half.c_str(), half.c_str(), "y", "Attempt to create a directory path that is too long.\n"},
  };
  for (const auto& c : cases) {
    // Run in a child because the helper ends the process instead of returning an error.
    const auto ending = RunToEnd([&] { MallocAndCopy(c.a, c.b, c.c); });
    EXPECT_EQ(1, ending.code) << c.message;
    EXPECT_EQ(c.message, ending.err);
  }
}

// The last slash goes with what follows it, so "/instlaunch" leaves an empty text and not "/".
// Without a slash there is nothing to cut, and the result is null. A final slash loses only
// itself.
TEST(ChopFilenameTest, CutsAtTheLastSlash) {
  const struct {
    const char* path;
    const char* expected;  // "<null>" for none
  } cases[] = {
      {"/opt/qev/bin/instlaunch", "/opt/qev/bin"},
      {"/opt/qev/bin/", "/opt/qev/bin"},
      {"/instlaunch", ""},
      {"instlaunch", "<null>"},
      {"", "<null>"},
      {"a/b", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, Take(ChopFilename(c.path))) << c.path;
  EXPECT_EQ(nullptr, ChopFilename(nullptr));
}

// Capitals are turned into small letters and other characters dropped without a substitute:
// "OS/390 2.10" becomes "os390210". If nothing remains, as with "-_-", the result is null and not
// an empty text.
TEST(SystemTypeTest, KeepsOnlyLowerCaseLettersAndDigits) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Linux", "linux"}, {"HP-UX", "hpux"}, {"SunOS", "sunos"}, {"AIX", "aix"},
      {"OS/390 2.10", "os390210"}, {"-_-", "<null>"}, {"", "<null>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, Take(SystemTypeOf(c.name))) << c.name;
}

TEST(SystemTypeTest, NamesThisSystemLinux) { EXPECT_EQ("linux", Take(SystemType())); }
