// Rows per second read through the table facade from a disk backup (two
// sessions) of a generated 100,000-row DMS table, its pool pages found
// through the image's object index and the table's extent map kept, beside
// the same table read live from its containers, in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BackupImageWriter.h"
#include "BenchDmsTable.h"
#include "BenchUtil.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2Tables.h"
#include "foundation/QEVApplication.h"

namespace {

// The live table and a disk backup of its table space.
class Fixture {
 public:
  Fixture() {
    using namespace testkit;
    BackupTablespace space;
    const DmsTablespaceSpec& spec = m_table.Spec();
    space.entry = {spec.name, spec.tid, 2, 0, static_cast<uint32_t>(m_table.Writer().Pool().size()),
                   static_cast<uint32_t>(spec.containers.size())};
    space.definitionBlock = TablespaceFileWriter::Block(m_table.Block());
    space.poolPages = m_table.Writer().Pool();
    MediaHeaderSpec header;
    header.alias = header.clientAlias = header.database = "BENCH";
    header.seed = m_table.Seed();
    header.startTime = LocalSeconds(header.timestamp);
    BackupImageWriter backup(header, 1024 * 1024);
    backup.AddInitialData({space});
    backup.AddTablespaceData(space);
    backup.AddTail();
    const std::string backups = m_table.Dir() + "/backups";
    std::filesystem::create_directories(backups);
    m_image = std::make_unique<DB2BackupImage>(backup.WriteDisk({backups}, 2));
  }

  bench::DmsTableFixture& Table() { return m_table; }
  DB2BackupImage* Image() { return m_image.get(); }

 private:
  bench::DmsTableFixture m_table;
  std::unique_ptr<DB2BackupImage> m_image;
};

Fixture& Bench() {
  static Fixture fixture;
  return fixture;
}

void BM_FacadeRowsFromBackup(benchmark::State& state) {
  DB2Tables table;
  if (!table.Open(Bench().Image(), 3, 4)) {
    state.SkipWithError("the table does not open in the backup");
    return;
  }
  bench::ReadEveryRow(state, table);
}
BENCHMARK(BM_FacadeRowsFromBackup)->Unit(benchmark::kMillisecond);

void BM_FacadeRowsLive(benchmark::State& state) {
  DB2Tables table;
  if (!table.Open(Bench().Table().Connection(), icu::UnicodeString("BENCH"), icu::UnicodeString("ROWS"))) {
    state.SkipWithError("the live table does not open");
    return;
  }
  bench::ReadEveryRow(state, table);
}
BENCHMARK(BM_FacadeRowsLive)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  return bench::Main(argc, argv, Bench);
}
