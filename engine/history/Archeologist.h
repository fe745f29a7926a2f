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
// table and time). The checkpoints, the initialisation and walk, the
// catalog-transaction parser, the recording of history actions and the
// activity queries join them as members of this class.
#ifndef QEV_HISTORY_ARCHEOLOGIST_H
#define QEV_HISTORY_ARCHEOLOGIST_H

#include <unicode/unistr.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/Block.h"
#include "foundation/Object.h"
#include "foundation/SQLU_LSN.h"
#include "history/ATCS.h"
#include "history/ArcheoRet.h"
#include "history/HistoryEntry.h"
#include "history/RIDMap.h"
#include "history/STSPackage.h"
#include "history/TFTMap.h"
#include "history/TIx.h"
#include "history/URIDSet.h"
#include "logs/SUniqueID.h"

class Completisator;
class DB2CLIConnection;
class DB2Log;
class DB2LogSplitter;
class FileStorage;
class MetaInformer;
class Registrator;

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
  // The entry of table space tsid in force at t (or u); a drop later than t
  // is returned too, since it holds the table space as it was.
  ArcheoRet GetSTSEntry(HistoryEntry& out, int tsid, long t);
  ArcheoRet GetSTSEntry(HistoryEntry& out, int tsid, const SUniqueID& u);

  // The entries of the History with from <= tstamp <= to, each as its DDL
  // comment, info comment and statement (and with withStructure its column
  // definitions); "history not initialized" without History store.
  void PrintHistory(FILE* out, bool withStructure, long from, long to);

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

  // Progress trace of the walk.
  std::string m_ashowName = "?";
  time_t m_ashowStart = 0;
  unsigned long m_ashowCount = 0;

 private:
  // The lookups at a time or a log position, in the order of the sources.
  template <class When>
  ArcheoRet TableNameAt(const When& when, int tid, int fid, icu::UnicodeString* owner, icu::UnicodeString* name);
  template <class When>
  ArcheoRet NGTSAt(const When& when, int tid, int fid, icu::UnicodeString* nodeGroup,
                   icu::UnicodeString* tablespace, icu::UnicodeString* indexTablespace,
                   icu::UnicodeString* longTablespace);
  template <class When>
  ArcheoRet TableStructureAt(const When& when, int tid, int fid, std::vector<SDB2LogRecordDataField>* out);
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

#endif
