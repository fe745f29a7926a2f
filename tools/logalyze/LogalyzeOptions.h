#ifndef QEV_LOGALYZE_LOGALYZEOPTIONS_H
#define QEV_LOGALYZE_LOGALYZEOPTIONS_H

#include <string>

class CommandLine;
class ConsoleUIListener;
class DB2DetLogReport;

// The options of logalyze: applied to the detailed report in command-line
// order, what the program itself needs (connection, run mode), and the
// checks of their combinations.
class LogalyzeOptions {
 public:
  // What the command line asks for once its options are applied.
  enum EAction { RUN, HELP, VERSION };

  // The options string of the program.
  static const char* const c_szOptions;

  LogalyzeOptions() = default;
  // Overwrites the password before the memory is given back.
  ~LogalyzeOptions();
  LogalyzeOptions(const LogalyzeOptions&) = delete;
  LogalyzeOptions& operator=(const LogalyzeOptions&) = delete;

  // Applies each option of the command line in order to the report (and -W
  // to the listener, when there is one). -h and -v end the walk: the options
  // after them are not looked at. A value refused by a setter leaves as the
  // setter's exception.
  EAction Apply(const CommandLine& cmd, DB2DetLogReport& report, ConsoleUIListener* listener);
  // The checks of the combinations, in their order; a usage error is thrown
  // as ExceptionArgs with its key. -K with -Y switches the report to
  // amnesic mode.
  void Check(DB2DetLogReport& report) const;

  // Connection: null when not given.
  const char* GetDatabase() const { return m_bDatabase ? m_strDatabase.c_str() : nullptr; }
  const char* GetUser() const { return m_bUser ? m_strUser.c_str() : nullptr; }
  const char* GetPassword() const { return m_bPassword ? m_strPassword.c_str() : nullptr; }
  const char* GetPartition() const { return m_bPartition ? m_strPartition.c_str() : nullptr; }

  bool IsTwoPass() const { return m_bTwoPass; }
  bool IsCatalogPrint() const { return m_bCatalogPrint; }
  bool IsHistoryPrint() const { return m_bHistoryPrint; }
  bool HasLogPaths() const { return m_bLogPaths; }
  bool HasBackupPaths() const { return m_bBackupPaths; }
  bool HasActiveInLogRange() const { return m_bActiveInLogRange; }

 private:
  bool m_bDatabase = false, m_bUser = false, m_bPassword = false, m_bPartition = false;
  std::string m_strDatabase, m_strUser, m_strPassword, m_strPartition;
  bool m_bDetail = false;         // -D
  bool m_bTwoPass = false;        // -Q
  bool m_bBackupPaths = false;    // -B
  bool m_bSQLGen = false;         // -q
  bool m_bSQLFile = false;        // -f
  bool m_bIndexBounds = false;    // -i
  bool m_bURID = false;           // -R
  bool m_bDirection = false;      // -G
  bool m_bColumnName = false;     // -C
  bool m_bColumnValue = false;    // -E
  bool m_bNeverBackups = false;   // -K
  bool m_bNeverPages = false;     // -Y
  bool m_bLogRange = false;       // -P
  bool m_bActiveInLogRange = false;
  bool m_bLogPaths = false;       // -L
  bool m_bCatalogPrint = false;   // -I with L
  bool m_bHistoryPrint = false;   // -I with H
};

#endif
