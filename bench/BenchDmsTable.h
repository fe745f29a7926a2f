// What the table benchmarks share: a stand-in instance with the database
// BENCH, whose DMS table space BENCHSPACE (3, extents of 16 pages over three
// containers) holds the generated 100,000-row table BENCH.ROWS (3/4),
// connected as the front ends connect; and the read of every row of an open
// table through the table facade.
#pragma once

#include <benchmark/benchmark.h>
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

namespace bench {

constexpr uint32_t kDmsTableRows = 100000;

class DmsTableFixture {
 public:
  DmsTableFixture() {
    using namespace testkit;
    const std::string home = m_dir.path() + "/home";
    SampleInstance instance(home, "db2inst1");
    DatabaseOptions options;
    options.sampleTables = false;
    SampleDatabase db = instance.CreateDatabase("BENCH", options);
    m_seed = db.seed;
    const std::string path = db.Path(db.catalogNode);

    m_spec.tid = 3;
    m_spec.name = "BENCHSPACE";
    m_spec.extentSize = 16;
    m_spec.seed = db.seed;
    m_spec.containers = {path + "bench.c0", path + "bench.c1", path + "bench.c2"};
    m_writer = std::make_unique<DmsTablespaceWriter>(m_spec);
    RowWriter layout({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 40, true),
                      Column::Of(FieldType::kTimestamp), Column::Of(FieldType::kDouble),
                      Column::Decimal(9, 2, true), Column::Of(FieldType::kChar, 6)});
    std::vector<Bytes> rows;
    rows.reserve(kDmsTableRows);
    for (uint32_t i = 0; i < kDmsTableRows; ++i) rows.push_back(SampleRow(layout, i, false));
    TableImageOptions o;
    o.tid = 3;
    o.fid = 4;
    o.seed = db.seed;
    TableImage image = TableImageWriter::Build(o, layout, std::move(rows));
    m_pages = image.PageCount();
    m_writer->AddTable(image.objects);
    m_block = m_writer->Write();
    AddTablespaces(instance, db, {m_block});
    instance.AddTables(db, {{"BENCH", "ROWS", "T", 3, 4, "BENCHSPACE", "BENCHSPACE", "BENCHSPACE"}});

    UseInstance(home);
    m_connection = std::make_unique<DB2CLIConnection>("BENCH", nullptr, nullptr);
    m_connection->Connect();
  }
  ~DmsTableFixture() {
    // The connection ends before its instance's files go.
    m_connection.reset();
  }
  DmsTableFixture(const DmsTableFixture&) = delete;
  DmsTableFixture& operator=(const DmsTableFixture&) = delete;

  DB2CLIConnection* Connection() { return m_connection.get(); }
  const std::string& Dir() const { return m_dir.path(); }
  const std::vector<std::string>& Containers() const { return m_spec.containers; }
  const testkit::DmsTablespaceSpec& Spec() const { return m_spec; }
  // The pool pages written and the table space's block.
  const testkit::DmsTablespaceWriter& Writer() const { return *m_writer; }
  const testkit::PoolBlockSpec& Block() const { return m_block; }
  uint32_t Pages() const { return m_pages; }
  uint32_t Seed() const { return m_seed; }

 private:
  ScratchDir m_dir;
  testkit::DmsTablespaceSpec m_spec;
  std::unique_ptr<testkit::DmsTablespaceWriter> m_writer;
  testkit::PoolBlockSpec m_block;
  uint32_t m_pages = 0;
  uint32_t m_seed = 0;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

// Reads every row of the open table, page by page, copying each out, once
// per iteration; rows per second as items.
inline void ReadEveryRow(benchmark::State& state, DB2Tables& table) {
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
    if (seen != kDmsTableRows) {
      state.SkipWithError("not every row was read");
      return;
    }
    rows += seen;
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  state.counters["rows"] = static_cast<double>(kDmsTableRows);
  state.counters["pages"] = static_cast<double>(pages);
}

}  // namespace bench
