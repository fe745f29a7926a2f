/*
 * Checks and stores the options and filters of a log report, and sets up and releases the object
 * that holds them. Text forms parse or convert their argument, and several then call the typed
 * form, which tests and stores the value. The checks made here throw before a field is assigned,
 * so a refused argument leaves the earlier setting. Some settings depend on each other: begin and
 * end are tested against one another, name filters can switch on m_bSysIgnore, and SetWorkPath can
 * move the log cache path, so the order of such calls matters.
 */
#include "reports/DB2LogReport.h"

#include <algorithm>
#include <initializer_list>
#include <cstdlib>

#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/StringUtil.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "history/Archeologist.h"
#include "logs/DB2Log.h"

QEV_REVISION(DB2LogReport);

namespace {

// The catalog's own objects: a filter naming anything else leaves them out.
const char16_t* const c_catalogOwners[] = {u"SYSIBM", u"SYSTOOLS"};
const char16_t* const c_catalogNodegroups[] = {u"IBMCATGROUP"};
const char16_t* const c_catalogTablespaces[] = {u"SYSCATSPACE", u"ZELTSP"};

// Long values are printed with this many characters when no size is given.
const int c_nDefaultLongOutSize = 30;

// The value of the leading decimal number of the text, as atoi reads it
// (blanks and a sign first, then digits); 0 without one. Values beyond the
// int range are clamped instead of overflowing.
int LeadingNumber(const std::string& text) {
  // strtol itself stops at the limits of long, so a text of thirty digits still arrives here as a
  // number and ends as INT_MAX.
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

icu::UnicodeString FromConsole(const char* text) {
  return ConverterManager::toUnicodeString(ConverterManager::SYSCONSOLE, text ? text : "");
}

std::string ToTrace(const icu::UnicodeString& text) { return ToString(text, nullptr); }

// Reads n (1 to max) decimal digits at p; false when there are none.
bool ReadDigits(const char*& p, size_t minDigits, size_t maxDigits, int& value) {
  size_t n = 0;
  // p is the caller's and ends just after the last digit taken, ready for the separator test. The
  // callers ask for at most four digits, so value cannot overflow.
  value = 0;
  while (n < maxDigits && *p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    ++p;
    ++n;
  }
  return n >= minDigits;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Year, month, day, hour, minute and second each within its range.
bool FieldsInRange(const int (&f)[6]) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f[1] < 1 || f[1] > 12) return false;
  // The month is tested first because it indexes the table. February 2000 gets 29 days, February
  // 1900 keeps 28.
  const int monthDays = days[f[1] - 1] + (f[1] == 2 && IsLeapYear(f[0]) ? 1 : 0);
  return f[2] >= 1 && f[2] <= monthDays && f[3] <= 23 && f[4] <= 59 && f[5] <= 59;
}

}  // namespace

void setAdjustedObjectName(const icu::UnicodeString& in, icu::UnicodeString& out) {
  if (in.isBogus() || in.isEmpty()) {
    out.remove();
    return;
  }
  out = in;
  // Only the first character decides. The quotes stay in the stored name: payroll becomes PAYROLL,
  // while "Payroll" keeps its case and its quotes, and equalToName allows for both forms.
  if (in.charAt(0) != u'"') out.toUpper();
}

bool equalToName(const icu::UnicodeString& name, const icu::UnicodeString& constant) {
  if (name == constant) return true;
  // SYSIBM has six characters and its quoted form eight, so after the length test the six compared
  // from position 1 are exactly the part between the quotes. Case counts: "sysibm" in quotes does
  // not match.
  return name.length() == constant.length() + 2 && name.startsWith(u"\"") && name.endsWith(u"\"") &&
         name.compare(1, constant.length(), constant) == 0;
}

