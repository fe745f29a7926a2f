#ifndef QEV_HISTORY_METAINFORMER_H
#define QEV_HISTORY_METAINFORMER_H

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/SQLU_LSN.h"
#include "history/SCatalogLog.h"
#include "history/SCatalogTransaction.h"
#include "history/StoredTranCatalog.h"

class Block;
class DB2ArchiveLog;
class DB2LogRecord;
class Registrator;

// The log catalog: for every log file and every transaction met in the
// catalog-history walk, where the records lie and when the transactions
// ended. The walk hands it every record (Process); finished files become
// entries of the log catalog, finished transactions entries of the
// transaction catalog. A file is reliable once every transaction with
// records in it is accounted for; records of a reliable file are ignored
// when the walk passes over it again.
//
// Full mode keeps the transaction catalog and, per file, the URIDs and
// tables met in it; lite mode keeps neither and gives each file instead the
// span of log files and times of the transactions around it. The mode is
// stored with the catalog and wins over the one given at construction.
//
// The catalog lives in the directory <base>/<DATABASE>/NODEnnnn in the
// stores "Transactions" and "LogFiles" and the 5-byte file "metadata"; each
// save replaces them together (StagedFileSet), so a failed or interrupted
// save leaves the previous catalog in force. The "Transactions" store is the
// exception when the entries in memory all sort behind its records: they
// are appended to it in place, which leaves its records as they were (an
// append cut short leaves at most bytes its header does not count). The
// walk carries its work in progress in a block of the node checkpoint
// (MakeCheckpoint, ReturnToCheckpoint).
//
// Queries run on an opened catalog that no walk is changing. One thread.
class MetaInformer : public Object {
 public:
  typedef std::vector<SCatalogTransaction> TranVector;
  typedef std::vector<SCatalogLog> LogVector;
  static constexpr uint32_t NO_LOG = 0xFFFFFFFFu;

  MetaInformer();
  explicit MetaInformer(bool lite);
  ~MetaInformer() override;
  MetaInformer(const MetaInformer&) = delete;
  MetaInformer& operator=(const MetaInformer&) = delete;

  void Dump(Registrator& reg) const override;

