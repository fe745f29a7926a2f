// What of the caller's environment crosses to the program in a run that had
// root rights: only what names the user's terminal, language and display;
// nothing that changes how programs load or run.
#include <gtest/gtest.h>

#include "LaunchTestSupport.h"

namespace {

TEST(CallerEnvironmentTest, KeepsOnlyTerminalLanguageAndDisplay) {
  const struct {
    const char* entry;
    bool kept;
  } cases[] = {
      {"DISPLAY=:0", true},
      {"TERM=xterm-256color", true},
      {"LANG=de_DE.UTF-8", true},
      {"LC_ALL=C", true},
      {"LC_MESSAGES=fr_FR", true},
      {"LANGUAGE=de:en", true},
      {"TZ=Europe/Berlin", true},
      {"TZ=:Europe/Berlin", true},
      {"COLUMNS=120", true},
      // Values that would name a file to load.
      {"LANG=../../tmp/evil", false},
      {"LC_CTYPE=/tmp/locale", false},
      {"TERM=../../tmp/term", false},
      {"TZ=/tmp/zone", false},
      {"TZ=:/tmp/zone", false},
      {"TZ=../../tmp/zone", false},
      // What changes how programs load or run.
      {"LD_PRELOAD=/tmp/evil.so", false},
      {"LD_LIBRARY_PATH=/tmp", false},
      {"LD_AUDIT=/tmp/audit.so", false},
      {"JAVA_TOOL_OPTIONS=-javaagent:/tmp/a.jar", false},
      {"_JAVA_OPTIONS=-Xbootclasspath/a:/tmp", false},
      {"JDK_JAVA_OPTIONS=-javaagent:/tmp/a.jar", false},
      {"JAVA_HOME=/tmp/jdk", false},
      {"BASH_ENV=/tmp/rc", false},
      {"ENV=/tmp/rc", false},
      {"BASH_FUNC_java%%=() { :; }", false},
      {"IFS=/", false},
      {"GCONV_PATH=/tmp", false},
      {"GLIBC_TUNABLES=glibc.malloc.check=3", false},
      {"PYTHONPATH=/tmp", false},
      {"PERL5LIB=/tmp", false},
      {"REGISTRATOR_FILE=/tmp/trace", false},
      {"BLCONF=y", false},
      {"DB2NODE=3", false},
      {"XAUTHORITY=/tmp/x", false},
      {"HOME=/home/login", false},
      {"PATH=/tmp", false},
      {"CLASSPATH=/tmp", false},
      {"DSMI_DIR=/tmp/api64", false},
      {"NOEQUALS", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kept, KeepCallerVariable(c.entry)) << c.entry;
}

}  // namespace
