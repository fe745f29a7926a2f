// The report's options and filters: defaults, every setter's accepted and
// refused forms with their message keys, the catalog rule of the name
// filters, and the per-table key STableNames.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "TestUtil.h"
#include "foundation/ConverterManager.h"
#include "reports/DB2LogReport.h"

namespace {

using icu::UnicodeString;
using qevtest::KeyOf;

std::string U8(const UnicodeString& s) {
  std::string out;
  // toUTF8String appends to its argument and returns a reference to it; the by-value return type
  // makes a copy before the local goes away.
  return s.toUTF8String(out);
}

std::vector<std::string> U8(const std::vector<UnicodeString>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(U8(s));
  return out;
}

// timegm reads the fields as UTC whatever zone is set, so expected values do not move with the
// machine or with ScopedZone. The year counts from 1900 and the month from 0: May 2004 is stored
// as 104 and 4.
time_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

TEST(ReportOptions, NewReportHasTheDefaults) {
  DB2LogReport r;
  EXPECT_EQ(r.GetBeginTime(), 0);
  // This is the largest signed 32-bit value, so together with a begin of 0 the default period
  // excludes no time in that range.
  EXPECT_EQ(r.GetEndTime(), 0x7fffffff);
  // The value is a sum of bits, 1 for insert, 2 for update and 4 for delete, so 7 selects all
  // three.
  EXPECT_EQ(r.GetAction(), 7);
  EXPECT_EQ(r.GetFID(), -1);
  EXPECT_EQ(r.GetTID(), -1);
  EXPECT_EQ(r.GetVerbose(), 0);
  EXPECT_EQ(r.GetLeftIndexBound(), -1);
  EXPECT_EQ(r.GetRightIndexBound(), -1);
  EXPECT_EQ(r.GetStartALFID(), INT_MIN);
  EXPECT_TRUE(r.IsLongOut());
  EXPECT_EQ(r.GetLongOutSize(), -1);
  EXPECT_TRUE(r.IsReportPartial());
  EXPECT_FALSE(r.IsSysIgnore());
  EXPECT_FALSE(r.IsSysStgRO());
  EXPECT_FALSE(r.IsAmnesic());
  EXPECT_FALSE(r.IsOptionX());
  EXPECT_TRUE(r.GetLSNSet().empty());
  EXPECT_TRUE(r.GetURIDSet().empty());
  EXPECT_TRUE(r.GetTableList().empty());
  EXPECT_TRUE(r.GetAuthIdList().empty());
  EXPECT_TRUE(r.GetOwner().isEmpty());
  EXPECT_EQ(r.GetWorkPath(), "");
  EXPECT_EQ(r.GetLogCachePath(), "");
  EXPECT_EQ(r.GetLogCacheSize(), 0);
  EXPECT_EQ(r.GetConnection(), nullptr);
}

// The check has to hold whichever bound is set first, and a refused call must leave the earlier
// value in place.
TEST(ReportOptions, PeriodOrderIsChecked) {
  {
    DB2LogReport r;
    r.SetEndDateTime(time_t{1000});
    EXPECT_EQ(KeyOf([&] { r.SetBeginDateTime(time_t{2000}); }), "QEV0116E");
    EXPECT_EQ(r.GetBeginTime(), 0);
    r.SetBeginDateTime(time_t{1000});  // equal to the end
    EXPECT_EQ(r.GetBeginTime(), 1000);
  }
  {
    DB2LogReport r;
    r.SetBeginDateTime(time_t{2000});
    EXPECT_EQ(KeyOf([&] { r.SetEndDateTime(time_t{1000}); }), "QEV0116E");
    EXPECT_EQ(r.GetEndTime(), 0x7fffffff);
    // The texts are local times, so the zone is fixed to make the numbers come out: 00:16:40 is
    // second 1000, before the begin, and 00:33:20 is second 2000, equal to it and accepted.
    qevtest::ScopedZone utc("UTC0");
    EXPECT_EQ(KeyOf([&] { r.SetEndDateTime(std::string("1970/01/01 00:16:40")); }), "QEV0116E");
    EXPECT_EQ(KeyOf([&] { r.SetEndDateTime(std::string("19700101003320")); }), "");
    EXPECT_EQ(r.GetEndTime(), 2000);
  }
}

struct TimeCase {
  const char* text;
  // PackUserTime itself returns -1 for a refused text, so this field can be compared with its
  // result directly.
  time_t expected;  // -1: refused
};

TEST(ReportOptions, TimeTextsAreReadInBothLayoutsAndWrongFormsRefused) {
  qevtest::ScopedZone utc("UTC0");
  const time_t noon = Utc(2004, 5, 6, 12, 30, 15);
  // Impossible dates such as 2004/04/31 must be refused, not rolled over into the next month. 29
  // February is accepted for 2004, a leap year, and refused for 2003.
  const TimeCase cases[] = {
      {"20040506123015", noon},
      {"2004/05/06 12:30:15", noon},
      {"2004/5/6 12:30:15", noon},
      {"  2004/05/06   12:30:15 ", noon},
      {"2004/05/06", Utc(2004, 5, 6)},
      {"2004/05/06 12", Utc(2004, 5, 6, 12)},
      {"2004/05/06 12:30", Utc(2004, 5, 6, 12, 30)},
      {"2004/02/29 23:59:59", Utc(2004, 2, 29, 23, 59, 59)},
      {"2004/5/6 1:2:3", Utc(2004, 5, 6, 1, 2, 3)},  // fourteen characters, not digits
      {"2004-05-06", -1},                            // a wrong layout is not read as its year
      {"2004", -1},
      {"2004/05", -1},
      {"2004/13/01", -1},
      {"2003/02/29", -1},
      {"2004/04/31 00:00:00", -1},
      {"2004/05/06 24:00:00", -1},
      {"2004/05/06 12:60", -1},
      {"2004/05/06 12:30:15:00", -1},
      {"2004/05/06x", -1},
      {"20041306000000", -1},
      {"20040230120000", -1},
      {"20040229360000", -1},
      {"20040301115960", -1},
      {"2004/02/30 12:00:00", -1},
      {"2004050612301", -1},
      {"2040/01/01 00:00:00", -1},  // beyond the 32-bit times
      {"", -1},
      {"yesterday", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    // Each text is tried on the parser and on both setters, which report different keys. After a
    // refusal the bound still has its default.
    EXPECT_EQ(DB2LogReport::PackUserTime(c.text), c.expected);
    DB2LogReport r;
    EXPECT_EQ(KeyOf([&] { r.SetBeginDateTime(std::string(c.text)); }), c.expected == -1 ? "QEV0119E" : "");
    EXPECT_EQ(r.GetBeginTime(), c.expected == -1 ? 0 : c.expected);
    // The begin already has this same time, which works because equal bounds pass the order check.
    EXPECT_EQ(KeyOf([&] { r.SetEndDateTime(std::string(c.text)); }), c.expected == -1 ? "QEV0123E" : "");
    EXPECT_EQ(r.GetEndTime(), c.expected == -1 ? 0x7fffffff : c.expected);
  }
}

TEST(ReportOptions, TimeTextsAreLocalTime) {
  qevtest::ScopedZone zone("EST5");
  // EST5 is five hours behind UTC, so local midnight is 05:00 UTC.
  EXPECT_EQ(DB2LogReport::PackUserTime("20040506000000"), Utc(2004, 5, 6, 5));
}

// One setter call on a fresh report and what it leaves: the key thrown ("" for
// none) and the resulting value of the field it sets.
struct SetterCase {
  const char* text;
  const char* key;
  // For a refused text this is the default, since the setter must not have touched the field.
  int expected;
};

// The setter and getter come in as functions, so one loop serves options with different names.
// Every case gets a new report; otherwise a refused text would show the value left by the case
// before it.
void RunSetterTable(const char* name, const std::vector<SetterCase>& cases,
                    const std::function<void(DB2LogReport&, const std::string&)>& set,
                    const std::function<int(const DB2LogReport&)>& get) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name) + "(\"" + c.text + "\")");
    DB2LogReport r;
    EXPECT_EQ(KeyOf([&] { set(r, c.text); }), c.key);
    EXPECT_EQ(get(r), c.expected);
  }
}

