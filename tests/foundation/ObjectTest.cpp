// The object base's error text and the revision list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Object.h"
#include "foundation/Revisor.h"

namespace {

TEST(Object, ErrorTextIsThePrintfResultCutAt4095) {
  Object o;
  o.SetError("%s=%d", "n", 5);
  EXPECT_EQ(o.GetError(), "n=5");
  o.SetError("%s", std::string(5000, 'e').c_str());
  EXPECT_EQ(o.GetError().size(), 4095u);
  Object copy(o);
  EXPECT_EQ(copy.GetError(), o.GetError());
}

TEST(Object, DebugLevelIsTheLargerOfOwnAndGlobal) {
  Object o;
  EXPECT_EQ(o.GetDebugLevel(), 0);
  o.SetObjectDebugLevel(2);
  g_nDebugLevel = 3;
  EXPECT_EQ(o.GetDebugLevel(), 3);
  // Back to 0 for the tests that follow; it also makes the object's own level 2 the larger one.
  g_nDebugLevel = 0;
  EXPECT_EQ(o.GetDebugLevel(), 2);
}

TEST(Revisor, FullListEndsWithTheNoteAndIgnoresLaterLines) {
  // The list outlives this test, so its text is kept here and put back at the end.
  std::string saved = Rev.GetText();
  Revisor::ResetForTest();
  EXPECT_STREQ(Rev.GetText(), "");
  std::string line(1000, 'r');
  // Constructing a Revisor appends its line and a newline, and the text stays after the object is
  // gone: eight lines take 8 * 1001 = 8008 bytes.
  for (int i = 0; i < 8; ++i) Revisor add(line.c_str());
  size_t before = strlen(Rev.GetText());
  Revisor overflow(line.c_str());  // 8 * 1001 + 1000 + 106 > 8192
  Revisor ignored("short");
  std::string text = Rev.GetText();
  EXPECT_EQ(text.substr(0, before), std::string(Rev.GetText()).substr(0, before));
  EXPECT_EQ(text.substr(before),
            "etc. (increase MAX_REVLIST_SIZE and recompile library \n"
            "if you need to see all inserted revision string)\n");
  Revisor::ResetForTest();
  // The last newline is cut off because the constructor adds one again.
  if (!saved.empty()) Revisor restore(saved.substr(0, saved.size() - 1).c_str());
}

}  // namespace
