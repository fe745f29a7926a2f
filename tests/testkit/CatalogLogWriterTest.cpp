// The catalog-row writer against the engine: every catalog record it writes
// for a DDL statement decodes with the engine's row decoder, using the
// catalog tables' column structures as the stand-in's SYSCOLUMNS gives them,
// into exactly the rows the live catalog holds before and after the
// statement; and the records of each statement come in DB2's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CatalogLogWriter.h"
#include "LogFileWriter.h"
#include "SampleCatalog.h"
#include "SampleEnv.h"
#include "StandinCatalog.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"
#include "logs/DB2LogRecord.h"
#include "logs/SDB2LogRecordDataField.h"

using namespace testkit;

namespace {

using Structure = std::vector<SDB2LogRecordDataField>;
using Values = std::vector<std::string>;

// Uses ICU's UTF-8 conversion, so the decoder's UnicodeString names and values can be compared
// with the byte strings the CLI returns.
std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// A value as text that the decoder and the CLI both give alike: CHAR
// without its padding, timestamps in the CLI's layout, doubles as numbers.
std::string Comparable(int typeCode, std::string text) {
  // The null marker is the same text on both sides, as LiveRows puts it in with COALESCE. It has
  // to leave before the switch, or the number case would turn it into "0".
  if (text == "<NULL>") return text;
  switch (typeCode) {
    case 256:
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    case 263:
      // yyyy-mm-dd-hh.mm.ss.ffffff
      if (text.size() == 26 && text[10] == '-') {
        // Only the dashed 26-character layout is rewritten: "2004-03-05-08.00.00.000000" becomes
        // "2004-03-05 08:00:00.000000". Text already in the second form has a blank at index 10
        // and passes through unchanged.
        text[10] = ' ';
        text[13] = text[16] = ':';
      }
      return text;
    case 3: {
      char number[32];
      // Six significant digits hide differences in how the two sides print a double: "1.0E+1" and
      // "10" both give "10".
      std::snprintf(number, sizeof number, "%.6g", std::strtod(text.c_str(), nullptr));
      return number;
    }
    default:
      return text;
  }
}

class CatalogLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const SampleDatabase& sample = m_env.Layout().sample;
    m_catalog = std::make_unique<StandinCatalog>(sample.CatalogFile(), sample.codepage);
    CatalogLogOptions options;
    options.catalog = m_catalog.get();
    m_writer = std::make_unique<CatalogLogWriter>(options);
    // The writer is told of the tables the sample already holds, so that a statement such as
    // dropping EMPLOYEE finds its columns and indexes. Entries of another type than "T" and the
    // SYSIBM tables are passed over.
    for (const SampleCatalogContent& content : {SampleCatalog("DB2INST1"), SampleDmsCatalog("DB2INST1")}) {
      for (const CatalogTable& t : content.tables) {
        if (t.type != "T" || t.creator == "SYSIBM") continue;
        std::vector<CatalogIndex> indexes;
        for (const CatalogIndex& ix : content.indexes) {
          if (ix.tableName == t.name) indexes.push_back(ix);
        }
        m_writer->Assume(t, indexes);
      }
    }
    m_connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_connection->Connect();
    // Needs the open connection, and must be done before any LiveRows call, which looks its table
    // up here.
    for (const std::string& table : SystemCatalog::TableNames()) m_structures[table] = LiveStructure(table);
  }
  // The connection goes before the members are destroyed, while the sample directory and the
  // environment variables of m_env are still in place.
  void TearDown() override { m_connection.reset(); }

  // The column structure of a catalog table as the catalog describes it.
  Structure LiveStructure(const std::string& table) {
    DB2SQLStatement s(*m_connection);
    s.Prepare(
        "SELECT NAME, TYPENAME, NULLS, LENGTH, SCALE, GENERATED, COLNO, CODEPAGE, DBCSCODEPG, IDENTITY FROM "
        "SYSIBM.SYSCOLUMNS WHERE  TBCREATOR = ? AND TBNAME = ? ORDER BY COLNO");
    s.BindParam(1, "SYSIBM");
    s.BindParam(2, table.c_str());
    s.Execute();
    Structure structure;
    while (s.FetchRow()) {
      const std::string type = s[2];
      // Graphic types take the DBCSCODEPG column (9 in the select list), other types CODEPAGE (8).
      // Result columns count from 1, so changing the select list means renumbering every use
      // below.
      const std::string codepage = type.find("GRAPHIC") != std::string::npos || type == "DBCLOB" ? s[9] : s[8];
      std::vector<SColConstraint> none;
      // The last argument is true when the chosen code page's text begins with '0'. Names and
      // types go in as the statement's own values, while the empty UnicodeStrings leave the text
      // arguments this test has no use for blank.
      structure.emplace_back(s.getValue(1), s.getValue(2), icu::UnicodeString(), s[3][0] == 'Y', std::atoi(s[4]),
                             std::atoi(s[5]), none, s[6][0], icu::UnicodeString(), false, codepage, s[10][0] == 'Y',
                             codepage[0] == '0');
    }
    s.Finish();
    return structure;
  }

  // Every row of a catalog table as the CLI returns it.
  std::vector<Values> LiveRows(const std::string& table) {
    const Structure& structure = m_structures.at(table);
    std::string columns;
    for (const SDB2LogRecordDataField& c : structure) {
      // Builds one COALESCE per column in COLNO order, so that row[k] in the result belongs to
      // structure[k] and lines up with what Decoded returns.
      columns += (columns.empty() ? "" : ", ") + std::string("COALESCE(\"") + Utf8(c.getName()) + "\", '<NULL>')";
    }
    DB2SQLStatement s(*m_connection);
    s.Execute("SELECT " + columns + " FROM SYSIBM." + table);
    std::vector<Values> rows;
    while (s.FetchRow()) {
      Values row;
      for (size_t k = 0; k < structure.size(); ++k) {
        // The structure counts from 0 and the statement from 1: structure[0] describes s[1].
        row.push_back(Comparable(structure[k].getTypeCode(), s[static_cast<unsigned short>(k + 1)]));
      }
      rows.push_back(row);
    }
    return rows;
  }

  // A full copy of every catalog table's rows, keyed by table name. It is a snapshot, so one taken
  // before a statement still shows the old rows afterwards.
  std::map<std::string, std::vector<Values>> LiveCatalog() {
    std::map<std::string, std::vector<Values>> live;
    for (const std::string& table : SystemCatalog::TableNames()) live[table] = LiveRows(table);
    return live;
  }

  // Reads the values the decoder left in the structure and brings them to the same form as
  // LiveRows, which lets whole rows be compared with ==.
  Values Decoded(const Structure& row) {
    Values values;
    for (const SDB2LogRecordDataField& c : row) values.push_back(Comparable(c.getTypeCode(), Utf8(c.getValue())));
    return values;
  }

  std::string TableOf(uint16_t fid) {
    for (const std::string& table : SystemCatalog::TableNames()) {
      if (SystemCatalog::Fid(table) == fid) return table;
    }
    // An id that belongs to no catalog table gives "?", which has no entry in m_structures, so
    // Check then ends with an out_of_range exception.
    return "?";
  }

  // Decodes a committed transaction's records against the live catalog
  // before and after it. Each catalog row the records touch must be, when
  // first seen, a row of the catalog before (or new), and each later image
  // of it must continue where the last one ended; the rows the records leave
  // must be the catalog's rows after, and nothing else changed. Returns the
  // records as "TABLE I/D/U", "REORG t/f" or the record type.
  std::vector<std::string> Check(const std::vector<CatalogLogRecord>& records,
                                 const std::map<std::string, std::vector<Values>>& before) {
    // Read on entry, so the statement must have been committed by the time Check is called.
    const auto after = LiveCatalog();
    struct Seen {
      std::string table;
      bool present;
      Values row;
    };
    // One entry per physical row, keyed by table id and RID, holding the row's latest image as the
    // records are replayed.
    std::map<std::pair<uint16_t, uint32_t>, Seen> rows;
    std::vector<std::string> kinds;
    auto known = [&](const std::string& table, const Values& row, const std::map<std::string, std::vector<Values>>& in) {
      const auto& all = in.at(table);
      return std::find(all.begin(), all.end(), row) != all.end();
    };
    // The first record of the transaction must point back to LSN zero; after that each one must
    // name the LSN of the record just before it.
    std::string urid, previous = "000000000000";
    for (const CatalogLogRecord& r : records) {
      const Bytes raw = r.Raw();
      DB2LogRecord record;
      record.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
      if (urid.empty()) urid = record.GetURID();
      EXPECT_EQ(record.GetURID(), urid) << "one transaction";
      EXPECT_EQ(record.GetPrevTranLSN(), previous) << "chained to the record before";
      previous = record.GetLSN();
      // Records such as the commit carry no row. They are listed by type number, hence the "132"
      // that ends each expected list.
      if (record.GetType() != LogType::kNormal) {
        kinds.push_back(std::to_string(record.GetType()));
        continue;
      }
      if (record.GetComponentId() == Component::kDataObject) {
        kinds.push_back("REORG " + std::to_string(record.GetTablespaceId()) + "/" + std::to_string(record.GetTableId()));
        EXPECT_EQ(record.GetFunctionId(), 35);
        continue;
      }
      EXPECT_EQ(record.GetTablespaceId(), 0);
      const std::string table = TableOf(record.GetTableId());
      const char function = record.GetCharFunctionId();
      kinds.push_back(table + " " + function);
      // A new map entry has an empty table name and present false, which is how a first sighting
      // is told from a later one. The name must be tested before it is filled in.
      Seen& seen = rows[{record.GetTableId(), record.GetRID()}];
      const bool first = seen.table.empty();
      seen.table = table;
      // Checks the old image of an update or delete: against the snapshot when the row is first
      // met, otherwise against the image the previous record left. T1's table row, for example, is
      // updated twice while its two indexes are created, and the second update must start from the
      // result of the first.
      auto continues = [&](const Values& image) {
        if (first) {
          EXPECT_TRUE(known(table, image, before)) << kinds.back() << " of a row the catalog did not hold";
        } else {
          EXPECT_TRUE(seen.present);
          EXPECT_EQ(image, seen.row) << kinds.back();
        }
      };
      // The decoder writes values into the structures it is given, so it gets copies and
      // m_structures stays a clean template for the next record.
      Structure one = m_structures.at(table), two = one;
      if (function == 'U') {
        if (!record.GetFullDetailsUpdate(&one, &two)) {
          ADD_FAILURE() << kinds.back() << " does not decode";
          continue;
        }
        // Must come before seen is overwritten, since it compares with the image stored there.
        continues(Decoded(one));
        seen = {table, true, Decoded(two)};
      } else {
        if (!record.GetFullDetailsInsDel(&one)) {
          ADD_FAILURE() << kinds.back() << " does not decode";
          continue;
        }
        if (function == 'D') {
          continues(Decoded(one));
          seen = {table, false, {}};
        } else {
          // An insert may use a RID again only after a delete in the same transaction has emptied
          // it.
          EXPECT_TRUE(first || !seen.present) << kinds.back() << " over a row";
          seen = {table, true, Decoded(one)};
        }
      }
    }
    // Only the final image of each row is looked up, as intermediate ones need never show in the
    // catalog. Deleted rows are covered by the counts below.
    for (const auto& [key, seen] : rows) {
      if (seen.present) {
        EXPECT_TRUE(known(seen.table, seen.row, after)) << seen.table << " row not in the catalog after";
      }
    }
    // Row counts catch changes that no record accounts for. Dropping EMPLOYEE lists two
    // "SYSINDEXES D", so that table must shrink by exactly two; a table without inserts or deletes
    // must keep its size.
    for (const std::string& table : SystemCatalog::TableNames()) {
      long inserted = 0, deleted = 0;
      for (const std::string& k : kinds) {
        inserted += k == table + " I";
        deleted += k == table + " D";
      }
      EXPECT_EQ(static_cast<long>(after.at(table).size()),
                static_cast<long>(before.at(table).size()) + inserted - deleted)
          << table;
    }
    return kinds;
  }

  // Declared first so that it is built before and destroyed after everything that uses the sample
  // directory and the DB2 environment variables.
  qevtest::SampleEnv m_env;
  std::unique_ptr<StandinCatalog> m_catalog;
  std::unique_ptr<CatalogLogWriter> m_writer;
  std::unique_ptr<DB2CLIConnection> m_connection;
  std::map<std::string, Structure> m_structures;
};

