// The catalog-history tracker of one partition ("node") of one database.
// It owns the system storages of the database below a base directory, the
// system-storage path:
//
//   <path>/<database>/             database directory
//     History.mlg, History.mlx     History store of catalog events
//     OldHistory.mlg/.mlx          the History before the last repair pass
//     STSPkg.bin                   structures of the catalog tables
//     checkpoint                   base checkpoint (catalog node)
//     NODEnnnn/                    node directory, one per partition
//       checkpoint, spltr          node checkpoint, splitter state
//       Transactions, LogFiles,    log catalog
//       metadata, writechk
//
// A front end creates one tracker per run (through ArcheologistFactory),
// sets its options, lets it initialise its storages and bring them up to
// date by one walk over the recovery log, asks it catalog questions (which
// table a TID/FID pair named at a time or log position, with its table
// spaces, columns and page size; the table history printout) and deletes
// it. Lookups fall back from the History on the alive-tables snapshot and
// the live catalog; in amnesic mode the tracker keeps no History and
// answers from those two only.
//
// The methods are spread over a few units: Archeologist.cpp (life cycle,
// paths, options), ArcheologistCatalog.cpp (the storage directory check and
// the walk's progress trace), ArcheologistHistory.cpp (History entries in
// force and the history printout), ArcheologistLookups.cpp (lookups by
// table and time), ArcheologistParser.cpp (the catalog-transaction parser,
// whose working state is a TransactionParser), ArcheologistRecording.cpp
// (history actions appended to the History), ArcheologistActivity.cpp
// (activity queries over a span), ArcheologistCheckpoint.cpp (checkpoints)
// and ArcheologistWalk.cpp (initialisation of the storages and the walk
// over the log).
//
// Checkpoints. The walk saves its state at a rate-limited interval so that
// the next run resumes there: the base checkpoint (History size, RID map,
// indexes, the database's birthday; catalog node only), the node checkpoint
// (position in the log, last catalog transaction, the log catalog's work in
// progress, parsed URIDs) and the splitter's open transactions ("spltr").
// The three are written into one stage and replaced together (StagedFileSet
// "checkpoints.NODEnnnn" of the database directory), after the History
// records they cover are on disk and after the log catalog's own files: a
// save that fails or is cut short leaves the previous checkpoint, which
// agrees with the History (cut back to the size it names) and with the log
// catalog (which takes back what it holds beyond it).
//
// Storages that are current up to the end of the log are not walked: when
// the saved walk stopped at the log's last record and no archived file came
// after the last one it walked, a walk would only read its checkpoint's
// records again and write back what the storages hold. The checkpoints are
// restored and nothing is written.
//
// While the walk reads the active log, the log catalog's part of the node
// checkpoint stays the state in which the walk left the archived files:
// what the catalog knew of the active log is dropped on restore (those
// records are archived under a file number later), and the records from
// there up to the checkpoint are counted again while the log is positioned.
//
// Failures that are not the data's fault (a store or checkpoint that
// cannot be opened, a log that cannot be opened, a state that cannot be
// saved) end the operation with their key; the storages are rebuilt only
// when they belong to another database (birthday) or another format, or
// when their checkpoints no longer match the log, with a trace line saying
// why.
#ifndef QEV_HISTORY_ARCHEOLOGIST_H
#define QEV_HISTORY_ARCHEOLOGIST_H

#include <unicode/unistr.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/Block.h"
#include "foundation/Object.h"
#include "foundation/RunLock.h"
#include "foundation/SQLU_LSN.h"
#include "history/ATCS.h"
#include "history/ArcheoRet.h"
#include "history/HistoryEntry.h"
#include "history/RIDMap.h"
#include "history/STSPackage.h"
#include "history/SysTables.h"
#include "history/TFTMap.h"
#include "history/TIx.h"
#include "history/URIDSet.h"
#include "logs/SUniqueID.h"

class Completisator;
class DB2CLIConnection;
class DB2Log;
class DB2LogRecord;
class DB2LogSplitter;
class FileStorage;
class FilterRules;
class MetaInformer;
class Registrator;
class StagedFileSet;
class Storage;
class TransactionParser;

