/*
 * Generates a log of a chosen size from a seed and can build an instance around it. Run logs the
 * DDL, repeats Transaction until the target size is reached, ends the file and adds the
 * transactions of the active log. Transaction picks inserts, updates and deletes with Next and
 * gets row images from Row, which recomputes them from table, row and version; the tables
 * therefore store versions and live row numbers but no row data. Alongside each change it prepares
 * the compensation record that a rollback logs. BuildGeneratedInstance runs all this into the
 * archive directory and then places the files and registers the containers.
 */
#include "WorkloadGenerator.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "RowWriter.h"
#include "SampleTablespaces.h"
#include "SmsTablespaceWriter.h"
#include "StandinCatalog.h"
#include "Workload.h"
#include "WorkloadRecords.h"
#include "WorkloadWriter.h"

namespace fs = std::filesystem;

namespace testkit {
namespace {

constexpr uint32_t kRowsPerPage = 6;
constexpr int kLayouts = 4;
constexpr int kActiveTransactions = 20;

CatalogColumn Col(const char* name, const char* type, int length, bool nullable, int scale = 0) {
  CatalogColumn c;
  c.name = name;
  c.typeName = type;
  c.length = length;
  c.scale = scale;
  c.nullable = nullable;
  return c;
}

// Row fills its values by position for the same layout number, so a change to a column's place,
// type, length or nullability here needs the matching change there.
std::vector<CatalogColumn> LayoutColumns(int layout) {
  switch (layout) {
    case 0:
      return {Col("ID", "INTEGER", 4, false), Col("CODE", "CHARACTER", 8, false), Col("NAME", "VARCHAR", 60, false),
              Col("AMOUNT", "DECIMAL", 11, false, 2), Col("QTY", "INTEGER", 4, true), Col("PRICE", "DOUBLE", 8, false),
              Col("CREATED", "TIMESTAMP", 10, false), Col("NOTE", "VARCHAR", 400, true)};
    case 1:
      return {Col("ID", "BIGINT", 8, false), Col("STATUS", "CHARACTER", 1, false),
              Col("TOTAL", "DECIMAL", 15, false, 2), Col("UPDATED", "TIMESTAMP", 10, false),
              Col("REMARK", "VARCHAR", 300, false), Col("FLAGS", "SMALLINT", 2, true), Col("RATE", "REAL", 4, true)};
    case 2:
      return {Col("ID", "INTEGER", 4, false), Col("DAY", "DATE", 4, false), Col("AT", "TIME", 3, true),
              Col("TITLE", "VARCHAR", 120, false), Col("BODY", "VARCHAR", 500, true), Col("SCORE", "DOUBLE", 8, true)};
    default:
      return {Col("ID", "INTEGER", 4, false), Col("A", "CHARACTER", 20, false), Col("B", "CHARACTER", 40, true),
              Col("C", "VARCHAR", 200, false), Col("D", "DECIMAL", 7, false), Col("E", "BIGINT", 8, true)};
  }
}

// Words to cut row text from.
const std::string& Pool() {
  static const std::string pool = [] {
    static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                  "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
    std::string p;
    // Since 7 and 16 share no factor, sixteen steps in a row use each word once, and i / 16 shifts
    // the order by one word a round: step 0 takes word 0, step 1 word 7, step 16 word 1.
    for (uint32_t i = 0; p.size() < 8192; ++i) p += std::string(words[(i * 7 + i / 16) % 16]) + " ";
    return p;
  }();
  return pool;
}

// The start lies at least 601 bytes before the end of the pool, so a length of up to 600 stays
// inside it. The longest text Row asks for is 499 bytes.
Value Filler(uint64_t h, size_t length) {
  const std::string& pool = Pool();
  const char* from = pool.data() + h % (pool.size() - 600);
  return Value::Data(Bytes(from, from + length));
}

// Scrambles the bits so that neighbouring inputs give unrelated-looking results. Each step can be
// reversed, so different inputs give different outputs; 0 stays 0.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

class Generator {
 public:
  // The random state must not be 0, because Next would then return 0 for ever. Setting the lowest
  // bit ensures this, even for seed 0, where Mix gives 0.
  Generator(const std::string& dir, const GeneratorOptions& o, StandinCatalog* catalog)
      : m_o(o), m_writer(dir, Options(o), catalog), m_random(Mix(o.seed) | 1) {}

