#ifndef QEV_REPORTS_DB2LOGREPORT_H
#define QEV_REPORTS_DB2LOGREPORT_H

#include <unicode/unistr.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileStorage.h"
#include "foundation/Object.h"
#include "foundation/RunLock.h"
#include "logs/DB2ArchiveLog.h"
#include "reports/DB2LRStorage.h"
#include "reports/Key_LSN.h"
#include "reports/STableCountActions.h"
#include "reports/STableNames.h"
#include "reports/Set.h"

class Archeologist;
class DB2CLIConnection;
class DB2Log;
class DB2LogSplitter;
class MemoryStorage;
class Registrator;
class ReportWriter;
class UnicodeConverter;

// The summary log-analysis report, and the base of every engine object that
// walks the recovery log for tables (the detailed report, and through it the
// minilog set and the object translator).
//
// A front end builds the report, calls the setters below in any order, sets
// the connection, then runs the configuration step, opens the report, prints
// it and closes it. This header holds the report's options and filters with
// their checks; the run (configuration, open and close, the summary pass and
// its header and footer) works on the fields declared here.
//
// Text options from the command line ("console text") are converted with the
// alias "generic:sysconsole". Setters that refuse their argument throw an
// Exception with a message key and leave the report as it was.
class DB2LogReport : public Object {
 public:
  // The start log file id while none is set (a negative -n means the last n).
  static constexpr int c_nStartALFIDNotSet = INT_MIN;
  // The end time that leaves the period open.
  static constexpr time_t c_nOpenEndTime = 0x7fffffff;
  // Action bits of SetAction.
  enum { ACTION_INSERT = 1, ACTION_UPDATE = 2, ACTION_DELETE = 4, ACTION_ALL = 7 };

  DB2LogReport();
  ~DB2LogReport() override;

  DB2LogReport(const DB2LogReport&) = delete;
  DB2LogReport& operator=(const DB2LogReport&) = delete;

  // Back to an empty period and no filters: begin 0, open end, action mask 0
  // (no action), the name filters and the schema cache emptied, the per-table
  // entries and counters and the totals cleared, no user log path, OptionX off.
  void Reset() override;
  void Dump(Registrator& reg) const override;

  // Reads a time typed by a user: fourteen digits YYYYMMDDhhmmss, or
  // "YYYY/MM/DD hh:mm:ss" (the time, or its seconds or minutes and seconds,
  // may be left out), as local time. -1 for any other text, for a field
  // outside its range (month 13, February 30, hour 24), and for a time that
  // is not a packed 32-bit time.
  static long PackUserTime(const std::string& text);

  // --- Name filters: stored upper-cased unless given in double quotes. A
  // filter for a schema, table space or partition group other than the
  // catalog's own switches on the leaving-out of catalog objects (SysIgnore).
  void SetTablename(const icu::UnicodeString& name);
  void SetTablename(const char* name);
  void SetOwner(const icu::UnicodeString& owner);
  void SetOwner(const char* owner);
  void SetNodegroup(const icu::UnicodeString& nodegroup);
  void SetNodegroup(const char* nodegroup);
  void SetTablespace(const icu::UnicodeString& tablespace);
  void SetTablespace(const char* tablespace);

  // --- Period: begin later than end is refused with "QEV0116E"; a text
  // PackUserTime refuses with "QEV0119E" (begin) or "QEV0123E" (end).
  void SetBeginDateTime(time_t time);
  void SetBeginDateTime(const std::string& text);
  void SetEndDateTime(time_t time);
  void SetEndDateTime(const std::string& text);

  // --- Actions: the letters i (insert), u (update), d (delete), each once or
  // more; any other character throws "QEV0130E"; an empty text selects no
  // action.
  void SetAction(const std::string& letters);

  // --- Report level 0 to 4: "QEV0137E" outside it; the text form reads its
  // first character and refuses with "QEV0138E" when that is not 0 to 4.
  void SetVerbose(int level);
  void SetVerbose(const std::string& text);

  // --- Table id and table space id filters (-1: any). The text forms take
  // the leading digits; a text without a leading number throws "QEV0132E"
  // (table id) or "QEV0133E" (table space id).
  void SetFID(int id);
  void SetFID(const std::string& text);
  void SetTID(int id);
  void SetTID(const std::string& text);

  // --- LSN and URID range sets (grammar in Set.h).
  void SetURID(const std::string& text);
  void SetURIDSet(const std::string& text);
  void SetLSNSet(const std::string& text);

