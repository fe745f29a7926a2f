/*
 * Turns DDL statements into the chain of log records that inserts, deletes and updates of catalog
 * rows leave behind. A statement checks itself against m_model, builds row images from that model
 * before and after its change, and hands them to Write, which passes them to Add for an LSN and a
 * link to the previous record. Statement() undoes a statement that throws, so a refused one leaves
 * the open transaction as it was. Changes to the live catalog wait in m_apply until Commit, which
 * also copies m_model to m_committed; Rollback copies the other way. Order matters throughout: a
 * before image must be taken before the model changes, and the after image once it has.
 */
#include "CatalogLogWriter.h"

#include <algorithm>
#include <stdexcept>

#include "LogFileWriter.h"
#include "StandinCatalog.h"

namespace testkit {
namespace {

// Data object manager function of a table reorganisation.
constexpr uint8_t kReorgTable = 35;

// The noreturn mark lets value-returning callers such as ColumnIndex end on this call without a
// return statement.
[[noreturn]] void Refuse(const std::string& why) { throw std::invalid_argument("testkit: " + why); }

std::string Full(const std::string& creator, const std::string& name) { return creator + "." + name; }

// Gives the position in table.columns, which is not the COLNO. That position also selects the
// column's RID in TableState::columnRids.
size_t ColumnIndex(const CatalogTable& table, const std::string& column) {
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].name == column) return i;
  }
  Refuse(Full(table.creator, table.name) + " has no column " + column);
}

// The looked-up positions are thrown away; the call is made for its refusal of a key column the
// table does not have.
void CheckIndex(const CatalogIndex& index, const CatalogTable& table) {
  if (index.columns.empty()) Refuse("index " + index.name + " has no columns");
  for (const CatalogKeyColumn& k : index.columns) ColumnIndex(table, k.name);
}

}  // namespace

std::string CatalogLogRecord::Stream() const {
  const Bytes raw = Raw();
  return StreamFromLsnImage(raw.data(), raw.size());
}

// m_options is declared before the counters, so it is already filled when their initialisers read
// it.
CatalogLogWriter::CatalogLogWriter(CatalogLogOptions options)
    : m_options(std::move(options)), m_nextLsn(m_options.firstLsn), m_urid(m_options.firstUrid) {}

// --- The writer's catalog ---

uint32_t CatalogLogWriter::NewRid(const std::string& table) {
  // Rows from page 16 on, 256 slots a page, per catalog table.
  uint32_t& next = m_nextRid[table];
  // A table's first use finds the map's zero and starts at 16 * 256 = 4096 (0x1000); the 257th row
  // gets 0x1100, page 17 slot 0. The counters are not part of Model, so a failed statement or a
  // rollback leaves a gap and a RID is not handed out twice.
  if (next == 0) next = 16u << 8;
  return next++;
}

// Returns a copy with column numbers filled in and refuses duplicates by name or by number. Column
// i is compared with the columns before it, whose numbers this loop has already settled; later
// ones get their turn when i reaches them.
CatalogTable CatalogLogWriter::Normalised(const CatalogTable& table) const {
  if (table.type != "T") Refuse(Full(table.creator, table.name) + " is not a table");
  CatalogTable t = table;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    t.columns[i].colno = t.ColumnNumber(i);
    for (size_t j = 0; j < i; ++j) {
      if (t.columns[j].name == t.columns[i].name || t.columns[j].colno == t.columns[i].colno) {
        Refuse(Full(t.creator, t.name) + " has column " + t.columns[i].name + " twice");
      }
    }
  }
  return t;
}

// Keeps a positive IID; otherwise takes one more than the largest among the table's indexes in
// m_model. With IIDs 1 and 3 present the next is 4, and the first index of a table gets 1. Dropped
// indexes no longer count, so dropping IID 3 here makes 2 the next number.
CatalogIndex CatalogLogWriter::Normalised(const CatalogIndex& index) const {
  CatalogIndex ix = index;
  if (ix.iid <= 0) {
    int largest = 0;
    for (const auto& [key, state] : m_model.indexes) {
      if (state.index.tableCreator == ix.tableCreator && state.index.tableName == ix.tableName) {
        largest = std::max(largest, state.index.iid);
      }
    }
    ix.iid = largest + 1;
  }
  return ix;
}