  // --- Collection ---
  // Every member to its initial value, the mode to lite.
  void ClearCatalog(bool lite);
  void SetBasePath(const std::string& path, short node);
  std::string GetBasePath() const { return m_strBasePath; }
  void SetDatabase(const std::string& name) { m_strDBName = name; }
  const std::string& GetDatabase() const { return m_strDBName; }
  // A read-only catalog writes nothing when it opens its files: an
  // interrupted save that would have to be finished makes the opening fail
  // ("QEV0722E").
  void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }
  short GetNodeNumber() const { return m_nNodeNumber; }
  // Empties the catalog for a walk from the first log file, keeping the
  // database, the base path and the node.
  bool RewindToStart(bool lite);
  // Accounts one record of the walk; the reader tells the current log file
  // (0xFFFFFFFF: none, the active log) and its modification time.
  void Process(DB2ArchiveLog* reader, DB2LogRecord* record);
  // A record that a walk accounted before its checkpoint while the reader
  // stood in the active log: one that begins in the last archived file
  // walked and ends in the next file, the first active one then. The
  // checkpoint holds its transaction, but no log file counted it. Once that
  // next file is archived the record is read again and counted for the file
  // the reader now tells, as Process counts it; that file replaces the
  // active log as the start log of a transaction the record began and, in
  // lite mode, as the end log of one it ended. Nothing happens when the
  // reader tells no archived file, or when the entry in progress is that
  // file's already (the record was counted for it before the checkpoint).
  void CountRecordOfActiveLog(DB2ArchiveLog* reader, DB2LogRecord* record);
  // Writes the transactions catalogued in memory to the "Transactions"
  // store once they are many, so that a walk over a long log holds a
  // bounded part of its catalog in memory: appended to the store in place
  // when they sort behind it, else (seldom) with the whole store saved
  // anew. The log catalog and the metadata are not written: the store then
  // holds more than they and the checkpoint know, as after a save that
  // was not followed by its checkpoint.
  void SpillTransactions();
  // The number of entries in memory at which a walk writes them (0: the
  // default); process-wide, for tests.
  static void SetSpillEntries(size_t entries);
  // Closes the entry of the file being read (end of the walk).
  void FlashLastLog() { InsertCurrLog(); }
  void SetLastUpdateTime();
  long GetLastUpdateTime() const { return m_nLastUpdateTime; }
  bool InLiteMode() const { return m_bLite; }
  // Saves the catalog (SaveCatalog), then packs the work in progress into
  // the block; true.
  bool MakeCheckpoint(Block& block);
  // The packing of MakeCheckpoint alone, without saving the catalog: the
  // work in progress as it stands now, for a checkpoint whose catalog files
  // are saved later.
  void PackCheckpoint(Block& block);
  // On a catalog just opened: restores the work in progress from the block.
  // False, with nothing changed, when the catalog holds fewer entries than
  // at the checkpoint. A damaged block throws the block's keys and changes
  // nothing.
  bool ReturnToCheckpoint(Block& block);
  // Whether the catalog's files, as they are on disk, would take the
  // checkpoint block back with nothing to redo: no save of them pending,
  // stores that count at least the entries the block counts, and no log
  // file in progress in the block. Reads the metadata and the stores'
  // headers only; the catalog in memory is not changed.
  bool StandsAtCheckpoint(const Block& block) const;
  // Drops what the catalog knows of the active log: an active-log entry and
  // every transaction that started or ended there.
  void RemoveActiveLog();

  // Steps of the collection.
  void InsertCurrTran(const SCatalogTransaction* transaction);
  void InsertCurrLog();
  void RemoveUnusedTran();
  void CheckLogReliable(unsigned long from, unsigned long to);
  bool TransactionInCatalog(const SQLU_LSN& urid);
  bool TransactionInVector(const SQLU_LSN& urid, TranVector::iterator& it);
  bool LogInCatalog(unsigned long logFile);
  bool LogReliable(unsigned long logFile);

  // The transaction catalog as a whole (read from its store: for tests and
  // small catalogs).
  TranVector GetCatTranVec() const;
  LogVector GetCatLogVec() const { return m_vLogCatalog; }
  const TranVector& GetOpenTransactions() const { return m_vOpenTrans; }
  const SCatalogLog& GetCurrentLog() const { return m_CurrentLog; }

  // --- Files ---
  // Empties the catalog (keeping base path, node and mode), takes the
  // database name upper-cased and loads the metadata and both stores. A
  // store that cannot be read throws with its message key and is left as
  // it is on disk.
  void OpenCatalog(const std::string& name);
  // Loads the three files without emptying the catalog first.
  void OpenFromCheckpoint();
  // Replaces the three files with the catalog in memory.
  void SaveCatalog();
  // The same. The positions are accepted but not used: entries before a
  // position may have changed since it was taken.
  void SaveFromCheckpoint(unsigned logsFrom, unsigned transFrom);
  // One file of the set each; "Transactions" is not written in lite mode.
  void SaveTranCatalog(unsigned from);
  void SaveLogCatalog(unsigned from);
  void SaveMetaData();
  void LoadMetaData();
  void OpenTranCatalog();
  void OpenLogCatalog();
  // Creates the catalog directory and probes it with the file "writechk";
  // "QEV0148E" with the directory when either fails.
  void CheckForOutputDir();
  // The catalog directory: base path, database name, node directory.
  std::string GetCatalogDir() const;

  // A catalog's last update time, mode and first and last catalogued
  // archived log file, read without building a catalog.
  static void GetMetaData(std::string base, std::string database, short node, long& lastUpdate, bool& lite,
                          unsigned long& firstLog, unsigned long& lastLog);
  // "NODE0000" with the node number written over its end.
  static std::string NodeDirectory(short node);
  // Opens the catalog read-only on the calling thread, so that the next
  // opening of the same unchanged files in this process takes its stored
  // transactions as checked. Changes no file and throws nothing: a catalog
  // missing, waiting for recovery or damaged is left to the opening that
  // uses it. Nothing may write the catalog meanwhile.
  static void CheckTransactionsAhead(const std::string& base, const std::string& database, short node);

  // --- Queries ---
  // Log records of a time range: of the files whose time span lies inside it
  // (lite), or of the transactions that ended in it (full).
  int GetRecNumberRange(long from, long to) const;
  // The log files holding the transactions that ended in [from, to]. True
  // when a span was found. bOutOfRange tells that no catalogued transaction
  // falls into the range (the span is then the last archived file);
  // earliest is the earliest catalogued transaction time (full mode). A
  // last file of 0xFFFFFFFF means the span reaches into the active log.
  bool GetLogFilesRange(long from, long to, unsigned long& first, unsigned long& last, bool& bOutOfRange,
                        long& earliest) const;
  // The log files of the transaction with that URID (full mode).
  bool GetLogFilesRange(const SQLU_LSN& urid, unsigned long& first, unsigned long& last) const;
  // The span of the transactions of one log file that ended in [from, to].
  void GetLogFilesRange(unsigned long logFile, long from, long to, unsigned long& first,
                        unsigned long& last) const;
  // The entries of the log catalog the printout lists for [from, to].
  void GetLogFilesRange(long from, long to, LogVector::const_iterator& begin, LogVector::const_iterator& end) const;
  // The reliable log files holding transactions of [from, to] that touch
  // the table (table space), ascending, each once. Always 0.
  int GetLogFilesByTable(int tablespaceId, int tableId, long from, long to, LogVector& out) const;
  int GetLogFilesByTablespace(int tablespaceId, long from, long to, LogVector& out) const;
  // Terminal time of a catalogued transaction, 0 when not catalogued.
  long GetTranTime(const SQLU_LSN& urid) const;
  bool GetCatTranData(const SQLU_LSN& urid, SCatalogTransaction* out) const;
  long GetLastLogFileModifyTime() const;
  SQLU_LSN FirstTransactionID() const;
  SQLU_LSN LastTransactionID() const;
  unsigned long FirstLog() const;
  unsigned long LastLog() const;
  // The last entry that is not the active log, 0xFFFFFFFF when none.
  unsigned long LastArchiveLog() const;
  // Fires the catalog's report lines for [from, to] (ReportWriter events).
  void PrintContents(long from, long to) const;

 private:
  // Counts a record of the transaction urid for log file n in the entry in
  // progress (Process), with its table in full mode when tid is given: a
  // change of file closes the entry before; a file catalogued already
  // counts nothing.
  void CountInFile(DB2ArchiveLog* reader, uint32_t n, const SQLU_LSN& urid, const TIDFID* tid);
  // Full mode: the end of a transaction, taken over into the catalog; the
  // files it spans are evaluated.
  void EndTransaction(SCatalogTransaction&& transaction);
  // The base path, "./sysstorage" when empty.
  std::string BasePathOrDefault() const;
  void SaveFiles(bool logs, bool trans, bool meta);
  // Writes one store of the catalog; keys notes the transactions written.
  void StageStore(const std::string& stagePath, const char* name, bool trans, StoredTranCatalog::Keys& keys) const;
  // Whether every entry in memory sorts behind the store, which can take
  // them at its end.
  bool CanAppendTransactions() const;
  // Appends the first n entries in memory that sort behind the store to it
  // and drops them from memory.
  void AppendTransactions(size_t n);
  void SpillNow();
  void LoadStore(const char* name, bool trans);
  int32_t FindLog(uint32_t logFile) const;
  // The position of the transaction in the catalog, or -1; out, when given,
  // receives the entry.
  int32_t FindTran(const SQLU_LSN& urid, SCatalogTransaction* out = nullptr) const;
  size_t TranCount() const;
  // The greatest URID catalogued; false for an empty catalog.
  bool LastTranKey(uint64_t& key) const;
  // Calls f with every transaction catalog entry in catalog order.
  template <class F>
  void ForEachTran(F f) const;
  template <class Match>
  void CollectReliableLogs(long from, long to, Match match, LogVector& out) const;
  bool ListsTransactionAtOrAfter(const SCatalogLog& entry, long from) const;
  bool ListsTransactionAtOrBefore(const SCatalogLog& entry, long to) const;
  void PrintTableIDs(class ReportWriter& writer, const std::vector<TIDFID>& ids) const;

  // The transaction catalog: the entries of its store, read in place, and
  // the ones the walk catalogued since the store was read or written, in
  // memory. The two never hold the same URID.
  mutable StoredTranCatalog m_StoredTrans;
  TranVector m_vTranCatalog;
  LogVector m_vLogCatalog;
  std::string m_strBasePath;
  std::string m_strDBName;
  bool m_bReadOnly = false;
  // Finishes an interrupted save of the catalog files in dir (read-only:
  // refuses them, see SetReadOnly).
  void RecoverFiles(const std::string& dir) const;
  int32_t m_nLastUpdateTime;
  TranVector m_vOpenTrans;
  SCatalogLog m_CurrentLog;
  bool m_bNewLog;
  // Kept in the checkpoint block's layout. A transaction whose records are
  // read again is passed over by the test on its own first record, so no
  // state spans the records of other transactions.
  bool m_bSkipTran;
  bool m_bLogInCatalog;
  uint32_t m_nLogIndex;
  uint32_t m_nTranIndex;
  uint32_t m_nCheckpointLogs;
  uint32_t m_nCheckpointTrans;
  bool m_bSkipOpenCheck;
  short m_nNodeNumber;
  bool m_bLite;
  // The number of entries in memory at which SpillTransactions writes next.
  size_t m_nNextSpill;
};

// The file name of a log file number: "S0000042.LOG", or "<ACTIVE LOG>" for
// 0xFFFFFFFF.
std::string LFIDToFN(unsigned long logFile);

#endif
