/*
 * Plays a scripted workload: each change alters the tables in memory, writes its log records and
 * notes in m_truth what a reader should find. A row change opens its transaction's log with
 * Started, stores long values, builds the image, writes the record and leaves an undo entry, which
 * Undone later replays newest first. A DDL statement is a whole transaction between DdlBegin and
 * DdlCommit, and no other record may come between them because its LSNs are fixed in advance.
 * Finish moves the truth out, so it has to be the last call.
 */
#include "WorkloadWriter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "RowWriter.h"
#include "StandinCatalog.h"
#include "WorkloadRecords.h"

namespace testkit {
namespace {

constexpr uint32_t kSector = 512;

// A script's wrong request ends as invalid_argument, apart from the logic_error that reports
// bookkeeping which does not fit together.
[[noreturn]] void Refuse(const std::string& why) { throw std::invalid_argument("testkit workload: " + why); }

// The result depends on the time zone of the process. The longer of the two layouts used here
// makes 26 characters, which the buffer holds.
std::string FormatLocal(uint32_t seconds, const char* layout) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, layout, &tm);
  return text;
}

// An empty text counts as no data, like NULL: it takes no space and gets no allocation or data
// record.
bool HasData(const Cell& c) { return c.kind == Cell::Kind::kText && !c.text.empty(); }

// The first slot a row may take. Page 0 has its own start, and each page whose number is a
// multiple of kFreeSpaceGroup keeps slot 0 back.
uint16_t FirstRowSlot(uint32_t page) {
  if (page == 0) return TableImageWriter::kFirstRowSlot;
  return page % DataPageWriter::kFreeSpaceGroup == 0 ? 1 : 0;
}

}  // namespace

std::string LocalTimestamp(uint32_t seconds) { return FormatLocal(seconds, "%Y%m%d%H%M%S"); }

std::string CatalogTimestamp(uint32_t seconds) { return FormatLocal(seconds, "%Y-%m-%d %H:%M:%S.000000"); }

CatalogTablespace WorkloadTablespace::Catalog() const {
  CatalogTablespace ts;
  ts.name = name;
  ts.id = id;
  ts.type = dms ? 'D' : 'S';
  ts.pageSize = static_cast<int>(pageSize);
  ts.extentSize = ts.prefetchSize = static_cast<int>(extentSize);
  ts.ngname = id == 0 ? "IBMCATGROUP" : "IBMDEFAULTGROUP";
  return ts;
}

// --- State ---

// A table as the log has left it so far. Its data pages are kept by their
// object page; a row's RID names its page as the table space addresses it:
// an SMS table's object page, a DMS table's pool page (the pool extent the
// table space gave out for the page's extent, and the page in it).
struct WorkloadWriter::TableState {
  WorkloadTableSpec spec;
  // Index into m_truth.tables. It stays valid because entries are appended there and not removed,
  // even when the table is dropped.
  size_t truth = 0;
  std::map<uint32_t, RowState> rows;       // by RID
  std::map<uint32_t, uint64_t> pageLsn;    // the pages the data object has, by object page
  // Keyed by object page. A row counts with its image and 2 bytes for its slot, so Place, Fill and
  // Undone have to reckon alike.
  std::map<uint32_t, long> pageFill;       // row bytes and slots on each page
  // Deleting a row does not lower it, so Place does not choose the slot of a deleted row by
  // itself, and a rollback can put that row back under its RID.
  std::map<uint32_t, uint16_t> nextSlot;   // first slot never used of each page
  // Where Place starts looking. It moves forward only, so room freed on earlier pages is not
  // filled again unless the caller names a RID there.
  uint32_t insertPage = 0;
  uint32_t pageCount = 1;
  Bytes lf;
  // The next free unit in lf. It is not set back by a release or a rollback, so a restored row
  // still finds its old bytes.
  uint32_t lfNext = 0;  // 512-byte units
  Bytes lob;
  uint32_t lobBlocks = 0;
  // DMS: the extent size, the pool extents of the data object, and the
  // table space's next free extent.
  uint32_t extentSize = 0;
  std::vector<uint32_t> extents;
  // Points at the counter in m_nextExtent that the tables of one table space share; null marks an
  // SMS table.
  uint32_t* nextExtent = nullptr;

  std::string Name() const { return spec.table.creator + "." + spec.table.name; }
  RowTarget Target(uint32_t rid) const {
    return RowTarget{static_cast<uint16_t>(spec.table.tid), static_cast<uint16_t>(spec.table.fid), rid};
  }
  // The address calls below turn on this. With an extent size of 32 and extents 1 and 4, object
  // page 35 is page 3 of the second extent, so its address is 4 * 32 + 3 = 131.
  bool Dms() const { return nextExtent != nullptr; }
  // The page of a RID for an object page (giving out extents up to it).
  uint32_t Address(uint32_t objectPage) {
    if (!Dms()) return objectPage;
    while (extents.size() <= objectPage / extentSize) extents.push_back((*nextExtent)++);
    return extents[objectPage / extentSize] * extentSize + objectPage % extentSize;
  }
  // The const form gives out nothing: a page beyond the extents already held makes at() throw.
  uint32_t Address(uint32_t objectPage) const {
    return Dms() ? extents.at(objectPage / extentSize) * extentSize + objectPage % extentSize : objectPage;
  }
  // The way back from a RID's page: address 131 lies in pool extent 4, found at index 1, which
  // gives object page 1 * 32 + 3 = 35.
  uint32_t ObjectPage(uint32_t address) const {
    if (!Dms()) return address;
    for (size_t i = 0; i < extents.size(); ++i) {
      if (extents[i] == address / extentSize) return static_cast<uint32_t>(i) * extentSize + address % extentSize;
    }
    throw std::logic_error("testkit workload: no extent of " + Name() + " holds page " + std::to_string(address));
  }
  // The rows are ordered by RID and the page is its upper part, so those of one page stand
  // together, beginning at page << 8.
  size_t RowsOn(uint32_t objectPage) const {
    const uint32_t page = Address(objectPage);
    size_t n = 0;
    for (auto it = rows.lower_bound(page << 8); it != rows.end() && (it->first >> 8) == page; ++it) ++n;
    return n;
  }
};

// One record a rollback undoes: its compensation record's body and, for a
// row record, the row as it was before.
struct WorkloadWriter::Undo {
  uint64_t lsn = 0;
  // Built when the change is logged, since by the time of a rollback the images it needs may be
  // gone from the table.
  Bytes compensation;
  std::string table;
  uint32_t rid = 0;
  // False for long-field and LOB records, whose undo is the compensation record alone.
  bool restoresRow = false;
  // Empty for an insert, whose undo removes the row.
  std::optional<RowState> before;
  std::optional<size_t> operation;
};

