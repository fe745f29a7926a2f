// Rows per second read from a generated 100,000-row DMS table through the
// table facade (object pages through the extent maps and the range map,
// every row copied out), beside the raw read throughput of the same
// container files in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "DmsTablespaceWriter.h"
#include "SampleInstance.h"
#include "SampleTablespaces.h"
#include "TableImageWriter.h"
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
    m_containers = spec.containers;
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
    m_pages = image.PageCount();
    writer.AddTable(image.objects);
    AddTablespaces(instance, db, {writer.Write()});
    instance.AddTables(db, {{"BENCH", "ROWS", "T", 3, 4, "BENCHSPACE", "BENCHSPACE", "BENCHSPACE"}});

    bench::UseInstance(home);
    m_connection = std::make_unique<DB2CLIConnection>("BENCH", nullptr, nullptr);
    m_connection->Connect();
  }
  ~Fixture() {
    // The connection ends before its instance's files go.
    m_connection.reset();
  }

  DB2CLIConnection* Connection() { return m_connection.get(); }
  const std::vector<std::string>& Containers() const { return m_containers; }
  uint32_t Pages() const { return m_pages; }

 private:
  bench::ScratchDir m_dir;
  std::vector<std::string> m_containers;
  uint32_t m_pages = 0;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

Fixture& Bench() {
  static Fixture fixture;
  return fixture;
}

void BM_FacadeRowsOfDmsTable(benchmark::State& state) {
  Fixture& f = Bench();
  DB2Tables table;
  if (!table.Open(f.Connection(), icu::UnicodeString("BENCH"), icu::UnicodeString("ROWS"))) {
    state.SkipWithError("the table does not open");
    return;
  }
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
    rows += seen;
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  state.counters["rows"] = static_cast<double>(kRows);
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_FacadeRowsOfDmsTable)->Unit(benchmark::kMillisecond);

void BM_RawContainerFiles(benchmark::State& state) {
  Fixture& f = Bench();
  std::vector<char> buffer(4096);
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : f.Containers()) {
      FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) {
        state.SkipWithError("a container does not open");
        return;
      }
      size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) bytes += n;
      std::fclose(file);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 4096.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawContainerFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  if (!bench::ParseArguments(&argc, argv)) return 2;
  Bench();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
