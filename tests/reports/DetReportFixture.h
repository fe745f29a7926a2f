#ifndef QEV_TESTS_REPORTS_DETREPORTFIXTURE_H
#define QEV_TESTS_REPORTS_DETREPORTFIXTURE_H

// Pieces shared by the tests of the detailed report's value formatting,
// statement builders and redo/undo output: decoded columns as the log
// decoding gives them, log records with chosen URID, LSN and commit time,
// a report that opens its stores and statement buffer without a run, and a
// listener that keeps the report's warnings.
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LogRecordBuilder.h"
#include "foundation/ConverterManager.h"
#include "foundation/UIDirector.h"
#include "foundation/UIFormattedMessage.h"
#include "foundation/UIListener.h"
#include "logs/DB2LogRecord.h"
#include "logs/SDB2LogRecordDataField.h"
#include "reports/DB2DetLogReport.h"

namespace detreport {

using icu::UnicodeString;

inline UnicodeString U(const char* utf8) { return UnicodeString::fromUTF8(utf8); }

inline std::string U8(const UnicodeString& s) {
  std::string out;
  return s.toUTF8String(out);
}

// One column of a decoded row. A null value reads "<NULL>".
struct Col {
  std::string name;
  std::string type;
  std::string value;
  bool null = false;
  bool binary = false;
  char generated = ' ';
  std::string comment;
  std::vector<SColConstraint> constraints;
  std::string codepage = "UTF-8";

  Col(std::string n, std::string t, std::string v) : name(std::move(n)), type(std::move(t)), value(std::move(v)) {}
  Col& Null() {
    null = true;
    value = "<NULL>";
    return *this;
  }
  Col& Binary() {
    binary = true;
    return *this;
  }
  Col& Generated() {
    generated = 'A';
    return *this;
  }
  Col& Comment(const std::string& c) {
    comment = c;
    return *this;
  }
  Col& Key(EUniqColType type, const std::string& name, short index = 1) {
    constraints.emplace_back(type, U(name.c_str()), index);
    return *this;
  }
  Col& Codepage(const std::string& cp) {
    codepage = cp;
    return *this;
  }
  operator SDB2LogRecordDataField() const {
    std::vector<SColConstraint> c = constraints;
    return SDB2LogRecordDataField(U(name.c_str()), U(type.c_str()), U(comment.c_str()), true, 0, 0, c, generated,
                                  U(value.c_str()), null, codepage, false, binary);
  }
};

using Image = std::vector<SDB2LogRecordDataField>;

inline Image Row(std::initializer_list<Col> cols) { return Image(cols.begin(), cols.end()); }

// A data-manager record of the transaction urid at log position lsn.
inline DB2LogRecord Operation(uint64_t urid, uint64_t lsn) {
  testkit::LogHeader h;
  h.lsn = testkit::LsnOf(lsn);
  h.urid = testkit::LsnOf(urid);
  h.prevTranLsn = testkit::LsnOf(lsn > 0 ? lsn - 1 : 0);
  const testkit::Bytes raw = testkit::LogRecordBuilder::Raw(h, testkit::LogRecordBuilder::Insert({2, 5, 0x0101}, {}));
  DB2LogRecord record;
  record.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
  return record;
}

// A commit record of the transaction at the time (seconds since 1970).
inline DB2LogRecord Commit(uint64_t urid, uint32_t time, const std::string& authId = "TESTER") {
  testkit::LogHeader h;
  h.type = testkit::LogType::kNormalCommit;
  h.urid = testkit::LsnOf(urid);
  h.lsn = testkit::LsnOf(urid + 0x1000);
  const testkit::Bytes raw = testkit::LogRecordBuilder::Raw(
      h, testkit::LogRecordBuilder::CommitBody(testkit::LogType::kNormalCommit, time, authId));
  DB2LogRecord record;
  record.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
  return record;
}

// The report with what its open step would prepare for statement
// generation, and the catalog changes a test hands to the DDL rows.
class TestReport : public DB2DetLogReport {
 public:
  using DB2DetLogReport::BeginUndoRedo;
  using DB2DetLogReport::CheckLongDir;
  using DB2DetLogReport::OpenStatementBuffer;

