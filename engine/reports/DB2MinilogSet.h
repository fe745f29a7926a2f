#ifndef QEV_REPORTS_DB2MINILOGSET_H
#define QEV_REPORTS_DB2MINILOGSET_H

#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "foundation/RunLock.h"
#include "reports/DB2DetLogReport.h"
#include "reports/SCatalogItem.h"

class DB2LogRecord;
class Registrator;

// A set of minilogs: per-table extracts of the recovery log of one database
// partition, each holding the committed deletes, inserts and updates of one
// table, grouped by transaction in commit order, each group closed by its
// transaction's commit record. A catalog tells for each minilog its table,
// the period it covers and how much it holds.
//
// Minilog directory:
//   Catalog.mlg, Catalog.mlx   the catalog store: one record per entry
//   mmver                      4 bytes: the catalog version 5
//   writechk                   probe of the writability check
//   <database>/NODEnnnn/<partition group>/<table space>/
//       <schema>.<table>(<tid>.<fid>).mlg/.mlx   one minilog per table
//
// Names in paths: the partition group, table space, schema and table names
// are converted to the system's code page (never the output code page of
// -W, which is the code page of the SQL text); files an earlier build named
// through the output code page are still found under that name. Then, so that no name can lead
// out of its directory, '%' becomes "%25", '/' "%2F" and a NUL byte "%00",
// and a component that is "." or ".." as a whole has each dot written
// "%2E". Every other byte stays as it is (blanks, quotes, non-ASCII). The
// catalog holds the names themselves (UTF-8).
//
// The catalog is rewritten whole: into "Catalog.new" beside it, made
// durable, then renamed into place (MinilogFiles::Switch). A save cut off
// before the renames leaves the previous catalog as it was; one cut off
// during them is completed by the next load. "mmver" is written (through a
// temporary file) before the switch, so it never vouches for a catalog of
// another version.
//
// One build at a time: the lock file "minilogs.lock" in the minilog
// directory is held exclusively by a build, shared by the runs that only
// read (listing, SQL, counts), from the loading of the catalog until Close
// or the end of the set; a run that cannot have its lock is refused
// ("QEV0840E") before it reads or changes anything.
class DB2MinilogSet : public DB2DetLogReport {
 public:
  // The version "mmver" holds.
  static constexpr int32_t c_nCatalogVersion = 5;

  DB2MinilogSet();
  // Deletes the log reader and the catalog-history tracker when they exist.
  ~DB2MinilogSet() override;

  void Dump(Registrator& reg) const override;

  // --- Options of the minilog set ---
  void SetRegenerate(bool regenerate) { m_bRegenerate = regenerate; }
  bool GetRegenerate() const { return m_bRegenerate; }
  void SetNoNewMinilogs(bool none) { m_bNoNewMinilogs = none; }
  bool GetNoNewMinilogs() const { return m_bNoNewMinilogs; }
  void SetPrepareRecords(bool prepare) { m_bPrepareRecords = prepare; }
  bool GetPrepareRecords() const { return m_bPrepareRecords; }
  void SetMinilogsPath(const std::string& path) { m_strMinilogsPath = path; }
  const std::string& GetMinilogsPath() const { return m_strMinilogsPath; }

  // --- Configuration and run ---
  // The report's configuration, then the minilog directory from
  // "minilogs.path" when none is set.
  void PreConfigure() override;
  // Connects, checks the minilog directory (an SQL run needs one that
  // exists, see CheckCatalogDir), loads the catalog (selected entries only
  // for an SQL run), creates the log reader and the tracker, and opens the
  // masked-update store. A build also rewrites or refuses selected entries
  // whose files are missing (see RecoverMissingMinilogs) and brings each
  // minilog back to what its catalog entry says (MatchMinilogsToCatalog).
  void Open(bool sqlRun);
  // One walk over the log: every committed change of a selected table goes
  // to its minilog. Stopped by the exit flag or by an error, the build
  // keeps what it wrote up to the last commit it finished, sets the end of
  // coverage to that commit and (after an error) saves the catalog before
  // the error goes on.
  void Build();
  // With save the catalog is saved first; then the log reader and the
  // masked-update store are closed and the minilog directory's lock is
  // given back.
  void Close(bool save);
  // For the runs that only read: a minilog directory that does not exist
  // holds no catalog ("QEV0934E"); none is created.
  void CheckCatalogDir() const;

  // --- The catalog ---
  // Takes the minilog directory's lock (shared with selected, else
  // exclusive) and loads the catalog store; with selected only the entries
  // the report's filters select. A build (selected false) with a filter and
  // no new minilogs starts at the earliest end of coverage of the selected
  // entries; with new minilogs it starts at the given begin time, so that a
  // selected table without a minilog is covered from there.
  void OpenCatalog(bool selected);
  // Writes the whole catalog and "mmver" (see the class comment).
  void SaveCatalog();
  std::vector<SCatalogItem> GetCatalog() const { return m_catalog; }
  long GetLatestEndOfCoverageTS() const;
  void CheckForOutputDir();
  // Makes sure the directory exists and holds a probe file; "QEV0148E"
  // with the path when not.
  void CheckForDir(const std::string& path);
  // The same for base/levels[0]/levels[1]/...; the base must exist.
  void CheckForSubTree(const std::string& base, std::vector<std::string> levels);