std::vector<uint32_t> CatalogLogWriter::NewRids(const std::string& table, size_t count) {
  std::vector<uint32_t> rids;
  for (size_t i = 0; i < count; ++i) rids.push_back(NewRid(table));
  return rids;
}

// Normalised comes first so that a refused table uses up no RIDs. columnRids runs parallel to the
// columns: entry i is the SYSCOLUMNS row of columns[i], and code that adds columns must extend
// both.
CatalogLogWriter::TableState CatalogLogWriter::MakeTableState(const CatalogTable& table) {
  CatalogTable t = Normalised(table);
  const uint32_t rid = NewRid("SYSTABLES");
  std::vector<uint32_t> columnRids = NewRids("SYSCOLUMNS", t.columns.size());
  return {std::move(t), rid, std::move(columnRids)};
}

// The IID comes from the indexes already in m_model, so when several are made in a row each has to
// be stored before the next is made, or they would share a number.
CatalogLogWriter::IndexState CatalogLogWriter::MakeIndexState(const CatalogIndex& index) {
  CatalogIndex ix = Normalised(index);
  const uint32_t rid = NewRid("SYSINDEXES");
  std::vector<uint32_t> keyRids = NewRids("SYSINDEXCOLUSE", ix.columns.size());
  return {std::move(ix), rid, std::move(keyRids)};
}

// The reference points into m_model.tables. Adding or erasing indexes or other tables leaves it
// valid, but erasing this table does not, which is why DropTable works on a copy.
CatalogLogWriter::TableState& CatalogLogWriter::KnownTable(const Key& key) {
  auto it = m_model.tables.find(key);
  if (it == m_model.tables.end()) Refuse("no table " + Full(key.first, key.second));
  return it->second;
}

// Points into m_model.indexes, so the result must not be used after that index is erased. Null
// means the table has no primary key, and callers pass that null on to build rows without one.
const CatalogIndex* CatalogLogWriter::PrimaryKey(const Key& table) const {
  for (const auto& [key, state] : m_model.indexes) {
    if (state.index.uniqueRule == 'P' && state.index.tableCreator == table.first &&
        state.index.tableName == table.second) {
      return &state.index;
    }
  }
  return nullptr;
}

// The pointer leads into m_model; look the table up again after further statements or a Rollback
// instead of keeping it.
const CatalogTable* CatalogLogWriter::Table(const std::string& creator, const std::string& name) const {
  auto it = m_model.tables.find({creator, name});
  return it == m_model.tables.end() ? nullptr : &it->second.table;
}

uint32_t CatalogLogWriter::TableRid(const std::string& creator, const std::string& name) const {
  auto it = m_model.tables.find({creator, name});
  if (it == m_model.tables.end()) Refuse("no table " + Full(creator, name));
  return it->second.rid;
}

// The table and its indexes' columns are checked before anything is stored. State goes into both
// models, because Rollback restores m_committed and would otherwise forget objects that existed
// before the log. No record is added and nothing is queued for the live catalog.
void CatalogLogWriter::Assume(const CatalogTable& table, const std::vector<CatalogIndex>& indexes) {
  const Key key{table.creator, table.name};
  if (m_model.tables.count(key)) Refuse("table " + Full(table.creator, table.name) + " exists");
  TableState s = MakeTableState(table);
  for (const CatalogIndex& ix : indexes) CheckIndex(ix, s.table);
  m_model.tables[key] = s;
  m_committed.tables[key] = s;
  for (const CatalogIndex& ix : indexes) {
    IndexState is = MakeIndexState(ix);
    m_model.indexes[{ix.schema, ix.name}] = is;
    m_committed.indexes[{ix.schema, ix.name}] = is;
  }
}

void CatalogLogWriter::Assume(const CatalogTablespace& tablespace) {
  TablespaceState s{tablespace, NewRid("SYSTABLESPACES")};
  m_model.tablespaces[tablespace.name] = s;
  m_committed.tablespaces[tablespace.name] = s;
}

// --- Records ---

