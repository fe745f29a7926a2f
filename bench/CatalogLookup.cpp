// The catalog lookups of the tracker: a table's name and its column
// structure by (table-space id, table id, time), answered from a History of
// 10,000 entries over 1,000 tables (each a creation, then column changes),
// and the time to take the alive-tables snapshot of a live catalog of 1,000
// tables with 20 columns each through the CLI (three queries, whatever the
// number of tables).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "SampleInstance.h"
#include "StandinCatalog.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Block.h"
#include "foundation/FileStorage.h"
#include "foundation/QEVApplication.h"
#include "history/ATCS.h"
#include "history/Archeologist.h"

namespace {

constexpr long kStart = 1100000000;
constexpr int kTables = 1000;
constexpr int kEntries = 10000;
constexpr int kColumns = 20;

struct Query {
  int tid, fid;
  long t;
};

std::vector<SDB2LogRecordDataField> Columns(int n) {
  std::vector<SDB2LogRecordDataField> v;
  std::vector<SColConstraint> none;
  for (int i = 0; i < n; ++i)
    v.emplace_back(icu::UnicodeString(("COLUMN_" + std::to_string(i)).c_str()), icu::UnicodeString("VARCHAR"),
                   icu::UnicodeString(), true, 40, 0, none, ' ', icu::UnicodeString(), false, "1208", false, false);
  return v;
}

// A tracker with a History in the scratch directory, kept as the walk keeps
// it: every table created first, then column changes spread over the
// tables at random, a few seconds apart.
class BenchArcheologist : public Archeologist {
 public:
  BenchArcheologist() {
    m_pHistory = new FileStorage;
    m_pHistory->Open((bench::ProgramDir().path() + "/History").c_str(), somCreate);
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> pick(0, kTables - 1), gap(1, 5);
    std::vector<long> created(kTables);
    long now = kStart;
    for (int ix = 0; ix < kEntries; ++ix) {
      const int table = ix < kTables ? ix : pick(gen);
      now += gap(gen);
      HistoryEntry e;
      e.action = ix < kTables ? ha_CreateTable : ha_AlterTable;
      e.tstamp = now;
      e.URID = ToLSN(static_cast<uint64_t>(0x1000 + 0x40 * ix));
      e.PLSN = ToLSN(static_cast<uint64_t>(0x1000 + 0x40 * ix - 0x20));
      e.TID = 2 + table / 500;
      e.FID = 4 + table;
      e.Creator = icu::UnicodeString("DB2INST1");
      e.Name = icu::UnicodeString(("TABLE_" + std::to_string(table)).c_str());
      e.Tablespace = icu::UnicodeString("USERSPACE1");
      e.structure = Columns(kColumns);
      if (e.action == ha_AlterTable) e.old_structure = Columns(kColumns - 1);
      Block b;
      b << e;
      m_pHistory->AddBlock(b, -1);
      m_TFTMap.Add(e.TID, e.FID, e.tstamp, e.GetUniqueID(), ix, e.action);
      if (ix < kTables) created[table] = now;
    }
    // Every question falls into a table's life, so the History answers it.
    for (int q = 0; q < 4096; ++q) {
      const int table = pick(gen);
      std::uniform_int_distribution<long> when(created[table], now + 100);
      m_queries.push_back({2 + table / 500, 4 + table, when(gen)});
    }
  }
  const std::vector<Query>& Queries() const { return m_queries; }

 private:
  std::vector<Query> m_queries;
};

BenchArcheologist& Tracker() {
  static BenchArcheologist a;
  return a;
}

void BM_GetCorrectTableName(benchmark::State& state) {
  BenchArcheologist& a = Tracker();
  size_t i = 0;
  icu::UnicodeString owner, name;
  for (auto _ : state) {
    const Query& q = a.Queries()[i++ & 4095];
    if (a.GetCorrectTableName(q.t, q.tid, q.fid, &owner, &name) != aret_Success) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(name.length());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetCorrectTableStructure(benchmark::State& state) {
  BenchArcheologist& a = Tracker();
  size_t i = 0;
  std::vector<SDB2LogRecordDataField> columns;
  for (auto _ : state) {
    const Query& q = a.Queries()[i++ & 4095];
    if (a.GetCorrectTableStructure(q.t, q.tid, q.fid, &columns) != aret_Success) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(columns.size());
  }
  state.SetItemsProcessed(state.iterations());
}

// A stand-in instance whose database holds the catalog's own tables and
// 1,000 user tables of 20 columns.
class LiveCatalog {
 public:
  LiveCatalog() {
    const std::string home = m_dir.path() + "/home";
    testkit::SampleInstance instance(home, "db2inst1");
    testkit::SampleDatabase db = instance.CreateDatabase("BENCH");
    std::vector<testkit::CatalogTable> tables;
    for (int t = 0; t < kTables; ++t) {
      testkit::CatalogTable table{"BENCH", "TABLE_" + std::to_string(t), "T", 2, 100 + t, "USERSPACE1",
                                  "USERSPACE1", "USERSPACE1"};
      for (int c = 0; c < kColumns; ++c) {
        testkit::CatalogColumn column;
        column.name = "COLUMN_" + std::to_string(c);
        column.typeName = c % 2 ? "VARCHAR" : "INTEGER";
        column.length = c % 2 ? 40 : 4;
        table.columns.push_back(column);
      }
      tables.push_back(std::move(table));
    }
    testkit::StandinCatalog(db.CatalogFile(), db.codepage).AddTables(tables);
    bench::UseInstance(home);
    m_connection = std::make_unique<DB2CLIConnection>("BENCH", nullptr, nullptr);
    m_connection->Connect();
  }
  ~LiveCatalog() { m_connection.reset(); }
  DB2CLIConnection* Connection() { return m_connection.get(); }

 private:
  bench::ScratchDir m_dir;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

void BM_SnapshotLoad(benchmark::State& state) {
  static LiveCatalog catalog;
  ATCS snapshot;
  for (auto _ : state) {
    snapshot.Init(catalog.Connection());
    benchmark::DoNotOptimize(snapshot.Tables().size());
  }
  state.counters["tables"] = static_cast<double>(snapshot.Tables().size());
}

}  // namespace

BENCHMARK(BM_GetCorrectTableName);
BENCHMARK(BM_GetCorrectTableStructure);
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  return bench::Main(argc, argv);
}