  GeneratedLog Run() {
    WorkloadTablespace space{m_o.tablespace, m_o.tablespaceId, false, 4096, 2, 2};
    uint32_t now = m_o.startTime;
    m_writer.CreateTablespace(space, "DB2INST1", now);
    for (int t = 0; t < m_o.tables; ++t) {
      Table table;
      table.layout = t % kLayouts;
      char name[16];
      std::snprintf(name, sizeof name, "T%02d", t);
      WorkloadTableSpec spec;
      spec.table.creator = m_o.creator;
      spec.table.name = name;
      spec.table.tbspace = m_o.tablespace;
      // The fid has to equal the one in table.target below, or the row records would point to a
      // different table from the one the DDL created.
      spec.table.fid = 4 + t;
      spec.table.columns = LayoutColumns(table.layout);
      m_writer.CreateTable(spec, "DB2INST1", ++now);
      std::vector<Column> layout;
      for (const CatalogColumn& c : spec.table.columns) layout.push_back(c.Layout());
      table.writer = std::make_unique<RowWriter>(layout);
      table.target = RowTarget{m_o.tablespaceId, static_cast<uint16_t>(4 + t), 0};
      // Set after CreateTable, for the copy handed back in the log's table list.
      spec.table.tid = m_o.tablespaceId;
      m_log.tables.push_back(spec.table);
      m_tables.push_back(std::move(table));
    }
    WorkloadLog& log = m_writer.Log();
    log.KeepRecords(nullptr);  // the DDL's records are all a test needs

    // The archived files, then a last one begun anew (the log archived by
    // hand, ARCHIVE LOG), which stays the active log: the boundary between
    // them falls between two records.
    while (log.RecordBytes() < m_o.targetBytes) {
      // Time moves on by 1 to 3 seconds a transaction. The size is checked between transactions,
      // so the log passes the target by up to one transaction, and the closing ones come on top.
      now += 1 + static_cast<uint32_t>(Next() % 3);
      Transaction(log, now);
    }
    // Transaction has normally set this time already. It matters when the DDL alone reaches the
    // target and the loop does not run at all.
    log.SetClock(now);
    log.EndFile();
    for (int i = 0; i < kActiveTransactions; ++i) Transaction(log, ++now);
    const WorkloadResult result = m_writer.Finish();
    // Read after Finish, so the totals cover the whole log, DDL records and closing transactions
    // included.
    m_log.bytes = log.RecordBytes();
    m_log.records = log.RecordCount();
    m_log.files = result.truth.fileCount;
    m_log.closeTimes = result.closeTimes;
    m_log.lastTime = now;
    return m_log;
  }

 private:
  // A row number is in live exactly when its version is not 0. Numbers are not used again after a
  // delete or an undone insert, so versions only grows. The rid in target stays 0; Transaction
  // fills it in on a copy.
  struct Table {
    int layout = 0;
    std::unique_ptr<RowWriter> writer;
    RowTarget target;
    std::vector<uint32_t> versions;  // by row number; 0: deleted
    std::vector<uint32_t> live;      // row numbers of live rows
  };
  // What a rollback needs of one row record.
  struct Undo {
    // The LSN of the change itself, which its compensation record refers to; 0 until the change
    // has been logged.
    uint64_t lsn;
    Bytes compensation;
    size_t table;
    uint32_t row;
    uint32_t version;  // before the change; 0: the row did not exist
  };

  static WorkloadOptions Options(const GeneratorOptions& o) {
    WorkloadOptions w;
    w.pagesPerFile = o.pagesPerFile;
    w.firstLsn = o.firstLsn;
    return w;
  }