void CatalogLogWriter::Add(uint16_t type, const Bytes& body) {
  // prevTranLsn links back to the transaction's previous record and is 0 for its first, since End
  // resets m_lastLsn.
  CatalogLogRecord r;
  r.header.lsn = LsnOf(m_nextLsn);
  r.header.type = type;
  r.header.prevTranLsn = LsnOf(m_lastLsn);
  r.header.urid = LsnOf(m_urid);
  r.body = body;
  m_lastLsn = m_nextLsn;
  // An LSN advances by the bytes a record takes in the stream, header plus body, without the LSN
  // that Raw() puts in front. A record of 100 bytes at 0x100000 puts the next at 0x100064.
  m_nextLsn += r.header.Length() + body.size();
  m_records.push_back(std::move(r));
}

// An insert needs the after row, a delete the before row and an update both; the row that does not
// apply is passed as null and not read.
void CatalogLogWriter::Write(uint8_t function, const std::string& table, uint32_t rid, const CatalogRow* before,
                             const CatalogRow* after) {
  const RowTarget target{0, static_cast<uint16_t>(SystemCatalog::Fid(table)), rid};
  switch (function) {
    case DmFunction::kInsert:
      Add(LogType::kNormal, LogRecordBuilder::Insert(target, SystemCatalog::Image(table, *after)));
      break;
    case DmFunction::kDelete:
      Add(LogType::kNormal, LogRecordBuilder::Delete(target, SystemCatalog::Image(table, *before)));
      break;
    default:
      // Any function other than insert and delete lands here and is written as an update, so both
      // rows must be given.
      Add(LogType::kNormal, LogRecordBuilder::Update(target, SystemCatalog::Image(table, *before),
                                                     SystemCatalog::Image(table, *after)));
      break;
  }
}

// Steps run at Commit, long after the statement has returned, so the lambdas passed here must
// capture by value.
void CatalogLogWriter::Later(std::function<void(StandinCatalog&)> apply) { m_apply.push_back(std::move(apply)); }

// i is the position in the table's columns. Calling this once with the primary key and once with
// null yields the two images of a KEYSEQ update.
CatalogRow CatalogLogWriter::ColumnRowOf(const TableState& t, size_t i, const CatalogIndex* primaryKey) const {
  const CatalogColumn& c = t.table.columns[i];
  return SystemCatalog::ColumnRow(t.table.creator, t.table.name, c, c.colno, m_options.codepage, primaryKey);
}

// Works from the index it is given and not from m_model.indexes, so it serves both after an index
// is stored and after it is erased. The table itself must still be known.
void CatalogLogWriter::KeySeqUpdates(const IndexState& index, bool becomes) {
  const TableState& t = KnownTable({index.index.tableCreator, index.index.tableName});
  for (const CatalogKeyColumn& k : index.index.columns) {
    // Columns with order 'I' are include columns: they are stored in the index but are no part of
    // the key, so their SYSCOLUMNS rows do not change.
    if (k.order == 'I') continue;
    const size_t i = ColumnIndex(t.table, k.name);
    const CatalogRow before = ColumnRowOf(t, i, becomes ? nullptr : &index.index);
    const CatalogRow after = ColumnRowOf(t, i, becomes ? &index.index : nullptr);
    Write(DmFunction::kUpdate, "SYSCOLUMNS", t.columnRids[i], &before, &after);
  }
}

// --- Statements ---

// Runs one statement: when it throws, its records and catalog changes are
// taken back.
template <class Body>
void CatalogLogWriter::Statement(Body&& body) {
  // Within a statement records and queued steps are only appended, so their old sizes are enough
  // to cut them back. The model is changed in place and has to be copied whole. Statements nest:
  // when an AddIndex inside CreateTable throws, the inner call undoes the index and rethrows, and
  // the outer one then undoes the table.
  const size_t records = m_records.size();
  const size_t applies = m_apply.size();
  const uint64_t nextLsn = m_nextLsn;
  const uint64_t lastLsn = m_lastLsn;
  Model model = m_model;
  try {
    body();
  } catch (...) {
    m_records.resize(records);
    m_apply.resize(applies);
    m_nextLsn = nextLsn;
    m_lastLsn = lastLsn;
    m_model = std::move(model);
    throw;
  }
}