namespace {

// Stores a name filter; a non-empty filter other than the catalog names
// switches the leaving-out of catalog objects on (never off).
template <size_t N>
void SetNameFilter(const icu::UnicodeString& in, icu::UnicodeString& field, bool& sysIgnore,
                   const char16_t* const (&catalogNames)[N]) {
  setAdjustedObjectName(in, field);
  // An empty filter clears the field but leaves sysIgnore as an earlier filter set it.
  if (field.isEmpty()) return;
  for (const char16_t* name : catalogNames)
    if (equalToName(field, icu::UnicodeString(name))) return;
  sysIgnore = true;
}

}  // namespace

DB2LogReport::DB2LogReport() {
  BoundLogger bl("DB2LogReport::DB2LogReport", "%p()", static_cast<void*>(this));
  // The work-path setter moves the cache path along; a new report has neither.
  SetWorkPath("");
  // The constructor's SetWorkPath call has just filled in a cache path. Clearing it marks it
  // unset, so the next SetWorkPath derives it from the directory given there.
  m_strLogCachePath.clear();
  m_nLogCacheSize = 0;
}

DB2LogReport::~DB2LogReport() {
  // Both pointers are null if Open never ran, and deleting null does nothing.
  delete m_pLog;
  delete m_pArch;
  // A destructor must not throw: it also runs while an error (a full work
  // directory, say) is on its way out, and a store whose held-back records
  // cannot be written fails its close again. Each store is closed whatever
  // the others do.
  for (FileStorage* store : std::initializer_list<FileStorage*>{&m_sessionStorage, &m_namesStorage, &m_mprStorage}) {
    try {
      store->Close();
    } catch (...) {
    }
  }
}

// The id filters, range sets, index bounds, name lists, report level and m_bSysIgnore keep their
// values. The action mask drops to 0, not to the ACTION_ALL of a new report, so SetAction has to
// follow to select operations again.
void DB2LogReport::Reset() {
  m_nBeginTime = 0;
  m_nEndTime = c_nOpenEndTime;
  m_nTotalUpdates = m_nTotalInserts = m_nTotalDeletes = 0;
  m_nCurrentTime = 0;
  m_nAction = 0;
  m_ustrNodegroup.remove();
  m_ustrTablespace.remove();
  m_ustrOwner.remove();
  m_ustrTablename.remove();
  m_ustrDefaultSchema.remove();
  m_tableNames.clear();
  m_tableCounts.clear();
  m_strUserLogPath.clear();
  m_bOptionX = false;
}

void DB2LogReport::Dump(Registrator& reg) const {
  reg.Write("DB2LogReport::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} DB2LogReport::Dump returns nothings\n");
}

long DB2LogReport::PackUserTime(const std::string& text) {
  // Leading and trailing blanks are allowed around the time.
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return -1;
  const std::string t = text.substr(first, text.find_last_not_of(' ') - first + 1);

  // These numbers serve the checks only; packtimestamp reads the trimmed text again with the
  // format chosen alongside.
  int f[6] = {0, 0, 0, 0, 0, 0};
  const char* format = nullptr;
  // Length alone would not do: 2024/1/5 10:30 also has fourteen characters and belongs to the
  // other form.
  if (t.size() == 14 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const char* p = t.c_str();
    const size_t widths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i)
      if (!ReadDigits(p, widths[i], widths[i], f[i])) return -1;
    format = "%4u%2u%2u%2u%2u%2u";
  } else {
    // YYYY/MM/DD, optionally followed by blanks and hh, hh:mm or hh:mm:ss.
    const char* p = t.c_str();
    // A wrong character ends the chain at once, so p is not read again after it may have stepped
    // over the terminating zero.
    if (!ReadDigits(p, 1, 4, f[0]) || *p++ != '/' || !ReadDigits(p, 1, 2, f[1]) || *p++ != '/' ||
        !ReadDigits(p, 1, 2, f[2]))
      return -1;
    if (*p == ' ') {
      while (*p == ' ') ++p;
      if (!ReadDigits(p, 1, 2, f[3])) return -1;
      // Parts left out keep their 0: 2024/1/5 7:30 gives hour 7, minute 30, second 0. A colon must
      // be followed by a digit.
      for (int i = 4; i < 6 && *p == ':'; ++i) {
        ++p;
        if (!ReadDigits(p, 1, 2, f[i])) return -1;
      }
    }
    if (*p != '\0') return -1;
    format = "%4u/%2u/%2u %2u:%2u:%2u";
  }
  // Digits alone do not make a date: 2023/02/29 parses but is refused here, as 2023 is no leap
  // year.
  if (!FieldsInRange(f)) return -1;
  return packtimestamp(t.c_str(), format);
}

