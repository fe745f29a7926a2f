// What the standard workload leaves besides its log, read by the engine:
// the online backup's pages (rows and page LSNs as of its capture) and the
// live table spaces (as of the end of the log) hold the rows the script
// put there, so that a masked update after the backup rebuilds forward from
// the backup and backward from the live table; the LONG VARCHAR values lie
// where the rows' descriptors point; the catalog holds the final DDL.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "StandinCatalog.h"
#include "WorkloadFixture.h"
#include "WorkloadRecords.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2TablePage.h"
#include "db2access/DB2Tables.h"
#include "db2access/RowFormat.h"
#include "db2access/SFieldValue.h"

using namespace workloadtest;
using testkit::ExpectedOperation;
using testkit::ExpectedTransaction;
using testkit::StoredRows;

namespace {

using PageSource = std::function<bool(uint32_t page, DB2TablePage& out)>;

// The table's pages hold exactly the rows and page LSNs expected.
void ExpectPages(const PageSource& read, const StoredRows& expected) {
  std::map<uint32_t, size_t> rowsOn;
  for (const auto& [rid, image] : expected.images) ++rowsOn[rid >> 8];
  for (const auto& [page, lsn] : expected.pageLsns) {
    SCOPED_TRACE("page " + std::to_string(page));
    DB2TablePage p;
    ASSERT_TRUE(read(page, p));
    EXPECT_EQ(Num(p.GetPageLSN()), lsn);
    size_t rows = 0;
    for (unsigned short slot = p.GetObjectPageNumber() == 0 ? 4 : 0; slot < p.GetSlotCount(); ++slot) {
      const unsigned short size = p.GetSlotSize(slot);
      if (size == 0) continue;
      ++rows;
      auto image = expected.images.find(page << 8 | slot);
      ASSERT_NE(image, expected.images.end()) << "slot " << slot;
      EXPECT_EQ(Bytes(p.GetSlotImage(slot), size), Bytes(image->second)) << "slot " << slot;
    }
    EXPECT_EQ(rows, rowsOn[page]);
  }
}

// The committed operations of a row after `from` and before `to`, in log
// order (a rolled-back transaction's and a savepoint's are undone in the
// pages as well).
std::vector<const ExpectedOperation*> RowHistory(const testkit::WorkloadTruth& truth, const ExpectedOperation& of,
                                                 uint64_t from, uint64_t to) {
  std::vector<const ExpectedOperation*> ops;
  for (const ExpectedOperation& op : truth.operations) {
    const ExpectedTransaction& t = truth.transactions[op.transaction];
    if (op.table != of.table || op.rid != of.rid || op.lsn <= from || op.lsn >= to || op.compensated) continue;
    if (t.end == ExpectedTransaction::End::kCommitted) ops.push_back(&op);
  }
  return ops;
}

std::vector<const ExpectedOperation*> MaskedAfterBackup(const testkit::WorkloadTruth& truth) {
  std::vector<const ExpectedOperation*> ops;
  for (const ExpectedOperation& op : truth.operations) {
    if (op.lsn > truth.backup->captureLsn && !op.mask.empty() && !op.compensated &&
        truth.transactions[op.transaction].end == ExpectedTransaction::End::kCommitted)
      ops.push_back(&op);
  }
  return ops;
}

TEST_F(WorkloadTest, OnlineBackupHoldsThePagesAsOfItsCapture) {
  const testkit::WorkloadTruth& truth = Truth();
  ASSERT_TRUE(truth.backup);
  const testkit::ExpectedBackup& backup = *truth.backup;
  ASSERT_EQ(backup.files.size(), 1u);
  EXPECT_LT(backup.startLsn, backup.captureLsn);
  EXPECT_LT(backup.captureLsn, backup.endLsn);
  DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, DB2BackupImage::TYPE_DATABASE, backup.startTime,
                       DB2BackupImage::MEDIA_DISK, backup.files);
  ASSERT_TRUE(image.IsOnline());
  EXPECT_EQ(image.GetStartTimestamp(), static_cast<long>(backup.startTime));

