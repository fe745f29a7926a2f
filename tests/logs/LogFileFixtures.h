// Fixtures of the log file reader tests: a stand-in for the database the
// reader asks at open, generated logs with the records they hold, and a
// reader loop that collects what comes back.
#ifndef QEV_TESTS_LOGS_LOGFILEFIXTURES_H
#define QEV_TESTS_LOGS_LOGFILEFIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LogFileWriter.h"
#include "SampleInstance.h"
#include "foundation/Exception.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIFormattedMessage.h"
#include "foundation/UIListener.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"
#include "logs/LogDatabaseInfo.h"

namespace logtest {

class FakeLogDatabase : public LogDatabaseInfo {
 public:
  std::string alias = "SAMPLE";
  std::string database = "SAMPLE";
  unsigned short node = 0;
  unsigned short catalogNode = 0;
  std::string logPath;                // token 103
  std::string logHead = "S0000003.LOG";  // token 105
  int version = 8;
  int release = 2;
  std::map<unsigned long, SArchivedLog> history;
  std::string logFileSize;            // token 92, 4096-byte pages
  std::string archiveMethod = "OFF";  // token 822
  std::string instancePath;
  bool windows = false;
  bool is64 = false;
  std::map<std::string, std::string> properties;
  time_t birthday = 1078131600;

  std::string GetDatabaseAlias() override { return alias; }
  std::string GetDatabase() override { return database; }
  unsigned short GetCurrentNodeNumber() override { return node; }
  unsigned short GetCatalogNodeNumber() override { return catalogNode; }
  std::string GetDBConfig(int token) override {
    if (token == 103) return logPath;
    if (token == 105) return logHead;
    if (token == 92) return logFileSize;
    if (token == 822) return archiveMethod;
    return std::string();
  }
  int GetDBMVersion() override { return version; }
  int GetDBMRelease() override { return release; }
  void GetLogArchivRecords(std::map<unsigned long, SArchivedLog>& out) override { out = history; }
  std::string GetInstancePath() override { return instancePath; }
  bool IsDBMPlatformWindows() override { return windows; }
  bool IsDBMPlatform64Bit() override { return is64; }
  bool GetDatabaseProperty(std::string& value, const char* key) override {
    auto it = properties.find(key);
    value = it == properties.end() ? std::string() : it->second;
    return it != properties.end();
  }
  time_t GetDBBirthday() override { return birthday; }
};

// Collects the warning events fired while it lives: the key and text of each.
class WarningRecorder : public UIListener {
 public:
  struct Warning {
    std::string key;
    std::string text;
  };

  WarningRecorder() { UIDirector::addListener(this); }
  ~WarningRecorder() override { UIDirector::removeListener(this); }
  WarningRecorder(const WarningRecorder&) = delete;
  WarningRecorder& operator=(const WarningRecorder&) = delete;

  int prompt(UIEvent&) override { return 0; }
  void status(UIEvent& event) override {
    if (event.GetLevel() != UIEvent::LEVEL_WARNING) return;
    auto* message = dynamic_cast<UIFormattedMessage*>(&event);
    icu::UnicodeString text;
    event.GetMessage(text);
    Warning w;
    w.key = message != nullptr ? message->GetMessageKey() : std::string();
    text.toUTF8String(w.text);
    warnings.push_back(w);
  }

  size_t Count(const std::string& key) const {
    size_t n = 0;
    for (const Warning& w : warnings) n += w.key == key;
    return n;
  }
  std::string All() const {
    std::string out;
    for (const Warning& w : warnings) out += w.key + ": " + w.text + "\n";
    return out;
  }