  // --- What is done with minilogs that exist ---
  // Redo or undo SQL (or CSV) of the catalog's minilogs through an inner
  // detailed report: one file beside each minilog ("<minilog>.REDO.sql" or
  // ".UNDO.sql"), or with an SQL file name set, one file of all of them
  // merged. "QEV0157E" for a minilog that does not cover the period asked
  // for (one file per minilog). Before anything is written every minilog is
  // checked: one whose files are gone or that does not agree with its
  // catalog entry ends the run naming it. Operations the inner reports left
  // out are counted in the set (GetLeftOutCount) and warned ("QEV0778W").
  void GenerateSQL();
  // Merges the catalog's minilogs into the record store and the names store
  // (both created anew) that the detailed pass reads as its session: the
  // transactions of all of them in commit order (by the LSN of their commit
  // records), a transaction met in several minilogs once with its
  // operations in log order, each operation of a selected action once.
  void MergeMinilogs(const std::string& result, const std::string& names);
  // The catalog as a report; nothing at level 4.
  void PrintInfo();
  // Data records of the catalog's minilogs whose transaction committed
  // within [from, to]. Reads only: an entry whose files are gone counts 0,
  // with warning "QEV0930W".
  int GetOpsCount(long from, long to);

  // --- Names of the minilog files ---
  // A name as one path component (encoding in the class comment).
  static std::string EncodePathComponent(const std::string& name);
  // The directory of a table's minilog, below the minilog directory.
  std::string TableDirectory(const std::string& database, int node, const icu::UnicodeString& nodegroup,
                             const icu::UnicodeString& tablespace) const;
  // The store name of a table's minilog (without ".mlg" or ".mlx"); of an
  // entry, the name its files were found under.
  std::string MinilogName(const std::string& database, int node, const icu::UnicodeString& nodegroup,
                          const icu::UnicodeString& tablespace, const icu::UnicodeString& owner,
                          const icu::UnicodeString& table, unsigned long tid, unsigned long fid) const;
  std::string MinilogName(const SCatalogItem& item) const;
  // The path levels below the minilog directory of a table's directory.
  std::vector<std::string> TableLevels(const std::string& database, int node, const icu::UnicodeString& nodegroup,
                                       const icu::UnicodeString& tablespace) const;

 protected:
  // Whether the report's filters select the entry (database, partition,
  // names, table list, ids).
  bool IsSelected(const SCatalogItem& item) const;
  bool HasFilter() const;
  // Whether the entry's minilog files are there (name: its store name);
  // warns "QEV0930W" when not. Nothing is created.
  bool MinilogPresent(const SCatalogItem& item, std::string& name) const;
  // For a build: a minilog that holds more than its catalog entry knows of
  // (groups written by a build that did not save its catalog, or a group
  // cut off by a failure) is cut back to the entry's last transaction.
  void MatchMinilogsToCatalog();
  // For a build: a selected entry whose files are missing is written anew
  // from the begin time with regenerate (its files created empty now);
  // without, the build is refused naming the table ("QEV0936E").
  void RecoverMissingMinilogs();
  // The number of records of the minilog up to the commit record of the
  // entry's last transaction, and in count all it holds; "QEV0931E" when
  // it does not hold that transaction.
  int CommittedRecords(const SCatalogItem& item, const std::string& name, int& count) const;
  // Every minilog of the catalog readable for SQL and as its entry says.
  void CheckMinilogsForSQL() const;
  // The minilog directory's lock (see the class comment).
  void LockMinilogs(bool exclusive);
  // Called after each step of a catalog save ("staged", "version",
  // "switch", "index", "data"); a test may stop the save there by throwing.
  virtual void OnSaveStep(const char* step) { (void)step; }

  std::vector<SCatalogItem> m_catalog;
  bool m_bRegenerate = false;
  bool m_bNoNewMinilogs = false;
  bool m_bPrepareRecords = false;
  std::string m_strMinilogsPath;
  bool m_bActivity = false;
  // Minilogs a build keeps open at once (two descriptors each); the others
  // it has met are closed until it writes to them again.
  size_t m_nMaxOpenMinilogs = 64;
  RunLock m_minilogLock;

 private:
  // The locals and per-commit work of one build.
  class BuildPass;
  std::string CatalogName() const { return m_strMinilogsPath + "/Catalog"; }
};

// Fires one of the minilog announcements ("MINILOG_NEW_TABLE",
// "MINILOG_TABLE_REWRITE", "MINILOG_TABLE_UPDATE") for the entry.
void AnnounceMinilog(const char* key, const SCatalogItem& item);
// Warns ("QEV0930W") that the files of the entry's minilog are not found.
void WarnMissingMinilog(const SCatalogItem& item, const std::string& name);

#endif