struct WorkloadWriter::Txn {
  uint64_t urid = 0;
  std::string authId;
  // The LSN of the transaction's latest record, which the next one names as its predecessor; 0
  // before the first.
  uint64_t lastLsn = 0;
  bool open = true;
  // Empty until the first change is logged. Commit and Rollback use this to write nothing for a
  // transaction that changed nothing.
  std::optional<size_t> truth;
  // One entry for each record still to be compensated, oldest first. Its length serves as the
  // savepoint number.
  std::vector<Undo> undo;
};

WorkloadWriter::WorkloadWriter(const std::string& logDirectory, const WorkloadOptions& options,
                               StandinCatalog* catalog)
    : m_options(options),
      m_catalog(catalog),
      m_log(logDirectory,
            [&] {
              LogFileOptions o;
              o.pagesPerFile = options.pagesPerFile;
              o.firstLsn = options.firstLsn;
              o.logid = options.logid;
              o.firstCid = options.firstCid;
              o.cidStep = options.cidStep;
              // One step before the first file's number: a firstCid of 1000 with a cidStep of 60
              // gives 940.
              o.firstPid = options.firstCid - options.cidStep;
              return o;
            }()),
      m_nextUrid(options.firstUrid) {
  CatalogLogOptions c;
  c.codepage = options.codepage;
  c.catalog = catalog;
  // The flag Commit gives to the commit records of row transactions too.
  c.commitFlags = LogFlag::kPropagatable;
  m_ddl = std::make_unique<CatalogLogWriter>(c);
  // The log keeps this pointer, so m_truth has to stay where it is while records are written.
  m_log.KeepRecords(&m_truth.records);
}

// Defined here because the owning pointers need TableState and Txn complete, and both are defined
// in this file.
WorkloadWriter::~WorkloadWriter() = default;

WorkloadWriter::TableState& WorkloadWriter::Table(const std::string& name) {
  auto it = m_tables.find(name);
  if (it == m_tables.end()) Refuse("no table " + name);
  return *it->second;
}

const WorkloadWriter::TableState& WorkloadWriter::Table(const std::string& name) const {
  auto it = m_tables.find(name);
  if (it == m_tables.end()) Refuse("no table " + name);
  return *it->second;
}

// Ended transactions keep their place in m_txns, so the number handed out by Begin goes on meaning
// the same one and is refused once it has ended.
WorkloadWriter::Txn& WorkloadWriter::Transaction(size_t txn) {
  if (txn >= m_txns.size() || !m_txns[txn]->open) Refuse("no open transaction " + std::to_string(txn));
  return *m_txns[txn];
}

// --- Records ---

LoggedRecord WorkloadWriter::Write(Txn& t, uint16_t type, const Bytes& body, uint64_t compensationLsn, uint16_t flags) {
  // Links the record to the transaction's previous one. The truth entry counts the file the record
  // begins in, even if it runs on into the next.
  const LoggedRecord r = m_log.Add(type, flags, t.urid, t.lastLsn, body, compensationLsn);
  t.lastLsn = r.lsn;
  if (t.truth) m_truth.transactions[*t.truth].lastFile = r.file;
  return r;
}

void WorkloadWriter::Started(Txn& t) {
  // Callers run this before each change; after the first time it does nothing.
  if (t.truth) return;
  ExpectedTransaction e;
  e.urid = t.urid;
  e.authId = t.authId;
  // Taken before the write, because this is the LSN the user's record is about to get.
  e.firstLsn = m_log.NextLsn();
  e.firstFile = m_log.CurrentFile();
  // Set before the record is written, so that Write can note its file in the new entry.
  t.truth = m_truth.transactions.size();
  m_truth.transactions.push_back(e);
  // DB2 names the transaction's user in its first record.
  Write(t, LogType::kNormal, LogRecordBuilder::AuthIdRecord(t.authId));
}

// Notes the operation in the overall list and in its transaction's. It has to be called in log
// order, on which OperationAt's search rests. It returns an index and not a reference, since the
// list may move when it grows.
size_t WorkloadWriter::NewOperation(Txn& t, const TableState& table, char action, uint8_t function, uint32_t rid,
                                    uint64_t lsn) {
  ExpectedOperation op;
  op.lsn = lsn;
  op.transaction = *t.truth;
  op.table = table.truth;
  op.action = action;
  op.function = function;
  op.rid = rid;
  m_truth.operations.push_back(op);
  m_truth.transactions[*t.truth].operations.push_back(m_truth.operations.size() - 1);
  return m_truth.operations.size() - 1;
}

Bytes WorkloadWriter::Image(const TableState& table, const RowState& row) const {
  const std::vector<CatalogColumn>& columns = table.spec.table.columns;
  std::vector<Column> layout;
  std::vector<Value> values;
  for (size_t i = 0; i < columns.size(); ++i) {
    const CatalogColumn& c = columns[i];
    layout.push_back(c.Layout());
    // The row is older than this column. The column is in the layout but gets no value, and
    // columnsWritten tells the row writer where the row stops.
    if (i >= row.columnsWritten) continue;
    const Cell& cell = row.values.at(i);
    const uint16_t type = layout.back().type;
    if (cell.IsNull()) {
      if (!c.nullable) Refuse("NULL in column " + c.name + " of " + table.Name());
      values.push_back(Value::Null());
    } else if (FieldType::IsLongField(type)) {
      // The row holds a descriptor and not the value, so WriteLongValues must have filled longs
      // before the image is built.
      const LongRef& ref = row.longs.at(i);
      values.push_back(Value::Data(ValueCodec::LongFieldDescriptor(ref.length, ref.position)));
    } else if (FieldType::IsLob(type)) {
      const LongRef& ref = row.longs.at(i);
      values.push_back(Value::Data(ValueCodec::LobDescriptor(ref.length, ref.blocks)));
    } else {
      values.push_back(Value::Data(ValueCodec::Encode(c, cell)));
    }
  }
  const RowWriter writer(layout);
  // This form takes no columnsWritten. AddColumn refuses compressed tables, so their rows have a
  // value for each column.
  if (table.spec.compressed) return writer.Compressed(values);
  NormalOptions o;
  o.layout = 1;
  o.columnsWritten = static_cast<int>(row.columnsWritten);
  return writer.Normal(values, o);
}

std::vector<std::string> WorkloadWriter::Texts(const TableState& table, const CellRow& values) const {
  const std::vector<CatalogColumn>& columns = table.spec.table.columns;
  std::vector<std::string> texts;
  // A row written before a column was added has fewer values than the table has columns; the rest
  // read NULL.
  for (size_t i = 0; i < columns.size(); ++i)
    texts.push_back(i < values.size() ? ValueCodec::Text(columns[i], values[i]) : ValueCodec::kNullText);
  return texts;
}

