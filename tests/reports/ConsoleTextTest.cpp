// The console bytes of the redo and undo output: whatever the code pages,
// the copied ASCII texts and the converted ones are exactly what the two
// converters give, CSV quotes doubled included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AsciiCodepage.h"
#include "foundation/ConverterManager.h"
#include "foundation/UnicodeConverter.h"
#include "reports/ConsoleText.h"

namespace {

icu::UnicodeString U(const std::string& utf8) { return icu::UnicodeString::fromUTF8(utf8); }

class ConsoleTextTest : public ::testing::Test {
 protected:
  void SetUp() override { delete ConverterManager::m_pInstance; }
  void TearDown() override { delete ConverterManager::m_pInstance; }
  ConverterManager* cm() { return ConverterManager::getInstance(); }
};

// What the output wrote before: the text (quotes doubled for CSV) through
// the console converter.
std::string Expected(const icu::UnicodeString& text, bool csv) {
  icu::UnicodeString field(text);
  if (csv) field.findAndReplace(u"\"", u"\"\"");
  return ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, field);
}

TEST_F(ConsoleTextTest, AppendsWhatTheConvertersGiveInEveryCodePage) {
  icu::UnicodeString bogus;
  bogus.setToBogus();
  icu::UnicodeString nul(u"a");
  nul.append(static_cast<char16_t>(0)).append(u"b");
  const std::vector<icu::UnicodeString> texts = {
      u"",
      u"UPDATE \"GEN\".\"T1\" SET \"A\" = 'x''y';",
      nul,
      U("caf\xC3\xA9 \"Gen\xC3\xA8ve\""),
      U("\xE6\x97\xA5\xE6\x9C\xAC"),
      icu::UnicodeString(static_cast<char16_t>(0xD800)),
      bogus,
  };
  const std::vector<std::string> bytes = {"", "2004-03-01 11:19:39.000000", "a\"b", "caf\xE9", "\x80\xFF"};
  // Code pages that keep ASCII, one that does not (EBCDIC), and one with
  // shift sequences. A new console text, and one refreshed after every
  // change of the aliases.
  ConsoleText reused;
  for (const char* codepage : {"UTF-8", "ISO-8859-1", "US-ASCII", "ibm-037", "ISO-2022-JP"}) {
    SCOPED_TRACE(codepage);
    for (const char* system : {"UTF-8", "ISO-8859-1", "ibm-037"}) {
      SCOPED_TRACE(system);
      cm()->setAlias(ConverterManager::CONSOLE, codepage);
      cm()->setAlias(ConverterManager::SYSTEM, system);
      ConsoleText fresh;
      for (ConsoleText* console : {&fresh, &reused}) {
        console->Refresh();
        for (bool csv : {false, true}) {
          for (const icu::UnicodeString& text : texts) {
            std::string out = "x";
            console->Append(out, text, csv);
            EXPECT_EQ(out, "x" + Expected(text, csv)) << csv;
          }
          for (const std::string& b : bytes) {
            std::string out;
            console->AppendSystem(out, b, csv);
            EXPECT_EQ(out, Expected(ConverterManager::toUnicodeString(ConverterManager::SYSTEM, b), csv)) << csv;
          }
        }
      }
    }
  }
}

TEST_F(ConsoleTextTest, OnlyCodePagesThatKeepEveryAsciiByteCountAsAscii) {
  const struct {
    const char* codepage;
    bool ascii;
  } cases[] = {{"UTF-8", true}, {"ISO-8859-1", true}, {"US-ASCII", true}, {"ibm-037", false},
               {"UTF-16BE", false}, {"no-such-code-page", false}};
  for (const auto& c : cases) {
    UnicodeConverter* converter = cm()->getConverter(c.codepage);
    EXPECT_EQ(IsAsciiIdentity(*converter), c.ascii) << c.codepage;
  }
  EXPECT_TRUE(IsAsciiOnly(icu::UnicodeString(u"abc\u007f")));
  EXPECT_FALSE(IsAsciiOnly(icu::UnicodeString(u"ab\u0080")));
  icu::UnicodeString bogus;
  bogus.setToBogus();
  EXPECT_FALSE(IsAsciiOnly(bogus));
  EXPECT_TRUE(IsAsciiOnly(std::string("a\0b", 3)));
  EXPECT_FALSE(IsAsciiOnly(std::string("a\xC3\xA9")));
}

}  // namespace
