// A stand-in database with table spaces written by testkit, connected as
// the front ends connect, for the live table-space and table tests.
#ifndef QEV_TESTS_DB2ACCESS_LIVETABLEFIXTURE_H
#define QEV_TESTS_DB2ACCESS_LIVETABLEFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DmsTablespaceWriter.h"
#include "PageTestUtil.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "SmsTablespaceWriter.h"
#include "TableRows.h"
#include "TableImageWriter.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2Tables.h"

namespace livetest {

using testkit::Bytes;

// What a test asks Add to write. The rows are generated from their index, so the same definition
// yields the same data; compressed shapes those rows, while consistencyFlag is passed on to the
// image options.
struct TableDef {
  std::string name;
  uint16_t fid = 0;
  std::vector<testkit::Column> columns;
  uint32_t rows = 0;
  bool compressed = false;
  bool consistencyFlag = false;
};

// What Add hands back for each table. The image includes changes made by the adjust hook, so it
// matches what was written.
struct Built {
  std::string name;
  uint16_t tid = 0;
  uint16_t fid = 0;
  testkit::TableImage image;
};

class LiveTables : public ::testing::Test {
 protected:
  static constexpr const char* kCreator = "QEVUSER";

  // Leaves out the sample tables, so tests meet just the tables they add. It must run before
  // Image, which takes the seed from the database created here.
  void SetUp() override {
    m_client = m_env.Client();
    testkit::DatabaseOptions options;
    options.sampleTables = false;
    options.seed = 0x5EED0042;
    m_db = m_client->CreateDatabase("TSDB", options);
  }
  // Drops the connection while the client and environment still exist. It does nothing if the test
  // never connected.
  void TearDown() override { m_connection.reset(); }

  std::string Dir() const { return m_db.Path(m_db.catalogNode); }

  testkit::TableImage Image(uint16_t tid, const TableDef& t, uint32_t pageSize) {
    testkit::RowWriter layout(t.columns);
    std::vector<Bytes> rows;
    for (uint32_t i = 0; i < t.rows; ++i) rows.push_back(testkit::SampleRow(layout, i, t.compressed));
    testkit::TableImageOptions o;
    o.pageSize = pageSize;
    o.tid = tid;
    o.fid = t.fid;
    // Pages must carry the seed of the database they are registered in, not one of their own.
    o.seed = m_db.seed;
    o.consistencyFlag = t.consistencyFlag;
    return testkit::TableImageWriter::Build(o, layout, rows);
  }

  // Writes a table space of tables, registers it and its catalog rows. The
  // adjust hook may add objects to each table before it is written.
  template <class Writer, class Spec>
  std::vector<Built> Add(const Spec& spec, uint32_t pageSize, const std::vector<TableDef>& tables,
                         void (*adjust)(Built&, uint32_t pageSize) = nullptr) {
    Writer writer(spec);
    std::vector<Built> built;
    std::vector<testkit::CatalogTable> catalog;
    for (const TableDef& t : tables) {
      Built b{t.name, spec.tid, t.fid, Image(spec.tid, t, pageSize)};
      // Runs before the objects go to the writer, since later changes would not be part of what
      // was added.
      if (adjust) adjust(b, pageSize);
      writer.AddTable(b.image.objects);
      // The table is moved away here, so the catalog row below is filled from the definition and
      // the spec instead.
      built.push_back(std::move(b));
      catalog.push_back({kCreator, t.name, "T", spec.tid, t.fid, spec.name, spec.name, spec.name,
                         "2004-03-02 09:30:00.000000"});
    }
    m_blocks.push_back(writer.Write());
    // Registers just the newest block, so a second Add does not register the earlier table spaces
    // again.
    testkit::AddTablespaces(*m_client, m_db, {m_blocks.back()});
    m_client->AddTables(m_db, catalog);
    return built;
  }

  DB2CLIConnection& Connect() {
    // Connects on first use, and later calls return the same connection.
    if (!m_connection) {
      m_connection = std::make_unique<DB2CLIConnection>("TSDB", nullptr, nullptr);
      m_connection->Connect();
    }
    return *m_connection;
  }

  static std::vector<Bytes> Rows(DB2Tables& table) { return qevtest::TableRows(table); }

  // Members are destroyed in reverse order, so the environment must stay first: it has to outlast
  // the client made from it and the connection.
  qevtest::SampleEnv m_env;
  std::unique_ptr<testkit::SampleInstance> m_client;
  testkit::SampleDatabase m_db;
  std::vector<testkit::PoolBlockSpec> m_blocks;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

}  // namespace livetest

#endif