class Archeologist : public Object {
 public:
  // Composes the options; nothing is opened, read or created. An empty
  // path stands for "./sysstorage".
  Archeologist(DB2CLIConnection& conn, short node, const std::string& sysStoragePath, bool readOnly);
  // Without connection: node -1, empty path.
  Archeologist();
  ~Archeologist() override;
  Archeologist(const Archeologist&) = delete;
  Archeologist& operator=(const Archeologist&) = delete;

  // Closes and frees the History store and the Completisator, empties the
  // indexes, the RID map and the URID set and gives the walk's state, the
  // options and the connection their initial values. The catalog-table
  // structures, the alive-tables snapshot, the paths, the birthday and the
  // last transaction survive.
  void Reset() override;
  void Dump(Registrator& reg) const override;
  // The same as Reset.
  void Clear();

  // --- Connection, paths and options ---
  void ConnectTo(DB2CLIConnection& conn) { m_pConnection = &conn; }
  // "QEV0158E" when no connection is set.
  void MustBeConnected() const;
  // The database directory, or with node the node directory
  // ("NODE%04d/"), each ending in "/". Needs the connection. A database
  // name that cannot name a directory below the system-storage path (empty,
  // ".", "..", or holding '/'): "QEV0444E".
  std::string GetStoragePath(bool node) const;
  // The log catalog of a walk; null detaches.
  void Attach(MetaInformer* metaInformer) { m_pMetaInformer = metaInformer; }
  // First log file of the walk; -n means the last n files. A restored node
  // checkpoint replaces it with the start of the stored history.
  void SetStartALFID(int alfid) { m_StartALFID = alfid; }
  int GetStartALFID() const { return m_StartALFID; }
  // Remote database: no birthday identity check.
  void SetOptionX(bool on) { m_bOptionX = on; }
  bool GetOptionX() const { return m_bOptionX; }
  void SetAmnesic(bool on) { m_bAmnesic = on; }
  bool GetAmnesic() const { return m_bAmnesic; }
  bool IsReadOnly() const { return m_bReadOnly; }
  short GetNode() const { return m_Node; }
  void SetUserLogPath(const std::string& path) { m_UserLogPath = path; }
  void SetLogCacheBase(const std::string& path) { m_LogCacheBase = path; }
  // The highest log position already walked into the history.
  SQLU_LSN GetLastLSN() const { return m_LastLSN; }
  DB2CLIConnection* GetConnection() const { return m_pConnection; }
  const std::string& GetSysStoragePath() const { return m_SysStoragePath; }
  const STSPackage& GetSTSPackage() const { return m_STSPackage; }
  const ATCS& GetATCS() const { return m_ATCS; }

  // --- System storages ---
  // Deletes the database directory with the storages of every node.
  // "QEV0158E" without connection, before anything is touched.
  void EraseSysStorages();
  // The same without the connection check.
  void KillFiles();
  // Removes one file of the database directory, or of the node directory;
  // a name that would leave the directory, or a failing removal, is
  // ignored.
  void KillFile(bool node, const std::string& name);
  // Makes sure the node directory exists and is writable (leaving the empty
  // file "writechk" in it); "QEV0283E" with the path otherwise. A read-only
  // or amnesic tracker only looks and goes on when it is missing.
  void CheckForSysStorageDir();
  // Takes the lock of the database's storages, "<system-storage path>/
  // <database>.lock": exclusive for a tracker that writes them, shared for
  // one that only reads (which creates no lock file). Held until the
  // tracker is destroyed. "QEV0840E" when another run holds it.
  void LockSysStorages();

