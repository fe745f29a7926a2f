#ifndef QEV_TESTS_HISTORY_PARSERFIXTURE_H
#define QEV_TESTS_HISTORY_PARSERFIXTURE_H

// A History built by the catalog-transaction parser: DDL written as log
// records by the testkit's catalog writer, fed record by record to a
// splitter set up as the catalog-history walk sets it up (the catalog
// tables' filter rules, a memory store, the history filler), with the
// catalog-table structures of the sample database.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CatalogLogWriter.h"
#include "HistoryFixture.h"
#include "foundation/MemoryStorage.h"
#include "history/SysFiller.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"
#include "logs/FilterRules.h"
#include "logs/Rule_Function.h"
#include "logs/Rule_OldRejector.h"
#include "logs/Rule_TIDFID.h"

namespace historytest {

inline DB2LogRecord RecordOf(const testkit::CatalogLogRecord& r) {
  const testkit::Bytes raw = r.Raw();
  DB2LogRecord record;
  record.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
  return record;
}

// The splitter, its rules and the filler of a walk over the catalog node.
class CatalogWalk {
 public:
  explicit CatalogWalk(Archeologist* tracker, const STSPackage& package) {
    m_store.Open("APartOfMemory", somTemporary);
    auto* rules = new FilterRules(false);
    rules->Add(new Rule_Function(35, true));
    rules->Add(new Rule_OldRejector());
    for (const char16_t* name : {u"SYSTABLES", u"SYSCOLUMNS", u"SYSTABLESPACES", u"SYSINDEXCOLUSE", u"SYSINDEXES"})
      rules->Add(new Rule_TIDFID(0, package[icu::UnicodeString(name)].FID, true));
    m_splitter.RegisterStorage(&m_store, rules);
    m_splitter.RegisterCallback(new SysFiller(tracker, &m_flag, &m_store));
  }
  ~CatalogWalk() {
    m_splitter.RollbackAll();
    m_splitter.Clear();
  }
  CatalogWalk(const CatalogWalk&) = delete;
  CatalogWalk& operator=(const CatalogWalk&) = delete;

  // Feeds the records; true when a catalog transaction raised the flag.
  bool Feed(const std::vector<testkit::CatalogLogRecord>& records) {
    m_flag = false;
    for (const testkit::CatalogLogRecord& r : records) m_splitter.ProcessRecord(RecordOf(r));
    return m_flag;
  }
  MemoryStorage& Store() { return m_store; }

 private:
  MemoryStorage m_store;
  DB2LogSplitter m_splitter;
  bool m_flag = false;
};

// Column names with the constraints each takes part in ("ID{PK}"); an
// unset column is "-".
inline std::string Columns(const std::vector<SDB2LogRecordDataField>& columns) {
  std::string text;
  for (const SDB2LogRecordDataField& c : columns) {
    if (!text.empty()) text += ",";
    text += c.getName().isEmpty() ? "-" : Utf8(c.getName());
    for (const SColConstraint& k : c.getColConstraints()) text += "{" + Utf8(k.getName()) + "}";
  }
  return text;
}

// An entry in one line: action, names, identifiers, then for a table its
// columns (and those before the event), for a table space its node group
// and the number of values of its row; the constraint's name.
inline std::string Describe(const HistoryEntry& e) {
  std::string text = ToString(e.action) + " " + Utf8(e.Creator) + "." + Utf8(e.Name) + " [" +
                     std::to_string(e.TID) + "/" + std::to_string(e.FID) + "]";
  if (e.action >= ha_CreateTablespace) {
    text += " group " + Utf8(e.IndexTSpace) + ", " + std::to_string(e.structure.size()) + " values";
  } else {
    text += " " + Columns(e.structure);
    if (!e.old_structure.empty()) text += " was " + Columns(e.old_structure);
  }
  if (!e.constraintName.isEmpty()) text += " key " + Utf8(e.constraintName);
  return text;
}

inline std::vector<std::string> Describe(const std::vector<HistoryEntry>& entries) {
  std::vector<std::string> lines;
  for (const HistoryEntry& e : entries) lines.push_back(Describe(e));
  return lines;
}

inline testkit::CatalogColumn CatColumn(const char* name, const char* type = "INTEGER", int length = 4, int colno = -1,
                                     bool nullable = true) {
  testkit::CatalogColumn c;
  c.name = name;
  c.typeName = type;
  c.length = length;
  c.nullable = nullable;
  c.colno = colno;
  return c;
}

inline testkit::CatalogTable Table(const char* name, int tid, int fid, std::vector<testkit::CatalogColumn> columns,
                                   const char* tablespace = "NEWSPACE") {
  return {"DB2INST1", name, "T", tid, fid, tablespace, tablespace, tablespace, testkit::kCatalogCreated,
          std::move(columns)};
}

// A tracker of the sample database with an empty History, the sample's
// catalog-table structures and a walk that feeds it; a catalog writer.
class ParserTest : public SampleDatabaseTest {
 protected:
  void SetUp() override {
    SampleDatabaseTest::SetUp();
    Fresh();
  }
  void TearDown() override {
    m_walk.reset();
    m_a.reset();
    m_dir.reset();
    SampleDatabaseTest::TearDown();
  }

  // A new tracker with an empty History and a new walk and writer.
  void Fresh() {
    m_walk.reset();
    m_a.reset();
    m_dir = std::make_unique<qevtest::TempDir>();
    m_a = std::make_unique<HandMadeArcheologist>(*m_connection, m_dir->path());
    m_a->OpenHistory(m_dir->path());
    m_a->LoadPackage();
    m_walk = std::make_unique<CatalogWalk>(m_a.get(), m_a->GetSTSPackage());
    m_w = testkit::CatalogLogWriter();
  }

  // Commits the writer's open transaction at time t and walks its records.
  bool Commit(uint32_t t) { return m_walk->Feed(m_w.Commit(t)); }
  std::vector<std::string> History() { return Describe(m_a->Entries()); }

  std::unique_ptr<qevtest::TempDir> m_dir;
  std::unique_ptr<HandMadeArcheologist> m_a;
  std::unique_ptr<CatalogWalk> m_walk;
  testkit::CatalogLogWriter m_w;
};

}  // namespace historytest

#endif
