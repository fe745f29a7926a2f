// Writer of a scripted workload: a script of DDL and transactions turned
// into the log records DB2 writes for them, while the writer keeps the rows
// of every table at their RIDs on data pages (page x 256 + slot), with the
// page LSNs and the long-field and LOB objects, and the ground truth of
// everything it wrote (WorkloadTruth.h).
//
// The records, as DB2 writes them (type and component/function):
//   every transaction   first an authorisation-id record (0x4E, 12/4); the
//                       commit (0x84, propagatable flag, time and auth id)
//                       or, after a rollback, the abort (0x41)
//   DDL                 the catalog rows through CatalogLogWriter (table
//                       space 0); CREATE TABLE also the data object
//                       manager's create record (4/101), DROP TABLE its drop
//                       record (4/4), both on the table's own ids
//   insert              1/118 (1/130 for the first row of an empty page of a
//                       table that logs empty pages)
//   delete              1/106 (1/129 for the last row of a page)
//   update              1/120 with both row records, or, for a row of the
//                       same length in a table without DATA CAPTURE CHANGES,
//                       the XOR mask of the change: 1/108 over the whole row
//                       after its 8-byte header, or 1/114 over the bytes from
//                       the first to the last that differ
//   LONG VARCHAR        before the row's record, per long-field column: a
//                       new value 0x4E 3/105 (value length at 24) and 0x52
//                       3/113 (the value from body offset 20); a value given
//                       up 0x4E 3/106. Body: 10 u16 length in 512-byte
//                       sectors, 12 u32 position in sectors.
//   LOB                 per LOB column with a new value: 0x4E 5/30 (start),
//                       then 0x52 5/61 (u32 length at 12, u64 byte offset at
//                       16, the data from 28) or, for a NOT LOGGED column,
//                       0x52 5/62; a value that grows in place (the same
//                       segments) only 5/61 with the bytes appended
//   rollback            per record undone, newest first, a compensation
//                       record (0x43) whose compensation LSN is the undone
//                       record's: 1/110, 111, 112 (131, 132 for 130, 129) for
//                       row records, the component's own header for
//                       long-field and LOB records; a rollback to a savepoint
//                       leaves the transaction open, a rollback ends it with
//                       the abort record.
// Records of transactions interleave as the script runs them.
//
// Rows: inserts fill a page up to the table's page budget, then go on to
// the next page; a script may place a row at a RID of its own (any page of
// an SMS table: pages between stay holes). Rows of a table altered by ADD
// COLUMN keep their short record until they are updated.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CatalogLogWriter.h"
#include "TableImageWriter.h"
#include "ValueCodec.h"
#include "WorkloadLog.h"
#include "WorkloadTruth.h"

namespace testkit {

class StandinCatalog;

struct WorkloadTablespace {
  std::string name;
  uint16_t id = 0;
  bool dms = false;
  uint32_t pageSize = 4096;
  uint32_t extentSize = 2;
  uint32_t containers = 2;

  // Its SYSTABLESPACES row.
  CatalogTablespace Catalog() const;
};

struct WorkloadTableSpec {
  CatalogTable table;  // creator, name, tid, fid, tbspace, columns, dataCapture
  std::vector<CatalogIndex> keys;
  bool compressed = false;        // rows in the value-compressed record format
  bool emptyPageRecords = false;  // 130 / 129 for the first / last row of a page
  uint32_t pageBudget = 2400;     // row bytes a page takes before inserts go on
};

enum class UpdateLogging { kAuto, kFull, kFullMask, kPartialMask };

struct WorkloadOptions {
  uint64_t firstLsn = 0x0000002A0000ull;
  uint64_t firstUrid = 0x00000000A000ull;
  uint32_t pagesPerFile = 4;
  uint32_t logid = 1078900000;
  uint32_t firstCid = 1078900000;
  uint32_t cidStep = 3600;
  int codepage = 1208;  // the database's, given to character columns
};

// What a table's objects hold at one moment.
struct StoredTable {
  WorkloadTableSpec spec;  // with the columns the table has then
  size_t truthTable = 0;
  std::map<uint32_t, PlacedPage> pages;  // by object page
  uint32_t pageCount = 0;
  std::vector<uint32_t> dataExtents;      // DMS: the pool extent of each data extent
  Bytes longField;  // the long-field object
  Bytes lob;        // the LOB object, 1024-byte blocks

  // The table's objects as a table-space writer takes them.
  TableObjects Objects(uint32_t seed) const;
};

struct StoredState {
  std::vector<WorkloadTablespace> tablespaces;
  std::vector<StoredTable> tables;
};

struct WorkloadResult {
  WorkloadTruth truth;
  std::optional<StoredState> backup;  // as the online backup holds it
  StoredState live;                   // at the end of the log
  std::map<uint32_t, uint32_t> closeTimes;  // archived file -> when it was closed
  std::vector<std::string> files;           // the log files written
};

class WorkloadWriter {
 public:
  // Writes the log files into logDirectory; committed DDL goes to the
  // catalog when one is given.
  WorkloadWriter(const std::string& logDirectory, const WorkloadOptions& options, StandinCatalog* catalog = nullptr);
  ~WorkloadWriter();
  WorkloadWriter(const WorkloadWriter&) = delete;
  WorkloadWriter& operator=(const WorkloadWriter&) = delete;

