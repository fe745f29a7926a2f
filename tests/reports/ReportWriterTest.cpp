// Report lines and tables composed from the application's bundle: column
// titles, widths and patterns of the column keys, padding and dividers, rows
// of a table fired one after another, messages with bundle texts, and the
// same text for every listener of one delivery.
#include <gtest/gtest.h>
#include <unicode/fieldpos.h>
#include <unicode/msgfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <ctime>
#include <string>
#include <vector>

#include "ReportRecorder.h"
#include "TestUtil.h"
#include "foundation/UIDirector.h"
#include "reports/ReportWriter.h"
#include "reports/UIColumn.h"

namespace {

using qevtest::ReportRecorder;

const std::string kFootLine = "=========================== End of report ===============================";

std::string Fire(ReportWriter& w, ReportRecorder& r) {
  r.events.clear();
  UIDirector::fireStatusEvent(w);
  return r.events.empty() ? std::string("<no event>") : r.events.back().text;
}

TEST(ReportWriterTable, OneColumnComposesBlankLineTitleUnderlineAndRow) {
  ReportRecorder first, second;
  ReportWriter w;
  w.AddColumn("URID_COL");
  w.SetColumnValue(0, "00000000A1F0");
  UIDirector::fireStatusEvent(w);
  const std::string expected = "\nURID         \n------------ \n00000000A1F0 \n";
  ASSERT_EQ(first.events.size(), 1u);
  EXPECT_EQ(first.events[0].text, expected);
  // Every listener of the delivery gets the whole text.
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_EQ(second.events[0].text, expected);
  EXPECT_EQ(first.events[0].type, UIEvent::TYPE_REPORT);
  EXPECT_EQ(first.events[0].level, 0);
}

TEST(ReportWriterTable, AskingForTheTextTwiceChangesNothing) {
  ReportWriter w;
  w.AddColumn("URID_COL");
  w.SetColumnValue(0, "X");
  icu::UnicodeString a, b;
  w.GetMessage(a);
  w.GetMessage(b);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.startsWith(icu::UnicodeString(u"\nURID")));
}

TEST(ReportWriterTable, LaterRowsOfATablePrintOnlyTheRow) {
  ReportRecorder r;
  ReportWriter w;
  w.AddColumn("TID_COL");
  w.AddColumn("FID_COL");
  w.SetColumnValue(0, 3);
  w.SetColumnValue(1, 12);
  EXPECT_EQ(Fire(w, r), "\nTID    FID    \n------ ------ \n3      12     \n");
  // Rows of numbers only are printed as well as rows of text.
  w.SetColumnValue(0, 4);
  w.SetColumnValue(1, 7);
  EXPECT_EQ(Fire(w, r), "4      7      \n");
  // Fired again without a new value: the row was printed already.
  EXPECT_EQ(Fire(w, r), "");
}

TEST(ReportWriterTable, MissingColumnKeyShowsTheKeyAndSparesTheOtherColumns) {
  ReportRecorder r;
  ReportWriter w;
  w.AddColumn("NO_SUCH_COL");
  w.AddColumn("TID_COL");
  w.SetColumnValue(0, "x");
  w.SetColumnValue(1, 5);
  // The missing key: its own title, width = its length + 1, pattern "{0}".
  EXPECT_EQ(Fire(w, r),
            "\nNO_SUCH_COL  TID    \n"
            "------------ ------ \n"
            "x            5      \n");
}

TEST(ReportWriterTable, Dividers) {
  ReportRecorder r;
  ReportWriter w;
  w.AddColumn("TID_COL");
  w.SetColumnValue(0, 1);
  w.SetPrintHeaderDivider(true);
  w.SetPrintFooterDivider(true);
  // Titles "TID    " are 7 characters: both dividers are one shorter.
  EXPECT_EQ(Fire(w, r), "\n======\nTID    \n------ \n1      \n------\n");
  // The footer divider is printed once.
  w.SetColumnValue(0, 2);
  EXPECT_EQ(Fire(w, r), "2      \n");
  // Without titles in the same text it is 75 characters long.
  w.SetPrintFooterDivider(true);
  EXPECT_EQ(Fire(w, r), std::string(75, '-') + "\n");
}

