// Texts of exceptions and formatted messages when the bundle lacks a key, lacks
// the fallback messages, or a pattern cannot be formatted with its arguments.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <unicode/fmtable.h>

#include "MessageTestSupport.h"
#include "foundation/Exception.h"
#include "foundation/UIFormattedMessage.h"

namespace {

using qevtest::ScopedBundleTable;
using qevtest::StderrCapture;
using qevtest::Utf8;

// One argument: a text, or a number when text is null.
struct Arg {
  const char* text;
  int number;
};

// One row feeds the same key and arguments to an Exception and a UIFormattedMessage, so the
// expected values show where the two treat the same failure differently.
struct FallbackCase {
  const char* name;
  const char* table;  // null: the real bundle
  const char* key;
  std::vector<Arg> args;
  const char* exceptionText;  // GetErrorMessage()
  // Compared for equality, so an empty string means that nothing may be written.
  const char* exceptionStderr;
  const char* messageText;  // UIFormattedMessage::GetMessage(), never on standard error
};

// With no usable fallback the text becomes the fixed "Message text not available"; the exception
// then also writes QEV0003E for a missing key or QEV0005E for a failed format. For an empty text
// the exception puts in a sentence with a full stop, while the formatted message stays empty.
const FallbackCase kCases[] = {
    {"found", nullptr, "QEV9999I", {{"a", 0}, {"b", 0}},
     "QEV9999I Test message with a and b.", "", "Test message with a and b."},
    {"code without grouping", "WithFallbacks", "QEV9990I", {{nullptr, 1234567}},
     "QEV9990I Count 1234567.", "", "Count 1234567."},
    {"key missing", "WithFallbacks", "QEV0000X", {},
     "QEV0000X Key QEV0000X is missing.", "", "Key QEV0000X is missing."},
    {"key and its fallback missing", "WithoutFallbacks", "QEV0000X", {},
     "QEV0000X Message text not available", "QEV0003E Internal processing error.\n",
     "Message text not available"},
    {"fallback for missing key cannot format", "BrokenKeyFallback", "QEV0000X", {},
     "QEV0000X Message text not available", "QEV0003E Internal processing error.\n",
     "Message text not available"},
    {"format fails, fallback stored unformatted", "WithFallbacks", "QEV9990I", {{"many", 0}},
     "QEV9990I Cannot format {0}.", "", "Cannot format {0}."},
    {"format fails without fallback", "WithoutFallbacks", "QEV9990I", {{"many", 0}},
     "QEV9990I Message text not available", "QEV0005E Message formatting error.\n",
     "Message text not available"},
    {"empty text", "WithFallbacks", "QEV9991I", {},
     "QEV9991I Message text not available.", "", ""},
};

TEST(MessageFallbacks, ExceptionAndFormattedMessageTexts) {
  for (const FallbackCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Lives for the whole iteration, so both objects are built and read against the same table,
    // and its destructor puts the real bundle back before the next row.
    ScopedBundleTable bundle(c.table);
    Exception e(c.key);
    UIFormattedMessage message(c.key);
    for (const Arg& a : c.args) {
      if (a.text != nullptr) {
        e.AddParm(a.text);
        message.AddParm(a.text);
      } else {
        e.AddParm(a.number);
        message.AddParm(a.number);
      }
    }
    // Starts after the arguments are added, so what it holds comes from the retrievals below.
    StderrCapture err;
    EXPECT_EQ(std::string(e.GetErrorMessage()), c.exceptionText);
    EXPECT_EQ(err.Text(), c.exceptionStderr);
    icu::UnicodeString text;
    EXPECT_EQ(Utf8(message.GetMessage(text)), c.messageText);
    // Text() returns everything since the capture began, so an unchanged result shows that
    // GetMessage() added nothing to what the exception wrote.
    EXPECT_EQ(err.Text(), c.exceptionStderr) << "formatted messages write nothing";
  }
}

TEST(MessageFallbacks, EachRetrievalWithoutFallbackWritesItsLineOnce) {
  ScopedBundleTable bundle("WithoutFallbacks");
  StderrCapture err;
  Exception e("QEV0000X");
  e.GetErrorMessage();
  e.GetErrorMessage();  // cached: no second retrieval
  EXPECT_EQ(err.Text(), "QEV0003E Internal processing error.\n");
  std::ostringstream os;
  os << e;  // the stream output retrieves again
  EXPECT_EQ(os.str(), "QEV0000X Message text not available");
  EXPECT_EQ(err.Text(), "QEV0003E Internal processing error.\nQEV0003E Internal processing error.\n");
}

TEST(MessageFallbacks, OtherLookupsOfFormattedMessages) {
  ScopedBundleTable bundle("WithFallbacks");
  UIFormattedMessage message;
  icu::UnicodeString out;
  EXPECT_EQ(Utf8(message.AdhocFormat("QEV9990I", icu::Formattable(static_cast<int32_t>(5)), out)),
            "Count 5.");
  EXPECT_EQ(Utf8(message.AdhocFormat("QEV0000X", icu::Formattable(1), out)),
            "Key QEV0000X is missing.");
  // A text cannot fill the numeric {0}, so the formatting fallback comes back with its own {0}
  // left in place.
  EXPECT_EQ(Utf8(message.AdhocFormat("QEV9990I", icu::Formattable("x"), out)),
            "Cannot format {0}.");
  // Returns the pattern unformatted; its # is why 1234567 appears without grouping separators in
  // the cases above.
  EXPECT_EQ(Utf8(message.GetBasicRBMessage("QEV9990I", out)), "Count {0,number,#}.");
  EXPECT_EQ(Utf8(message.GetBasicRBMessage("QEV0000X", out)), "Key QEV0000X is missing.");
  EXPECT_EQ(Utf8(message.ReportFormatError("QEV0002E", icu::Formattable("K"), out)),
            "Key K is missing.");
  // Neither a missing key nor a failed format leads to a second fallback here: both end in the
  // fixed text, unlike AdhocFormat() with the same keys.
  EXPECT_EQ(Utf8(message.ReportFormatError("QEV0000X", icu::Formattable("K"), out)),
            "Message text not available");
  EXPECT_EQ(Utf8(message.ReportFormatError("QEV9990I", icu::Formattable("K"), out)),
            "Message text not available");
}

}  // namespace