  // --- Operation numbers within a transaction (detailed report; -1 none).
  // The text form: "k" both, "l:" left only, ":r" right only, "l:r" both.
  void SetLeftIndexBound(int bound);
  void SetRightIndexBound(int bound);
  void SetIndexBounds(int left, int right);
  void SetIndexBounds(const std::string& text);

  // --- Log files and system storages.
  void SetLFIDs(const std::string& text);
  const std::string& GetLFIDs() const { return m_strLFIDs; }
  void SetSysStgRO(bool readOnly);
  void SetUserLogPath(const std::string& paths);
  void SetSysStoragePath(const std::string& path);
  // Sets the work directory; the log cache path becomes <path>/cache when it
  // is unset or equal to the previous work directory, else it stays.
  void SetWorkPath(const std::string& path);
  void SetOptionX();
  void SetAmnesic(bool amnesic);
  void SetEraseSysStorages(bool erase);
  void SetLiteMetaInfo(bool lite);

  // --- Authorisation ids and tables: a list of names separated by blanks or
  // commas (quoted names keep their case); the text forms replace the list,
  // an unclosed quote throws "QEV0357E"; the vector form appends.
  void SetAuthIdList(const icu::UnicodeString& list);
  void SetAuthIdList(const char* list);  // process default code page
  void SetAuthIdList(const std::vector<icu::UnicodeString>* list);
  void SetTableList(const icu::UnicodeString& list);
  void SetTableList(const char* list);
  void SetTableList(const std::vector<icu::UnicodeString>* list);

  // --- Output.
  // Long values: "" on with 30 characters, a number n on with n, "0" off;
  // anything else throws "QEV0368E".
  void SetLongOutSize(const std::string& text);
  // Points the alias "generic:console" (report output) at the code page.
  void SetOutputCodePage(const std::string& codepage);
  void SetMetaInfPrint(bool print);
  void SetHistoryPrint(bool print);
  void SetSysIgnore(bool ignore);
  void SetReportPartial(bool report);

  // The connection is borrowed; null lets the run take the calling thread's.
  void SetConnection(DB2CLIConnection* connection);

  // --- Getters.
  time_t GetBeginTime() const { return m_nBeginTime; }
  time_t GetEndTime() const { return m_nEndTime; }
  int GetAction() const { return m_nAction; }
  const icu::UnicodeString& GetNodegroup() const { return m_ustrNodegroup; }
  const icu::UnicodeString& GetTablespace() const { return m_ustrTablespace; }
  const icu::UnicodeString& GetOwner() const { return m_ustrOwner; }
  const icu::UnicodeString& GetTablename() const { return m_ustrTablename; }
  const std::vector<icu::UnicodeString>& GetAuthIdList() const { return m_authIdList; }
  const std::vector<icu::UnicodeString>& GetTableList() const { return m_tableList; }
  int GetFID() const { return m_nFID; }
  int GetTID() const { return m_nTID; }
  int GetVerbose() const { return m_nVerbose; }
  int GetLeftIndexBound() const { return m_nLeftIndexBound; }
  int GetRightIndexBound() const { return m_nRightIndexBound; }
  bool IsSysStgRO() const { return m_bSysStgRO; }
  int GetStartALFID() const { return m_nStartALFID; }
  const Set<Key_LSN>& GetLSNSet() const { return m_LSNSet; }
  const Set<Key_LSN>& GetURIDSet() const { return m_URIDSet; }
  bool IsSysIgnore() const { return m_bSysIgnore; }
  bool IsMetaInfPrint() const { return m_bMetaInfPrint; }
  bool IsHistoryPrint() const { return m_bHistoryPrint; }
  const std::string& GetSysStoragePath() const { return m_strSysStoragePath; }
  const std::string& GetWorkPath() const { return m_strWorkPath; }
  const std::string& GetLogCachePath() const { return m_strLogCachePath; }
  int GetLogCacheSize() const { return m_nLogCacheSize; }
  bool IsAmnesic() const { return m_bAmnesic; }
  bool IsEraseSysStorages() const { return m_bEraseSysStorages; }
  bool IsLiteMetaInfo() const { return m_bLiteMetaInfo; }
  bool IsReportPartial() const { return m_bReportPartial; }
  int GetLongOutSize() const { return m_nLongOutSize; }
  bool IsLongOut() const { return m_bLongOut; }
  const std::string& GetUserLogPath() const { return m_strUserLogPath; }
  bool IsOptionX() const { return m_bOptionX; }
  DB2CLIConnection* GetConnection() const { return m_pConnection; }