  // --- Checkpoints ---
  // The flags of SaveCheckpoint and RestoreCheckpoint: which part failed.
  enum { CPOR_SUCCESS = 0, CPOR_FBASE = 1, CPOR_FNODE = 2 };
  // "CPOR_SUCCESS", "CPOR_FBASE", "CPOR_FNODE", "CPOR_FBASE+CPOR_FNODE".
  static std::string CheckpointResultName(int flags);
  // Quick check of the base (false) or node (true) checkpoint: framing,
  // signature, version and, for the base, the birthday (unless OptionX).
  // A file that does not exist is not valid; one that exists but cannot be
  // opened: "QEV0790E".
  bool ValidateCheckpoint(bool node);
  // Write one checkpoint file whole (into the stage of SaveCheckpoint while
  // it runs); false when it cannot be created. A write error throws.
  bool SaveBaseCheckpoint();
  bool SaveNodeCheckpoint();
  // Read one checkpoint file into the tracker; false when it is missing,
  // too small, unreadable, of another version, (base) of another database
  // or longer than the History store. A missing or malformed item throws
  // the block's key; a file that exists but cannot be opened "QEV0790E".
  bool RestoreBaseCheckpoint();
  bool RestoreNodeCheckpoint();
  // Saves the log catalog and then the checkpoint files together, at most
  // once per interval unless final. A splitter state that cannot be saved:
  // "QEV0791E".
  int SaveCheckpoint(bool final);
  // Restores both checkpoints and the splitter's state and positions the
  // walk's log just after the saved record. A log that cannot be opened:
  // "QEV0108E".
  int RestoreCheckpoint();
  // Process-wide, for tests: the walk runs over storages that are current
  // too, as it did before it looked (true), to show that it writes them
  // back as they are.
  static void SetWalkWhenCurrent(bool on);
  // The process-wide time before which a non-final save is skipped.
  static void SetNextSaveTime(time_t t);
  static time_t GetNextSaveTime();

  // --- Building the system storages ---
  // Prepares the storages: directory, catalog-table structures, History
  // store (or amnesic mode), alive-tables snapshot. rebuild: the user asked
  // for a rebuild (and erased the storages). Virtual, like the look-ups,
  // so a tracker that answers from a script can leave the storages alone.
  virtual void InitializeSysStorages(bool rebuild);
  // Brings the storages up to date by one walk over the log, from the
  // checkpoint when incremental and the checkpoints are valid, else from
  // the first log file. lite is the log catalog's mode.
  virtual void CreateSysStorages(bool incremental, bool lite);
  // Positions the walk's log at its first record.
  void RewindSource();
  // The walk's next record; false at the end.
  bool RetrieveRecord(DB2LogRecord& rec);

  // --- Progress trace of the walk: records per log file ---
  void ashow_Start();
  void ashow_SetUp(const std::string& label);
  // Counts one record read from the file named label; true when the
  // previous file's stretch was reported.
  bool ashow_Check(const std::string& label);
  void ashow_Show();
  void ashow_Finish();

  // --- History entries in force ---
  // The entry of table tid/fid in force at time t (or log position u):
  // aret_Success with the entry, aret_NotExists with the DROP entry of a
  // table dropped before t, aret_NoDataFound (out untouched) when the
  // History does not know the table then.
  ArcheoRet GetHistoryEntry(HistoryEntry& out, int tid, int fid, long t);
  ArcheoRet GetHistoryEntry(HistoryEntry& out, int tid, int fid, const SUniqueID& u);
  // The same without a copy: the entry as the tracker keeps it (null when
  // there is none), valid until the next History read; ret takes the
  // answer, position (when given) the entry's record number or -1.
  const HistoryEntry* HistoryEntryInForce(int tid, int fid, long t, ArcheoRet& ret, int* position = nullptr);
  const HistoryEntry* HistoryEntryInForce(int tid, int fid, const SUniqueID& u, ArcheoRet& ret,
                                          int* position = nullptr);
  // The entry of table space tsid in force at t (or u); a drop later than t
  // is returned too, since it holds the table space as it was.
  ArcheoRet GetSTSEntry(HistoryEntry& out, int tsid, long t);
  ArcheoRet GetSTSEntry(HistoryEntry& out, int tsid, const SUniqueID& u);

