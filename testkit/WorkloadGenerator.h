// A generated workload of any size for benchmarks: the DDL of its table
// space and tables at the start of the log (so the catalog history knows
// them), then transactions of inserts, full updates and deletes of rows of
// four layouts over many tables, streamed to the log files as they are
// made. Every n-th transaction is rolled back (with its compensation
// records). The last file begins anew after the target size is reached
// (as after ARCHIVE LOG) and holds a few more transactions: the active log. Rows are derived from (table, row, version), so nothing but a
// version per row is kept: the generator runs at the speed of the disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SampleInstance.h"
#include "SystemCatalog.h"

namespace testkit {

class StandinCatalog;

struct GeneratorOptions {
  uint64_t targetBytes = 1ull << 30;  // record bytes of the log, about
  int tables = 50;
  uint32_t operationsPerTransaction = 8;  // on average
  uint32_t rollbackEvery = 50;            // 0: none rolled back
  uint32_t pagesPerFile = 1000;
  std::string creator = "GEN";
  std::string tablespace = "GENSPACE";
  uint16_t tablespaceId = 4;
  std::vector<std::string> authIds = {"ALICE", "BOB", "CAROL", "DAVE", "BATCH"};
  uint32_t startTime = 1078905600;  // 2004-03-10 08:00:00 UTC
  uint64_t firstLsn = 0x0000002A0000ull;
  uint32_t seed = 1;
};

struct GeneratedLog {
  uint64_t bytes = 0;  // record bytes
  uint64_t records = 0;
  uint64_t transactions = 0;  // of rows, the DDL left out
  uint64_t committed = 0;
  uint64_t rolledBack = 0;
  uint64_t operations = 0;    // row records, compensation records left out
  uint32_t files = 0;
  uint32_t lastTime = 0;      // of the last commit
  std::map<uint32_t, uint32_t> closeTimes;
  std::vector<CatalogTable> tables;
};

// Writes the log files S0000000.LOG ... into dir; the DDL goes to the
// catalog when one is given.
GeneratedLog GenerateWorkload(const std::string& dir, const GeneratorOptions& options,
                              StandinCatalog* catalog = nullptr);

struct GeneratedInstance {
  std::string home;
  std::string instance;
  SampleDatabase database;
  GeneratedLog log;
};

// dir/db2inst1: instance db2inst1 with database SAMPLE (the sample's
// catalog, no containers of its sample tables) whose log is generated: the
// archived files in the archive location the recovery history names, the
// last one in the log path, the table space's containers (SMS, empty)
// registered. db2set (may be empty) is linked in.
GeneratedInstance BuildGeneratedInstance(const std::string& dir, const GeneratorOptions& options,
                                         const std::string& db2set = std::string());

}  // namespace testkit