  for (const auto& [index, rows] : truth.backupRows) {
    const testkit::ExpectedTable& table = truth.tables[index];
    SCOPED_TRACE(table.FullName());
    ASSERT_TRUE(image.ContainsTablespace(table.tid));
    const STbsEntry* space = image.GetTablespaceInfo(table.tid);
    ASSERT_NE(space, nullptr);
    // A DMS table's RIDs name pool pages, an SMS table's its object pages.
    ExpectPages(
        [&](uint32_t page, DB2TablePage& out) {
          DB2Page p;
          const bool read = space->IsDMS() ? image.ReadPage(table.tid, page, p)
                                           : image.ReadPage(table.tid, table.fid, 0, page, p);
          return read && out.Open(p) && p.GetObjectId() == table.fid;
        },
        rows);
  }

  // Every masked update after the capture rebuilds forward from the
  // backup's row (an empty one for a table created later) and the log after
  // the capture; one of them meets a page that already holds a change
  // committed after the backup began.
  const std::vector<const ExpectedOperation*> masked = MaskedAfterBackup(truth);
  ASSERT_GE(masked.size(), 5u);
  bool highPage = false, heldAlready = false, createdLater = false;
  for (const ExpectedOperation* m : masked) {
    SCOPED_TRACE("masked update at " + std::to_string(m->lsn));
    auto rows = truth.backupRows.find(m->table);
    testkit::Bytes row;
    if (rows != truth.backupRows.end()) {
      row = rows->second.images.at(m->rid);
      for (const ExpectedOperation* op : RowHistory(truth, *m, backup.startLsn, backup.captureLsn))
        heldAlready |= rows->second.pageLsns.at(m->rid >> 8) >= op->lsn;
    } else {
      createdLater = true;
    }
    for (const ExpectedOperation* op : RowHistory(truth, *m, backup.captureLsn, m->lsn)) row = op->afterImage;
    EXPECT_EQ(Bytes(row), Bytes(m->beforeImage));
    highPage |= (m->rid >> 8) > 0xFFFF;
  }
  EXPECT_TRUE(createdLater);
  EXPECT_TRUE(highPage);
  EXPECT_TRUE(heldAlready);
}

TEST_F(WorkloadTest, LiveTablesHoldTheEndOfTheLog) {
  const testkit::WorkloadTruth& truth = Truth();
  ASSERT_FALSE(truth.liveRows.empty());
  for (const auto& [index, rows] : truth.liveRows) {
    const testkit::ExpectedTable& table = truth.tables[index];
    SCOPED_TRACE(table.FullName());
    EXPECT_EQ(table.droppedLsn, 0u);
    DB2Tables live;
    ASSERT_TRUE(live.Open(&Connection(), table.tid, table.fid));
    ExpectPages([&](uint32_t page, DB2TablePage& out) { return live.GetDatPage(page, out); }, rows);

    // The committed rows at the end, with the open transaction's on top.
    testkit::RowTexts expected = truth.CommittedRows(index, ~0ull);
    for (const ExpectedOperation& op : truth.operations) {
      if (op.table == index && truth.transactions[op.transaction].end == ExpectedTransaction::End::kOpen)
        expected[op.rid] = op.after;
    }
    EXPECT_EQ(rows.texts, expected);
  }

  // Every masked update after the backup rebuilds backward from the live
  // row and the log after it.
  for (const ExpectedOperation* m : MaskedAfterBackup(truth)) {
    SCOPED_TRACE("masked update at " + std::to_string(m->lsn));
    testkit::Bytes row = truth.liveRows.at(m->table).images.at(m->rid);
    const std::vector<const ExpectedOperation*> later = RowHistory(truth, *m, m->lsn, ~0ull);
    for (auto it = later.rbegin(); it != later.rend(); ++it) row = (*it)->beforeImage;
    EXPECT_EQ(Bytes(row), Bytes(m->afterImage));
  }
}