// --- Pages ---

uint32_t WorkloadWriter::Place(TableState& t, size_t size, uint32_t rid) {
  // The image and its 2 slot bytes: a row of 100 bytes needs 102.
  const long need = static_cast<long>(size) + 2;
  // A RID other than 0 is the caller's choice. It is checked against live rows and reserved slots
  // but not against the page budget.
  if (rid != 0) {
    const uint32_t page = rid >> 8;
    const uint16_t slot = static_cast<uint16_t>(rid & 0xFF);
    // The page part of a DMS RID depends on which extents the table was given, so a caller cannot
    // choose it.
    if (t.Dms()) Refuse("a DMS table's rows go where its extents are: " + t.Name());
    if (t.rows.count(rid) || slot < FirstRowSlot(page)) Refuse("RID " + std::to_string(rid) + " of " + t.Name() + " is taken");
    // The entry marks the page as existing; the insert that follows replaces the 0 by its record's
    // LSN.
    if (!t.pageLsn.count(page)) t.pageLsn[page] = 0;
    t.pageCount = std::max(t.pageCount, page + 1);
    uint16_t& next = t.nextSlot.try_emplace(page, FirstRowSlot(page)).first->second;
    // Moves past the slot taken, so that Place does not hand it out later: asking for slot 7
    // leaves the next at 8 or higher.
    next = std::max<uint16_t>(next, static_cast<uint16_t>(slot + 1));
    return rid;
  }
  // Page 0 also carries the table description and takes half as many row bytes: a budget of 3000
  // leaves 1500 there.
  auto budget = [&](uint32_t page) { return static_cast<long>(page == 0 ? t.spec.pageBudget / 2 : t.spec.pageBudget); };
  uint32_t page = t.insertPage;
  // Goes on to another page when the bytes run out or slots up to 250 are used, which keeps the
  // slot within the RID's low byte.
  while (t.pageFill[page] + need > budget(page) || t.nextSlot.try_emplace(page, FirstRowSlot(page)).first->second > 250) {
    do {
      // Passes over pages that exist already, such as those made by a chosen RID, so that a new
      // page begins empty.
      ++page;
    } while (t.pageLsn.count(page));
    t.pageLsn[page] = 0;
    t.pageCount = std::max(t.pageCount, page + 1);
  }
  t.insertPage = page;
  uint16_t& next = t.nextSlot.try_emplace(page, FirstRowSlot(page)).first->second;
  // The page as the table space addresses it, then the slot: page 3 and slot 5 give 3 * 256 + 5 =
  // 773. For a DMS table, Address may give out extents here.
  return t.Address(page) << 8 | next++;
}

// Takes a signed change. The RID names the page by its address, whereas pageFill is keyed by
// object page, hence the way through ObjectPage.
void WorkloadWriter::Fill(TableState& t, uint32_t rid, long delta) { t.pageFill[t.ObjectPage(rid >> 8)] += delta; }

// --- Long values ---

void WorkloadWriter::WriteLongValues(Txn& t, TableState& table, const RowState* before, RowState& row) {
  // Runs before Image, which needs the places of the values, so the long records stand in the log
  // ahead of the row's. On a rollback the row is therefore restored first and the long records are
  // compensated after it.
  const std::vector<CatalogColumn>& columns = table.spec.table.columns;
  for (size_t i = 0; i < columns.size() && i < row.columnsWritten; ++i) {
    const CatalogColumn& c = columns[i];
    const uint16_t type = ValueCodec::TypeOf(c);
    const bool lf = FieldType::IsLongField(type);
    if (!lf && !FieldType::IsLob(type)) continue;
    const Cell& now = row.values[i];
    // The old row may have been written before this column was added, and then there is no old
    // value to look at.
    const bool had = before && i < before->columnsWritten;
    const Cell* old = had ? &before->values[i] : nullptr;
    // An unchanged value keeps its place and writes no record; old and new row share the bytes.
    if (old && *old == now) {
      row.longs[i] = before->longs.at(i);
      continue;
    }
    if (!now.IsNull() && now.kind != Cell::Kind::kText) Refuse("column " + c.name + " takes text");
    // Gives a record its undo entry without a row to restore. The bytes stored in lf and lob are
    // not taken back by an undo; the restored row simply has its former reference again.
    auto undoable = [&](const LoggedRecord& r, const Bytes& compensation) {
      Undo u;
      u.lsn = r.lsn;
      u.compensation = compensation;
      t.undo.push_back(u);
    };
    const uint32_t length = static_cast<uint32_t>(now.text.size());
    LongRef ref;
    // The long records name the table and no row, so the RID stays 0.
    const RowTarget target = table.Target(0);
    if (lf) {
      // The old value is released before the new one is placed. Its bytes stay in lf, where a
      // rolled-back row can refer to them again.
      if (old && HasData(*old)) {
        const LongRef& was = before->longs.at(i);
        undoable(Write(t, LogType::kNormal,
                       WorkloadRecords::LongField(LongFieldFunction::kRelease, target, was.length, was.position)),
                 WorkloadRecords::ObjectHeader(Component::kLongField, LongFieldFunction::kRelease, target));
      }
      if (HasData(now)) {
        ref.length = length;
        ref.position = table.lfNext;
        PutBytes(table.lf, size_t{ref.position} * kSector, Bytes(now.text.begin(), now.text.end()));
        // Values begin on whole sectors: 1300 bytes take (1300 + 511) / 512 = 3, so the next value
        // begins three units on.
        table.lfNext += (length + kSector - 1) / kSector;
        undoable(Write(t, LogType::kNormal,
                       WorkloadRecords::LongField(LongFieldFunction::kAllocate, target, length, ref.position)),
                 WorkloadRecords::ObjectHeader(Component::kLongField, LongFieldFunction::kAllocate, target));
        // The bytes follow in a redo record of their own, which gets its own compensation besides
        // that of the allocation.
        undoable(Write(t, LogType::kRedo, WorkloadRecords::LongFieldData(target, ref.position, now.text)),
                 WorkloadRecords::ObjectHeader(Component::kLongField, LongFieldFunction::kData, target));
      }
      row.longs[i] = ref;
      continue;
    }
    // A LOB: grown in place when the new value continues the old one within
    // its segments, else written anew.
    const uint8_t dataFunction = c.logged ? LobFunction::kData : LobFunction::kNotLogged;
    // Growing in place needs the old text as a true beginning of the new one and the same number
    // of segments, so that the blocks already held are enough. A change within the old text leads
    // to a new copy.
    const bool inPlace = old && HasData(*old) && HasData(now) && now.text.size() > old->text.size() &&
                         now.text.compare(0, old->text.size(), old->text) == 0 &&
                         ValueCodec::LobSegments(length) == before->longs.at(i).blocks.size();
    if (inPlace) {
      // Keeps the blocks and changes the length alone. The old row has its own copy of the
      // reference with the shorter length, which a rollback brings back.
      ref = before->longs.at(i);
      ref.length = length;
    } else if (HasData(now)) {
      ref.length = length;
      // Blocks come from the end of the LOB object and are not reused. Each segment notes its
      // first block, and its size moves lobBlocks on.
      for (size_t s = 0; s < ValueCodec::LobSegments(length); ++s) {
        ref.blocks.push_back(table.lobBlocks);
        table.lobBlocks += ValueCodec::LobSegmentSize(s) / ValueCodec::kLobBlock;
      }
    }
    // The value's bytes into its segments.
    const size_t from = inPlace ? old->text.size() : 0;
    // The position in the value at which the current segment starts. If the first segment held
    // 1024 bytes, byte 1500 would go to offset 476 of the second.
    uint64_t segmentStart = 0;
    for (size_t s = 0; s < ref.blocks.size(); ++s) {
      const uint64_t size = ValueCodec::LobSegmentSize(s);
      // Starts at from, so that growing in place writes the added bytes and leaves the old ones
      // alone; the upper bound stops at the value's end inside the last segment.
      for (uint64_t k = std::max<uint64_t>(segmentStart, from); k < std::min<uint64_t>(segmentStart + size, length); ++k)
        PutBytes(table.lob, size_t{ref.blocks[s]} * ValueCodec::kLobBlock + (k - segmentStart),
                 Bytes{static_cast<uint8_t>(now.text[k])});
      segmentStart += size;
    }
    // Pads the object with zeros to the end of the blocks given out, since the last segment is
    // seldom filled by its value.
    if (table.lob.size() < size_t{table.lobBlocks} * ValueCodec::kLobBlock)
      table.lob.resize(size_t{table.lobBlocks} * ValueCodec::kLobBlock, 0);
    if (HasData(now)) {
      // A value grown in place was started by an earlier record, so it gets a data record alone.
      if (!inPlace) {
        undoable(Write(t, LogType::kNormal, WorkloadRecords::Lob(LobFunction::kStart, target, length, 0, nullptr)),
                 WorkloadRecords::ObjectHeader(Component::kLob, LobFunction::kStart, target));
      }
      // For old text "abc" and new text "abcde", from is 3, and the record has the data "de",
      // length 2 and offset 3.
      const std::string appended = now.text.substr(from);
      // A column that is not logged gets the same record with length and offset but without the
      // bytes.
      const Bytes data = WorkloadRecords::Lob(dataFunction, target, static_cast<uint32_t>(appended.size()), from,
                                              c.logged ? &appended : nullptr);
      undoable(Write(t, LogType::kRedo, data), WorkloadRecords::ObjectHeader(Component::kLob, dataFunction, target));
    }
    row.longs[i] = ref;
  }
}