// Letters add bits in any order, and repeating one changes nothing: "ii" is 1 and "udi" is 7. "ix"
// leaves 7, so a valid first letter is not applied when a later one is refused.
TEST(ReportOptions, ActionLetters) {
  RunSetterTable("SetAction",
                 {{"iu", "", 3}, {"d", "", 4}, {"udi", "", 7}, {"", "", 0}, {"ii", "", 1}, {"uu", "", 2},
                  {"D", "QEV0130E", 7}, {"ix", "QEV0130E", 7}, {"i d", "QEV0130E", 7}},
                 [](DB2LogReport& r, const std::string& t) { r.SetAction(t); },
                 [](const DB2LogReport& r) { return r.GetAction(); });
}

TEST(ReportOptions, VerboseLevel) {
  // The text form reads the leading digits and ignores what follows, so "3x" is level 3. The range
  // is 0 to 4, and the numeric overload reports its own key, QEV0137E.
  RunSetterTable("SetVerbose", {{"0", "", 0}, {"4", "", 4}, {"3x", "", 3}, {"", "QEV0138E", 0}, {"5", "QEV0138E", 0},
                                {"x", "QEV0138E", 0}, {"-1", "QEV0138E", 0}},
                 [](DB2LogReport& r, const std::string& t) { r.SetVerbose(t); },
                 [](const DB2LogReport& r) { return r.GetVerbose(); });
  DB2LogReport r;
  for (int level : {0, 2, 4}) {
    r.SetVerbose(level);
    EXPECT_EQ(r.GetVerbose(), level);
  }
  EXPECT_EQ(KeyOf([&] { r.SetVerbose(5); }), "QEV0137E");
  EXPECT_EQ(KeyOf([&] { r.SetVerbose(-1); }), "QEV0137E");
  // The report is reused on purpose: the value is still 4 from the last accepted call, not the
  // default.
  EXPECT_EQ(r.GetVerbose(), 4);
}

