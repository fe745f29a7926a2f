#ifndef QEV_LOGS_LOGDATABASEINFO_H
#define QEV_LOGS_LOGDATABASEINFO_H

#include <ctime>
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

  // What fetching archived files needs. The instance directory (holding
  // adm/db2uext2 and lib/libtsm.a); "" when there is none.
  virtual std::string GetInstancePath() { return std::string(); }
  virtual bool IsDBMPlatformWindows() { return false; }
  virtual bool IsDBMPlatform64Bit() { return false; }
  // A key of the database's configuration section; false when it is unset.
  virtual bool GetDatabaseProperty(std::string& value, const char* key) {
    (void)key;
    value.clear();
    return false;
  }
  // The database's creation time (seconds since 1970); 0 when unknown.
  virtual time_t GetDBBirthday() { return 0; }
};

#endif