  // A shift-and-xor generator: a state other than 0 never turns into 0. The sequence depends on
  // the seed alone, so an extra or missing call changes everything generated after it.
  uint64_t Next() {
    m_random ^= m_random << 13;
    m_random ^= m_random >> 7;
    m_random ^= m_random << 17;
    return m_random;
  }

  // Packs the page number above an 8-bit slot. Slots on page 0 start at 4: row 0 gives 0x0004, row
  // 5 gives 0x0009, row 6 gives 0x0100 and row 20 gives 0x0302.
  static uint32_t Rid(uint32_t row) {
    const uint32_t page = row / kRowsPerPage;
    uint32_t slot = row % kRowsPerPage;
    if (page == 0) slot += 4;
    return page << 8 | slot;
  }

  // Must depend on its arguments alone, without Next: the before image of an update or delete is
  // computed afresh and has to equal the image logged when that version was made.
  Bytes Row(const Table& t, size_t table, uint32_t row, uint32_t version) const {
    // The version sits in the low bits, the row from bit 8 and the table from bit 40: table 2, row
    // 3, version 1 gives (2 << 40) ^ 0x301.
    const uint64_t h = Mix((uint64_t{table} << 40) ^ (uint64_t{row} << 8) ^ version);
    char code[16];
    std::vector<Value> v;
    // The remainders keep values within their columns: NAME gets 20 to 59 bytes of its 60, AMOUNT
    // at most nine of its 11 digits. Nulls go just to columns that LayoutColumns declares
    // nullable.
    switch (t.layout) {
      case 0:
        std::snprintf(code, sizeof code, "C%07u", static_cast<unsigned>(row % 10000000));
        v = {Value::Data(RowWriter::Int32(static_cast<int32_t>(row))), Value::Data(RowWriter::Char(code, 8)),
             Filler(h, 20 + h % 40), Value::Data(RowWriter::Packed(static_cast<int64_t>(h % 1000000000), 11)),
             h % 11 == 0 ? Value::Null() : Value::Data(RowWriter::Int32(static_cast<int32_t>(h % 1000))),
             Value::Data(RowWriter::Double(static_cast<double>(h % 100000) / 100.0)),
             Value::Data(RowWriter::Timestamp(2004, 3, 10, static_cast<int>(h % 24), static_cast<int>(h % 60),
                                              static_cast<int>((h >> 8) % 60), static_cast<int>(h % 1000000))),
             h % 7 == 0 ? Value::Null() : Filler(h >> 5, 50 + (h >> 12) % 350)};
        break;
      case 1:
        // The key is unique over the tables while a table has fewer than 1000000000 rows: row 7 of
        // table 5 gets 5000000007.
        v = {Value::Data(RowWriter::Int64(static_cast<int64_t>(table) * 1000000000 + row)),
             Value::Data(RowWriter::Char(std::string(1, static_cast<char>('A' + h % 26)), 1)),
             Value::Data(RowWriter::Packed(static_cast<int64_t>(h % 100000000000000ull), 15)),
             Value::Data(RowWriter::Timestamp(2004, 3, 10 + static_cast<int>(h % 10), static_cast<int>(h % 24),
                                              static_cast<int>(h % 60), static_cast<int>((h >> 8) % 60), 0)),
             Filler(h, 30 + (h >> 7) % 270),
             h % 5 == 0 ? Value::Null() : Value::Data(RowWriter::Int16(static_cast<int16_t>(h % 30000))),
             h % 3 == 0 ? Value::Null() : Value::Data(RowWriter::Real(static_cast<float>(h % 1000) / 8.0f))};
        break;
      case 2:
        v = {Value::Data(RowWriter::Int32(static_cast<int32_t>(row))),
             Value::Data(RowWriter::Date(2004, 1 + static_cast<int>(h % 12), 1 + static_cast<int>(h % 28))),
             h % 4 == 0 ? Value::Null()
                        : Value::Data(RowWriter::Time(static_cast<int>(h % 24), static_cast<int>(h % 60),
                                                      static_cast<int>((h >> 9) % 60))),
             Filler(h, 10 + h % 110), h % 6 == 0 ? Value::Null() : Filler(h >> 3, 100 + (h >> 11) % 400),
             h % 9 == 0 ? Value::Null() : Value::Data(RowWriter::Double(static_cast<double>(h % 977) * 1.5))};
        break;
      default:
        std::snprintf(code, sizeof code, "R%u", static_cast<unsigned>(row));
        v = {Value::Data(RowWriter::Int32(static_cast<int32_t>(row))), Value::Data(RowWriter::Char(code, 20)),
             h % 8 == 0 ? Value::Null() : Value::Data(RowWriter::Char("version " + std::to_string(version), 40)),
             Filler(h, h % 200), Value::Data(RowWriter::Packed(static_cast<int64_t>(h % 10000000), 7)),
             h % 2 == 0 ? Value::Null() : Value::Data(RowWriter::Int64(static_cast<int64_t>(h >> 4)))};
        break;
    }
    NormalOptions o;
    o.layout = 1;
    return t.writer->Normal(v, o);
  }