// --- DDL ---

void WorkloadWriter::DdlBegin(const std::string& authId) {
  // Fixes the LSNs of the coming records from the current end of the log. WorkloadLog::Add throws
  // if another record is written before DdlCommit.
  m_ddl->Continue(m_log.NextLsn(), NewUrid());
  m_ddl->SetAuthId(authId);
  m_ddl->Append(LogRecordBuilder::AuthIdRecord(authId));
}

std::vector<LoggedRecord> WorkloadWriter::DdlCommit(uint32_t time, const std::string& authId) {
  // Set before the records are written, because a file that fills up while they go out is closed
  // at this time.
  m_log.SetClock(time);
  const std::vector<CatalogLogRecord> records = m_ddl->Commit(time);
  ExpectedTransaction e;
  e.urid = LsnNumber(records.front().header.urid);
  e.authId = authId;
  e.end = ExpectedTransaction::End::kCommitted;
  e.commitTime = time;
  e.ddl = true;
  e.firstFile = m_log.CurrentFile();
  const size_t index = m_truth.transactions.size();
  m_truth.transactions.push_back(e);
  const std::vector<LoggedRecord> written = m_log.Add(records);
  // This reference holds to the end of the method, as no transaction is added below; operations
  // and tables grow, transactions do not.
  ExpectedTransaction& done = m_truth.transactions[index];
  done.firstLsn = written.front().lsn;
  done.endLsn = written.back().lsn;
  done.lastFile = written.back().file;
  // The catalog rows it changed.
  for (size_t i = 0; i < records.size(); ++i) {
    const Bytes& body = records[i].body;
    // What remains are data-manager records long enough for the 18-byte header, from which table,
    // function and RID are read below.
    if (records[i].header.type != LogType::kNormal || body.size() < 18 || body[0] != Component::kDataManager) continue;
    const uint16_t tid = GetU16(body, 2), fid = GetU16(body, 4);
    // The catalog tables lie in table space 0.
    if (tid != 0) continue;
    auto known = m_catalogTables.find(fid);
    if (known == m_catalogTables.end()) {
      ExpectedTable table;
      table.creator = "SYSIBM";
      // The names are taken by distance from SYSTABLES: a table whose fid is three higher has the
      // fourth name. An fid beyond the list makes at() throw.
      table.name = SystemCatalog::TableNames().at(static_cast<size_t>(fid - SystemCatalog::Fid("SYSTABLES")));
      table.fid = fid;
      table.tablespace = "SYSCATSPACE";
      table.catalog = true;
      // The entry is made the first time a catalog table is changed; later statements find it by
      // its fid and add their operations to it.
      known = m_catalogTables.emplace(fid, m_truth.tables.size()).first;
      m_truth.tables.push_back(table);
    }
    ExpectedOperation op;
    // WorkloadLog::Add returns one entry for each record in the same order, so the same index fits
    // both lists.
    op.lsn = written[i].lsn;
    op.transaction = index;
    op.table = known->second;
    op.function = body[1];
    op.action = op.function == DmFunction::kInsert ? 'I' : op.function == DmFunction::kDelete ? 'D' : 'U';
    op.rid = GetU32(body, 8);
    m_truth.operations.push_back(op);
    done.operations.push_back(m_truth.operations.size() - 1);
  }
  return written;
}

void WorkloadWriter::CreateTablespace(const WorkloadTablespace& tablespace, const std::string& authId, uint32_t time) {
  // Checked before DdlBegin, so that a refused statement leaves nothing in the log or in the
  // catalog writer.
  for (const WorkloadTablespace& ts : m_tablespaces) {
    if (ts.id == tablespace.id || ts.name == tablespace.name) Refuse("table space " + tablespace.name + " exists");
  }
  DdlBegin(authId);
  m_ddl->CreateTablespace(tablespace.Catalog());
  DdlCommit(time, authId);
  m_tablespaces.push_back(tablespace);
}

