// The database the log benchmarks read: its log path and first active log
// file, nothing archived elsewhere.
#pragma once

#include <map>
#include <string>

#include "logs/LogDatabaseInfo.h"

namespace bench {

class BenchLogDatabase : public LogDatabaseInfo {
 public:
  std::string logPath, logHead;
  std::string GetDatabaseAlias() override { return "BENCH"; }
  std::string GetDatabase() override { return "BENCH"; }
  unsigned short GetCurrentNodeNumber() override { return 0; }
  unsigned short GetCatalogNodeNumber() override { return 0; }
  std::string GetDBConfig(int token) override { return token == 103 ? logPath : token == 105 ? logHead : ""; }
  int GetDBMVersion() override { return 8; }
  int GetDBMRelease() override { return 2; }
  void GetLogArchivRecords(std::map<unsigned long, SArchivedLog>&) override {}
};

}  // namespace bench
