// Name lists typed by users: separators, case folding and quoted names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/StringUtil.h"

namespace {

// Parse seeds the vector with "stale", so every expected list also proves that ParseList replaces
// what the vector held instead of adding to it. Names go back to UTF-8 so that they compare with
// plain literals.
std::vector<std::string> Parse(const char* utf8) {
  std::vector<icu::UnicodeString> names{icu::UnicodeString(u"stale")};
  EXPECT_TRUE(StringUtil::ParseList(icu::UnicodeString::fromUTF8(utf8), names));
  std::vector<std::string> out;
  for (const auto& n : names) {
    std::string s;
    n.toUTF8String(s);
    out.push_back(s);
  }
  return out;
}

using Names = std::vector<std::string>;

TEST(ParseList, TableOfCases) {
  struct Case {
    const char* list;
    Names names;
  } cases[] = {
      {"", {}},
      {"  , ,", {}},
      {"tab1, Tab2", {"TAB1", "TAB2"}},
      {"a,,b  c", {"A", "B", "C"}},
      {"owner.tab", {"OWNER.TAB"}},
      {"\"MyTab\"", {"\"MyTab\""}},
      {"'MyTab'", {"\"MyTab\""}},  // apostrophes are stored as double quotes
      {"\"My Tab, X\"", {"\"My Tab, X\""}},
      {"'it\"s'", {"\"it\"s\""}},
      {"own.\"MyTab\"", {"own.\"MyTab\""}},  // characters before a quote stay unfolded with it
      {"\"A\"b", {"\"A\"", "B"}},             // characters after a closing quote start a name
      {"x \"Mixed\" y", {"X", "\"Mixed\"", "Y"}},
      {"a\tb", {"A\tB"}},  // tabs are not separators
      {"m\xC3\xBCller", {"M\xC3\x9CLLER"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.list), c.names) << c.list;
}

// Each input completes the name A before its quote goes wrong. In the second, a double quote does
// not close an apostrophe; in the third, two quotes form a pair and the last one opens a name that
// never ends. The size check is a lower bound because more names may precede the failure.
TEST(ParseList, UnclosedQuoteThrowsAndKeepsCompletedNames) {
  for (const char* list : {"a, \"b", "a 'b\"", "a \"\"\""}) {
    std::vector<icu::UnicodeString> names;
    try {
      StringUtil::ParseList(icu::UnicodeString::fromUTF8(list), names);
      ADD_FAILURE() << list;
    } catch (Exception& e) {
      EXPECT_EQ(e.GetKey(), "QEV0357E");
      EXPECT_EQ(e.GetParamCount(), 0);
      ASSERT_GE(names.size(), 1u) << list;
      EXPECT_EQ(names[0], icu::UnicodeString(u"A")) << list;
    }
  }
  // A bogus string counts as an empty list: the call succeeds and the old name is removed.
  std::vector<icu::UnicodeString> names{icu::UnicodeString(u"x")};
  icu::UnicodeString bogus;
  bogus.setToBogus();
  EXPECT_TRUE(StringUtil::ParseList(bogus, names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