// A table of two columns with a primary key on one of them gives seven records: the SYSTABLES
// insert, two SYSCOLUMNS inserts, the SYSINDEXES and SYSINDEXCOLUSE inserts, then the SYSCOLUMNS
// and SYSTABLES updates.
void CatalogLogWriter::CreateTable(const CatalogTable& table, const std::vector<CatalogIndex>& keys) {
  Statement([&] {
    const Key key{table.creator, table.name};
    if (m_model.tables.count(key)) Refuse("table " + Full(table.creator, table.name) + " exists");
    const TableState s = MakeTableState(table);
    const CatalogRow row = SystemCatalog::TableRow(s.table);
    Write(DmFunction::kInsert, "SYSTABLES", s.rid, nullptr, &row);
    for (size_t i = 0; i < s.table.columns.size(); ++i) {
      const CatalogRow column = ColumnRowOf(s, i, nullptr);
      Write(DmFunction::kInsert, "SYSCOLUMNS", s.columnRids[i], nullptr, &column);
    }
    // The table must be in the model, and its catalog step queued, before the keys are handled:
    // AddIndex looks the table up, and at Commit its own step follows the one that creates the
    // table.
    m_model.tables[key] = s;
    Later([t = s.table](StandinCatalog& c) { c.AddTable(t); });
    for (CatalogIndex k : keys) {
      // A key may leave its table unnamed; the loop variable is a copy, so the caller's key stays
      // unchanged.
      if (k.tableCreator.empty()) k.tableCreator = table.creator;
      if (k.tableName.empty()) k.tableName = table.name;
      AddIndex(k);
    }
  });
}

void CatalogLogWriter::AddColumns(const std::string& creator, const std::string& name,
                                  const std::vector<CatalogColumn>& columns) {
  Statement([&] {
    TableState& s = KnownTable({creator, name});
    const CatalogIndex* primaryKey = PrimaryKey({creator, name});
    // Taken before s.table is replaced below, as it must still show the old columns.
    const CatalogRow before = SystemCatalog::TableRow(s.table, primaryKey);
    CatalogTable grown = s.table;
    for (CatalogColumn c : columns) {
      // A column without a number gets the largest so far plus one. The search runs over grown,
      // which includes columns added earlier in this loop, so two new columns after 0, 1 and 2
      // become 3 and 4. In a table without columns the first gets 0.
      if (c.colno < 0) {
        c.colno = 0;
        for (const CatalogColumn& old : grown.columns) c.colno = std::max(c.colno, old.colno + 1);
      }
      grown.columns.push_back(c);
    }
    s.table = Normalised(grown);
    // columnRids still has the old column count here, so the loop starts at the first new column
    // and adds one RID a turn. The new columns cannot be in the existing primary key, hence the
    // null for it.
    for (size_t i = s.columnRids.size(); i < s.table.columns.size(); ++i) {
      s.columnRids.push_back(NewRid("SYSCOLUMNS"));
      const CatalogRow column = ColumnRowOf(s, i, nullptr);
      Write(DmFunction::kInsert, "SYSCOLUMNS", s.columnRids[i], nullptr, &column);
      Later([creator, name, c = s.table.columns[i]](StandinCatalog& catalog) { catalog.AddColumn(creator, name, c); });
    }
    const CatalogRow after = SystemCatalog::TableRow(s.table, primaryKey);
    Write(DmFunction::kUpdate, "SYSTABLES", s.rid, &before, &after);
  });
}