void WorkloadWriter::CreateTable(WorkloadTableSpec spec, const std::string& authId, uint32_t time) {
  // Refers into the spec passed by value, so the table space id, long table space and time set
  // below reach both the catalog records and the state kept.
  CatalogTable& c = spec.table;
  const std::string name = c.creator + "." + c.name;
  if (m_tables.count(name)) Refuse("table " + name + " exists");
  const WorkloadTablespace* space = nullptr;
  for (const WorkloadTablespace& ts : m_tablespaces) {
    if (ts.name == c.tbspace) space = &ts;
  }
  if (!space) Refuse("no table space " + c.tbspace + " for " + name);
  c.tid = space->id;
  if (c.longTbspace.empty()) c.longTbspace = c.tbspace;
  c.ctime = CatalogTimestamp(time);
  // A pair of table space and table id has to be unique among living tables. A dropped table is no
  // longer in m_tables, so its id may be used again.
  for (const auto& [other, state] : m_tables) {
    if (state->spec.table.tid == c.tid && state->spec.table.fid == c.fid) Refuse("table id taken by " + other);
  }
  DdlBegin(authId);
  m_ddl->CreateTable(c, spec.keys);
  // Appended after the catalog rows, so that it is the last record ahead of the commit.
  m_ddl->Append(WorkloadRecords::ObjectHeader(
      Component::kDataObject, DomFunction::kCreateTable,
      RowTarget{static_cast<uint16_t>(c.tid), static_cast<uint16_t>(c.fid), 0}));
  const std::vector<LoggedRecord> written = DdlCommit(time, authId);
  auto state = std::make_unique<TableState>();
  state->spec = spec;
  if (space->dms) {
    state->extentSize = space->extentSize;
    // The first table of the table space creates the counter, the later ones go on counting with
    // it, and so no extent is given out twice.
    state->nextExtent = &m_nextExtent.try_emplace(space->id, 1).first->second;  // extent 0: the header
    // Gives page 0 its extent at once, because the const Address used by Rows needs an extent for
    // each page that exists.
    state->Address(0);
  }
  // The last entry is the commit; the one before it, the data object's creation, is what page 0
  // takes its LSN from.
  state->pageLsn[0] = written[written.size() - 2].lsn;
  ExpectedTable t;
  t.creator = c.creator;
  t.name = c.name;
  t.tid = static_cast<uint16_t>(c.tid);
  t.fid = static_cast<uint16_t>(c.fid);
  t.tablespace = c.tbspace;
  t.columns = c.columns;
  t.createdLsn = written.back().lsn;
  // ColumnsAt finds this count at positions after the commit LSN and 0 columns at or before it.
  t.columnCounts.emplace_back(t.createdLsn, c.columns.size());
  state->truth = m_truth.tables.size();
  m_truth.tables.push_back(t);
  m_tables[name] = std::move(state);
}

void WorkloadWriter::AddColumn(const std::string& table, const CatalogColumn& column, const std::string& authId,
                               uint32_t time) {
  TableState& t = Table(table);
  // Rows already stored would lack the new column, and a compressed image has no count of columns
  // written to show that.
  if (t.spec.compressed) Refuse("no column is added to the value-compressed table " + table);
  if (!column.nullable) Refuse("an added column is nullable: the rows before it read NULL");
  DdlBegin(authId);
  m_ddl->AddColumns(t.spec.table.creator, t.spec.table.name, {column});
  const std::vector<LoggedRecord> written = DdlCommit(time, authId);
  // Stored rows are left as they are. Their smaller columnsWritten marks the new column as missing
  // until an update writes the row afresh.
  t.spec.table.columns.push_back(column);
  // The table description on page 0 changed with the statement.
  t.pageLsn[0] = written[written.size() - 2].lsn;
  ExpectedTable& e = m_truth.tables[t.truth];
  e.columns.push_back(column);
  e.columnCounts.emplace_back(written.back().lsn, t.spec.table.columns.size());
}

void WorkloadWriter::DropTable(const std::string& table, const std::string& authId, uint32_t time) {
  TableState& t = Table(table);
  DdlBegin(authId);
  m_ddl->DropTable(t.spec.table.creator, t.spec.table.name);
  m_ddl->Append(WorkloadRecords::ObjectHeader(Component::kDataObject, DomFunction::kDropTable, t.Target(0)));
  const std::vector<LoggedRecord> written = DdlCommit(time, authId);
  // Noted before the erase below, which ends the state that t refers to. The truth entry stays as
  // an earlier incarnation.
  m_truth.tables[t.truth].droppedLsn = written.back().lsn;
  m_tables.erase(table);
}

// --- Transactions ---

size_t WorkloadWriter::Begin(const std::string& authId) {
  auto t = std::make_unique<Txn>();
  // The transaction has its number from here on, but its first log record and its truth entry wait
  // for the first change.
  t->urid = NewUrid();
  t->authId = authId;
  m_txns.push_back(std::move(t));
  return m_txns.size() - 1;
}

// The undo of a row operation: its compensation restores the row (before,
// when the operation changed or removed one) and the truth's operation.
void WorkloadWriter::PushRowUndo(Txn& t, uint64_t lsn, Bytes compensation, const std::string& table, uint32_t rid,
                                 size_t operation, std::optional<RowState> before) {
  Undo u;
  u.lsn = lsn;
  u.compensation = std::move(compensation);
  u.table = table;
  u.rid = rid;
  u.restoresRow = true;
  u.before = std::move(before);
  u.operation = operation;
  t.undo.push_back(std::move(u));
}