  // The statement buffer and string delimiter of an open report for mode.
  void Prepare(FileGen mode, const std::string& sqlFile, int maxLiteral = c_nDefaultMaxLiteralLength) {
    SetSQLGen(mode);
    SetSQLFileName(sqlFile.c_str());
    m_nMaxLiteralLength = maxLiteral;
    OpenStatementBuffer(false);
  }
  // The long-data stores in the directory, empty and open, as a detailed
  // open makes them with long values asked for.
  void OpenStores(const std::string& dir) {
    for (auto* store : {&m_lobDM, &m_lfDM}) {
      store->SetLocation(dir + (store == &m_lobDM ? "/lobdm" : "/lfdm"));
      store->Create();
      store->Open();
    }
    m_bLongStoresOpen = true;
  }
  // The statement built last stands for no statement (not enough data, or
  // a value cut).
  bool StatementLeftOut() const { return CurrentLane().statementLeftOut; }
  DataManager<LongDataKey>& LobStore() { return m_lobDM; }
  DataManager<LongDataKey>& LongStore() { return m_lfDM; }
  void Put(DataManager<LongDataKey>& store, const DB2LogRecord& record, bool post, unsigned short column,
           const std::string& bytes) {
    store.SetCurrentKey(LongDataKey(record.GetRawURID(), record.GetRawLSN(), post, column));
    store.AppendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // The identities the detailed pass sets around an operation.
  void SetIdentities(const SUniqueID& current, const SUniqueID& last) {
    m_currentID = current;
    m_lastID = last;
  }
  void SetLobBackupDir(const std::string& dir) { m_strLobBackupDir = dir; }
  bool LongStoresOpen() const { return m_bLongStoresOpen; }
  const std::string& LobStoreLocation() const { return m_lobDM.GetLocation(); }
  int BufferedRows() const { return m_rusqlStorage.IsOpened() ? m_rusqlStorage.GetNumRecords() : 0; }
  // The items of buffered row i, read back from the console bytes they are
  // kept in.
  std::vector<UnicodeString> BufferedRow(int i) {
    std::vector<UnicodeString> row;
    int k = 0;
    m_rusqlStorage.Visit(true, [&](std::vector<std::string_view>& r) {
      if (k++ != i) return;
      for (std::string_view item : r)
        row.push_back(ConverterManager::toUnicodeString(ConverterManager::CONSOLE, std::string(item)));
    });
    return row;
  }
  void CloseAll() { CloseDetailStorages(); }
  // csdetail created empty at path, as a detailed open makes it.
  void CreateDetailStorage(const std::string& path) { m_detailStorage.Open(path.c_str(), somCreate); }

  std::vector<DDLEntry> ddl;   // what the history holds for every span
  std::vector<DDLSpan> spans;  // the spans asked for

 protected:
  void CollectDDLEntries(const DDLSpan& span, std::vector<DDLEntry>& out) override {
    spans.push_back(span);
    out.insert(out.end(), ddl.begin(), ddl.end());
  }
};

// Keeps the key and level of every formatted status event.
class WarningCatcher : public UIListener {
 public:
  WarningCatcher() { UIDirector::addListener(this); }
  ~WarningCatcher() override { UIDirector::removeListener(this); }
  int prompt(UIEvent&) override { return -1; }
  void status(UIEvent& event) override {
    if (auto* m = dynamic_cast<UIFormattedMessage*>(&event)) {
      UnicodeString text;
      keys.push_back(m->GetMessageKey());
      levels.push_back(event.GetLevel());
      texts.push_back(U8(m->GetMessage(text)));
    }
  }
  std::vector<std::string> keys;
  std::vector<int> levels;
  std::vector<std::string> texts;
};

}  // namespace detreport

#endif