TEST(ReportWriterTable, WidthsAndLongCells) {
  ReportRecorder r;
  ReportWriter w;
  w.AddColumn("TYPE_COL");
  w.AddColumn("TID_COL");
  w.SetColumnValue(0, 123456);
  w.SetColumnValue(1, 1);
  // A value longer than the column is printed whole, and a blank still
  // parts it from the next column.
  EXPECT_EQ(Fire(w, r), "\nType TID    \n---- ------ \n123456 1      \n");

  ReportWriter wide;
  wide.AddColumn("TID_COL");
  wide.SetColumnWidth(0, 9);
  wide.SetColumnWidth(0, 2);  // only ever widens
  wide.SetColumnValue(0, 1);
  EXPECT_EQ(Fire(wide, r), "\nTID       \n--------- \n1         \n");
}

TEST(ReportWriterTable, CellsArePaddedByTheColumnsTheyTakeOnATerminal) {
  const struct {
    const char* text;
    int width;
  } widths[] = {{"", 0},          {"abc", 3},           {"Gen\xC3\xA8ve", 6},  // precomposed e grave
                {"Gene\xCC\x80ve", 6},                                      // e and a combining grave
                {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", 13},
                {"\xEF\xBD\xB1", 1},                                         // half-width katakana
                {"\xEF\xBC\xA1", 2},                                         // full-width A
                {"\xF0\x9F\x98\x80", 2}};                                     // an emoji beyond the BMP
  for (const auto& c : widths) EXPECT_EQ(DisplayWidth(icu::UnicodeString::fromUTF8(c.text)), c.width) << c.text;

  const std::string geneve = "Gen\xC3\xA8ve";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
  ReportRecorder r;
  ReportWriter w;
  w.AddColumn("CITY_X");
  w.AddColumn("AMOUNT_X");
  // The widths a report sets from its values.
  w.SetColumnWidth(0, DisplayWidth(icu::UnicodeString::fromUTF8(japanese)));
  w.SetColumnValue(0, icu::UnicodeString::fromUTF8(geneve));
  w.SetColumnValue(1, "999.50");
  EXPECT_EQ(Fire(w, r), "\nCITY_X" + std::string(8, ' ') + "AMOUNT_X  \n" + std::string(13, '-') + " " +
                            std::string(9, '-') + " \n" + geneve + std::string(8, ' ') + "999.50    \n");
  w.SetColumnValue(0, icu::UnicodeString::fromUTF8(japanese));
  w.SetColumnValue(1, "2004-02-29");
  EXPECT_EQ(Fire(w, r), japanese + " 2004-02-29 \n");

  // Wider than its column: whole, and one blank before the next column.
  ReportWriter narrow;
  narrow.AddColumn("NAME_X");
  narrow.AddColumn("FID_COL");
  narrow.SetColumnValue(0, icu::UnicodeString::fromUTF8(japanese));
  narrow.SetColumnValue(1, 7);
  EXPECT_EQ(Fire(narrow, r), "\nNAME_X  FID    \n------- ------ \n" + japanese + " 7      \n");
}

TEST(ReportWriterTable, DatesAndBundleTexts) {
  qevtest::ScopedZone utc("UTC");
  ReportRecorder r;
  ReportWriter w;
  w.AddColumn("DATE_COL");
  w.AddColumn("TIME_COL");
  w.AddColumn("RELIABLE_COL");
  w.SetColumnValueDate(0, 1100000000);  // 2004-11-09 11:33:20 UTC
  w.SetColumnValueDate(1, 1100000000);
  w.SetColumnValueRB(2, "TRUE");
  EXPECT_EQ(Fire(w, r),
            "\nDate       Time     Reliable \n"
            "---------- -------- -------- \n"
            "2004-11-09 11:33:20 yes      \n");
}

TEST(ReportWriterMessage, KeyWithBundleTextsAndAppendedText) {
  ReportRecorder r;
  ReportWriter w;
  w.NewReport("REP_FOOT_LINE");
  EXPECT_EQ(Fire(w, r), kFootLine + "\n");
  w.AddRBKey("MISC_U");
  w.AddRBKey(std::string("MISC_D"));
  EXPECT_EQ(Fire(w, r), kFootLine + " update delete\n");

  w.NewReport("REP_DATABASE");
  w.AddParm("SAMPLE");
  w.Append("\n\n");
  EXPECT_EQ(Fire(w, r), "  Database:   SAMPLE\n\n");

  w.NewReport("");
  w.Append("REP_DATABASE", icu::Formattable(icu::UnicodeString(u"X")));
  EXPECT_EQ(Fire(w, r), "  Database:   X");
}

TEST(ReportWriterMessage, MissingKeysGiveTheMissingKeyText) {
  ReportRecorder r;
  ReportWriter w("NO_SUCH_KEY");
  EXPECT_EQ(Fire(w, r), "Message key NO_SUCH_KEY not found in the resource bundle.\n");
  w.NewReport("FILTERS");
  w.AddRBKey("NO_SUCH_TEXT");
  EXPECT_EQ(Fire(w, r), "Filters: Message key NO_SUCH_TEXT not found in the resource bundle.\n");
}

TEST(ReportWriterMessage, KeyReplacesTheTableAndCloseStartsAnew) {
  ReportRecorder r;
  ReportWriter w("FILTERS");
  w.AddColumn("TID_COL");
  w.SetColumnValue(0, 1);
  EXPECT_EQ(Fire(w, r), "Filters:\n");
  w.close();
  EXPECT_EQ(w.GetColumnCount(), 0);
  EXPECT_EQ(Fire(w, r), "");
  w.AddColumn("TID_COL");
  w.SetColumnValue(0, 1);
  // A new table after close prints its titles again.
  EXPECT_EQ(Fire(w, r), "\nTID    \n------ \n1      \n");
}

}  // namespace