// --- Name filters

void DB2LogReport::SetTablename(const icu::UnicodeString& name) {
  // Unlike the owner, nodegroup and tablespace filters, a table name does not change m_bSysIgnore.
  setAdjustedObjectName(name, m_ustrTablename);
}

void DB2LogReport::SetTablename(const char* name) { SetTablename(FromConsole(name)); }

void DB2LogReport::SetOwner(const icu::UnicodeString& owner) {
  SetNameFilter(owner, m_ustrOwner, m_bSysIgnore, c_catalogOwners);
}

void DB2LogReport::SetOwner(const char* owner) { SetOwner(FromConsole(owner)); }

void DB2LogReport::SetNodegroup(const icu::UnicodeString& nodegroup) {
  SetNameFilter(nodegroup, m_ustrNodegroup, m_bSysIgnore, c_catalogNodegroups);
}

void DB2LogReport::SetNodegroup(const char* nodegroup) { SetNodegroup(FromConsole(nodegroup)); }

void DB2LogReport::SetTablespace(const icu::UnicodeString& tablespace) {
  SetNameFilter(tablespace, m_ustrTablespace, m_bSysIgnore, c_catalogTablespaces);
}

void DB2LogReport::SetTablespace(const char* tablespace) { SetTablespace(FromConsole(tablespace)); }

// --- Period

void DB2LogReport::SetBeginDateTime(time_t time) {
  BoundLogger bl("DB2LogReport::SetBeginDateTime", "%p(%lld)", static_cast<void*>(this),
                 static_cast<long long>(time));
  // Equal times pass. To move a period of 100 to 200 on to 300 to 400, set the end first, because
  // 300 is later than the end still stored.
  if (time > m_nEndTime) throw Exception("QEV0116E");
  m_nBeginTime = time;
}

void DB2LogReport::SetBeginDateTime(const std::string& text) {
  BoundLogger bl("DB2LogReport::SetBeginDateTime", "%p(%s)", static_cast<void*>(this), text.c_str());
  const long time = PackUserTime(text);
  if (time == -1) throw Exception("QEV0119E", text.c_str());
  SetBeginDateTime(static_cast<time_t>(time));
}

void DB2LogReport::SetEndDateTime(time_t time) {
  BoundLogger bl("DB2LogReport::SetEndDateTime", "%p(%lld)", static_cast<void*>(this),
                 static_cast<long long>(time));
  if (time < m_nBeginTime) throw Exception("QEV0116E");
  m_nEndTime = time;
}

void DB2LogReport::SetEndDateTime(const std::string& text) {
  BoundLogger bl("DB2LogReport::SetEndDateTime", "%p(%s)", static_cast<void*>(this), text.c_str());
  const long time = PackUserTime(text);
  if (time == -1) throw Exception("QEV0123E", text.c_str());
  SetEndDateTime(static_cast<time_t>(time));
}

// --- Actions and level

void DB2LogReport::SetAction(const std::string& letters) {
  // Collected apart from m_nAction, so a bad letter after good ones changes nothing. The text id
  // gives 1 + 4 = 5, a repeated letter adds nothing, and capital letters are refused.
  int mask = 0;
  for (char c : letters) {
    switch (c) {
      case 'i':
        mask |= ACTION_INSERT;
        break;
      case 'u':
        mask |= ACTION_UPDATE;
        break;
      case 'd':
        mask |= ACTION_DELETE;
        break;
      default:
        throw Exception("QEV0130E", letters.c_str());
    }
  }
  m_nAction = mask;
}

