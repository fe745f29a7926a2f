// What a scripted workload wrote, as tests compare a reader's findings with
// it: every record of the log, every transaction with its end, every row
// operation with its before and after values as the log reader's text
// (ValueCodec.h), the tables with the columns they had when, where the log
// files went, the online backup, and the rows the backup and the live
// table spaces hold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HostBytes.h"
#include "SystemCatalog.h"

namespace testkit {

// One record as it stands in the log.
struct LoggedRecord {
  uint64_t lsn = 0;
  uint32_t size = 0;        // header and body
  uint16_t type = 0;
  uint64_t urid = 0;
  uint32_t file = 0;        // the file the record begins in
  uint32_t headerFile = 0;  // the file holding the end of its 20-byte header (where a reader finds it)
  uint32_t lastFile = 0;    // the file holding its last byte
};

// One incarnation of a table: from its CREATE TABLE to its DROP TABLE (a
// table created again under the same name is a new incarnation). Catalog
// tables (SYSIBM, table space 0) have no columns here.
struct ExpectedTable {
  std::string creator;
  std::string name;
  uint16_t tid = 0;
  uint16_t fid = 0;
  std::string tablespace;
  bool catalog = false;
  std::vector<CatalogColumn> columns;  // all columns it ever had, in order
  // From the commit LSN of each DDL on, the number of columns the table
  // has: the CREATE TABLE, then each ALTER TABLE ADD COLUMN.
  std::vector<std::pair<uint64_t, size_t>> columnCounts;
  uint64_t createdLsn = 0;  // commit LSN of its CREATE TABLE (0 for catalog tables)
  uint64_t droppedLsn = 0;  // commit LSN of its DROP TABLE, 0 while it lives

  std::string FullName() const { return creator + "." + name; }
  // Columns at a log position (after every DDL committed before it).
  size_t ColumnsAt(uint64_t lsn) const;
  std::vector<std::string> ColumnNames(size_t count) const;
};

// One row operation: an insert, delete or update of a user table, or a row
// change of a catalog table (without values).
struct ExpectedOperation {
  uint64_t lsn = 0;          // of its data-manager record
  size_t transaction = 0;    // index into WorkloadTruth::transactions
  size_t table = 0;          // index into WorkloadTruth::tables
  char action = 'I';         // 'I', 'D', 'U'
  uint8_t function = 0;      // 118, 130; 106, 129; 120, 108, 114
  uint32_t rid = 0;
  // Values as the reader's text, one per column the table had then; empty
  // for the side an operation does not have (and for catalog rows).
  std::vector<std::string> before;
  std::vector<std::string> after;
  // The row records before and after (as the data page holds them).
  Bytes beforeImage;
  Bytes afterImage;
  // Mask of a masked update: its offset into the row record and its bytes.
  uint16_t maskOffset = 0;
  Bytes mask;
  // Undone by a rollback to a savepoint in a transaction that went on.
  bool compensated = false;
};

struct ExpectedTransaction {
  enum class End { kCommitted, kRolledBack, kOpen };
  uint64_t urid = 0;
  std::string authId;
  End end = End::kOpen;
  uint32_t commitTime = 0;  // seconds since 1970, when committed
  uint64_t firstLsn = 0;
  uint64_t endLsn = 0;      // of its commit or abort record; 0 while open
  uint32_t firstFile = 0;
  uint32_t lastFile = 0;
  bool ddl = false;         // changed the catalog
  std::vector<size_t> operations;  // in log order
};

// Rows of a table by RID, each as its values' texts.
using RowTexts = std::map<uint32_t, std::vector<std::string>>;

// What a table's data object holds at one moment.
struct StoredRows {
  RowTexts texts;
  std::map<uint32_t, Bytes> images;       // the row records, by RID
  std::map<uint32_t, uint64_t> pageLsns;  // the pages the object has, with their LSNs
};

struct ExpectedBackup {
  std::string timestamp;  // yyyymmddhhmmss, local time
  uint32_t startTime = 0;
  uint32_t endTime = 0;
  uint64_t startLsn = 0;    // the log position when it started
  uint64_t captureLsn = 0;  // its pages hold the changes up to here
  uint64_t endLsn = 0;
  uint32_t firstFile = 0;
  uint32_t lastFile = 0;
  std::vector<std::string> tablespaces;
  std::vector<std::string> files;  // session files, once written
};

struct WorkloadTruth {
  std::vector<LoggedRecord> records;
  std::vector<ExpectedTransaction> transactions;
  std::vector<ExpectedOperation> operations;
  std::vector<ExpectedTable> tables;
  uint32_t fileCount = 0;        // S0000000.LOG ... written
  uint32_t firstActiveFile = 0;  // files below it are archived
  std::string archiveDir;        // where the archived files lie, once installed
  std::string logPath;           // where the active files lie, once installed
  std::optional<ExpectedBackup> backup;
  // Rows the online backup and the live tables hold (uncommitted changes
  // included, as pages hold them), by table index.
  std::map<size_t, StoredRows> backupRows;
  std::map<size_t, StoredRows> liveRows;

  // The committed rows of a table at a log position: the operations of the
  // transactions committed before it, applied in log order (compensated
  // ones left out). Every row has the columns the table had at the
  // position; a column added later than a row's write reads NULL.
  RowTexts CommittedRows(size_t table, uint64_t lsn) const;
  const ExpectedOperation* OperationAt(uint64_t lsn) const;
  const ExpectedTransaction* TransactionOf(uint64_t urid) const;
  // The incarnation of a table that lives at the end of the log (or was
  // the last one), by "CREATOR.NAME"; throws when there is none.
  size_t Table(const std::string& fullName) const;
  // All incarnations of a table, oldest first.
  std::vector<size_t> Incarnations(const std::string& fullName) const;
};

}  // namespace testkit
