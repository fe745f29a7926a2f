// Writer of the log records DB2 writes for DDL: inserts, deletes and updates
// of the rows of SYSIBM.SYSTABLES, SYSCOLUMNS, SYSINDEXES, SYSINDEXCOLUSE and
// SYSTABLESPACES (table space 0, table ids of SystemCatalog), each row image
// in the normal row layout of its catalog table, and the table
// reorganisation record.
//
// The records of one statement come in DB2's order:
//   CREATE TABLE      SYSTABLES insert, one SYSCOLUMNS insert per column;
//                     then each key as an added index
//   ADD COLUMN        a SYSCOLUMNS insert per column, the SYSTABLES update
//                     (COLCOUNT)
//   index, primary key or unique constraint added
//                     SYSINDEXES insert, a SYSINDEXCOLUSE insert per column,
//                     for a primary key a SYSCOLUMNS update per key column
//                     (KEYSEQ), the SYSTABLES update (KEYCOLUMNS, KEYOBID)
//   index dropped     SYSINDEXES delete, SYSINDEXCOLUSE deletes, for a
//                     primary key the SYSCOLUMNS updates, the SYSTABLES update
//   DROP TABLE        each index dropped as DROP INDEX drops it (ending with
//                     the SYSTABLES update, which names the table's row
//                     whatever the order that follows); then the SYSCOLUMNS
//                     deletes and the SYSTABLES delete, or the SYSTABLES
//                     delete first (DropOrder)
//   CREATE / DROP TABLESPACE   the SYSTABLESPACES insert or delete
//   REORG TABLE       the data object manager's record (component 4,
//                     function 35) with the table's identifiers
// A transaction ends with a normal commit record (type 0x84) holding its
// time and the authorisation id, or a normal abort record (0x41).
//
// The writer keeps its own image of the catalog rows it wrote (each row's
// RID among them, so a later update or delete names the same row) and can
// apply every committed statement to a database's StandinCatalog too, so a
// test holds a log history and the live catalog it ends in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LogRecordBuilder.h"
#include "SystemCatalog.h"

namespace testkit {

class StandinCatalog;

// One record of a transaction.
struct CatalogLogRecord {
  LogHeader header;
  Bytes body;

  // As the read-log interface delivers it: LSN, header, body.
  Bytes Raw() const { return LogRecordBuilder::Raw(header, body); }
  // As a log file's record stream holds it (LogFileWriter::Add).
  std::string Stream() const;
};

struct CatalogLogOptions {
  // LSN of the first record; later records follow in stream order, so the
  // LSNs are those a LogFileWriter gives them when it starts at the same
  // position (its NextLsn()).
  uint64_t firstLsn = 0x100000;
  // URID of the first transaction; each later one takes the next number.
  uint64_t firstUrid = 0x10000;
  std::string authId = "DB2INST1";
  // The database's code page, given to character columns.
  int codepage = 1208;
  // When set, each committed statement is also applied to this catalog.
  StandinCatalog* catalog = nullptr;
  // Flags of the commit records (LogFlag; 0x0002 when the log is read for
  // propagation, so that the commit's authorisation id counts).
  uint16_t commitFlags = 0;
};

enum class DropOrder { kColumnsFirst, kTableFirst };

class CatalogLogWriter {
 public:
  explicit CatalogLogWriter(CatalogLogOptions options = {});

  // A table, its indexes or a table space that exist before the log
  // begins: known to later statements, nothing is written.
  void Assume(const CatalogTable& table, const std::vector<CatalogIndex>& indexes = {});
  void Assume(const CatalogTablespace& tablespace);

