#include "logs/ConnectionLogInfo.h"

#include "db2access/DB2CLIConnection.h"
#include "foundation/Registrator.h"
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
  Reg.Write("ConnectionLogInfo: no recovery history of '%s' read\n", m_conn.GetDatabaseAlias());
}