TEST(ReportOptions, TableAndTablespaceIds) {
  // Reading is decimal and stops at the first character that is not a digit: "12abc" is 12, "007"
  // is 7, and "ab" is refused instead of being taken as hexadecimal.
  const std::vector<SetterCase> fid = {{"12abc", "", 12}, {"0", "", 0},           {"007", "", 7},
                                       {"-1", "", -1},    {"x", "QEV0132E", -1},  {"ab", "QEV0132E", -1},
                                       {"", "QEV0132E", -1}, {" 5", "", 5}};
  RunSetterTable("SetFID", fid, [](DB2LogReport& r, const std::string& t) { r.SetFID(t); },
                 [](const DB2LogReport& r) { return r.GetFID(); });
  // Both ids follow the same rules, so the cases are copied and only the expected key of the
  // refused ones is replaced.
  std::vector<SetterCase> tid = fid;
  for (auto& c : tid)
    if (*c.key) c.key = "QEV0133E";
  RunSetterTable("SetTID", tid, [](DB2LogReport& r, const std::string& t) { r.SetTID(t); },
                 [](const DB2LogReport& r) { return r.GetTID(); });
}

TEST(ReportOptions, IndexBoundsText) {
  struct Case {
    const char* text;
    int left, right;
  };
  // Both bounds start at 1, which makes an untouched side visible: "5:" leaves the right one, ":7"
  // the left one and an empty text both. A single number sets both sides, while ":" and "x:y" give
  // 0 and 0.
  const Case cases[] = {{"5", 5, 5}, {"5:", 5, 1}, {":7", 1, 7}, {"2:9", 2, 9}, {":", 0, 0}, {"", 1, 1}, {"x:y", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DB2LogReport r;
    r.SetIndexBounds(1, 1);
    r.SetIndexBounds(std::string(c.text));
    EXPECT_EQ(r.GetLeftIndexBound(), c.left);
    EXPECT_EQ(r.GetRightIndexBound(), c.right);
  }
}

TEST(ReportOptions, LongOutputSize) {
  struct Case {
    const char* text;
    const char* key;
    bool on;
    int size;
  };
  // An empty text switches the output on with size 30, and any spelling of zero switches it off.
  // Negative sizes are accepted, and a text without digits leaves the defaults, on and -1.
  const Case cases[] = {{"", "", true, 30},   {"0", "", false, 0},        {"00", "", false, 0},
                        {"12", "", true, 12}, {"-5", "", true, -5},       {"abc", "QEV0368E", true, -1},
                        {"-", "QEV0368E", true, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DB2LogReport r;
    EXPECT_EQ(KeyOf([&] { r.SetLongOutSize(c.text); }), c.key);
    EXPECT_EQ(r.IsLongOut(), c.on);
    EXPECT_EQ(r.GetLongOutSize(), c.size);
  }
}

// Naming the four filters as values lets a single table of cases cover four pairs of setters and
// getters.
enum class Filter { Owner, Nodegroup, Tablespace, Tablename };

void SetFilter(DB2LogReport& r, Filter f, const UnicodeString& v) {
  switch (f) {
    case Filter::Owner: r.SetOwner(v); break;
    case Filter::Nodegroup: r.SetNodegroup(v); break;
    case Filter::Tablespace: r.SetTablespace(v); break;
    case Filter::Tablename: r.SetTablename(v); break;
  }
}

// The reference points into the report, so it is valid only while that object lives. The default
// branch covers Tablename and gives every path a return.
const UnicodeString& GetFilter(const DB2LogReport& r, Filter f) {
  switch (f) {
    case Filter::Owner: return r.GetOwner();
    case Filter::Nodegroup: return r.GetNodegroup();
    case Filter::Tablespace: return r.GetTablespace();
    default: return r.GetTablename();
  }
}

TEST(ReportOptions, NameFiltersAndTheCatalogRule) {
  struct Case {
    Filter filter;
    const char* given;
    const char* stored;
    bool sysIgnore;
  };
  // Plain names are stored in upper case and delimited ones as given. A non-empty owner, nodegroup
  // or tablespace that is no catalog name turns the ignore flag on; "sysibm" in quotes does so
  // because its case differs from the catalog's. A table name leaves the flag alone.
  const Case cases[] = {
      {Filter::Owner, "sysibm", "SYSIBM", false},
      {Filter::Owner, "\"SYSIBM\"", "\"SYSIBM\"", false},
      {Filter::Owner, "systools", "SYSTOOLS", false},
      {Filter::Owner, "\"sysibm\"", "\"sysibm\"", true},
      {Filter::Owner, "abc", "ABC", true},
      {Filter::Owner, "\"MixedCase\"", "\"MixedCase\"", true},
      {Filter::Owner, "adm%", "ADM%", true},  // a LIKE pattern is kept as typed, upper-cased
      {Filter::Owner, "", "", false},
      {Filter::Nodegroup, "ibmcatgroup", "IBMCATGROUP", false},
      {Filter::Nodegroup, "ng_1", "NG_1", true},
      {Filter::Tablespace, "ZELTSP", "ZELTSP", false},
      {Filter::Tablespace, "syscatspace", "SYSCATSPACE", false},
      {Filter::Tablespace, "userspace1", "USERSPACE1", true},
      {Filter::Tablename, "t1", "T1", false},
      {Filter::Tablename, "\"t1\"", "\"t1\"", false},
      {Filter::Tablename, "emp%", "EMP%", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given) + " as filter " + std::to_string(static_cast<int>(c.filter)));
    DB2LogReport r;
    SetFilter(r, c.filter, UnicodeString::fromUTF8(c.given));
    EXPECT_EQ(U8(GetFilter(r, c.filter)), c.stored);
    EXPECT_EQ(r.IsSysIgnore(), c.sysIgnore);
  }

  DB2LogReport r;
  r.SetOwner("abc");
  r.SetOwner("SYSIBM");
  EXPECT_TRUE(r.IsSysIgnore()) << "a catalog name never switches the rule off again";
  r.SetOwner("");
  EXPECT_EQ(U8(r.GetOwner()), "");
  // The flag outlives later changes of the owner, even to an empty one, so it takes this explicit
  // call to clear it.
  r.SetSysIgnore(false);
  EXPECT_FALSE(r.IsSysIgnore());
  // The cast picks the const char* overload, where a null pointer gives an empty filter.
  r.SetTablename(static_cast<const char*>(nullptr));
  EXPECT_TRUE(r.GetTablename().isEmpty());
}

TEST(ReportOptions, NameHelpers) {
  // Quotes are disregarded only as a pair around the name; one quote alone, or other characters in
  // their place, make the names differ.
  EXPECT_TRUE(equalToName(u"SYSIBM", u"SYSIBM"));
  EXPECT_TRUE(equalToName(u"\"SYSIBM\"", u"SYSIBM"));
  EXPECT_FALSE(equalToName(u"\"SYSIBM", u"SYSIBM"));
  EXPECT_FALSE(equalToName(u"xSYSIBMx", u"SYSIBM"));
  EXPECT_FALSE(equalToName(u"SYSIBMX", u"SYSIBM"));
  // The output starts with old text, so the checks show that it is cleared and not merely left
  // empty.
  UnicodeString out(u"old");
  setAdjustedObjectName(UnicodeString(), out);
  EXPECT_TRUE(out.isEmpty());
  // In ICU a bogus string is a state of its own, distinct from an empty string, so it is tried
  // separately.
  UnicodeString bogus;
  bogus.setToBogus();
  out = u"old";
  setAdjustedObjectName(bogus, out);
  EXPECT_TRUE(out.isEmpty());
}

TEST(ReportOptions, TableAndAuthIdLists) {
  DB2LogReport r;
  // Commas and blanks both separate names. A name in single quotes keeps its case and is stored in
  // double quotes.
  r.SetTableList("t1, hr.t2 'Mixed'");
  EXPECT_EQ(U8(r.GetTableList()), (std::vector<std::string>{"T1", "HR.T2", "\"Mixed\""}));
  // The first name in this text is well formed, yet the list stays as it was: an unclosed quote
  // rejects the whole text.
  EXPECT_EQ(KeyOf([&] { r.SetTableList("t3 \"open"); }), "QEV0357E");
  EXPECT_EQ(U8(r.GetTableList()), (std::vector<std::string>{"T1", "HR.T2", "\"Mixed\""}));
  const std::vector<UnicodeString> more = {u"A.B"};
  // The pointer overload appends, giving 3 + 1 = 4 names, while the string overload below replaces
  // the list.
  r.SetTableList(&more);
  EXPECT_EQ(r.GetTableList().size(), 4u);
  r.SetTableList(UnicodeString(u"x"));
  EXPECT_EQ(U8(r.GetTableList()), (std::vector<std::string>{"X"}));

  r.SetAuthIdList("db2inst1,bob");
  EXPECT_EQ(U8(r.GetAuthIdList()), (std::vector<std::string>{"DB2INST1", "BOB"}));
  EXPECT_EQ(KeyOf([&] { r.SetAuthIdList("'x"); }), "QEV0357E");
  EXPECT_EQ(r.GetAuthIdList().size(), 2u);
  r.SetAuthIdList(&more);
  EXPECT_EQ(U8(r.GetAuthIdList()), (std::vector<std::string>{"DB2INST1", "BOB", "A.B"}));
  // A null pointer adds nothing and does not clear the list.
  r.SetAuthIdList(static_cast<const std::vector<UnicodeString>*>(nullptr));
  EXPECT_EQ(r.GetAuthIdList().size(), 3u);
}

TEST(ReportOptions, RangeSetsThroughTheReport) {
  DB2LogReport r;
  // The bounds are hexadecimal: 0x15 is 21, which lies inside 0x10 to 0x20 but would fall outside
  // a decimal 10 to 20.
  r.SetLSNSet("10..20");
  r.SetURID("A0B0C0D0E0F0");
  EXPECT_TRUE(r.GetLSNSet()(Key_LSN(ToLSN(0x15))));
  EXPECT_FALSE(r.GetLSNSet()(Key_LSN(ToLSN(0x21))));
  EXPECT_EQ(r.GetURIDSet().ToString(), "A0B0C0D0E0F0");
  // G is no hexadecimal digit, and the range in the next check runs backwards. Both are refused,
  // and the sets keep their earlier contents.
  EXPECT_EQ(KeyOf([&] { r.SetURIDSet("A0B0C0D0E0FG"); }), "QEV0710E");
  EXPECT_EQ(KeyOf([&] { r.SetLSNSet("20..10"); }), "QEV0711E");
  EXPECT_EQ(r.GetURIDSet().ToString(), "A0B0C0D0E0F0");
  EXPECT_EQ(r.GetLSNSet().ToString(), "000000000010..000000000020");
  // Unlike a refused text, an empty one is valid and clears the set.
  r.SetLSNSet("");
  EXPECT_TRUE(r.GetLSNSet().empty());
}

TEST(ReportOptions, WorkPathMovesAnUnsetCachePath) {
  DB2LogReport r;
  r.SetWorkPath("/w1");
  EXPECT_EQ(r.GetWorkPath(), "/w1");
  EXPECT_EQ(r.GetLogCachePath(), "/w1/cache");
  // The first call filled in the cache path, so it is no longer unset and the second call leaves
  // it at /w1/cache.
  r.SetWorkPath("/w2");
  EXPECT_EQ(r.GetWorkPath(), "/w2");
  EXPECT_EQ(r.GetLogCachePath(), "/w1/cache");
}

TEST(ReportOptions, FlagsAndPaths) {
  DB2LogReport r;
  r.SetSysStgRO(true);
  r.SetAmnesic(true);
  r.SetEraseSysStorages(true);
  r.SetLiteMetaInfo(true);
  // This option is on by default, so only switching it off shows that the setter works.
  r.SetReportPartial(false);
  r.SetMetaInfPrint(true);
  r.SetHistoryPrint(true);
  r.SetOptionX();
  r.SetLFIDs("3:A");
  r.SetUserLogPath("/a;/b");
  r.SetSysStoragePath("/s");
  EXPECT_TRUE(r.IsSysStgRO() && r.IsAmnesic() && r.IsEraseSysStorages() && r.IsLiteMetaInfo());
  EXPECT_TRUE(r.IsMetaInfPrint() && r.IsHistoryPrint() && r.IsOptionX());
  EXPECT_FALSE(r.IsReportPartial());
  EXPECT_EQ(r.GetLFIDs(), "3:A");
  EXPECT_EQ(r.GetUserLogPath(), "/a;/b");
  EXPECT_EQ(r.GetSysStoragePath(), "/s");
}

TEST(ReportOptions, ResetEmptiesPeriodAndFiltersOnly) {
  DB2LogReport r;
  r.SetBeginDateTime(time_t{100});
  r.SetEndDateTime(time_t{200});
  r.SetOwner("abc");
  r.SetTablename("t");
  r.SetNodegroup("ng");
  r.SetTablespace("ts");
  r.SetUserLogPath("/logs");
  r.SetOptionX();
  r.SetFID(std::string("4"));
  r.SetVerbose(2);
  r.Reset();
  EXPECT_EQ(r.GetBeginTime(), 0);
  EXPECT_EQ(r.GetEndTime(), 0x7fffffff);
  // Reset leaves no action bit set, the same value as SetAction with an empty text, not the 7 of a
  // new report.
  EXPECT_EQ(r.GetAction(), 0);
  EXPECT_TRUE(r.GetOwner().isEmpty() && r.GetTablename().isEmpty());
  EXPECT_TRUE(r.GetNodegroup().isEmpty() && r.GetTablespace().isEmpty());
  EXPECT_EQ(r.GetUserLogPath(), "");
  EXPECT_FALSE(r.IsOptionX());
  EXPECT_EQ(r.GetFID(), 4);
  EXPECT_EQ(r.GetVerbose(), 2);
  // The flag was turned on by the filters set above and stays on although Reset has emptied them.
  EXPECT_TRUE(r.IsSysIgnore());
}

TEST(ReportOptions, OutputCodePageRedirectsTheConsoleAlias) {
  ConverterManager* cm = ConverterManager::getInstance();
  // The converter manager is a single instance shared with other tests in the process, so the
  // console's code set is remembered here and put back at the end. The check in between is an
  // EXPECT, so a failure does not skip the restoring.
  const std::string before = cm->getConverter(ConverterManager::CONSOLE)->getCodeset();
  DB2LogReport r;
  r.SetOutputCodePage("ISO-8859-1");
  // In ISO-8859-1 this letter is the single byte E9, while UTF-8 would need two bytes.
  EXPECT_EQ(ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, UnicodeString(u"\u00e9")), "\xe9");
  cm->setAlias(ConverterManager::CONSOLE, before);
}

