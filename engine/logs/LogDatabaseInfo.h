#ifndef QEV_LOGS_LOGDATABASEINFO_H
#define QEV_LOGS_LOGDATABASEINFO_H

#include <map>
#include <string>

// One archived log file as the database's recovery history names it: the
// device type ('D' disk, 'U' user exit, 'A' TSM, 'O' vendor library) and,
// for a disk archive, the path of the archived file.
struct SArchivedLog {
  char m_cDeviceType = 'U';
  std::string m_strLocation;
};

// What an archived-log reader asks of the database whose log it reads when
// it builds its file list: identity, configuration values by token, the
// server level and the archive-log entries of the recovery history. The
// connection to the database answers in production; tests give a fake.
class LogDatabaseInfo {
 public:
  virtual ~LogDatabaseInfo() = default;

  virtual std::string GetDatabaseAlias() = 0;
  virtual std::string GetDatabase() = 0;
  virtual unsigned short GetCurrentNodeNumber() = 0;
  virtual unsigned short GetCatalogNodeNumber() = 0;
  // The value of one database configuration parameter as text.
  virtual std::string GetDBConfig(int token) = 0;
  virtual int GetDBMVersion() = 0;
  virtual int GetDBMRelease() = 0;
  // The archive-log entries of the recovery history, by log file number.
  virtual void GetLogArchivRecords(std::map<unsigned long, SArchivedLog>& out) = 0;
};

#endif