uint32_t WorkloadWriter::Insert(size_t txn, const std::string& table, CellRow values, uint32_t rid) {
  Txn& t = Transaction(txn);
  TableState& s = Table(table);
  // Checked ahead of Started, so that a row of the wrong width leaves no record behind.
  if (values.size() != s.spec.table.columns.size()) Refuse("an insert into " + table + " gives every column");
  Started(t);
  RowState row;
  row.values = std::move(values);
  row.columnsWritten = row.values.size();
  WriteLongValues(t, s, nullptr, row);
  row.image = Image(s, row);
  rid = Place(s, row.image.size(), rid);
  const uint32_t page = s.ObjectPage(rid >> 8);
  // The count is taken before the row is stored, so 0 means that it will be the page's first. Page
  // 0 keeps the plain function even when it has no rows.
  const uint8_t function = s.spec.emptyPageRecords && page != 0 && s.RowsOn(page) == 0 ? DmFunction::kInsertToEmptyPage
                                                                                         : DmFunction::kInsert;
  const LoggedRecord r = Write(t, LogType::kNormal, WorkloadRecords::OneImage(function, s.Target(rid), row.image));
  s.pageLsn[page] = r.lsn;
  // Adds the image and the 2 slot bytes, the same sum Place checked against the budget.
  Fill(s, rid, static_cast<long>(row.image.size()) + 2);
  const size_t op = NewOperation(t, s, 'I', function, rid, r.lsn);
  m_truth.operations[op].after = Texts(s, row.values);
  m_truth.operations[op].afterImage = row.image;
  // The compensation holds the inserted image too. Without a former row, the undo takes the RID
  // out of the table.
  PushRowUndo(t, r.lsn, WorkloadRecords::OneImage(WorkloadRecords::UndoFunction(function), s.Target(rid), row.image),
              table, rid, op, std::nullopt);
  // Moved in last, since the image and values are still read above.
  s.rows[rid] = std::move(row);
  return rid;
}

void WorkloadWriter::Update(size_t txn, const std::string& table, uint32_t rid, CellRow values, UpdateLogging logging) {
  Txn& t = Transaction(txn);
  TableState& s = Table(table);
  auto found = s.rows.find(rid);
  if (found == s.rows.end()) Refuse("no row " + std::to_string(rid) + " in " + table);
  if (values.size() != s.spec.table.columns.size()) Refuse("an update of " + table + " gives every column");
  Started(t);
  // A copy, because the stored row is overwritten at the end while the undo entry goes on needing
  // the old one.
  const RowState before = found->second;
  RowState row;
  row.values = std::move(values);
  // An update writes each column, so a row older than an added column has its full width
  // afterwards.
  row.columnsWritten = row.values.size();
  WriteLongValues(t, s, &before, row);
  row.image = Image(s, row);

  const Bytes& a = before.image;
  const Bytes& b = row.image;
  // A mask keeps the record's length; a full mask starts behind the
  // record's 8-byte header, a partial one behind its 4-byte record header.
  const bool maskable = a.size() == b.size() && a != b && std::equal(a.begin(), a.begin() + 4, b.begin());
  // The partial mask needs the first 4 bytes alike and the full mask the first 8, so a row may
  // allow the one and not the other.
  const bool fullMaskable = maskable && std::equal(a.begin(), a.begin() + 8, b.begin());
  // Will bound the changed bytes, both ends included. The scans below stop because maskable means
  // equal lengths and a difference behind byte 3.
  size_t first = 4, last = a.size() - 1;
  if (maskable) {
    while (a[first] == b[first]) ++first;
    while (a[last] == b[last]) --last;
  }
  if (logging == UpdateLogging::kAuto) {
    logging = UpdateLogging::kFull;
    // Tables with data capture get both images in full. Otherwise the partial mask is taken if the
    // changed span is at most half the bytes behind the header: in a row of 108 bytes, a span of
    // 50 gives a partial mask and 51 a full one.
    if (!s.spec.table.dataCapture && fullMaskable)
      logging = 2 * (last - first + 1) <= a.size() - 8 ? UpdateLogging::kPartialMask : UpdateLogging::kFullMask;
  }
  // Concerns masks asked for by the caller, as the automatic choice picks those that fit. A row
  // left unchanged cannot be masked and is logged in full.
  if ((logging == UpdateLogging::kPartialMask && !maskable) || (logging == UpdateLogging::kFullMask && !fullMaskable))
    Refuse("a masked update keeps the row's length and header and changes it");
  Bytes body;
  uint8_t function = DmFunction::kUpdate;
  uint16_t maskOffset = 0;
  Bytes mask;
  if (logging == UpdateLogging::kFull) {
    body = LogRecordBuilder::Update(s.Target(rid), a, b);
  } else {
    // The full mask covers the row from byte 8 to its end, with zeros where the images agree.
    if (logging == UpdateLogging::kFullMask) {
      first = 8;
      last = a.size() - 1;
    }
    maskOffset = static_cast<uint16_t>(first);
    // With exclusive or, one mask serves both directions: 0x41 changed to 0x43 gives 0x02, which
    // turns either byte into the other.
    for (size_t k = first; k <= last; ++k) mask.push_back(static_cast<uint8_t>(a[k] ^ b[k]));
    function = logging == UpdateLogging::kPartialMask ? DmFunction::kPartialMaskedUpdate : DmFunction::kFullMaskedUpdate;
    body = function == DmFunction::kPartialMaskedUpdate ? LogRecordBuilder::PartialMaskedUpdate(s.Target(rid), maskOffset, mask)
                                                        : LogRecordBuilder::FullMaskedUpdate(s.Target(rid), mask);
  }
  const LoggedRecord r = Write(t, LogType::kNormal, body);
  s.pageLsn[s.ObjectPage(rid >> 8)] = r.lsn;
  // The row keeps its RID and slot, so the page's fill changes by the difference in length alone.
  // The budget is not checked again, and a grown row stays on its page.
  Fill(s, rid, static_cast<long>(b.size()) - static_cast<long>(a.size()));
  const size_t op = NewOperation(t, s, 'U', function, rid, r.lsn);
  ExpectedOperation& e = m_truth.operations[op];
  e.before = Texts(s, before.values);
  e.after = Texts(s, row.values);
  e.beforeImage = a;
  e.afterImage = b;
  e.maskOffset = maskOffset;
  e.mask = mask;
  // The images stand in reverse, the new one first, because the compensation leads back from b to
  // a. It holds them whole even where the update logged a mask.
  PushRowUndo(t, r.lsn, WorkloadRecords::TwoImages(WorkloadRecords::UndoFunction(function), s.Target(rid), b, a), table,
              rid, op, before);
  found->second = std::move(row);
}

void WorkloadWriter::Set(size_t txn, const std::string& table, uint32_t rid,
                         const std::vector<std::pair<std::string, Cell>>& changes, UpdateLogging logging) {
  const TableState& s = Table(table);
  CellRow values = Row(table, rid);
  // A row from before an added column has fewer values than Update asks for; the missing ones are
  // given as NULL.
  values.resize(s.spec.table.columns.size(), Cell::Null());
  for (const auto& [column, cell] : changes) {
    size_t i = 0;
    while (i < s.spec.table.columns.size() && s.spec.table.columns[i].name != column) ++i;
    if (i == s.spec.table.columns.size()) Refuse(table + " has no column " + column);
    // Changes are applied in order, so the last one counts if a column is named twice.
    values[i] = cell;
  }
  Update(txn, table, rid, std::move(values), logging);
}