TEST(TableNames, OrderAndEqualityLookAtTheFourNamesOnly) {
  // The arguments run partition group, table space, table, schema, with the table before the
  // schema, although the ordering compares the schema first.
  const STableNames a(u"NG", u"TS", u"T", u"S", 'I');
  EXPECT_EQ(U8(a.m_ustrSchema), "S");
  EXPECT_EQ(U8(a.m_ustrTable), "T");
  STableNames sameNames(a);
  sameNames.m_cAction = 'D';
  sameNames.m_nTableId = 9;
  EXPECT_TRUE(a == sameNames);
  EXPECT_FALSE(a != sameNames);
  // Neither key is less than the other, which is what makes std::map treat them as one key; this
  // has to agree with operator==.
  EXPECT_FALSE(a < sameNames || sameNames < a);

  // Ordered by partition group, table space, schema, then table.
  const STableNames ordered[] = {
      {u"A", u"Z", u"Z", u"Z", '?'}, {u"B", u"A", u"Z", u"Z", '?'}, {u"B", u"B", u"Z", u"A", '?'},
      {u"B", u"B", u"A", u"B", '?'}, {u"B", u"B", u"B", u"B", '?'},
  };
  // In the first three pairs the name that decides is followed by one that sorts the other way. In
  // the third pair schema A precedes B although table Z follows A, so comparing the names in
  // another order would fail.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
    EXPECT_TRUE(ordered[i + 1] > ordered[i]) << i;
  }

  std::map<STableNames, STableCountActions> counts;
  counts[a].m_nInserts++;
  counts[sameNames].m_nDeletes++;
  counts[STableNames(7, 8, 'U')].m_nUpdates++;
  // The first two keys share one entry despite their different actions, and the key built from ids
  // has other names and gets its own.
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[a].m_nInserts, 1);
  EXPECT_EQ(counts[a].m_nDeletes, 1);
}

}  // namespace