void DB2LogReport::SetVerbose(int level) {
  if (level < 0 || level > 4) throw Exception("QEV0137E", level);
  m_nVerbose = level;
}

void DB2LogReport::SetVerbose(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '4') throw Exception("QEV0138E", text.c_str());
  m_nVerbose = text[0] - '0';
}

// --- Ids

namespace {

// The leading number of an id text; a text that does not begin with one
// ("x", "ab", "") throws the key with the text.
int IdFromText(const std::string& text, const char* key) {
  const int value = LeadingNumber(text);
  // A result of 0 can mean a real zero or no number at all, and a leading 0 tells them apart: 0
  // gives 0, 12ab gives 12, and x throws.
  if (value == 0 && (text.empty() || text[0] != '0')) throw Exception(key, text.c_str());
  return value;
}

}  // namespace

void DB2LogReport::SetFID(int id) { m_nFID = id; }

void DB2LogReport::SetFID(const std::string& text) { m_nFID = IdFromText(text, "QEV0132E"); }

void DB2LogReport::SetTID(int id) { m_nTID = id; }

void DB2LogReport::SetTID(const std::string& text) { m_nTID = IdFromText(text, "QEV0133E"); }

// --- Range sets

void DB2LogReport::SetURID(const std::string& text) { SetURIDSet(text); }

void DB2LogReport::SetURIDSet(const std::string& text) {
  BoundLogger bl("DB2LogReport::SetURIDSet", "%p(%s)", static_cast<void*>(this), text.c_str());
  m_URIDSet.Assign(text.c_str());
}

void DB2LogReport::SetLSNSet(const std::string& text) {
  BoundLogger bl("DB2LogReport::SetLSNSet", "%p(%s)", static_cast<void*>(this), text.c_str());
  m_LSNSet.Assign(text.c_str());
}

// --- Index bounds

void DB2LogReport::SetLeftIndexBound(int bound) { m_nLeftIndexBound = bound; }

void DB2LogReport::SetRightIndexBound(int bound) { m_nRightIndexBound = bound; }

void DB2LogReport::SetIndexBounds(int left, int right) {
  m_nLeftIndexBound = left;
  m_nRightIndexBound = right;
}

void DB2LogReport::SetIndexBounds(const std::string& text) {
  const size_t n = text.size();
  if (n == 0) return;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    SetIndexBounds(LeadingNumber(text), LeadingNumber(text));
  } else if (colon == n - 1 && n > 1) {
    // The text 5: sets the left bound to 5 and leaves the right one at its earlier value. The n >
    // 1 test keeps a lone colon out.
    m_nLeftIndexBound = LeadingNumber(text.substr(0, colon));
  } else if (colon == 0 && n > 1) {
    m_nRightIndexBound = LeadingNumber(text.substr(1));
  } else {
    // The text 3:9 gives 3 and 9. A lone colon also ends here; both halves are empty and read as
    // 0.
    SetIndexBounds(LeadingNumber(text.substr(0, colon)), LeadingNumber(text.substr(colon + 1)));
  }
}

// --- Log files and system storages

void DB2LogReport::SetLFIDs(const std::string& text) { m_strLFIDs = text; }

void DB2LogReport::SetSysStgRO(bool readOnly) {
  BoundLogger bl("DB2LogReport::SetSysStgRO", "%p(%s)", static_cast<void*>(this),
                 ToString(readOnly).c_str());
  m_bSysStgRO = readOnly;
}

void DB2LogReport::SetUserLogPath(const std::string& paths) { m_strUserLogPath = paths; }

void DB2LogReport::SetSysStoragePath(const std::string& path) { m_strSysStoragePath = path; }