TEST_F(WorkloadTest, LongFieldValuesLieWhereTheLiveRowsPoint) {
  const testkit::WorkloadTruth& truth = Truth();
  const size_t docs = truth.Table("APP.DOCS");
  const testkit::ExpectedTable& table = truth.tables[docs];
  DB2Tables live;
  ASSERT_TRUE(live.Open(&Connection(), table.tid, table.fid));
  int values = 0;
  for (const auto& [rid, image] : truth.liveRows.at(docs).images) {
    std::vector<SFieldValue*> fields;
    ASSERT_TRUE(ParseSlot(live.GetTableDescription(), reinterpret_cast<const char*>(image.data()), fields));
    for (size_t c = 0; c < fields.size(); ++c) {
      if (!testkit::FieldType::IsLongField(table.columns[c].Layout().type) || fields[c]->bNULL) continue;
      const std::string& expected = truth.liveRows.at(docs).texts.at(rid)[c];
      uint32_t length = 0, position = 0;
      std::memcpy(&length, fields[c]->pchValue, 4);
      std::memcpy(&position, fields[c]->pchValue + 8, 4);
      ASSERT_EQ(length, expected.size());
      std::string value(length, '\0');
      if (length > 0) {
        EXPECT_TRUE(live.GetLFImage(position, length, value.data()));
      }
      EXPECT_EQ(value, expected);
      values += length > 0;
    }
    for (SFieldValue* f : fields) delete f;
  }
  EXPECT_GE(values, 3);
}

TEST_F(WorkloadTest, CatalogHoldsTheFinalDdl) {
  const testkit::WorkloadTruth& truth = Truth();
  testkit::StandinCatalog catalog(Layout().sample.CatalogFile());
  const auto at = [](const char* table, const char* column) { return testkit::SystemCatalog::Position(table, column); };
  std::map<std::string, const testkit::ExpectedTable*> alive;
  for (const testkit::ExpectedTable& t : truth.tables) {
    if (!t.catalog && t.droppedLsn == 0) alive[t.FullName()] = &t;
  }
  ASSERT_EQ(alive.size(), 6u);
  const std::vector<testkit::CatalogRow> tables =
      catalog.Rows("SYSTABLES", "CREATOR IN ('APP', 'HR')");
  ASSERT_EQ(tables.size(), alive.size());
  for (const testkit::CatalogRow& row : tables) {
    const std::string name = row[at("SYSTABLES", "CREATOR")].text + "." + row[at("SYSTABLES", "NAME")].text;
    SCOPED_TRACE(name);
    ASSERT_TRUE(alive.count(name));
    const testkit::ExpectedTable& t = *alive[name];
    EXPECT_EQ(row[at("SYSTABLES", "TID")].number, t.tid);
    EXPECT_EQ(row[at("SYSTABLES", "FID")].number, t.fid);
    EXPECT_EQ(row[at("SYSTABLES", "TBSPACE")].text, t.tablespace);
    EXPECT_EQ(row[at("SYSTABLES", "COLCOUNT")].number, static_cast<int64_t>(t.columns.size()));
    const std::vector<testkit::CatalogRow> columns =
        catalog.Rows("SYSCOLUMNS", "TBCREATOR = ? AND TBNAME = ?", {t.creator, t.name});
    ASSERT_EQ(columns.size(), t.columns.size());
    for (const testkit::CatalogRow& column : columns) {
      const size_t colno = static_cast<size_t>(column[at("SYSCOLUMNS", "COLNO")].number);
      ASSERT_LT(colno, t.columns.size());
      EXPECT_EQ(column[at("SYSCOLUMNS", "NAME")].text, t.columns[colno].name);
      EXPECT_EQ(column[at("SYSCOLUMNS", "TYPENAME")].text, t.columns[colno].typeName);
    }
  }
  // The table created again under the same ids has its second columns.
  const std::vector<size_t> audit = truth.Incarnations("APP.AUDIT");
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(truth.tables[audit[0]].fid, truth.tables[audit[1]].fid);
  EXPECT_NE(truth.tables[audit[0]].droppedLsn, 0u);
  EXPECT_EQ(alive["APP.AUDIT"]->columns[0].typeName, "BIGINT");
  // The column added in the middle of the log is the last one.
  EXPECT_EQ(alive["APP.CUSTOMER"]->columns.back().name, "EMAIL");
  EXPECT_EQ(catalog.Rows("SYSTABLESPACES", "TBSPACE IN ('APPSMS', 'APPDMS')").size(), 2u);
}

}  // namespace