// Shorthand for a column of scale 0. A column number is passed only where the test needs a
// particular one, as T2 does with 0 and 2 to leave out 1.
CatalogColumn Column(const char* name, const char* type, int length, bool nullable = true, int colno = -1) {
  CatalogColumn c{name, type, length, 0, nullable};
  c.colno = colno;
  return c;
}

TEST_F(CatalogLog, EachStatementDecodesIntoTheLiveCatalogRows) {
  CatalogTable t1{"DB2INST1", "T1", "T", 4, 2, "NEWSPACE", "NEWSPACE", "NEWSPACE", "2004-03-05 08:00:00.000000",
                  {Column("ID", "INTEGER", 4, false), Column("CODE", "CHARACTER", 4, false),
                   Column("NOTE", "VARCHAR", 20), {"AMOUNT", "DECIMAL", 7, 2}}};
  // The index schema differs from the table's, so the later DropIndex has to name the index by its
  // own schema.
  const CatalogIndex primary{"SYSIBM", "SQL040305080000100", "DB2INST1", "T1", 'P', {{"ID"}}};
  // Two key columns, hence two "SYSINDEXCOLUSE I" records where the primary key gives one. Unlike
  // the primary key, it causes no "SYSCOLUMNS U".
  const CatalogIndex unique{"DB2INST1", "XT1CODE", "DB2INST1", "T1", 'U', {{"CODE", 'D'}, {"NOTE", 'I'}}};
  CatalogTable t2{"DB2INST1", "T2", "T", 4, 3, "NEWSPACE", "NEWSPACE", "NEWSPACE", "2004-03-05 08:00:00.000000",
                  {Column("A", "SMALLINT", 2, true, 0), Column("C", "TIMESTAMP", 10, false, 2)}};
  // Each index goes as DROP INDEX drops it (the primary key's columns
  // updated, the table row updated), then the columns and the table row.
  const std::vector<std::string> employee = {
      "SYSINDEXES D", "SYSINDEXCOLUSE D", "SYSTABLES U",  "SYSINDEXES D", "SYSINDEXCOLUSE D",
      "SYSCOLUMNS U", "SYSTABLES U",      "SYSCOLUMNS D", "SYSCOLUMNS D", "SYSCOLUMNS D",
      "SYSCOLUMNS D", "SYSCOLUMNS D",     "SYSCOLUMNS D", "SYSTABLES D",  "132"};

  // The cases run in order on one writer and build on each other, so they can't be reordered or
  // run alone. T1 starts with four columns and gains two, which is why dropping it lists six
  // "SYSCOLUMNS D"; its primary key is already gone by then, so only the unique index and its two
  // key columns appear.
  struct Case {
    const char* name;
    std::function<void(CatalogLogWriter&)> statement;
    std::vector<std::string> records;
  } cases[] = {
      {"create table space", [](CatalogLogWriter& w) { w.CreateTablespace({"NEWSPACE", 4, 'D', 'A', 8192, 4, 4}); },
       {"SYSTABLESPACES I", "132"}},
      {"create table with a primary key and a unique key",
       [&](CatalogLogWriter& w) { w.CreateTable(t1, {primary, unique}); },
       {"SYSTABLES I", "SYSCOLUMNS I", "SYSCOLUMNS I", "SYSCOLUMNS I", "SYSCOLUMNS I", "SYSINDEXES I",
        "SYSINDEXCOLUSE I", "SYSCOLUMNS U", "SYSTABLES U", "SYSINDEXES I", "SYSINDEXCOLUSE I", "SYSINDEXCOLUSE I",
        "SYSTABLES U", "132"}},
      {"create table with a gap in its column numbers", [&](CatalogLogWriter& w) { w.CreateTable(t2); },
       {"SYSTABLES I", "SYSCOLUMNS I", "SYSCOLUMNS I", "132"}},
      {"add columns",
       [](CatalogLogWriter& w) {
         w.AddColumns("DB2INST1", "T1", {Column("ADDED", "TIMESTAMP", 10), Column("G", "VARGRAPHIC", 10)});
       },
       {"SYSCOLUMNS I", "SYSCOLUMNS I", "SYSTABLES U", "132"}},
      {"drop the primary key", [&](CatalogLogWriter& w) { w.DropIndex(primary.schema, primary.name); },
       {"SYSINDEXES D", "SYSINDEXCOLUSE D", "SYSCOLUMNS U", "SYSTABLES U", "132"}},
      {"drop a table, columns first", [](CatalogLogWriter& w) { w.DropTable("DB2INST1", "T1"); },
       {"SYSINDEXES D", "SYSINDEXCOLUSE D", "SYSINDEXCOLUSE D", "SYSTABLES U", "SYSCOLUMNS D", "SYSCOLUMNS D",
        "SYSCOLUMNS D", "SYSCOLUMNS D", "SYSCOLUMNS D", "SYSCOLUMNS D", "SYSTABLES D", "132"}},
      {"drop a table, table row first",
       [](CatalogLogWriter& w) { w.DropTable("DB2INST1", "T2", DropOrder::kTableFirst); },
       {"SYSTABLES D", "SYSCOLUMNS D", "SYSCOLUMNS D", "132"}},
      {"drop a table of the sample", [](CatalogLogWriter& w) { w.DropTable("DB2INST1", "EMPLOYEE"); }, employee},
      {"drop the table space", [](CatalogLogWriter& w) { w.DropTablespace("NEWSPACE"); },
       {"SYSTABLESPACES D", "132"}},
      {"reorganise a table", [](CatalogLogWriter& w) { w.Reorg(2, 6); }, {"REORG 2/6", "132"}},
  };
  // Raised before each commit, so every transaction has a timestamp of its own and a stale one
  // would fail the last check of the loop.
  uint32_t time = 1078473600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be taken before the statement runs, as Check measures the change from here.
    const auto before = LiveCatalog();
    c.statement(*m_writer);
    const std::vector<CatalogLogRecord> records = m_writer->Commit(++time);
    EXPECT_EQ(Check(records, before), c.records);
    DB2LogRecord commit;
    // The commit record is the last one returned, and it must carry the time given to Commit.
    const Bytes raw = records.back().Raw();
    commit.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
    EXPECT_EQ(commit.GetTimestamp(), static_cast<long>(time));
  }
}

