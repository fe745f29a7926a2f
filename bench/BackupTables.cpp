// Rows per second read through the table facade from a disk backup of a
// generated 100,000-row DMS table (pool pages found in the image's object
// index, the table's extent map kept), beside the same table read live from
// its containers, in the same run.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BackupImageWriter.h"
#include "BenchUtil.h"
#include "DmsTablespaceWriter.h"
#include "SampleInstance.h"
#include "SampleTablespaces.h"
#include "TableImageWriter.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2Tables.h"
#include "foundation/QEVApplication.h"

using namespace testkit;

namespace {

constexpr uint32_t kRows = 100000;

class Fixture {
 public:
  Fixture() {
    const std::string home = m_dir.path() + "/home";
    SampleInstance instance(home, "db2inst1");
    DatabaseOptions options;
    options.sampleTables = false;
    SampleDatabase db = instance.CreateDatabase("BENCH", options);
    const std::string path = db.Path(db.catalogNode);

    DmsTablespaceSpec spec;
    spec.tid = 3;
    spec.name = "BENCHSPACE";
    spec.extentSize = 16;
    spec.seed = db.seed;
    spec.containers = {path + "bench.c0", path + "bench.c1", path + "bench.c2"};
    DmsTablespaceWriter writer(spec);
    RowWriter layout({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 40, true),
                      Column::Of(FieldType::kTimestamp), Column::Of(FieldType::kDouble),
                      Column::Decimal(9, 2, true), Column::Of(FieldType::kChar, 6)});
    std::vector<Bytes> rows;
    rows.reserve(kRows);
    for (uint32_t i = 0; i < kRows; ++i) rows.push_back(SampleRow(layout, i, false));
    TableImageOptions o;
    o.tid = 3;
    o.fid = 4;
    o.seed = db.seed;
    TableImage image = TableImageWriter::Build(o, layout, std::move(rows));
    writer.AddTable(image.objects);
    const PoolBlockSpec block = writer.Write();
    AddTablespaces(instance, db, {block});
    instance.AddTables(db, {{"BENCH", "ROWS", "T", 3, 4, "BENCHSPACE", "BENCHSPACE", "BENCHSPACE"}});

    // A disk backup of the table space, in two sessions.
    BackupTablespace space;
    space.entry = {spec.name, 3, 2, 0, static_cast<uint32_t>(writer.Pool().size()), 3};
    space.definitionBlock = TablespaceFileWriter::Block(block);
    space.poolPages = writer.Pool();
    MediaHeaderSpec header;
    header.alias = header.clientAlias = header.database = "BENCH";
    header.seed = db.seed;
    header.startTime = LocalSeconds(header.timestamp);
    BackupImageWriter backup(header, 1024 * 1024);
    backup.AddInitialData({space});
    backup.AddTablespaceData(space);
    backup.AddTail();
    const std::string backups = m_dir.path() + "/backups";
    std::filesystem::create_directories(backups);
    m_image = std::make_unique<DB2BackupImage>(backup.WriteDisk({backups}, 2));

    setenv("HOME", home.c_str(), 1);
    setenv("DB2INSTANCE", "db2inst1", 1);
    unsetenv("DB2NODE");
    sqleSetTypeCtx(SQL_CTX_MULTI_MANUAL);
    m_connection = std::make_unique<DB2CLIConnection>("BENCH", nullptr, nullptr);
    m_connection->Connect();
  }
  ~Fixture() {
    // The connection ends before its instance's files go.
    m_connection.reset();
  }

  DB2CLIConnection* Connection() { return m_connection.get(); }
  DB2BackupImage* Image() { return m_image.get(); }

 private:
  bench::ScratchDir m_dir;
  std::unique_ptr<DB2CLIConnection> m_connection;
  std::unique_ptr<DB2BackupImage> m_image;
};

Fixture& Bench() {
  static Fixture fixture;
  return fixture;
}

// Every row of the open table, page by page, copied out.
void ReadRows(benchmark::State& state, DB2Tables& table) {
  const uint32_t pages = table.GetPageCount();
  std::vector<char> row(4096);
  uint64_t rows = 0;
  for (auto _ : state) {
    uint64_t seen = 0;
    for (uint32_t p = 0; p < pages; ++p) {
      DB2TablePage page;
      if (!table.ReadDatPage(page, p)) {
        state.SkipWithError("a page does not read");
        return;
      }
      const unsigned short slots = page.GetSlotCount();
      for (unsigned short s = p == 0 ? 4 : 0; s < slots; ++s) {
        const unsigned short size = page.GetSlotSize(s);
        if (size == 0 || size > row.size()) continue;
        page.GetSlotImage(s, row.data());
        if ((row[0] & 0x0F) == 0) ++seen;
      }
    }
    benchmark::DoNotOptimize(seen);
    if (seen != kRows) {
      state.SkipWithError("not every row was read");
      return;
    }
    rows += seen;
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  state.counters["rows"] = static_cast<double>(kRows);
  state.counters["pages"] = static_cast<double>(pages);
}

void BM_FacadeRowsFromBackup(benchmark::State& state) {
  DB2Tables table;
  if (!table.Open(Bench().Image(), 3, 4)) {
    state.SkipWithError("the table does not open in the backup");
    return;
  }
  ReadRows(state, table);
}
BENCHMARK(BM_FacadeRowsFromBackup)->Unit(benchmark::kMillisecond);

void BM_FacadeRowsLive(benchmark::State& state) {
  DB2Tables table;
  if (!table.Open(Bench().Connection(), icu::UnicodeString("BENCH"), icu::UnicodeString("ROWS"))) {
    state.SkipWithError("the live table does not open");
    return;
  }
  ReadRows(state, table);
}
BENCHMARK(BM_FacadeRowsLive)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  if (!bench::ParseArguments(&argc, argv)) return 2;
  Bench();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