  // Logs one whole transaction. last carries the LSN of the record before, which chains the
  // records from the authorization id record, whose predecessor is 0, to the commit or abort.
  void Transaction(WorkloadLog& log, uint32_t time) {
    const uint64_t urid = m_writer.TakeUrid();
    const std::string& authId = m_o.authIds[m_log.transactions % m_o.authIds.size()];
    ++m_log.transactions;
    uint64_t last = log.Add(LogType::kNormal, 0, urid, 0, LogRecordBuilder::AuthIdRecord(authId)).lsn;
    std::vector<Undo> undo;
    // A span of twice the average less one makes the counts centre on it: for 8 the span is 15, so
    // 1 to 15 operations; for 1 it is exactly one.
    const uint32_t span = std::max<uint32_t>(1, 2 * m_o.operationsPerTransaction - 1);
    const uint32_t operations = 1 + static_cast<uint32_t>(Next() % span);
    for (uint32_t i = 0; i < operations; ++i) {
      const size_t index = static_cast<size_t>(Next() % m_tables.size());
      Table& t = m_tables[index];
      const uint64_t pick = Next();
      // Below 20 live rows the change is an insert, so the other branch always finds a row to
      // pick. Otherwise 40 in 100 are inserts, 45 updates and 15 deletes. The row choice uses the
      // higher bits of the same number.
      const uint32_t kind = t.live.size() < 20 ? 0 : static_cast<uint32_t>(pick % 100);
      Undo u{0, {}, index, 0, 0};
      Bytes body;
      if (kind < 40) {  // insert
        const uint32_t row = static_cast<uint32_t>(t.versions.size());
        t.versions.push_back(1);
        t.live.push_back(row);
        RowTarget target = t.target;
        target.rid = Rid(row);
        const Bytes image = Row(t, index, row, 1);
        body = LogRecordBuilder::Insert(target, image);
        u.row = row;
        u.compensation = WorkloadRecords::OneImage(DmFunction::kUndoInsert, target, image);
      } else {
        const size_t at = static_cast<size_t>((pick >> 8) % t.live.size());
        const uint32_t row = t.live[at];
        const uint32_t version = t.versions[row];
        RowTarget target = t.target;
        target.rid = Rid(row);
        const Bytes before = Row(t, index, row, version);
        u.row = row;
        u.version = version;
        if (kind < 85) {  // update
          const Bytes after = Row(t, index, row, version + 1);
          t.versions[row] = version + 1;
          body = LogRecordBuilder::Update(target, before, after);
          // The images are swapped against the update record, because the undo leads from the
          // after image back to the before image.
          u.compensation = WorkloadRecords::TwoImages(DmFunction::kUndoUpdate, target, after, before);
        } else {  // delete
          // Removes the row by putting the last live number in its place, which avoids shifting
          // the list but changes its order. The version read earlier is still needed for the undo
          // entry.
          t.versions[row] = 0;
          t.live[at] = t.live.back();
          t.live.pop_back();
          body = LogRecordBuilder::Delete(target, before);
          u.compensation = WorkloadRecords::OneImage(DmFunction::kUndoDelete, target, before);
        }
      }
      // The old value of last is passed as the predecessor before the new LSN replaces it.
      last = u.lsn = log.Add(LogType::kNormal, 0, urid, last, body).lsn;
      ++m_log.operations;
      undo.push_back(std::move(u));
    }
    log.SetClock(time);
    // The counter already includes this transaction, so with 50 the 50th, 100th and so on are
    // rolled back.
    if (m_o.rollbackEvery != 0 && m_log.transactions % m_o.rollbackEvery == 0) {
      // Newest first, as a row may have changed more than once. For an insert followed by a
      // delete, the delete's undo puts the row back into live and the insert's undo takes it out;
      // the other way round it would stay live.
      for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        last = log.Add(LogType::kCompensation, 0, urid, last, it->compensation, it->lsn).lsn;
        Table& t = m_tables[it->table];
        const bool existed = t.versions[it->row] != 0;
        t.versions[it->row] = it->version;
        // live changes just when the row appears or vanishes. Undoing an update from version 2 to
        // 1 leaves the list alone.
        if (existed && it->version == 0) {
          t.live.erase(std::find(t.live.begin(), t.live.end(), it->row));
        } else if (!existed && it->version != 0) {
          t.live.push_back(it->row);
        }
      }
      log.Add(LogType::kNormalAbort, 0, urid, last, LogRecordBuilder::AbortBody());
      ++m_log.rolledBack;
    } else {
      log.Add(LogType::kNormalCommit, LogFlag::kPropagatable, urid, last,
              LogRecordBuilder::CommitBody(LogType::kNormalCommit, time, authId));
      ++m_log.committed;
    }
  }