void WorkloadWriter::Delete(size_t txn, const std::string& table, uint32_t rid) {
  Txn& t = Transaction(txn);
  TableState& s = Table(table);
  auto found = s.rows.find(rid);
  if (found == s.rows.end()) Refuse("no row " + std::to_string(rid) + " in " + table);
  Started(t);
  // A copy, as the stored row is erased below and the undo has to put it back.
  const RowState before = found->second;
  // Long-field values go with the row.
  for (const auto& [column, ref] : before.longs) {
    // A length of 0 means a NULL or empty value, for which nothing was allocated.
    if (ref.length == 0 || !FieldType::IsLongField(ValueCodec::TypeOf(s.spec.table.columns[column]))) continue;
    Undo u;
    // Written ahead of the row's delete record, so that a rollback compensates the release after
    // it has put the row back.
    u.lsn = Write(t, LogType::kNormal,
                  WorkloadRecords::LongField(LongFieldFunction::kRelease, s.Target(0), ref.length, ref.position))
                .lsn;
    u.compensation = WorkloadRecords::ObjectHeader(Component::kLongField, LongFieldFunction::kRelease, s.Target(0));
    t.undo.push_back(u);
  }
  const uint32_t page = s.ObjectPage(rid >> 8);
  // The row is still counted here, so 1 means that it is the last on its page. Page 0 keeps the
  // plain function, as for an insert.
  const uint8_t function = s.spec.emptyPageRecords && page != 0 && s.RowsOn(page) == 1 ? DmFunction::kDeleteFromEmptyPage
                                                                                       : DmFunction::kDelete;
  const LoggedRecord r = Write(t, LogType::kNormal, WorkloadRecords::OneImage(function, s.Target(rid), before.image));
  s.pageLsn[page] = r.lsn;
  // Returns the bytes of the image and the slot, though the slot number is not handed out again by
  // Place.
  Fill(s, rid, -static_cast<long>(before.image.size()) - 2);
  const size_t op = NewOperation(t, s, 'D', function, rid, r.lsn);
  m_truth.operations[op].before = Texts(s, before.values);
  m_truth.operations[op].beforeImage = before.image;
  // The compensation holds the removed image, since undoing a delete means placing the row again.
  PushRowUndo(t, r.lsn, WorkloadRecords::OneImage(WorkloadRecords::UndoFunction(function), s.Target(rid), before.image),
              table, rid, op, before);
  s.rows.erase(found);
}

// The number of undo entries so far. If it is 5 now, a later rollback to it compensates entries
// until 5 are left.
size_t WorkloadWriter::Savepoint(size_t txn) { return Transaction(txn).undo.size(); }

// Compensates the records from undo entry `from` on, newest first.
void WorkloadWriter::Undone(Txn& t, size_t from) {
  while (t.undo.size() > from) {
    Undo u = std::move(t.undo.back());
    t.undo.pop_back();
    // Names the undone record's LSN as the compensated one. The new record joins the transaction's
    // chain but gets no undo entry itself.
    const LoggedRecord r = Write(t, LogType::kCompensation, u.compensation, u.lsn);
    if (!u.restoresRow) continue;
    TableState& s = Table(u.table);
    auto now = s.rows.find(u.rid);
    // The size the row has now, 0 if it was deleted. Undoing the delete of a 100-byte row adds 102
    // to its page, and undoing its insert takes 102 away.
    const long size = now == s.rows.end() ? 0 : static_cast<long>(now->second.image.size()) + 2;
    const long was = u.before ? static_cast<long>(u.before->image.size()) + 2 : 0;
    Fill(s, u.rid, was - size);
    if (u.before) {
      s.rows[u.rid] = *u.before;
    } else {
      s.rows.erase(u.rid);
    }
    // The compensation is a change to the page as well, so the page takes that record's LSN and
    // not the one it had before the undone change.
    s.pageLsn[s.ObjectPage(u.rid >> 8)] = r.lsn;
    if (u.operation) m_truth.operations[*u.operation].compensated = true;
  }
}

void WorkloadWriter::RollbackTo(size_t txn, size_t savepoint) {
  Txn& t = Transaction(txn);
  // A savepoint lying beyond the list was passed by a rollback to an earlier one.
  if (savepoint > t.undo.size()) Refuse("no such savepoint");
  Undone(t, savepoint);
}

void WorkloadWriter::Commit(size_t txn, uint32_t time) {
  Txn& t = Transaction(txn);
  t.open = false;
  // The transaction is closed already at this point, so its number is refused from now on even
  // though no record was written.
  if (!t.truth) return;  // nothing changed, nothing logged
  // Comes before the write, since the commit record itself may be what closes a file.
  m_log.SetClock(time);
  const LoggedRecord r = Write(t, LogType::kNormalCommit,
                               LogRecordBuilder::CommitBody(LogType::kNormalCommit, time, t.authId), 0,
                               LogFlag::kPropagatable);
  ExpectedTransaction& e = m_truth.transactions[*t.truth];
  e.end = ExpectedTransaction::End::kCommitted;
  e.commitTime = time;
  e.endLsn = r.lsn;
}

void WorkloadWriter::Rollback(size_t txn, uint32_t time) {
  Txn& t = Transaction(txn);
  if (!t.truth) {
    t.open = false;
    return;
  }
  m_log.SetClock(time);
  // The operations a rollback undoes stay unmarked (the transaction's end
  // tells); those undone before by a rollback to a savepoint keep the mark.
  std::vector<size_t> open;
  // Taken before the undo, which marks each row operation it reaches; afterwards the two kinds
  // could not be told apart.
  for (size_t op : m_truth.transactions[*t.truth].operations) {
    if (!m_truth.operations[op].compensated) open.push_back(op);
  }
  // Writes the compensation records for what is left, and the abort record follows them as the
  // transaction's last.
  Undone(t, 0);
  for (size_t op : open) m_truth.operations[op].compensated = false;
  const LoggedRecord r = Write(t, LogType::kNormalAbort, LogRecordBuilder::AbortBody());
  t.open = false;
  ExpectedTransaction& e = m_truth.transactions[*t.truth];
  e.end = ExpectedTransaction::End::kRolledBack;
  e.endLsn = r.lsn;
}

// --- The log and the backup ---

void WorkloadWriter::EndFile(uint32_t time) {
  // The clock comes first, because closing the file stamps it with the current value.
  m_log.SetClock(time);
  m_log.EndFile();
}

void WorkloadWriter::BackupStart(uint32_t time) {
  if (m_truth.backup) Refuse("one online backup a workload");
  ExpectedBackup b;
  b.timestamp = LocalTimestamp(time);
  b.startTime = time;
  // The LSN the next record will get, so the log written during the backup begins here.
  b.startLsn = m_log.NextLsn();
  b.firstFile = m_log.CurrentFile();
  m_truth.backup = b;
}