  // The entries of the History with from <= tstamp <= to, each as its DDL
  // comment, info comment and statement (and with withStructure its column
  // definitions); "history not initialized" without History store.
  void PrintHistory(FILE* out, bool withStructure, long from, long to);

  // --- Catalog-transaction parser and recording ---
  // Enters the catalog changes of one committed transaction, a store of its
  // records in log order (the splitter's collection of catalog records, or
  // the transaction's own store), into the History: tables created,
  // columns added, tables dropped or reorganised, unique and primary-key
  // constraints added or dropped, table spaces created or dropped. Nothing
  // happens for a null or empty store or in amnesic mode. Without a log
  // catalog attached, a transaction whose URID was parsed before is
  // skipped and a new one's URID is added to the set; during a walk (log
  // catalog attached) the walk adds it. The first parse copies the
  // catalog-table structures of the package ("QEV0441E" when one of the five
  // is missing). The store is only read; a damaged catalog record breaks
  // its statement's chain (a trace line) and the parse goes on.
  virtual void ParseTransaction(Storage* transaction);
  // Appends one entry to the History store and keeps the indexes and the
  // RID map in step. Refused (nothing written): an action outside
  // ha_CreateTable..ha_DropTablespace, a table event of a virtual object
  // (TID and FID 0), a create or drop with an empty structure. A table
  // event with TID -1 (incomplete) is written but not indexed. Without a
  // History store: "QEV0181E".
  void MemorizeAction(const HistoryEntry& entry);
  // The tracker's own catalog-table identifiers and structures, as the
  // parser uses them.
  const SysTables& GetSysTables() const { return m_SysTables; }

  // --- Activity queries ---
  // Whether table tid/fid has, with from <= time <= to, an event of one of
  // the actions; only create, drop, reorganise and alter count, and an
  // alter only when it changed the number of columns. False when from > to.
  bool CARD_HasElementOf(int tid, int fid, long from, long to, const std::set<HistoryAction>& actions);
  // Appends the entries of the index elements with from <= time <= to, in
  // list order.
  void GetTimeframeActivity(long from, long to, const TFIxes& list, std::vector<HistoryEntry>& out);
  // The same for table tid/fid, or with both 0 for every table in turn.
  void GetTimeframeActivity(long from, long to, int tid, int fid, std::vector<HistoryEntry>& out);
  // Appends, in History order, the entries with from <= time <= to (or
  // between the two log positions) that match the identifiers (-1: any),
  // the names (empty: any; node group and table space as the table had them
  // then) and the table list ("creator.name" each; null or empty: any).
  // Nothing in amnesic mode or without a History store.
  void AdvancedActivityCollector(std::vector<HistoryEntry>& out, long from, long to, int tid, int fid,
                                 const icu::UnicodeString& nodeGroup, const icu::UnicodeString& tablespace,
                                 const icu::UnicodeString& creator, const icu::UnicodeString& name,
                                 std::vector<icu::UnicodeString>* tables);
  void AdvancedActivityCollector(std::vector<HistoryEntry>& out, SUniqueID from, SUniqueID to, int tid, int fid,
                                 const icu::UnicodeString& nodeGroup, const icu::UnicodeString& tablespace,
                                 const icu::UnicodeString& creator, const icu::UnicodeString& name,
                                 std::vector<icu::UnicodeString>* tables);
  // Whether the History holds a change with from <= time <= to, whatever
  // log it was read from: the answers of the lookups by time may differ
  // across the span. False in amnesic mode, without a History store and
  // when from > to.
  virtual bool HasHistoryBetween(long from, long to);

