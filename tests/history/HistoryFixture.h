#ifndef QEV_TESTS_HISTORY_HISTORYFIXTURE_H
#define QEV_TESTS_HISTORY_HISTORYFIXTURE_H

// A tracker with a History made by hand: a History store in a private
// directory and the table and table-space indexes kept in step with it, as
// the log walk keeps them, so that the lookups and the printout can be
// tested on chosen histories. Also column definitions with every attribute
// chosen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SampleEnv.h"
#include "TestUtil.h"
#include "TraceFile.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/BLConfig.h"
#include "foundation/Block.h"
#include "foundation/FileStorage.h"
#include "history/Archeologist.h"
#include "foundation/Registrator.h"
#include "history/HistoryEntry.h"

namespace historytest {

using qevtest::ScopedTrace;

class HandMadeArcheologist : public Archeologist {
 public:
  HandMadeArcheologist() = default;
  HandMadeArcheologist(DB2CLIConnection& conn, const std::string& path, bool readOnly = false)
      : Archeologist(conn, 0, path, readOnly) {}

  // Opens a new, empty History store in dir.
  void OpenHistory(const std::string& dir) {
    m_pHistory = new FileStorage;
    m_pHistory->Open((dir + "/History").c_str(), somCreate);
  }
  // Appends the entry to the History and indexes it (table events by their
  // table, table-space events in the table-space index). Returns its
  // position.
  int Record(const HistoryEntry& e) {
    const int pos = m_pHistory->GetNumRecords();
    Block b;
    b << e;
    m_pHistory->AddBlock(b, -1);
    if (e.action >= ha_CreateTablespace)
      m_TSIxs.emplace_back(e.tstamp, e.GetUniqueID(), pos, e.action, e.TID);
    else
      m_TFTMap.Add(e.TID, e.FID, e.tstamp, e.GetUniqueID(), pos, e.action);
    return pos;
  }
  // Takes the alive-tables snapshot of the connection.
  void TakeSnapshot() { m_ATCS.Init(m_pConnection); }
  FileStorage* History() { return m_pHistory; }

  // The catalog-table structures of the connection's catalog, or of a
  // package file.
  void LoadPackage() { m_STSPackage.Load(*m_pConnection); }
  bool LoadPackage(const std::string& file) { return m_STSPackage.Load(file.c_str()); }
  // The History's entries in record order.
  std::vector<HistoryEntry> Entries() {
    std::vector<HistoryEntry> entries(m_pHistory ? m_pHistory->GetNumRecords() : 0);
    for (size_t i = 0; i < entries.size(); ++i) ReadHistoryEntry(static_cast<int>(i), entries[i]);
    return entries;
  }
  RIDMap& Rids() { return m_RIDMap; }
  URIDSet& Urids() { return m_URIDSet; }
  const std::vector<TIx>& TablespaceIndex() const { return m_TSIxs; }
  const TFTMap& TableIndex() const { return m_TFTMap; }
  SQLU_LSN LastLSN() const { return m_LastLSN; }
};

inline SDB2LogRecordDataField Column(const char* name, const char* type, int length = 0, int scale = 0,
                                     bool nullable = true, char generated = ' ', bool identity = false,
                                     bool binary = false, std::vector<SColConstraint> constraints = {}) {
  return SDB2LogRecordDataField(icu::UnicodeString::fromUTF8(name), icu::UnicodeString(type), icu::UnicodeString(),
                                nullable, length, scale, constraints, generated, icu::UnicodeString(), false,
                                binary ? "0" : "1208", identity, binary);
}

inline icu::UnicodeString U(const char* utf8) { return icu::UnicodeString::fromUTF8(utf8); }
inline std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  return s.toUTF8String(out);
}

// The column names of a structure; an unnamed placeholder shows as "-".
inline std::vector<std::string> ColumnNames(const std::vector<SDB2LogRecordDataField>& columns) {
  std::vector<std::string> names;
  for (const SDB2LogRecordDataField& c : columns) names.push_back(c.getName().isEmpty() ? "-" : Utf8(c.getName()));
  return names;
}

// The sample instances with a connection to the database SAMPLE.
class SampleDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_connection->Connect();
  }
  void TearDown() override { m_connection.reset(); }

  qevtest::SampleEnv m_env;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

// A table event of table S.T in TS with the given action, time, identity
// and columns.
inline HistoryEntry TableEvent(HistoryAction action, long t, int tid, int fid, const char* creator,
                               const char* name, std::vector<SDB2LogRecordDataField> structure = {},
                               uint64_t urid = 0) {
  HistoryEntry e;
  e.action = action;
  e.tstamp = t;
  e.TID = tid;
  e.FID = fid;
  e.Creator = U(creator);
  e.Name = U(name);
  e.Tablespace = U("USERSPACE1");
  e.URID = ToLSN(urid ? urid : static_cast<uint64_t>(t) * 0x100);
  e.PLSN = ToLSN(urid ? urid - 1 : static_cast<uint64_t>(t) * 0x100 - 1);
  e.structure = std::move(structure);
  return e;
}

}  // namespace historytest

#endif