void WorkloadWriter::BackupCapture() {
  if (!m_truth.backup || m_backup) Refuse("a backup captures its pages once, after it started");
  // Read together with the state stored below; no record is written in between, so pages and
  // position fit each other.
  m_truth.backup->captureLsn = m_log.NextLsn();
  // A copy of the tables as they stand. Changes reach the tables when they are made and not at
  // commit, so those of open transactions are included.
  m_backup = Store();
  // Keyed by truth index and not by name, so the rows stay with this incarnation if the table is
  // dropped and created again later.
  for (const auto& [name, t] : m_tables) m_backupRows[t->truth] = Rows(*t, m_log.NextLsn());
  for (const WorkloadTablespace& ts : m_tablespaces) m_truth.backup->tablespaces.push_back(ts.name);
}

void WorkloadWriter::BackupEnd(uint32_t time) {
  if (!m_backup) Refuse("a backup ends after its capture");
  m_truth.backup->endTime = time;
  // Position and file are read before EndFile, so they describe the file that is closed here and
  // not its successor.
  m_truth.backup->endLsn = m_log.NextLsn();
  m_truth.backup->lastFile = m_log.CurrentFile();
  // DB2 closes the log file at the end of an online backup, so that the
  // backup's log can be archived with it.
  EndFile(time);
}

// --- Reading and the end ---

const CellRow& WorkloadWriter::Row(const std::string& table, uint32_t rid) const {
  // The reference returned below leads into the table's state and has to be copied before the row
  // is changed, as Set does. It may hold fewer values than the table has columns.
  const TableState& s = Table(table);
  auto it = s.rows.find(rid);
  if (it == s.rows.end()) Refuse("no row " + std::to_string(rid) + " in " + table);
  return it->second.values;
}

std::vector<uint32_t> WorkloadWriter::Rids(const std::string& table) const {
  // Ascending by RID, since the map is ordered: by page address first, then by slot.
  std::vector<uint32_t> rids;
  for (const auto& [rid, row] : Table(table).rows) rids.push_back(rid);
  return rids;
}

StoredRows WorkloadWriter::Rows(const TableState& table, uint64_t lsn) const {
  StoredRows rows;
  const size_t columns = m_truth.tables[table.truth].ColumnsAt(lsn);
  for (const auto& [rid, row] : table.rows) {
    std::vector<std::string>& texts = rows.texts[rid] = Texts(table, row.values);
    // Sets the width to the number of columns at the given position.
    texts.resize(columns, ValueCodec::kNullText);
    rows.images[rid] = row.image;
  }
  // The result names pages by their address in the table space. The lsn in this loop is the page's
  // own and hides the log position of the same name.
  for (const auto& [page, lsn] : table.pageLsn) rows.pageLsns[table.Address(page)] = lsn;
  return rows;
}

StoredTable WorkloadWriter::Store(const TableState& t) const {
  StoredTable s;
  s.spec = t.spec;
  s.truthTable = t.truth;
  s.pageCount = t.pageCount;
  bool dms = false;
  // Looked up by table space id, so that a table takes its kind from the table space it lies in.
  for (const WorkloadTablespace& ts : m_tablespaces) dms |= ts.id == t.spec.table.tid && ts.dms;
  // Creates an entry for each page that exists, including those whose rows are gone.
  for (const auto& [page, lsn] : t.pageLsn) s.pages[page].lsn = lsn;
  if (dms) {
    // A DMS table lists its pages without gaps up to pageCount; entries made above keep their LSN.
    for (uint32_t page = 0; page < t.pageCount; ++page) s.pages.try_emplace(page);
    s.dataExtents = t.extents;
  }
  // Rows are filed by object page, not by address, and by the slot in the RID's low byte.
  for (const auto& [rid, row] : t.rows) s.pages[t.ObjectPage(rid >> 8)].rows[static_cast<uint16_t>(rid & 0xFF)] = row.image;
  s.longField = t.lf;
  s.lob = t.lob;
  return s;
}

StoredState WorkloadWriter::Store() const {
  StoredState state;
  state.tablespaces = m_tablespaces;
  for (const auto& [name, t] : m_tables) state.tables.push_back(Store(*t));
  return state;
}

TableObjects StoredTable::Objects(uint32_t seed) const {
  TableImageOptions o;
  o.tid = static_cast<uint16_t>(spec.table.tid);
  o.fid = static_cast<uint16_t>(spec.table.fid);
  o.seed = seed;
  o.indexFlag = !spec.keys.empty();
  std::vector<Column> layout;
  // The layout has the columns of the moment the state was stored, including those added after
  // some of its rows were written.
  for (const CatalogColumn& c : spec.table.columns) layout.push_back(c.Layout());
  TableObjects objects = TableImageWriter::BuildPlaced(o, RowWriter(layout), pages, pageCount);
  objects.dataExtents = dataExtents;
  // A table whose long values were never stored gets no such object; the LOB data below is handled
  // alike, with an allocation page added to it.
  if (!longField.empty()) objects.longField = TableImageWriter::RawPages(longField, o.pageSize);
  if (!lob.empty()) {
    objects.lob = TableImageWriter::RawPages(lob, o.pageSize);
    objects.lobAlloc.push_back(TableImageWriter::ObjectPage(o, 4, 0, static_cast<uint8_t>(o.fid)));
  }
  return objects;
}

WorkloadResult WorkloadWriter::Finish() {
  // Ends the log first, so that the file list and close times read below are complete.
  m_log.Finish();
  WorkloadResult result;
  WorkloadTruth& truth = m_truth;
  truth.fileCount = m_log.FileCount();
  // Without open transactions the last file alone is active: of 6 files, 0 to 5, the first active
  // one is 5.
  truth.firstActiveFile = truth.fileCount == 0 ? 0 : truth.fileCount - 1;
  for (const ExpectedTransaction& t : truth.transactions) {
    // An open transaction holds back its files: one that began in file 3 makes 3 the first active
    // file.
    if (t.end == ExpectedTransaction::End::kOpen) truth.firstActiveFile = std::min(truth.firstActiveFile, t.firstFile);
  }
  // Has to come before the truth is moved out below, because Rows reads the column counts from it.
  for (const auto& [name, t] : m_tables) truth.liveRows[t->truth] = Rows(*t, m_log.NextLsn());
  truth.backupRows = m_backupRows;
  result.live = Store();
  result.backup = m_backup;
  result.closeTimes = m_log.CloseTimes();
  result.files = m_log.Files();
  // Leaves the writer without its truth, so no other call may follow.
  result.truth = std::move(truth);
  return result;
}

}  // namespace testkit