void CatalogLogWriter::AddIndex(const CatalogIndex& index) {
  Statement([&] {
    const Key table{index.tableCreator, index.tableName};
    TableState& s = KnownTable(table);
    CheckIndex(index, s.table);
    if (m_model.indexes.count({index.schema, index.name})) Refuse("index " + Full(index.schema, index.name) + " exists");
    if (index.uniqueRule == 'P' && PrimaryKey(table)) Refuse(Full(table.first, table.second) + " has a primary key");
    // Taken while the new index is still absent from the model, so PrimaryKey gives the state
    // before the statement.
    const CatalogRow before = SystemCatalog::TableRow(s.table, PrimaryKey(table));
    const IndexState is = MakeIndexState(index);
    const CatalogRow row = SystemCatalog::IndexRow(is.index);
    Write(DmFunction::kInsert, "SYSINDEXES", is.rid, nullptr, &row);
    for (size_t k = 0; k < is.index.columns.size(); ++k) {
      const CatalogRow use = SystemCatalog::IndexColumnRow(is.index, k);
      Write(DmFunction::kInsert, "SYSINDEXCOLUSE", is.keyRids[k], nullptr, &use);
    }
    // Stored before the after image is built, so that PrimaryKey finds a new primary key. For any
    // other index both SYSTABLES images come from the same table and key, yet the update is still
    // written.
    m_model.indexes[{index.schema, index.name}] = is;
    if (is.index.uniqueRule == 'P') KeySeqUpdates(is, true);
    const CatalogRow after = SystemCatalog::TableRow(s.table, PrimaryKey(table));
    Write(DmFunction::kUpdate, "SYSTABLES", s.rid, &before, &after);
    Later([ix = is.index](StandinCatalog& c) { c.AddIndex(ix); });
  });
}

// Has no Statement of its own, so callers must run it inside one; DropIndex and DropTable do.
void CatalogLogWriter::DropIndexRecords(const Key& key) {
  auto it = m_model.indexes.find(key);
  if (it == m_model.indexes.end()) Refuse("no index " + Full(key.first, key.second));
  // A copy, because the erase below destroys the entry while its columns are still needed for the
  // KEYSEQ updates.
  const IndexState is = it->second;
  const Key table{is.index.tableCreator, is.index.tableName};
  const TableState& s = KnownTable(table);
  const CatalogRow before = SystemCatalog::TableRow(s.table, PrimaryKey(table));
  const CatalogRow row = SystemCatalog::IndexRow(is.index);
  Write(DmFunction::kDelete, "SYSINDEXES", is.rid, &row, nullptr);
  for (size_t k = 0; k < is.index.columns.size(); ++k) {
    const CatalogRow use = SystemCatalog::IndexColumnRow(is.index, k);
    Write(DmFunction::kDelete, "SYSINDEXCOLUSE", is.keyRids[k], &use, nullptr);
  }
  // Has to fall between the two SYSTABLES images: the before image needs the primary key present,
  // the after image needs it gone.
  m_model.indexes.erase(it);
  if (is.index.uniqueRule == 'P') KeySeqUpdates(is, false);
  const CatalogRow after = SystemCatalog::TableRow(s.table, PrimaryKey(table));
  Write(DmFunction::kUpdate, "SYSTABLES", s.rid, &before, &after);
  Later([key](StandinCatalog& c) { c.DropIndex(key.first, key.second); });
}

void CatalogLogWriter::DropIndex(const std::string& schema, const std::string& name) {
  Statement([&] { DropIndexRecords({schema, name}); });
}

void CatalogLogWriter::DropTable(const std::string& creator, const std::string& name, DropOrder order) {
  Statement([&] {
    const Key key{creator, name};
    KnownTable(key);
    // The table's indexes go first, each as DROP INDEX drops it.
    std::vector<Key> indexes;
    // The keys are collected first because DropIndexRecords erases from the map this loop walks.
    for (const auto& [ix, state] : m_model.indexes) {
      if (state.index.tableCreator == creator && state.index.tableName == name) indexes.push_back(ix);
    }
    for (const Key& ix : indexes) DropIndexRecords(ix);
    // Copied after the index drops, since the map entry is erased below. No primary key is left by
    // now, so the deleted rows are built without one and match the last updates.
    const TableState s = KnownTable(key);
    const CatalogRow tableRow = SystemCatalog::TableRow(s.table);
    std::vector<CatalogRow> columnRows;
    for (size_t i = 0; i < s.table.columns.size(); ++i) columnRows.push_back(ColumnRowOf(s, i, nullptr));
    auto columns = [&] {
      for (size_t i = 0; i < columnRows.size(); ++i) {
        Write(DmFunction::kDelete, "SYSCOLUMNS", s.columnRids[i], &columnRows[i], nullptr);
      }
    };
    if (order == DropOrder::kColumnsFirst) columns();
    Write(DmFunction::kDelete, "SYSTABLES", s.rid, &tableRow, nullptr);
    if (order == DropOrder::kTableFirst) columns();
    m_model.tables.erase(key);
    Later([creator, name](StandinCatalog& c) { c.DropTable(creator, name); });
  });
}