  // --- Lookups by table and time ---
  // Each asks the History (not for table space 0), then backups, the
  // alive-tables snapshot and the live catalog, and returns aret_Success
  // from the first that knows the table at that moment, else the History's
  // answer (aret_NotExists with the dropped table's names filled in, or
  // aret_NoDataFound). Null outputs are not wanted; outputs no source
  // fills stay as they were. Names come back ready for SQL: a name that is
  // not an ordinary upper-case identifier is delimited (not in amnesic
  // mode). The time forms of the name and table-space lookups are virtual,
  // so a test can hand a report a tracker that answers from a history of
  // its own.
  virtual ArcheoRet GetCorrectTableName(long t, int tid, int fid, icu::UnicodeString* owner,
                                        icu::UnicodeString* name);
  ArcheoRet GetCorrectTableName(const SUniqueID& u, int tid, int fid, icu::UnicodeString* owner,
                                icu::UnicodeString* name);
  // Node group and data, index and long table spaces. The History answers
  // only node group and data table space.
  virtual ArcheoRet GetCorrectNGTS(long t, int tid, int fid, icu::UnicodeString* nodeGroup,
                                   icu::UnicodeString* tablespace, icu::UnicodeString* indexTablespace,
                                   icu::UnicodeString* longTablespace);
  ArcheoRet GetCorrectNGTS(const SUniqueID& u, int tid, int fid, icu::UnicodeString* nodeGroup,
                           icu::UnicodeString* tablespace, icu::UnicodeString* indexTablespace,
                           icu::UnicodeString* longTablespace);
  // The structure lookups are virtual as well, so a test can hand the
  // detailed report the column layouts of a history of its own.
  virtual ArcheoRet GetCorrectTableStructure(long t, int tid, int fid, std::vector<SDB2LogRecordDataField>* out);
  virtual ArcheoRet GetCorrectTableStructure(int tid, int fid, const SUniqueID& u,
                                             std::vector<SDB2LogRecordDataField>* out);
  // The columns of the table at the moment where the History answers for
  // them (GetCorrectTableStructure gives aret_Success with them then), as
  // the tracker keeps them: no copy, valid until the next History read.
  // key names them for as long as the History is not replaced, so that a
  // reader may keep its own copy by the key. Null, with key 0, for every
  // other answer: GetCorrectTableStructure asks all sources.
  const std::vector<SDB2LogRecordDataField>* GetHistoryTableStructure(long t, int tid, int fid, uint64_t& key);
  const std::vector<SDB2LogRecordDataField>* GetHistoryTableStructure(int tid, int fid, const SUniqueID& u,
                                                                      uint64_t& key);
  // The moments around the one asked for at which the History gives the
  // same answer (the same entry in force, verdict and structure, so the
  // same key): those strictly between the nearest moments of the table's
  // History entries below and above it. Empty (Holds nothing) when the
  // moment is one of those.
  template <class When>
  struct HistorySpan {
    bool valid = false;
    bool hasLow = false;
    bool hasHigh = false;
    When low{};
    When high{};
    bool Holds(const When& w) const { return valid && (!hasLow || low < w) && (!hasHigh || w < high); }
  };
  // The same with the span of moments the answer holds for, while the
  // History is not changed.
  const std::vector<SDB2LogRecordDataField>* GetHistoryTableStructure(long t, int tid, int fid, uint64_t& key,
                                                                      HistorySpan<long>& span);
  const std::vector<SDB2LogRecordDataField>* GetHistoryTableStructure(int tid, int fid, const SUniqueID& u,
                                                                      uint64_t& key, HistorySpan<SUniqueID>& span);
  // The page size of table space tid: the History, then backups, then the
  // catalog (the snapshot is not asked).
  ArcheoRet GetCorrectPageSize(long t, int tid, uint32_t* pageSize);
  // Name, table spaces and structure together; each group only when all its
  // outputs are given. The first answer other than aret_Success is
  // returned at once.
  ArcheoRet GetInformationAboutTable(long t, int tid, int fid, icu::UnicodeString* owner, icu::UnicodeString* name,
                                     icu::UnicodeString* nodeGroup, icu::UnicodeString* tablespace,
                                     icu::UnicodeString* indexTablespace, icu::UnicodeString* longTablespace,
                                     std::vector<SDB2LogRecordDataField>* structure);