  std::vector<Warning> warnings;
};

inline uint64_t Num(const SQLU_LSN& lsn) { return LSNToNumber(lsn); }

// A record as written, and where it landed.
struct WrittenRecord {
  testkit::LogRecordFields fields;
  std::string body;
  testkit::PlacedLogRecord at;
};

// A record as read.
struct ReadRecord {
  uint64_t lsn = 0;
  int file = -1;
  uint16_t type = 0;
  uint16_t flags = 0;
  int size = 0;
  int headerLen = 0;
  uint64_t prev = 0;
  uint64_t urid = 0;
  uint64_t compensation = 0;
  uint64_t propagatable = 0;
  std::string body;
};

inline ReadRecord Take(const DB2LogRecord& r) {
  ReadRecord g;
  g.lsn = Num(r.GetRawLSN());
  g.file = r.GetALFID();
  g.type = r.GetType();
  g.flags = r.GetFlag();
  g.size = r.GetSize();
  g.headerLen = r.GetHeaderLength();
  g.prev = Num(r.GetRawPrevTranLSN());
  g.urid = Num(r.GetRawURID());
  g.compensation = Num(r.GetRawCompensationLSN());
  g.propagatable = Num(r.GetRawPropagatableLSN());
  if (r.GetDataBuffer() != nullptr) g.body.assign(r.GetDataBuffer(), r.GetDataBufferSize());
  return g;
}

// How reading ended: the records, and either the reader's error text (Read
// returned false) or the key and parameters of the exception thrown.
struct ReadOutcome {
  std::vector<ReadRecord> records;
  bool opened = false;
  std::string error;
  std::string key;
  std::string message;
};

inline std::string ParamText(const Exception& e) {
  std::string out;
  for (int i = 0; i < e.GetParamCount(); ++i) {
    UErrorCode st = U_ZERO_ERROR;
    icu::UnicodeString s;
    const icu::Formattable& f = e.GetParam(i);
    if (f.getType() == icu::Formattable::kString) {
      f.getString(s);
    } else {
      s = icu::UnicodeString::fromUTF8(std::to_string(f.getInt64(st)));
    }
    std::string u;
    s.toUTF8String(u);
    out += (i ? "|" : "") + u;
  }
  return out;
}

// Opens through open (when given) and reads to the end; at most cap
// records; each runs after every record.
inline ReadOutcome ReadThrough(DB2ArchiveLog& log, const std::function<bool()>& open, size_t cap,
                               const std::function<void()>& each = nullptr) {
  ReadOutcome out;
  try {
    if (open) {
      out.opened = open();
      if (!out.opened) {
        out.error = log.GetError();
        return out;
      }
    }
    DB2LogRecord rec;
    while (out.records.size() < cap && log.Read(rec)) {
      out.records.push_back(Take(rec));
      if (each) each();
    }
    out.error = log.GetError();
  } catch (Exception& e) {
    out.key = e.GetKey();
    out.message = ParamText(e);
  }
  return out;
}

// Opens (when db is given) and reads to the end; at most cap records.
inline ReadOutcome ReadAll(DB2ArchiveLog& log, LogDatabaseInfo* db, size_t cap = 1000000) {
  std::function<bool()> open;
  if (db != nullptr) open = [&] { return log.Open(*db); };
  return ReadThrough(log, open, cap);
}

// A new database of the instance whose log path is the directory dir, with
// head its first active log file.
inline testkit::SampleDatabase LogDatabase(testkit::SampleInstance& instance, const std::string& name,
                                           const std::string& dir, const std::string& head) {
  testkit::SampleDatabase db = instance.CreateDatabase(name);
  std::filesystem::create_directories(dir);
  instance.SetDbConfig(name, 103, "str", dir + "/", 243);
  instance.SetDbConfig(name, 105, "str", head, 13);
  return db;
}

// The records of log files read one by one, as the log-file reader gives them.
inline std::vector<ReadRecord> ReadFiles(const std::vector<std::string>& paths) {
  std::vector<ReadRecord> out;
  for (const std::string& p : paths) {
    DB2ArchiveLog file;
    EXPECT_TRUE(file.Open(p.c_str())) << p;
    DB2LogRecord rec;
    while (file.Read(rec)) out.push_back(Take(rec));
  }
  return out;
}

// The files (in order) the records came from.
inline std::vector<int> FilesOf(const std::vector<ReadRecord>& records) {
  std::vector<int> files;
  for (const ReadRecord& r : records)
    if (files.empty() || files.back() != r.file) files.push_back(r.file);
  return files;
}

// A deterministic body of n bytes.
inline std::string Body(size_t n, unsigned seed) {
  std::string b(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<char>(x >> 16);
  }
  return b;
}

// Writes records of many sizes and header forms: bodies from empty to over
// two pages, the compensation header forms, commits. Records run over page
// and file boundaries. With endMarkerAfter > 0 the file holding that record
// ends after it with the end marker.
inline std::vector<WrittenRecord> WriteRecords(testkit::LogFileWriter& w, size_t count, unsigned seed = 1,
                                               size_t endMarkerAfter = 0) {
  static const size_t sizes[] = {0, 1, 37, 100, 4059, 4060, 4980, 8980, 250, 3000, 12};
  static const uint16_t types[] = {0x4E, 0x4E, 0x42, 0x43, 0x43, 0x84, 0x4E, 0x52, 0x55, 0x41, 0x4E};
  static const uint16_t flags[] = {0, 0x0080, 0, 0x0003, 0x0001, 0x0002, 0, 0, 0, 0, 0x0001};
  std::vector<WrittenRecord> out;
  uint64_t prev = 0;
  for (size_t i = 0; i < count; ++i) {
    WrittenRecord r;
    size_t k = (i + seed) % 11;
    r.fields.type = types[k];
    r.fields.flags = flags[k];
    r.fields.prevLsn = prev;
    r.fields.urid = 0x000000A00000ull + (i / 4) + 1;
    r.fields.compensationLsn = 0x0000C0000000ull + i;
    r.fields.propagatableLsn = 0x0000D0000000ull + i;
    r.body = Body(sizes[(i * 7 + seed) % 11], static_cast<unsigned>(i + seed));
    r.at = w.Add(r.fields, r.body);
    prev = r.at.lsn;
    out.push_back(r);
    if (endMarkerAfter != 0 && i + 1 == endMarkerAfter) w.EndFile();
  }
  return out;
}

}  // namespace logtest

#endif