  GeneratorOptions m_o;
  WorkloadWriter m_writer;
  uint64_t m_random;
  std::vector<Table> m_tables;
  GeneratedLog m_log;
};

}  // namespace

GeneratedLog GenerateWorkload(const std::string& dir, const GeneratorOptions& options, StandinCatalog* catalog) {
  // Transaction takes remainders by both counts, so a zero would mean a division by zero. The
  // check comes before the directory is made.
  if (options.tables <= 0 || options.authIds.empty()) throw std::invalid_argument("testkit: a workload needs tables and users");
  fs::create_directories(dir);
  return Generator(dir, options, catalog).Run();
}

GeneratedInstance BuildGeneratedInstance(const std::string& dir, const GeneratorOptions& options,
                                         const std::string& db2set) {
  GeneratedInstance g;
  g.home = dir + "/db2inst1";
  g.instance = "db2inst1";
  SampleInstance instance(g.home, g.instance);
  g.database = instance.CreateDatabase("SAMPLE");
  const std::string archive = ArchiveDirectory(instance, g.database);
  {
    StandinCatalog catalog(g.database.CatalogFile(), g.database.codepage);
    g.log = GenerateWorkload(archive, options, &catalog);
  }
  // Treats the last file as the active one: with 5 files, 0 to 3 are archived and need close
  // times, and 4 goes to the log path.
  PlaceLogFiles(instance, g.database, archive, g.log.files, g.log.files - 1, options.pagesPerFile, g.log.closeTimes);
  // Name, id, extent size and the two containers repeat what Run gave CreateTablespace and have to
  // stay in step with it. No table is added, so the containers hold no rows although the log does.
  SmsTablespaceSpec spec;
  spec.tid = options.tablespaceId;
  spec.name = options.tablespace;
  spec.extentSize = 2;
  spec.containers = {g.database.Path(g.database.catalogNode) + options.tablespace + ".C0",
                     g.database.Path(g.database.catalogNode) + options.tablespace + ".C1"};
  AddTablespaces(instance, g.database, {SmsTablespaceWriter(spec).Write()});
  if (!db2set.empty()) instance.InstallDb2set(db2set);
  return g;
}

}  // namespace testkit