void CatalogLogWriter::CreateTablespace(const CatalogTablespace& tablespace) {
  Statement([&] {
    // The map is keyed by name alone, so a clash of identifiers is found only by walking the
    // entries.
    for (const auto& [name, state] : m_model.tablespaces) {
      if (name == tablespace.name || state.tablespace.id == tablespace.id) {
        Refuse("table space " + tablespace.name + " or its identifier exists");
      }
    }
    const TablespaceState s{tablespace, NewRid("SYSTABLESPACES")};
    const CatalogRow row = SystemCatalog::TablespaceRow(tablespace);
    Write(DmFunction::kInsert, "SYSTABLESPACES", s.rid, nullptr, &row);
    m_model.tablespaces[tablespace.name] = s;
    Later([tablespace](StandinCatalog& c) { c.AddTablespace(tablespace); });
  });
}

void CatalogLogWriter::DropTablespace(const std::string& name) {
  Statement([&] {
    auto it = m_model.tablespaces.find(name);
    if (it == m_model.tablespaces.end()) Refuse("no table space " + name);
    const CatalogRow row = SystemCatalog::TablespaceRow(it->second.tablespace);
    // The RID is read through the iterator, so the erase has to come after this record.
    Write(DmFunction::kDelete, "SYSTABLESPACES", it->second.rid, &row, nullptr);
    m_model.tablespaces.erase(it);
    Later([name](StandinCatalog& c) { c.DropTablespace(name); });
  });
}

// Neither the model nor the live catalog changes, and the identifiers are not looked up. A single
// Add leaves nothing to undo, so no Statement is needed.
void CatalogLogWriter::Reorg(uint16_t tid, uint16_t fid) {
  Add(LogType::kNormal, LogRecordBuilder::ObjectRecord(Component::kDataObject, kReorgTable, tid, fid, tid, fid));
}

void CatalogLogWriter::Append(const Bytes& body) { Add(LogType::kNormal, body); }

// --- Transaction ends ---

void CatalogLogWriter::Continue(uint64_t nextLsn, uint64_t nextUrid) {
  // End has already reset m_lastLsn, so a transaction begun after this call starts a new chain at
  // the given position.
  if (!m_records.empty()) Refuse("a transaction is open");
  m_nextLsn = nextLsn;
  m_urid = nextUrid;
}

// The closing record goes through Add like the others, so it is linked to the last one and moves
// the LSN on. A transaction without statements therefore still returns one record. The next
// transaction gets a new URID and an empty chain.
std::vector<CatalogLogRecord> CatalogLogWriter::End(uint16_t type, const Bytes& body) {
  Add(type, body);
  if (type == LogType::kNormalCommit) m_records.back().header.flags = m_options.commitFlags;
  std::vector<CatalogLogRecord> records = std::move(m_records);
  m_records.clear();
  m_lastLsn = 0;
  ++m_urid;
  return records;
}

std::vector<CatalogLogRecord> CatalogLogWriter::Commit(uint32_t time) {
  std::vector<CatalogLogRecord> records =
      End(LogType::kNormalCommit, LogRecordBuilder::CommitBody(LogType::kNormalCommit, time, m_options.authId));
  // The queue is emptied and m_committed updated before any step runs, so a step that throws is
  // not run again by a later Commit. Without a catalog in the options the steps are dropped.
  std::vector<std::function<void(StandinCatalog&)>> apply = std::move(m_apply);
  m_apply.clear();
  m_committed = m_model;
  if (m_options.catalog) {
    for (auto& step : apply) step(*m_options.catalog);
  }
  return records;
}

std::vector<CatalogLogRecord> CatalogLogWriter::Rollback() {
  std::vector<CatalogLogRecord> records = End(LogType::kNormalAbort, LogRecordBuilder::AbortBody());
  m_apply.clear();
  // Restores the catalog rows but not the LSN, URID or RID counters: the aborted records stay in
  // the log, and later ones must not reuse their positions.
  m_model = m_committed;
  return records;
}

}  // namespace testkit
