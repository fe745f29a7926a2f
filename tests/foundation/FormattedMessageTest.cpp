// Formatted messages: a key and up to 16 arguments, formatted when asked, and
// reused for the next line.
#include <gtest/gtest.h>

#include <string>

#include "MessageTestSupport.h"
#include "foundation/UIFormattedMessage.h"

namespace {

using qevtest::Utf8;

// The result is copied into a std::string while out is still alive, so it stays valid even if
// GetMessage returns a reference to the buffer it was given.
std::string Text(UIFormattedMessage& m) {
  icu::UnicodeString out;
  return Utf8(m.GetMessage(out));
}

TEST(FormattedMessage, ReuseStartsWithOnlyTheNewArguments) {
  UIFormattedMessage m("QEV9999I");
  EXPECT_EQ(m.GetType(), 1);
  EXPECT_EQ(m.GetLevel(), UIEvent::LEVEL_OUTPUT);
  m.AddParm("one");
  m.AddParm(std::string("two"));
  EXPECT_EQ(Text(m), "Test message with one and two.");
  EXPECT_EQ(Text(m), "Test message with one and two.") << "formatted anew, same result";

  // NewMessage replaces the key and empties the argument list before adding its own argument. With
  // 7 as the sole argument, {1} has no value and stays in the text as written; "two" must not show
  // up again.
  m.NewMessage("QEV9999I", 7);
  EXPECT_EQ(m.GetArgCount(), 1);
  EXPECT_EQ(Text(m), "Test message with 7 and {1}.");

  m.NewMessage("QEV0108E", std::string("reader text"));
  EXPECT_EQ(m.GetMessageKey(), "QEV0108E");
  EXPECT_EQ(Text(m), "The log reader cannot be opened: reader text");

  m.SetArgCount(5);  // empties the list whatever the count
  EXPECT_EQ(m.GetArgCount(), 0);
}

TEST(FormattedMessage, TextEventHasEmptyDisplayTextAndKeepsItsText) {
  UIFormattedMessage m(icu::UnicodeString::fromUTF8("stored \xC3\xA9"));
  EXPECT_EQ(m.GetMessageKey(), "");
  EXPECT_EQ(Text(m), "");
  icu::UnicodeString stored;
  // getMessage returns the stored text, while GetMessage, which differs only in case, builds its
  // text from the key and yields nothing without one.
  EXPECT_EQ(Utf8(m.getMessage(stored)), "stored \xC3\xA9");

  UIFormattedMessage keyless;
  keyless.setMessage(icu::UnicodeString("kept"));
  EXPECT_EQ(Text(keyless), "") << "without key the stored message is not shown";
}

TEST(FormattedMessage, SeventeenthArgumentIsRefused) {
  UIFormattedMessage m("QEV9999I");
  // Values 0 to MAX_ARGS - 1 fill the list; the three refused calls then try an int, a string and
  // a Formattable.
  for (int i = 0; i < UIFormattedMessage::MAX_ARGS; ++i) EXPECT_TRUE(m.AddParm(i));
  EXPECT_FALSE(m.AddParm(99));
  EXPECT_FALSE(m.AddParm("x"));
  EXPECT_FALSE(m.AddParm(icu::Formattable(1.5)));
  EXPECT_EQ(m.GetArgCount(), UIFormattedMessage::MAX_ARGS);
  EXPECT_EQ(Text(m), "Test message with 0 and 1.");
  m.NewMessage("QEV9999I", "again");
  EXPECT_EQ(m.GetArgCount(), 1);
}

}  // namespace

namespace {

// A pattern is formatted as the default locale of the moment writes it,
// also when the same pattern was formatted in another locale before.
TEST(FormattedMessage, FollowsTheDefaultLocaleFromCallToCall) {
  // The default locale is shared by the whole process, so it is put back at the end; otherwise
  // later tests would format numbers the German or US way.
  const icu::Locale saved = icu::Locale::getDefault();
  const struct {
    const char* locale;
    const char* text;
  } cases[] = {{"en_US", "Test message with 1,234,567 and {1}."},
               {"de_DE", "Test message with 1.234.567 and {1}."},
               {"en_US", "Test message with 1,234,567 and {1}."}};
  // One object serves all three rounds, and the return to en_US would expose a format kept from
  // the de_DE round.
  UIFormattedMessage m;
  for (const auto& c : cases) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(c.locale), status);
    m.NewMessage("QEV9999I", 1234567);
    EXPECT_EQ(Text(m), c.text) << c.locale;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(saved, status);
}

}  // namespace
