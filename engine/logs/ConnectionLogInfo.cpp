#include "logs/ConnectionLogInfo.h"

#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2RecHistory.h"
#include "db2access/HistoryData.h"
#include "foundation/Revisor.h"

QEV_REVISION(ConnectionLogInfo);

std::string ConnectionLogInfo::GetDatabaseAlias() { return m_conn.GetDatabaseAlias(); }

std::string ConnectionLogInfo::GetDatabase() { return m_conn.GetDatabase(); }

unsigned short ConnectionLogInfo::GetCurrentNodeNumber() {
  return static_cast<unsigned short>(m_conn.GetCurrentNodeNumber());
}

unsigned short ConnectionLogInfo::GetCatalogNodeNumber() {
  return static_cast<unsigned short>(m_conn.GetCatalogNodeNumber());
}

std::string ConnectionLogInfo::GetDBConfig(int token) { return m_conn.GetDBConfig(token); }

int ConnectionLogInfo::GetDBMVersion() { return m_conn.GetDBMVersion(); }

int ConnectionLogInfo::GetDBMRelease() { return m_conn.GetDBMRelease(); }

void ConnectionLogInfo::GetLogArchivRecords(std::map<unsigned long, SArchivedLog>& out) {
  out.clear();
  // The history is scanned in the connection's context.
  m_conn.AttachToContext();
  std::map<unsigned long, HistoryData> logs;
  DB2RecHistory history(m_conn.GetDatabaseAlias());
  history.GetLogArchivRecords(logs);
  for (const auto& [number, entry] : logs) {
    SArchivedLog& log = out[number];
    log.m_cDeviceType = entry.m_cDeviceType;
    log.m_strLocation = entry.m_strLocation;
  }
}