  int GetTotalUpdates() const { return m_nTotalUpdates; }
  int GetTotalInserts() const { return m_nTotalInserts; }
  int GetTotalDeletes() const { return m_nTotalDeletes; }
  // Operations counted per table (node group, table space, owner, table).
  const std::map<STableNames, STableCountActions>& GetTableCounts() const { return m_tableCounts; }

  // --- The run. Open, SoftOpen, Print, SoftClose and Close are not virtual:
  // a derived report hides them with its own and calls these when it runs a
  // summary pass.

  // Reads what is still unset from the instance configuration of the
  // connection ("QEV0158E" without one): system-storage, work and log cache
  // paths, the log cache size ("logcache.size", megabytes, 0 to 2047, else
  // 0) and the start log file ("startlog.default", then the per-database
  // key, see ConstructALFIDParameterName).
  virtual void PreConfigure();
  // Creates the work directory (not ".") and writes its probe file
  // "writechk"; "QEV0261E" with the work path when either fails. Then takes
  // the work directory's lock "work.lock" until Close: "QEV0840E" when
  // another run works there.
  void CheckWorkDir();
  // "startlog.<database>.<partition>", with the database name lower-cased
  // when asked.
  std::string ConstructALFIDParameterName(bool lowerCase) const;
  // Connects, creates the tracker and the log reader through their
  // factories, opens the reader and creates the three work storages empty.
  // Whatever was created stays with the report when a step fails; Close
  // (or the destructor) releases it.
  void Open();
  // Opens the report again after SoftClose for a new summary pass: the
  // reader is reopened, csession and csnames are emptied, csmpr stays.
  void SoftOpen();
  // Deletes the reader and the tracker and closes the work storages (their
  // files stay). Harmless on a report that was never opened.
  void Close();
  // Closes csession and csnames only.
  void SoftClose();
  // The connection's current schema, asked once and cached.
  icu::UnicodeString& getDefaultSchemaName();
  // Qualifies table-list entries without a schema by the owner filter, or
  // by the current schema when there is none.
  void AdjustTableList();

  // One summary pass: header, body, footer.
  void Print();
  // The pass over the log: transactions committed in the period, filtered,
  // reported by the report level and stored in the work storages.
  void PrintBody();
  // The report time and every filter in force; nothing at level 4.
  // "QEV0120E" when the begin time lies after the present.
  void PrintHeader();
  // Totals per node group, table space and table, and in all; nothing at
  // level 4 or once the exit flag is set.
  void PrintFooter();
  // The log catalog of the period (with MetaInfPrint).
  void PrintCatalog();
  // The table history of the period on standard output (with HistoryPrint).
  void PrintHistory();
  // Operations of the run that could not be reported or written as a
  // statement: a row piece without its other piece, a row that could not be
  // rebuilt or decoded, a statement holding a cut value. A summary pass
  // starts the count afresh; the detailed pass adds to it.
  uint64_t GetLeftOutCount() const { return m_nLeftOut; }

 protected:
  // A new table in the writer: the name column, then a column for each
  // selected action (updates, inserts, deletes).
  void PrintHeaderSummary(const char* nameColumn, ReportWriter& writer);
  // Header lines shared with the detailed report: database, period,
  // actions, partition, name filters and the table and auth id lists.
  void PrintHeaderSelection();
  // Header lines of the LSN set and the table space and table id filters.
  void PrintHeaderPositions();
  // The options line.
  void PrintHeaderOptions();
  // The footer line counting the operations left out, when there are any.
  void PrintLeftOut();
  // Prepares the tracker's system storages (rebuild: anew) and, with walk,
  // brings its catalog history up to date by a walk of the log
  // (incremental: from its last checkpoint; lite: the minimal log catalog).
  static void PrepareHistory(Archeologist& tracker, bool rebuild, bool walk, bool incremental, bool lite);
  // The tracker of the connection's partition from its factory, given the
  // start log file, amnesic mode, log paths and OptionX.
  void CreateTracker();
  // Opens the in-memory store "bulk" and registers it with the splitter so
  // that the normal records of each committed transaction reach it, with
  // the callback that tells whether the transaction was seen whole.
  static void OpenBulk(DB2LogSplitter& splitter, MemoryStorage& bulk, bool* partial);
  // A log reader from its factory, given the OptionX, the log paths, the
  // log cache, the period and the log-file range.
  DB2Log* CreateLogReader() const;
  // Opens m_pLog, keeping what it learns of the log files (m_pLogFiles).
  bool OpenLogReader();
  // Creates (or empties) csession and csnames, and with masked csmpr, each
  // at its path or in the work directory. The summary stamp goes first.
  void OpenWorkStorages(bool masked);
  // The stamp of the summary the work storages hold, "<work>/csummary": the
  // time of the summary pass and the filter lines of its header. Removed
  // before a summary pass empties the storages and written when one ends
  // whole, so that a detailed pass never replays what a failed or
  // interrupted run left. A stamp that cannot be removed: "QEV0355E".
  std::string SummaryStampPath() const { return m_strWorkPath + "/csummary"; }
  void RemoveSummaryStamp() const;
  void SaveSummaryStamp();
  // Reads the stamp: false when there is none or it is damaged.
  bool LoadSummaryStamp(time_t& time, std::vector<icu::UnicodeString>& filters) const;
  // The filter lines of the header (database, period, actions, names,
  // lists, positions, options) as it prints them, without printing them.
  std::vector<icu::UnicodeString> DescribeFilters();

