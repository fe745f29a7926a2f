/*
 * Answers questions about a database and its logs from a DB2 connection. Many methods just pass
 * the call to m_conn; others narrow node numbers to unsigned short, turn a failed path lookup into
 * an empty string, or build the archived-log map from the recovery history.
 */
#include "logs/ConnectionLogInfo.h"

#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2RecHistory.h"
#include "db2access/HistoryData.h"
#include "foundation/ConfigFile.h"
#include "logs/DB2ArchiveLog.h"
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

std::string ConnectionLogInfo::GetDBConfig(int token) {
  // The log file size is a number; the reader takes it as text.
  if (token == 92) return std::to_string(m_conn.GetDBConfig_Uint32(token));
  return m_conn.GetDBConfig(token);
}

int ConnectionLogInfo::GetDBMVersion() { return m_conn.GetDBMVersion(); }

int ConnectionLogInfo::GetDBMRelease() { return m_conn.GetDBMRelease(); }

void ConnectionLogInfo::GetLogArchivRecords(std::map<unsigned long, SArchivedLog>& out) {
  out.clear();
  // The history is scanned in the connection's context.
  m_conn.AttachToContext();
  // Filled first as a whole; then only device type and location are copied, under the same log
  // number. As out was emptied, logs from an earlier call do not remain.
  std::map<unsigned long, HistoryData> logs;
  DB2RecHistory history(m_conn.GetDatabaseAlias());
  history.GetLogArchivRecords(logs);
  for (const auto& [number, entry] : logs) {
    SArchivedLog& log = out[number];
    log.m_cDeviceType = entry.m_cDeviceType;
    log.m_strLocation = entry.m_strLocation;
  }
}

std::string ConnectionLogInfo::GetInstancePath() {
  std::string path;
  return DB2CLIConnection::GetInstancePath(path) ? path : std::string();
}

bool ConnectionLogInfo::IsDBMPlatformWindows() { return m_conn.IsDBMPlatformWindows(); }

bool ConnectionLogInfo::IsDBMPlatform64Bit() { return m_conn.IsDBMPlatform64Bit(); }

bool ConnectionLogInfo::GetDatabaseProperty(std::string& value, const char* key) {
  ConfigFile* config = m_conn.GetDatabaseConfiguration();
  // Without a configuration the value is emptied, so the caller does not go on with old text.
  if (config == nullptr) {
    value.clear();
    return false;
  }
  return config->GetProperty(value, key, nullptr, true);
}

// The leading :: reaches the free function; without it the name would find this member, which
// takes no argument.
time_t ConnectionLogInfo::GetDBBirthday() { return ::GetDBBirthday(m_conn); }