  // --- DDL: each statement a transaction of its own, committed at time ---
  void CreateTablespace(const WorkloadTablespace& tablespace, const std::string& authId, uint32_t time);
  void CreateTable(WorkloadTableSpec spec, const std::string& authId, uint32_t time);
  // A nullable column at the end ("CREATOR.NAME").
  void AddColumn(const std::string& table, const CatalogColumn& column, const std::string& authId, uint32_t time);
  void DropTable(const std::string& table, const std::string& authId, uint32_t time);

  // --- Transactions ---
  size_t Begin(const std::string& authId);
  // The row's RID: the given one (page x 256 + slot), or the next free
  // place with 0.
  uint32_t Insert(size_t txn, const std::string& table, CellRow values, uint32_t rid = 0);
  void Update(size_t txn, const std::string& table, uint32_t rid, CellRow values,
              UpdateLogging logging = UpdateLogging::kAuto);
  // An update of some columns by name; the others keep their values.
  void Set(size_t txn, const std::string& table, uint32_t rid, const std::vector<std::pair<std::string, Cell>>& changes,
           UpdateLogging logging = UpdateLogging::kAuto);
  void Delete(size_t txn, const std::string& table, uint32_t rid);
  size_t Savepoint(size_t txn);
  void RollbackTo(size_t txn, size_t savepoint);
  void Commit(size_t txn, uint32_t time);
  void Rollback(size_t txn, uint32_t time);

  // --- The log and the online backup ---
  // The current log file is closed (archived at time).
  void EndFile(uint32_t time);
  // An online backup: it starts, its pages are read at the capture (with
  // every change made until then, committed or not), it ends and closes the
  // current log file.
  void BackupStart(uint32_t time);
  void BackupCapture();
  void BackupEnd(uint32_t time);

  // The current values of a row (as many as it was written with).
  const CellRow& Row(const std::string& table, uint32_t rid) const;
  std::vector<uint32_t> Rids(const std::string& table) const;
  uint64_t NextLsn() const { return m_log.NextLsn(); }
  // The log itself and URIDs, for a generator that writes transactions of
  // its own (no ground truth is kept of them).
  WorkloadLog& Log() { return m_log; }
  uint64_t TakeUrid() { return NewUrid(); }

  // Ends the log; transactions still open stay open. The first active log
  // file is the one the oldest open transaction began in, else the last.
  WorkloadResult Finish();

 private:
  struct LongRef {
    uint32_t length = 0;
    uint32_t position = 0;         // long field: 512-byte units
    std::vector<uint32_t> blocks;  // LOB: first block of each segment
  };
  struct RowState {
    CellRow values;
    size_t columnsWritten = 0;
    Bytes image;
    std::map<size_t, LongRef> longs;  // by column
  };
  struct TableState;
  struct Undo;
  struct Txn;

  TableState& Table(const std::string& name);
  const TableState& Table(const std::string& name) const;
  Txn& Transaction(size_t txn);
  uint64_t NewUrid() { return m_nextUrid++; }
  LoggedRecord Write(Txn& t, uint16_t type, const Bytes& body, uint64_t compensationLsn = 0, uint16_t flags = 0);
  void Started(Txn& t);
  size_t NewOperation(Txn& t, const TableState& table, char action, uint8_t function, uint32_t rid, uint64_t lsn);
  Bytes Image(const TableState& table, const RowState& row) const;
  std::vector<std::string> Texts(const TableState& table, const CellRow& values) const;
  uint32_t Place(TableState& table, size_t size, uint32_t rid);
  void Fill(TableState& table, uint32_t rid, long delta);
  void PushRowUndo(Txn& t, uint64_t lsn, Bytes compensation, const std::string& table, uint32_t rid, size_t operation,
                   std::optional<RowState> before);
  // Long values: the records that bring row's long columns from before
  // (null: none) to its values.
  void WriteLongValues(Txn& t, TableState& table, const RowState* before, RowState& row);
  void Undone(Txn& t, size_t from);
  void DdlBegin(const std::string& authId);
  std::vector<LoggedRecord> DdlCommit(uint32_t time, const std::string& authId);
  StoredState Store() const;
  StoredTable Store(const TableState& table) const;
  StoredRows Rows(const TableState& table, uint64_t lsn) const;

  WorkloadOptions m_options;
  StandinCatalog* m_catalog;
  WorkloadLog m_log;
  std::unique_ptr<CatalogLogWriter> m_ddl;
  uint64_t m_nextUrid;
  std::vector<WorkloadTablespace> m_tablespaces;
  std::map<std::string, std::unique_ptr<TableState>> m_tables;
  std::vector<std::unique_ptr<Txn>> m_txns;
  WorkloadTruth m_truth;
  std::map<uint16_t, size_t> m_catalogTables;  // catalog table id -> truth table
  std::map<uint16_t, uint32_t> m_nextExtent;   // DMS table space -> its next free extent
  std::optional<StoredState> m_backup;
  std::map<size_t, StoredRows> m_backupRows;
};

// Seconds since 1970 as local time: "yyyymmddhhmmss", and the catalog's
// "yyyy-mm-dd hh:mm:ss.000000".
std::string LocalTimestamp(uint32_t seconds);
std::string CatalogTimestamp(uint32_t seconds);

}  // namespace testkit