  // Options and filters, then the run state that the run owns.
  time_t m_nCurrentTime = 0;  // when the header was printed
  time_t m_nBeginTime = 0;
  time_t m_nEndTime = c_nOpenEndTime;
  int m_nAction = ACTION_ALL;
  icu::UnicodeString m_ustrNodegroup;
  icu::UnicodeString m_ustrTablespace;
  icu::UnicodeString m_ustrOwner;
  icu::UnicodeString m_ustrTablename;
  icu::UnicodeString m_ustrDefaultSchema;  // the connection's current schema, cached
  std::vector<icu::UnicodeString> m_authIdList;
  std::vector<icu::UnicodeString> m_tableList;  // each "schema.table"
  int m_nFID = -1;
  int m_nTID = -1;
  int m_nVerbose = 0;
  int m_nLeftIndexBound = -1;
  int m_nRightIndexBound = -1;
  std::string m_strLFIDs;  // handed unparsed to the log reader
  bool m_bSysStgRO = false;
  int m_nStartALFID = c_nStartALFIDNotSet;
  Set<Key_LSN> m_LSNSet;
  Set<Key_LSN> m_URIDSet;
  bool m_bSysIgnore = false;
  bool m_bMetaInfPrint = false;
  bool m_bHistoryPrint = false;
  std::string m_strSysStoragePath;
  std::string m_strWorkPath;
  std::string m_strSessionStorage;  // csession; "" = <work>/csession
  std::string m_strNamesStorage;    // csnames; "" = <work>/csnames
  std::string m_strLogCachePath;
  int m_nLogCacheSize = 0;  // megabytes
  UnicodeConverter* m_pConsoleConverter = nullptr;  // "generic:console", not owned
  bool m_bAmnesic = false;
  bool m_bEraseSysStorages = false;
  int m_nTotalUpdates = 0;
  int m_nTotalInserts = 0;
  int m_nTotalDeletes = 0;
  bool m_bLiteMetaInfo = false;
  bool m_bReportPartial = true;
  FileStorage m_sessionStorage;  // csession
  DB2LRStorage m_namesStorage;   // csnames
  int m_nLongOutSize = -1;
  bool m_bLongOut = true;
  std::string m_strMprStorage;  // csmpr; "" = <work>/csmpr
  DB2LRStorage m_mprStorage;    // csmpr
  RunLock m_workLock;           // the work directory's, from CheckWorkDir to Close
  std::vector<STableNames> m_tableNames;                   // entries of the transaction in hand
  std::map<STableNames, STableCountActions> m_tableCounts;  // per-table totals
  Archeologist* m_pArch = nullptr;  // owned; made by Open, deleted by Close
  DB2Log* m_pLog = nullptr;         // owned; made by Open, deleted by Close
  // The log files m_pLog's open listed (for the detailed pass's rebuilds).
  std::shared_ptr<DB2ArchiveLog::Listing> m_pLogFiles;
  DB2CLIConnection* m_pConnection = nullptr;  // borrowed
  std::string m_strUserLogPath;  // further log directories, ";"-separated
  bool m_bOptionX = false;       // remote database: archived logs only
  uint64_t m_nLeftOut = 0;       // operations left out of the run's output

 private:
  // The locals and the per-commit work of one summary pass.
  class SummaryPass;
};

// Name filter normalisation: a bogus or empty input clears out; a name in
// double quotes is kept as given, any other is upper-cased.
void setAdjustedObjectName(const icu::UnicodeString& in, icu::UnicodeString& out);
// The name is the constant, or the constant in double quotes.
bool equalToName(const icu::UnicodeString& name, const icu::UnicodeString& constant);

#endif