 protected:
  // The sources of the lookups. The History sources return the History's
  // answer; the others true when they filled the outputs. The snapshot and
  // catalog sources answer only for a table created no later than t: a
  // table that reused the identifiers of a dropped one is never taken for
  // it.
  ArcheoRet GetTableNameFromStorages(long t, int tid, int fid, icu::UnicodeString* owner, icu::UnicodeString* name);
  ArcheoRet GetTableNameFromStorages(const SUniqueID& u, int tid, int fid, icu::UnicodeString* owner,
                                     icu::UnicodeString* name);
  ArcheoRet GetNGTSFromStorages(long t, int tid, icu::UnicodeString* nodeGroup, icu::UnicodeString* tablespace);
  ArcheoRet GetNGTSFromStorages(const SUniqueID& u, int tid, icu::UnicodeString* nodeGroup,
                                icu::UnicodeString* tablespace);
  ArcheoRet GetTableStructureFromStorages(long t, int tid, int fid, std::vector<SDB2LogRecordDataField>* out);
  ArcheoRet GetTableStructureFromStorages(const SUniqueID& u, int tid, int fid,
                                          std::vector<SDB2LogRecordDataField>* out);
  ArcheoRet GetPageSizeFromStorages(long t, int tid, uint32_t* pageSize);

  bool GetTableNameFromBackup(long t, int tid, int fid, icu::UnicodeString* owner, icu::UnicodeString* name);
  bool GetNGTSFromBackup(long t, int tid, int fid, icu::UnicodeString* nodeGroup, icu::UnicodeString* tablespace,
                         icu::UnicodeString* indexTablespace, icu::UnicodeString* longTablespace);
  bool GetTableStructureFromBackup(long t, int tid, int fid, std::vector<SDB2LogRecordDataField>* out);
  bool GetPageSizeFromBackup(long t, int tid, uint32_t* pageSize);

  bool GetTableNameFromATCS(long t, int tid, int fid, icu::UnicodeString* owner, icu::UnicodeString* name);
  bool GetNGTSFromATCS(long t, int tid, int fid, icu::UnicodeString* nodeGroup, icu::UnicodeString* tablespace,
                       icu::UnicodeString* indexTablespace, icu::UnicodeString* longTablespace);
  bool GetTableStructureFromATCS(long t, int tid, int fid, std::vector<SDB2LogRecordDataField>* out);

  bool GetTableNameFromDB(long t, int tid, int fid, icu::UnicodeString* owner, icu::UnicodeString* name);
  bool GetNGTSFromDB(long t, int tid, int fid, icu::UnicodeString* nodeGroup, icu::UnicodeString* tablespace,
                     icu::UnicodeString* indexTablespace, icu::UnicodeString* longTablespace);
  bool GetTableStructureFromDB(long t, int tid, int fid, std::vector<SDB2LogRecordDataField>* out);
  bool GetPageSizeFromDB(long t, int tid, uint32_t* pageSize);

  // The History entry at record number pos.
  void ReadHistoryEntry(int pos, HistoryEntry& out);
  // The same as the entry cache keeps it: valid until the next History read.
  const HistoryEntry& HistoryEntryAt(int pos);
  // The same, read from the store without keeping it: for walks over many
  // entries, which would only push out the ones asked for again and again.
  void LoadHistoryEntry(int pos, HistoryEntry& out);