  // Statements of the open transaction; a statement that does not fit the
  // writer's catalog (a table created twice, a column added to a table it
  // does not know) throws and writes nothing.
  void CreateTable(const CatalogTable& table, const std::vector<CatalogIndex>& keys = {});
  void AddColumns(const std::string& creator, const std::string& table, const std::vector<CatalogColumn>& columns);
  void AddIndex(const CatalogIndex& index);
  void DropIndex(const std::string& schema, const std::string& name);
  void DropTable(const std::string& creator, const std::string& name, DropOrder order = DropOrder::kColumnsFirst);
  void CreateTablespace(const CatalogTablespace& tablespace);
  void DropTablespace(const std::string& name);
  void Reorg(uint16_t tid, uint16_t fid);
  // A normal record of the open transaction with any body (a user table's
  // change, or a damaged catalog record).
  void Append(const Bytes& body);

  // Ends the open transaction and returns its records, the commit record
  // last. Commit applies the transaction's statements to the catalog of the
  // options; Rollback forgets them.
  std::vector<CatalogLogRecord> Commit(uint32_t time);
  std::vector<CatalogLogRecord> Rollback();

  // Between transactions: the next one starts at this LSN with this URID,
  // for a log whose other transactions another writer puts in between.
  void Continue(uint64_t nextLsn, uint64_t nextUrid);
  // The authorisation id of the commit records from now on.
  void SetAuthId(const std::string& authId) { m_options.authId = authId; }

  // The writer's view: a table as its catalog rows stand, or null.
  const CatalogTable* Table(const std::string& creator, const std::string& name) const;
  // RID of a table's SYSTABLES row (the row its updates and delete name).
  uint32_t TableRid(const std::string& creator, const std::string& name) const;
  uint64_t NextLsn() const { return m_nextLsn; }

 private:
  using Key = std::pair<std::string, std::string>;
  struct TableState {
    CatalogTable table;  // columns with their COLNO
    uint32_t rid = 0;
    std::vector<uint32_t> columnRids;
  };
  struct IndexState {
    CatalogIndex index;  // with its IID
    uint32_t rid = 0;
    std::vector<uint32_t> keyRids;
  };
  struct TablespaceState {
    CatalogTablespace tablespace;
    uint32_t rid = 0;
  };
  // The catalog rows as the writer knows them.
  struct Model {
    std::map<Key, TableState> tables;
    std::map<Key, IndexState> indexes;
    std::map<std::string, TablespaceState> tablespaces;
  };

  template <class Body>
  void Statement(Body&& body);
  TableState& KnownTable(const Key& key);
  const CatalogIndex* PrimaryKey(const Key& table) const;
  uint32_t NewRid(const std::string& table);
  std::vector<uint32_t> NewRids(const std::string& table, size_t count);
  CatalogTable Normalised(const CatalogTable& table) const;
  CatalogIndex Normalised(const CatalogIndex& index) const;
  TableState MakeTableState(const CatalogTable& table);
  IndexState MakeIndexState(const CatalogIndex& index);
  CatalogRow ColumnRowOf(const TableState& t, size_t i, const CatalogIndex* primaryKey) const;
  // The SYSCOLUMNS updates of an index's key columns when it becomes or
  // stops being its table's primary key.
  void KeySeqUpdates(const IndexState& index, bool becomes);
  // The records of an index dropped, its table's SYSTABLES update last.
  void DropIndexRecords(const Key& index);
  void Write(uint8_t function, const std::string& table, uint32_t rid, const CatalogRow* before,
             const CatalogRow* after);
  void Add(uint16_t type, const Bytes& body);
  void Later(std::function<void(StandinCatalog&)> apply);
  std::vector<CatalogLogRecord> End(uint16_t type, const Bytes& body);

  CatalogLogOptions m_options;
  Model m_model;
  Model m_committed;
  std::map<std::string, uint32_t> m_nextRid;
  std::vector<CatalogLogRecord> m_records;
  std::vector<std::function<void(StandinCatalog&)>> m_apply;
  uint64_t m_nextLsn;
  uint64_t m_urid;
  uint64_t m_lastLsn = 0;  // of the open transaction's last record, 0 before its first
};

}  // namespace testkit