void DB2LogReport::SetWorkPath(const std::string& path) {
  // Compares with the previous work path, so m_strWorkPath may be assigned only after this line.
  if (m_strLogCachePath.empty() || m_strLogCachePath == m_strWorkPath) m_strLogCachePath = path + "/cache";
  m_strWorkPath = path;
}

void DB2LogReport::SetOptionX() { m_bOptionX = true; }

void DB2LogReport::SetAmnesic(bool amnesic) { m_bAmnesic = amnesic; }

void DB2LogReport::SetEraseSysStorages(bool erase) { m_bEraseSysStorages = erase; }

void DB2LogReport::SetLiteMetaInfo(bool lite) { m_bLiteMetaInfo = lite; }

// --- Lists

void DB2LogReport::SetAuthIdList(const icu::UnicodeString& list) {
  BoundLogger bl("DB2LogReport::SetAuthIdList", "%p(%s)", static_cast<void*>(this), ToTrace(list).c_str());
  std::vector<icu::UnicodeString> ids;
  StringUtil::ParseList(list, ids);
  // ParseList fills a local list first, so an unclosed quote throws while the stored list is still
  // whole.
  m_authIdList.swap(ids);
}

void DB2LogReport::SetAuthIdList(const char* list) { SetAuthIdList(ToUnicode(list ? list : "", nullptr)); }

void DB2LogReport::SetAuthIdList(const std::vector<icu::UnicodeString>* list) {
  // Repeated calls add up and duplicates stay. The argument must not be m_authIdList itself, since
  // a vector may not insert from its own range.
  if (list) m_authIdList.insert(m_authIdList.end(), list->begin(), list->end());
}

void DB2LogReport::SetTableList(const icu::UnicodeString& list) {
  BoundLogger bl("DB2LogReport::SetTableList", "%p(%s)", static_cast<void*>(this), ToTrace(list).c_str());
  std::vector<icu::UnicodeString> tables;
  StringUtil::ParseList(list, tables);
  m_tableList.swap(tables);
}

void DB2LogReport::SetTableList(const char* list) { SetTableList(FromConsole(list)); }

void DB2LogReport::SetTableList(const std::vector<icu::UnicodeString>* list) {
  if (list) m_tableList.insert(m_tableList.end(), list->begin(), list->end());
}

// --- Output

void DB2LogReport::SetLongOutSize(const std::string& text) {
  if (text.empty()) {
    m_bLongOut = true;
    m_nLongOutSize = c_nDefaultLongOutSize;
    return;
  }
  const int size = LeadingNumber(text);
  // A number other than 0 is taken as it comes, so 80 and 80x both give 80. For 0 the first
  // character tells a real zero from a text without a number.
  if (size != 0) {
    m_bLongOut = true;
    m_nLongOutSize = size;
  } else if (text[0] == '0') {
    m_bLongOut = false;
    m_nLongOutSize = 0;
  } else {
    throw Exception("QEV0368E", text.c_str());
  }
}

void DB2LogReport::SetOutputCodePage(const std::string& codepage) {
  BoundLogger bl("DB2LogReport::SetOutputCodePage", "%p(%s)", static_cast<void*>(this), codepage.c_str());
  // No field of this report changes; the setting goes to the converter manager, where other users
  // of the CONSOLE alias meet it too.
  ConverterManager::getInstance()->setAlias(ConverterManager::CONSOLE, codepage);
}

void DB2LogReport::SetMetaInfPrint(bool print) { m_bMetaInfPrint = print; }

void DB2LogReport::SetHistoryPrint(bool print) { m_bHistoryPrint = print; }

// Overwrites what the name filters decided, in both directions. A later SetOwner with a name
// outside the catalog switches it on again, so a false given here lasts only if it comes after the
// filters.
void DB2LogReport::SetSysIgnore(bool ignore) { m_bSysIgnore = ignore; }

void DB2LogReport::SetReportPartial(bool report) { m_bReportPartial = report; }

void DB2LogReport::SetConnection(DB2CLIConnection* connection) { m_pConnection = connection; }