  // Members in the order of the tracker's state.
  FileStorage* m_pHistory = nullptr;  // owned; null when no History is kept
  RIDMap m_RIDMap;                    // catalog row RID -> latest entry of the alive table
  TFTMap m_TFTMap;                    // per-table index of the History
  std::vector<TIx> m_TSIxs;           // table-space index of the History
  STSPackage m_STSPackage;            // structures of the catalog tables
  bool m_bCheckpointed = false;       // a checkpoint was restored or a save attempted in this walk
  int32_t m_LastTranTime = 0;         // time of the last committed catalog transaction parsed
  SQLU_LSN m_LastTranURID = ZeroLSN;  // its URID
  int32_t m_ALFID = -1;               // highest log file ID walked, -1 none
  SQLU_LSN m_LastLSN = ZeroLSN;       // highest LSN of a valid record walked
  int32_t m_HistorySize = 0;          // History records the current state covers
  Block m_MetaBlock;                  // the log catalog's checkpoint data
  bool m_bReadOnly = false;
  int16_t m_Node = -1;
  int32_t m_Birthday = 0;           // creation time of the database's catalog
  int32_t m_StartALFID = INT_MIN;   // first log file of the walk; INT_MIN not set
  std::string m_LogCacheBase;
  uint32_t m_RecordCount = 0;       // records retrieved since the walk started or rewound
  URIDSet m_URIDSet;                // committed catalog transactions parsed
  MetaInformer* m_pMetaInformer = nullptr;  // not owned; attached for a walk
  DB2Log* m_pLog = nullptr;                 // not owned; the walk's log reader
  DB2LogSplitter* m_pSplitter = nullptr;    // not owned; the walk's splitter
  DB2CLIConnection* m_pConnection = nullptr;  // not owned
  std::string m_SysStoragePath;
  bool m_bAmnesic = false;
  std::string m_UserLogPath;
  Completisator* m_pCompletisator = nullptr;  // owned; made by the walk
  ATCS m_ATCS;                                // alive-tables snapshot
  bool m_bOptionX = false;
  // The parser's identifiers and structures of the catalog tables, copied
  // from m_STSPackage by the first parse.
  SysTables m_SysTables;

  // The walk's state beside the members above.
  StagedFileSet* m_pCheckpointSet = nullptr;  // the stage of a running SaveCheckpoint
  // m_MetaBlock holds the log catalog as the walk left the archived files,
  // and stays so while the walk reads the active log.
  bool m_bMetaBlockFrozen = false;
  // The walk's log stands at the first record of its whole window.
  bool m_bSourceAtStart = false;
  // Why the last validated checkpoint was refused, for the trace.
  std::string m_strCheckpointProblem;
  // The saved state of the walk was found unusable by InitializeSysStorages:
  // the walk starts from the first log file.
  bool m_bCheckpointLost = false;

  // Progress trace of the walk.
  std::string m_ashowName = "?";
  time_t m_ashowStart = 0;
  unsigned long m_ashowCount = 0;

 private:
  friend class TransactionParser;

  RunLock m_StorageLock;

  // The largest time and the largest unique ID among the History's first
  // 1, 2, ... entries, kept up with the History as it grows. A search from
  // a bound starts behind every prefix that lies wholly before it: exactly
  // the entries it would skip one by one.
  struct HistoryBounds {
    const FileStorage* of = nullptr;
    std::vector<long> maxTime;
    std::vector<SUniqueID> maxID;
  };
  void ExtendHistoryBounds();
  HistoryBounds m_historyBounds;
  // Entries read from the History by position: an entry never changes once
  // written, while lookups at every operation of a report ask for the same
  // few again and again.
  std::map<int, HistoryEntry> m_entryCache;
  // Counts the Histories replaced, emptied or cut back: the key of a
  // History structure holds it (GetHistoryTableStructure).
  uint32_t m_nHistoryGeneration = 0;
  // Called wherever the History is replaced, emptied or cut back.
  void ForgetHistoryCaches() {
    m_historyBounds = {};
    m_entryCache.clear();
    ++m_nHistoryGeneration;
  }

  // The collector over either kind of span, from the History entry `first`.
  template <class Before, class After>
  void CollectActivity(std::vector<HistoryEntry>& out, int first, Before before, After after, int tid, int fid,
                       const icu::UnicodeString& nodeGroup, const icu::UnicodeString& tablespace,
                       const icu::UnicodeString& creator, const icu::UnicodeString& name,
                       std::vector<icu::UnicodeString>* tables);