TEST_F(CatalogLog, RollbackLeavesTheCatalog) {
  const auto before = LiveCatalog();
  m_writer->CreateTable({"DB2INST1", "GONE", "T", 2, 9, "USERSPACE1", "USERSPACE1", "USERSPACE1",
                         kCatalogCreated, {Column("X", "INTEGER", 4)}});
  const std::vector<CatalogLogRecord> records = m_writer->Rollback();
  // One table row, one column row and the abort record that closes the transaction.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records.back().header.type, LogType::kNormalAbort);
  EXPECT_EQ(LiveCatalog(), before);
  // The writer's own picture of the tables must be rolled back along with the catalog; otherwise
  // later statements could build on a table that isn't there.
  EXPECT_EQ(m_writer->Table("DB2INST1", "GONE"), nullptr);
  EXPECT_THROW(m_writer->DropTable("DB2INST1", "GONE"), std::invalid_argument);
  // A statement that does not fit writes nothing.
  EXPECT_THROW(m_writer->AddColumns("DB2INST1", "STAFF", {Column("ID", "INTEGER", 4)}), std::invalid_argument);
  // Also shows that neither of the two refused statements left a record pending.
  EXPECT_EQ(m_writer->Commit(1).size(), 1u) << "only the commit record";
}

// The writer fixes each record's LSN before the record is in a file, so its reckoning of sizes and
// page crossings must agree with LogFileWriter's. Small pages make records cross page boundaries.
TEST_F(CatalogLog, RecordsLandInALogFileAtTheirLsns) {
  qevtest::TempDir dir;
  LogFileOptions fileOptions;
  fileOptions.pageBytes = 100;  // records run over pages
  LogFileWriter file(dir.path(), fileOptions);
  CatalogLogOptions options;
  // Both sides must start from the same LSN, and nothing else may be added to the file before
  // these records.
  options.firstLsn = file.NextLsn();
  CatalogLogWriter writer(options);
  writer.CreateTablespace({"NEWSPACE", 4});
  writer.Reorg(2, 6);
  for (const CatalogLogRecord& r : writer.Commit(7)) {
    // Records are added in the order Commit returned them, since each LSN depends on the lengths
    // of those before it.
    const PlacedLogRecord placed = file.Add(r.Stream());
    EXPECT_EQ(LsnOf(placed.lsn), r.header.lsn);
  }
  // Equal end positions mean the commit record's length was reckoned right too, which no following
  // record would show.
  EXPECT_EQ(file.NextLsn(), writer.NextLsn());
}

}  // namespace