namespace {

// The cell of the last line of a one-column table, without its padding.
icu::UnicodeString LastCell(ReportWriter& w) {
  icu::UnicodeString text;
  w.GetMessage(text);
  text.truncate(text.length() - 1);
  icu::UnicodeString cell(text, text.lastIndexOf(u'\n') + 1);
  while (cell.endsWith(u" ")) cell.truncate(cell.length() - 1);
  return cell;
}

// What ICU makes of a pattern in the locale, dates read as GMT fields.
icu::UnicodeString IcuText(const char16_t* pattern, const icu::Locale& locale, const icu::Formattable& value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  if (value.getType() == icu::Formattable::kDate) {
    icu::SimpleDateFormat format(pattern, locale, status);
    format.setTimeZone(*icu::TimeZone::getGMT());
    format.format(value.getDate(), out);
  } else {
    icu::MessageFormat format(pattern, locale, status);
    icu::FieldPosition position(0);
    format.format(&value, 1, out, position, status);
  }
  EXPECT_TRUE(U_SUCCESS(status));
  return out;
}

}  // namespace

// Dates, times and counts are written without ICU where the locale writes
// them plainly; in every locale they read as ICU writes them, local time
// as the C library's zone gives it.
TEST(ReportWriterTable, DatesTimesAndCountsReadAsTheLocaleWritesThem) {
  const icu::Locale saved = icu::Locale::getDefault();
  qevtest::ScopedZone zone("America/New_York");
  std::vector<long> times;
  for (long t = -2208988800L; t < 4102444800L; t += 3023L * 86400 + 3671) times.push_back(t);
  for (long t : {0L, 951782400L, 951868799L, 1100000000L, 1710054000L, 1710053999L, 2147483647L}) times.push_back(t);
  std::vector<int> counts = {0, 1, -1, 9, 10, 999, 1000, 12345, -12345, 2147483647, -2147483647 - 1};
  for (const char* name : {"en_US", "de_DE", "th_TH", "ar_EG", "fa_IR"}) {
    SCOPED_TRACE(name);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(name);
    icu::Locale::setDefault(locale, status);
    // One table per column: a cell as wide as its column has no blank
    // after it.
    ReportWriter date, clock, updates;
    date.AddColumn("DATE_COL");
    clock.AddColumn("TIME_COL");
    updates.AddColumn("UPDATES_COL");
    for (size_t i = 0; i < times.size(); ++i) {
      const int count = counts[i % counts.size()];
      date.SetColumnValueDate(0, times[i]);
      clock.SetColumnValueDate(0, times[i]);
      updates.SetColumnValue(0, count);
      const time_t seconds = static_cast<time_t>(times[i]);
      std::tm tm{};
      localtime_r(&seconds, &tm);
      const icu::Formattable fields(static_cast<UDate>(timegm(&tm)) * 1000.0, icu::Formattable::kIsDate);
      EXPECT_EQ(LastCell(date), IcuText(u"yyyy-MM-dd", locale, fields)) << times[i];
      EXPECT_EQ(LastCell(clock), IcuText(u"HH:mm:ss", locale, fields)) << times[i];
      EXPECT_EQ(LastCell(updates), IcuText(u"{0,number,#}", locale, icu::Formattable(static_cast<int32_t>(count))))
          << count;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(saved, status);
}

namespace {

// The text a writer gives as UTF-8, checked against its UTF-16 text.
// What composing says of the bytes it appended holds for them.
void ExpectKnownHolds(const std::string& bytes, unsigned known) {
  if ((known & UIEvent::KNOWN_NO_ZERO) != 0) {
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << bytes;
  }
  if ((known & UIEvent::KNOWN_ASCII) != 0) {
    for (char c : bytes) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << bytes;
  }
}

std::string BothWays(ReportWriter& w) {
  icu::UnicodeString text;
  w.GetMessage(text);
  std::string expected;
  text.toUTF8String(expected);
  std::string bytes = "stale";
  EXPECT_TRUE(w.GetMessageUTF8(bytes));
  EXPECT_EQ(bytes, expected);
  // Appended after other bytes, with what composing found out about them.
  std::string appended = "before";
  unsigned known = 0;
  EXPECT_TRUE(w.AppendMessageUTF8(appended, known));
  EXPECT_EQ(appended, "before" + expected);
  ExpectKnownHolds(expected, known);
  UIDirector::fireStatusEvent(w);
  return bytes;
}

// What composing a line says of its bytes.
unsigned KnownOfLine(ReportWriter& w) {
  std::string bytes;
  unsigned known = 0;
  EXPECT_TRUE(w.AppendMessageUTF8(bytes, known));
  ExpectKnownHolds(bytes, known);
  UIDirector::fireStatusEvent(w);
  return known;
}

}  // namespace

// Lines composed straight into UTF-8 are the UTF-16 lines byte for byte:
// titles, dividers, padding by terminal columns, every kind of value, later
// rows, widened columns, messages of keys and missing keys.
TEST(ReportWriterUTF8, ComposesTheSameTextAsUTF16) {
  qevtest::ScopedZone zone("Europe/Paris");
  const icu::UnicodeString japanese = icu::UnicodeString::fromUTF8("\xE6\x97\xA5\xE6\x9C\xAC \xEF\xBD\xB1");
  ReportWriter w;
  for (const char* key : {"URID_COL", "DATE_COL", "TIME_COL", "UPDATES_COL", "NO_SUCH_COL", "STATUS_COL"})
    w.AddColumn(key);
  w.SetPrintHeaderDivider(true);
  w.SetPrintFooterDivider(true);
  w.SetColumnValue(0, "00000000A1F0");
  w.SetColumnValueDate(1, 1100000000);
  w.SetColumnValueDate(2, 1100000000);
  w.SetColumnValue(3, -2147483647 - 1);
  w.SetColumnValue(4, japanese);
  w.SetColumnValueRB(5, "LREP_COMPLETE_REC");
  EXPECT_EQ(BothWays(w).substr(0, 2), "\n=");
  // Later rows and a value wider than its column.
  w.SetColumnValue(0, std::string(20, 'x'));
  w.SetColumnValueDate(1, -86401);
  w.SetColumnValue(4, icu::UnicodeString::fromUTF8("caf\xC3\xA9\tend"));
  BothWays(w);
  w.SetPrintFooterDivider(true);
  EXPECT_EQ(BothWays(w), std::string(75, '-') + "\n");
  // A widened column composes its titles anew.
  w.SetColumnWidth(0, 30);
  w.RepeatHeader();
  w.SetColumnValue(0, "y");
  BothWays(w);
  // Appended text alone, and with a footer divider.
  ReportWriter gap;
  gap.Append("\n");
  EXPECT_EQ(BothWays(gap), "\n");
  gap.Append(japanese);
  BothWays(gap);
  gap.SetPrintFooterDivider(true);
  BothWays(gap);
  // Messages of keys, bundle texts and appended text, and a missing key.
  ReportWriter m("MISC_REPEAT");
  m.AddParm(12345);
  BothWays(m);
  m.NewReport("REP_ACTION");
  m.AddRBKey("MISC_U");
  m.Append(japanese);
  BothWays(m);
  m.NewReport("NO_SUCH_KEY");
  BothWays(m);
}

// Values given as bytes (kept as they are when printable ASCII, converted
// otherwise) and texts given by reference show as the same texts given as
// Unicode copies would, in both compositions; a text given by reference is
// not read after its row was delivered (under the sanitizers a read of the
// gone text would fail the test).
TEST(ReportWriterUTF8, BytesAndReferencedTextsShowAsCopiedTexts) {
  ReportWriter bytes, copies;
  for (ReportWriter* w : {&bytes, &copies})
    for (const char* key : {"URID_COL", "LSN_COL", "STATUS_COL"}) w->AddColumn(key);
  const std::vector<std::string> values = {"00000000A1F0", "", "x y~", std::string(40, 'z'), "tab\there",
                                           "del\x7F"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(value);
    bytes.RepeatHeader();
    copies.RepeatHeader();
    bytes.SetColumnValue(0, value);
    bytes.SetColumnValue(1, value.c_str());
    bytes.SetColumnValueRef(2, text);
    for (int c = 0; c < 3; ++c) copies.SetColumnValue(c, text);
    EXPECT_EQ(BothWays(bytes), BothWays(copies));
    // A later row of the same table: a text by reference is given again.
    bytes.SetColumnValue(0, value);
    bytes.SetColumnValueRef(2, text);
    copies.SetColumnValue(0, text);
    EXPECT_EQ(BothWays(bytes), BothWays(copies));
  }
  // Printable ASCII given by reference as its bytes.
  ReportWriter printable, copied;
  for (ReportWriter* w : {&printable, &copied})
    for (const char* key : {"URID_COL", "LSN_COL", "STATUS_COL"}) w->AddColumn(key);
  for (const std::string& value : values) {
    if (value.find_first_of("\t\x7F") != std::string::npos) continue;
    SCOPED_TRACE(value);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(value);
    printable.RepeatHeader();
    copied.RepeatHeader();
    for (int c = 0; c < 3; ++c) {
      printable.SetColumnValuePrintableRef(c, value);
      copied.SetColumnValue(c, text);
    }
    EXPECT_EQ(BothWays(printable), BothWays(copied));
  }
  // The referenced text goes away after delivery; the writer goes on, and
  // a later row shows the column empty unless it is set again.
  {
    const icu::UnicodeString gone(u"temporary text");
    bytes.SetColumnValueRef(2, gone);
    BothWays(bytes);
    const std::string goneBytes(40, 'g');
    printable.SetColumnValuePrintableRef(1, goneBytes);
    BothWays(printable);
  }
  printable.RepeatHeader();
  printable.SetColumnValue(0, "A");
  ReportWriter fresh;
  for (const char* key : {"URID_COL", "LSN_COL", "STATUS_COL"}) fresh.AddColumn(key);
  fresh.SetColumnValue(0, "A");
  EXPECT_EQ(BothWays(printable), BothWays(fresh));
  bytes.RepeatHeader();
  bytes.SetColumnValue(0, "A");
  copies.RepeatHeader();
  copies.SetColumnValue(0, icu::UnicodeString(u"A"));
  copies.SetColumnValue(2, icu::UnicodeString());
  EXPECT_EQ(BothWays(bytes), BothWays(copies));
}

// A writer kept for the next table of the same columns (its widths reset
// and set anew) prints what a new writer of those columns prints: widths
// from the bundle, a missing key's own width, titles wider than their
// column or not ASCII, columns narrower than the table before, and the
// rows after the header.
TEST(ReportWriterTable, AReusedWriterPrintsAsANewOne) {
  qevtest::ScopedZone utc("UTC");
  const icu::UnicodeString keys[] = {u"URID_COL", u"DATE_COL", u"NO_SUCH_COL", u"CAF\u00C9_\u65E5\u672C", u"TID_COL"};
  const icu::UnicodeString wide(u"\u65E5\u672C\u8A9E");
  // Widths to set per column (-1: none) and the text of the third column.
  const struct {
    int widths[5];
    icu::UnicodeString text;
  } tables[] = {{{-1, -1, -1, -1, -1}, u"a"},
                {{20, 0, 3, 30, 9}, u"longer than three"},
                {{-1, -1, -1, -1, -1}, wide},
                {{-1, -1, -1, -1, -1}, wide},
                {{0, 15, 1, 2, 2}, u""},
                {{1, 1, 40, 1, 1}, u"x"}};
  auto fill = [&](ReportWriter& w, const auto& table, int row) {
    for (int c = 0; c < 5; ++c)
      if (table.widths[c] >= 0) w.SetColumnWidth(c, table.widths[c]);
    w.SetColumnValue(0, std::string(static_cast<size_t>(row + 1), 'u'));
    w.SetColumnValueDate(1, 1100000000 + 86400 * row);
    w.SetColumnValue(2, table.text);
    w.SetColumnValue(3, icu::UnicodeString(u"v"));
    w.SetColumnValue(4, row * 1000);
  };
  ReportRecorder r;
  ReportWriter reused;
  for (const icu::UnicodeString& key : keys) reused.AddColumn(key);
  int row = 0;
  for (const auto& table : tables) {
    ReportWriter fresh;
    for (const icu::UnicodeString& key : keys) fresh.AddColumn(key);
    reused.RepeatHeader();
    reused.ResetColumnWidths();
    fill(fresh, table, row);
    fill(reused, table, row);
    const std::string expected = BothWays(fresh);
    EXPECT_EQ(BothWays(reused), expected) << "table " << row;
    // The next row of the same table.
    fresh.SetColumnValue(2, wide);
    reused.SetColumnValue(2, wide);
    EXPECT_EQ(BothWays(reused), BothWays(fresh)) << "table " << row;
    ++row;
  }
}

TEST(ReportWriterUTF8, ALoneSurrogateIsLeftToTheUTF16Text) {
  ReportWriter w;
  w.AddColumn("TABLE_NAME_COL");
  w.SetColumnValue(0, icu::UnicodeString(u"ab") + icu::UnicodeString(static_cast<char16_t>(0xD800)));
  std::string bytes;
  EXPECT_FALSE(w.GetMessageUTF8(bytes));
  icu::UnicodeString text;
  EXPECT_TRUE(w.GetMessage(text).indexOf(static_cast<char16_t>(0xD800)) > 0);
}

namespace {

// The cell of the last line of a one-column table as composed in UTF-8,
// without its padding.
icu::UnicodeString LastCellUTF8(ReportWriter& w) {
  std::string text;
  EXPECT_TRUE(w.GetMessageUTF8(text));
  if (!text.empty()) text.pop_back();
  text.erase(0, text.rfind('\n') + 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return icu::UnicodeString::fromUTF8(text);
}

}  // namespace

// Writers kept from table to table show each table's dates in the zone of
// the time (a zone set anew with the same time value shows other fields,
// within a table as well) and its counts in the locale the table started
// in, as new writers do.
TEST(ReportWriterTable, AReusedWriterFollowsTheZoneAndTheLocale) {
  const icu::Locale saved = icu::Locale::getDefault();
  const struct {
    const char* zone;
    const char* locale;
  } tables[] = {{"UTC", "en_US"},      {"Asia/Tokyo", "en_US"},      {"America/New_York", "ar_EG"},
                {"UTC", "ar_EG"},      {"Australia/Adelaide", "de_DE"}, {"Asia/Tokyo", "fa_IR"},
                {"UTC", "en_US"}};
  // A time near midnight in UTC, so that the date differs between zones.
  const long time = 1100000000L - 1100000000L % 86400 + 86399;
  const int count = 1234567;
  ReportRecorder r;
  ReportWriter date, clock, updates;
  date.AddColumn("DATE_COL");
  clock.AddColumn("TIME_COL");
  updates.AddColumn("UPDATES_COL");
  for (const auto& table : tables) {
    SCOPED_TRACE(std::string(table.zone) + " " + table.locale);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(table.locale);
    icu::Locale::setDefault(locale, status);
    for (int row = 0; row < 2; ++row) {
      // The second row: the same time in another zone, the table's locale.
      qevtest::ScopedZone zone(row == 0 ? table.zone : "Pacific/Kiritimati");
      if (row == 0)
        for (ReportWriter* w : {&date, &clock, &updates}) w->RepeatHeader();
      date.SetColumnValueDate(0, time);
      clock.SetColumnValueDate(0, time);
      updates.SetColumnValue(0, count + row);
      const time_t seconds = static_cast<time_t>(time);
      std::tm tm{};
      localtime_r(&seconds, &tm);
      const icu::Formattable fields(static_cast<UDate>(timegm(&tm)) * 1000.0, icu::Formattable::kIsDate);
      EXPECT_EQ(LastCellUTF8(date), IcuText(u"yyyy-MM-dd", locale, fields)) << row;
      EXPECT_EQ(LastCellUTF8(clock), IcuText(u"HH:mm:ss", locale, fields)) << row;
      EXPECT_EQ(LastCellUTF8(updates), IcuText(u"{0,number,#}", locale, icu::Formattable(count + row))) << row;
      for (ReportWriter* w : {&date, &clock, &updates}) Fire(*w, r);
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(saved, status);
}

// Composing a line tells a listener what its bytes hold (no zero byte,
// ASCII alone) so that it need not look again: exactly what the titles and
// cells of the line hold, however a value was given.
TEST(ReportWriterUTF8, ComposingTellsWhatTheBytesHold) {
  qevtest::ScopedZone utc("UTC");
  constexpr unsigned kPlain = UIEvent::KNOWN_PLAIN, kNoZero = UIEvent::KNOWN_NO_ZERO, kAscii = UIEvent::KNOWN_ASCII;
  const icu::UnicodeString zero = icu::UnicodeString(u"a") + icu::UnicodeString(static_cast<char16_t>(0)) + u"b";
  const struct {
    const char* name;
    icu::UnicodeString text;
    unsigned known;
  } cases[] = {
      {"printable ASCII", u"00000000A1F0", kPlain},
      {"empty", u"", kPlain},
      {"tab", u"tab\there", kPlain},
      {"not ASCII", u"caf\u00e9 \u65e5", kNoZero},
      {"zero character", zero, kAscii},
      {"zero and not ASCII", zero + u"\u00e9", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    c.text.toUTF8String(bytes);
    ReportWriter w;
    for (const char* key : {"URID_COL", "DATE_COL", "UPDATES_COL", "STATUS_COL"}) w.AddColumn(key);
    w.SetColumnValueDate(1, 1100000000);
    w.SetColumnValue(2, 42);
    // As a copy, by reference and as bytes: the header line and the row.
    w.SetColumnValue(0, c.text);
    w.SetColumnValueRef(3, c.text);
    EXPECT_EQ(KnownOfLine(w), c.known);
    w.SetColumnValue(0, bytes);
    EXPECT_EQ(KnownOfLine(w), c.known);
  }
  // Titles: a key the bundle lacks is its own title.
  ReportWriter titles;
  titles.AddColumn(icu::UnicodeString(u"NO_SUCH_\u00c4_COL"));
  titles.SetColumnValue(0, "x");
  EXPECT_EQ(KnownOfLine(titles), kNoZero);
  // Appended text alone.
  ReportWriter gap;
  gap.Append(zero);
  EXPECT_EQ(KnownOfLine(gap), kAscii);
  gap.close();
  gap.Append("\n");
  EXPECT_EQ(KnownOfLine(gap), kPlain);
}

// Units copied to bytes with the answer whether all are printable ASCII,
// for every length around the four-unit words and the longer loop, with a
// unit at each side of each limit in every place.
TEST(UIColumnText, PrintableUnitsAreCopiedAndToldApart) {
  const char16_t probes[] = {0x00, 0x09, 0x1F, 0x20, 0x21, 0x41, 0x7E, 0x7F, 0x80, 0xE9, 0xFF,
                             0x100, 0x17F, 0x7F20, 0x7FFF, 0x8020, 0xDC00, 0xFF20, 0xFFFF};
  for (int32_t n = 0; n <= 21; ++n) {
    for (int32_t at = 0; at < std::max(n, 1); ++at) {
      for (char16_t probe : probes) {
        std::u16string units(static_cast<size_t>(n), u'a');
        if (n > 0) units[static_cast<size_t>(at)] = probe;
        const bool printable = n == 0 || (probe >= 0x20 && probe <= 0x7E);
        std::string bytes(static_cast<size_t>(n) + 1, '#');
        SCOPED_TRACE(testing::Message() << "length " << n << ", unit " << std::hex << static_cast<int>(probe) << " at " << at);
        EXPECT_EQ(NarrowPrintable(units.data(), n, bytes.data()), printable);
        EXPECT_EQ(bytes.back(), '#');
        if (!printable) continue;
        for (int32_t k = 0; k < n; ++k) EXPECT_EQ(bytes[static_cast<size_t>(k)], static_cast<char>(units[static_cast<size_t>(k)]));
      }
    }
  }
}