  // The lookups at a time or a log position, in the order of the sources.
  template <class When>
  ArcheoRet TableNameAt(const When& when, int tid, int fid, icu::UnicodeString* owner, icu::UnicodeString* name);
  template <class When>
  ArcheoRet NGTSAt(const When& when, int tid, int fid, icu::UnicodeString* nodeGroup,
                   icu::UnicodeString* tablespace, icu::UnicodeString* indexTablespace,
                   icu::UnicodeString* longTablespace);
  template <class When>
  ArcheoRet TableStructureAt(const When& when, int tid, int fid, std::vector<SDB2LogRecordDataField>* out);
  template <class When>
  const std::vector<SDB2LogRecordDataField>* HistoryStructureAt(const When& when, int tid, int fid, uint64_t& key,
                                                                HistorySpan<When>* span = nullptr);
  // Checkpoints.
  std::string CheckpointPath(bool node) const { return GetStoragePath(node) + "checkpoint"; }
  std::string NodeDirectoryName(short node) const;
  std::string CheckpointSetName(short node) const;
  // Finishes an interrupted install of this node's checkpoint set and, on
  // another node, of the catalog node's.
  // False when an interrupted save remains: a read-only tracker only looks
  // (it writes nothing); another one gives up a save that cannot be
  // finished, with a warning, and its walk starts from the first log file.
  bool RecoverCheckpointSets();
  // A warning to the user that the saved state of the walk cannot be used
  // (what: the file or set, why: the failure) and the History is built
  // again from the first log file.
  void WarnCheckpointLost(const std::string& what, const std::string& why);
  // ValidateCheckpoint that takes a checkpoint it cannot read for an
  // invalid one (warned).
  bool ValidateReadableCheckpoint(bool node);
  // Opens a checkpoint file for reading: null when it does not exist;
  // "QEV0790E" when it exists but cannot be opened.
  FILE* OpenCheckpoint(bool node);
  // Loads the block of a checkpoint file; false (traced) when the file is
  // missing, too small or cannot be read whole.
  bool LoadCheckpoint(bool node, Block& block, const char* what);
  bool WriteCheckpoint(bool node, const Block& block, const char* what);
  // The fields of the node checkpoint, without the log catalog's part
  // applied; false (traced) when the file cannot be loaded.
  bool ReadNodeCheckpoint();
  // Whether the storages are current up to the end of the log, so that a
  // walk would write back what they hold: the saved walk stopped at the
  // log's last record (in the active log, or at the end of the last
  // archived file with nothing in the active log behind it), no archived
  // file has come after the last one walked, and the saved state can be
  // resumed (catalog, splitter state). Then the checkpoints are restored
  // (the History, its indexes and the walk's position, as a walk would
  // leave them) and true is returned; otherwise nothing is changed but the
  // walk's fields the node checkpoint sets, which a walk restores anew.
  bool RestoreIfCurrent(MetaInformer& catalog);
  // SaveCheckpoint with extra files staged first into the same set.
  int SaveCheckpointWith(bool final, const std::function<void(StagedFileSet&)>& extra);
  // The walk: the log catalog's part of the node checkpoint is frozen as
  // the walk leaves the archived files.
  void FreezeMetaBlock();
  // The repair pass: rewrites the History with the completed entries.
  void RepairHistory();

  static std::string WhenText(long t);
  static std::string WhenText(const SUniqueID& u);
  // The time up to which the other sources may answer after the History's
  // result: the time asked; for a log position open-ended, except when the
  // History found the table dropped before it: then up to the drop, since a
  // live table of the same identifiers created after it is another table.
  long FallbackTime(ArcheoRet storages, int tid, int fid, long t);
  long FallbackTime(ArcheoRet storages, int tid, int fid, const SUniqueID& u);
  // The snapshot's table tid/fid when it was created no later than t.
  const HistoryEntry* SnapshotTable(long t, int tid, int fid) const;
  // Owner and name of the live table tid/fid when it was created no later
  // than t.
  bool LiveTableName(long t, int tid, int fid, icu::UnicodeString& owner, icu::UnicodeString& name);
};

// True when tables is null or empty, or when one of its elements is exactly
// creator + "." + name.
bool CompliantTable(const std::vector<icu::UnicodeString>* tables, const icu::UnicodeString& creator,
                    const icu::UnicodeString& name);

#endif
