#ifndef QEV_LOGS_CONNECTIONLOGINFO_H
#define QEV_LOGS_CONNECTIONLOGINFO_H

#include <map>
#include <string>

#include "logs/LogDatabaseInfo.h"

class DB2CLIConnection;

// What an archived-log reader asks of its database, answered by a
// connection to it and the database's recovery history.
class ConnectionLogInfo : public LogDatabaseInfo {
 public:
  explicit ConnectionLogInfo(DB2CLIConnection& conn) : m_conn(conn) {}

  std::string GetDatabaseAlias() override;
  std::string GetDatabase() override;
  unsigned short GetCurrentNodeNumber() override;
  unsigned short GetCatalogNodeNumber() override;
  std::string GetDBConfig(int token) override;
  int GetDBMVersion() override;
  int GetDBMRelease() override;
  // The archive-log entries of the recovery history of the connection's
  // database alias.
  void GetLogArchivRecords(std::map<unsigned long, SArchivedLog>& out) override;
  std::string GetInstancePath() override;
  bool IsDBMPlatformWindows() override;
  bool IsDBMPlatform64Bit() override;
  bool GetDatabaseProperty(std::string& value, const char* key) override;
  time_t GetDBBirthday() override;

 private:
  DB2CLIConnection& m_conn;
};

#endif
