// LONG VARCHAR and LOB values of one operation rebuilt from the long-field
// and LOB managers' records of its transaction, checked by column state and
// by the bytes stored under each key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "TestUtil.h"
#include "WorkloadRecords.h"
#include "foundation/MemoryStorage.h"
#include "logs/DB2LogRecord.h"
#include "reconstruct/DataManager.h"
#include "reconstruct/LongDataKey.h"
#include "reconstruct/LongValueRebuild.h"

using testkit::Bytes;
using testkit::LogHeader;
using testkit::LogRecordBuilder;
using testkit::RowTarget;
using testkit::WorkloadRecords;

namespace {

const RowTarget kTable{2, 4, 0};

// Lays header and body out as raw bytes and lets Open parse them. Every record gets URID 0xAB, the
// commit included, so keys built from commit.GetRawURID() name the transaction of all the records
// added to "oper".
DB2LogRecord Rec(uint16_t type, uint64_t lsn, const Bytes& body) {
  LogHeader h;
  h.type = type;
  h.lsn = testkit::LsnOf(lsn);
  h.urid = testkit::LsnOf(0xAB);
  const Bytes raw = LogRecordBuilder::Raw(h, body);
  DB2LogRecord r;
  r.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
  return r;
}

// Each test adds manager records to "oper" in log order, ends them with Op(), and runs one
// rebuild. The results are read back from dm under the URID of the commit, the LSN of the
// operation record, the before/after flag and the column number.
class LongValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The location has to be set first, because Create fails on a store without one.
    dm.SetLocation(dir / "lfdm");
    dm.Create();
    dm.Open();
    oper.Open("oper", somTemporary);
  }
  // The long-field manager's records of one value: its opening record and
  // its data record.
  void LongField(const std::string& value, uint32_t declared) {
    // The declared length is separate from the value so that a test can make the opening record
    // disagree with the data.
    oper.Add(Rec(testkit::LogType::kNormal, ++lsn,
                 WorkloadRecords::LongField(testkit::LongFieldFunction::kAllocate, kTable, declared, 0)),
             -1);
    oper.Add(Rec(testkit::LogType::kRedo, ++lsn, WorkloadRecords::LongFieldData(kTable, 0, value)), -1);
  }
  void LobStart() {
    oper.Add(Rec(testkit::LogType::kNormal, ++lsn,
                 WorkloadRecords::Lob(testkit::LobFunction::kStart, kTable, 0, 0, nullptr)),
             -1);
  }
  void LobData(const std::string& data) {
    oper.Add(Rec(testkit::LogType::kRedo, ++lsn,
                 WorkloadRecords::Lob(testkit::LobFunction::kData, kTable,
                                      static_cast<uint32_t>(data.size()), 0, &data)),
             -1);
  }
  void LobNotLogged() {
    oper.Add(Rec(testkit::LogType::kRedo, ++lsn,
                 WorkloadRecords::Lob(testkit::LobFunction::kNotLogged, kTable, 0, 0, nullptr)),
             -1);
  }
  // The data-manager record that ends "oper".
  DB2LogRecord* Op() {
    // The record is kept in a member so that the returned pointer stays valid after the call; a
    // second call would overwrite it. Its LSN becomes part of every key that Has, Value and Put
    // build from the pointer.
    op = Rec(testkit::LogType::kNormal, ++lsn, LogRecordBuilder::DmHeader(118, kTable));
    oper.Add(op, -1);
    return &op;
  }
  // KeyPresent adds nothing to the store, so this can prove that a key is absent.
  bool Has(DB2LogRecord* rec, bool post, unsigned short n) {
    bool present = false;
    dm.KeyPresent(LongDataKey(commit.GetRawURID(), rec->GetRawLSN(), post, n), present);
    return present;
  }
  // Selecting an unknown key adds it empty, so ask Has before Value if the absence of the same key
  // matters.
  std::string Value(DB2LogRecord* rec, bool post, unsigned short n) {
    dm.SetCurrentKey(LongDataKey(commit.GetRawURID(), rec->GetRawLSN(), post, n));
    std::string s(dm.GetDataSize(), '\0');
    uint32_t read = 0;
    if (!s.empty()) dm.GetData(s.data(), 0, static_cast<uint32_t>(s.size()), read);
    return s;
  }
  void Put(DB2LogRecord* rec, bool post, unsigned short n, const std::string& bytes) {
    dm.SetCurrentKey(LongDataKey(commit.GetRawURID(), rec->GetRawLSN(), post, n));
    dm.AppendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  qevtest::TempDir dir;
  DataManager<LongDataKey> dm;
  MemoryStorage oper;
  DB2LogRecord commit = Rec(testkit::LogType::kNormalCommit, 0xF000, Bytes(16, 0));
  DB2LogRecord op;
  // The counter is raised before use, so the first record has LSN 0x101, far below the 0xF000 of
  // the commit.
  uint64_t lsn = 0x100;
};

// The two logged values go to columns 1 and 3: NULL and empty columns take no record, yet they
// still count in the column number of the key.
TEST_F(LongValueTest, InsertFillsEachColumnWithDataInTurn) {
  // NULL, data, empty, data.
  const std::vector<LFEmptyStatus> es = {lfes_Null, lfes_Data, lfes_Empty, lfes_Data};
  std::vector<SLFColData> cols;
  PrepareLFFieldsInsert(es, cols);
  LongField("first value", 11);
  LongField("second", 6);
  DB2LogRecord* insert = Op();
  ASSERT_TRUE(ProcessLFInsert(oper, &commit, insert, es, &dm, cols, false));
  // Only the NULL column has its first flag set; the second flag is clear everywhere because both
  // data columns received their value.
  EXPECT_EQ(cols, (std::vector<SLFColData>{{true, false}, {false, false}, {false, false}, {false, false}}));
  EXPECT_EQ(Value(insert, true, 1), "first value");
  EXPECT_EQ(Value(insert, true, 3), "second");
  EXPECT_FALSE(Has(insert, true, 0));

  // Asked again: the values exist; nothing is appended.
  PrepareLFFieldsInsert(es, cols);
  // A second append would make column 1 read "first valuefirst value".
  ASSERT_TRUE(ProcessLFInsert(oper, &commit, insert, es, &dm, cols, false));
  EXPECT_EQ(Value(insert, true, 1), "first value");
  EXPECT_FALSE(cols[3].bNotAvailable);
}

// One column but two opening records: the call returns false instead of throwing, and the first
// value is already stored by then. A failed rebuild therefore does not leave the store untouched.
TEST_F(LongValueTest, InsertFailsWhenOpeningRecordsOutnumberTheColumns) {
  const std::vector<LFEmptyStatus> es = {lfes_Data};
  std::vector<SLFColData> cols;
  PrepareLFFieldsInsert(es, cols);
  LongField("one", 3);
  LongField("two", 3);
  DB2LogRecord* insert = Op();
  EXPECT_FALSE(ProcessLFInsert(oper, &commit, insert, es, &dm, cols, false));
  EXPECT_EQ(Value(insert, true, 0), "one");
}

TEST_F(LongValueTest, LengthsBeyondTheRecordAreRefused) {
  const std::vector<LFEmptyStatus> es = {lfes_Data};
  std::vector<SLFColData> cols;
  PrepareLFFieldsInsert(es, cols);
  LongField("short", 4000);  // the opening record claims more than the data record holds
  DB2LogRecord* insert = Op();
  // The data record holds 5 bytes against 4000 declared; this is reported by an exception, not by
  // a false result.
  EXPECT_EQ(qevtest::KeyOf([&] { ProcessLFInsert(oper, &commit, insert, es, &dm, cols, false); }), "QEV0882E");
  // A version 7 offset on a record too short for it.
  MemoryStorage shortOper;
  shortOper.Open("oper", somTemporary);
  shortOper.Add(Rec(testkit::LogType::kNormal, 1, LogRecordBuilder::ObjectRecord(3, 105, 2, 4, 2, 4)), -1);
  // The operation record made above closes this second storage too.
  shortOper.Add(*insert, -1);
  EXPECT_EQ(qevtest::KeyOf([&] { ProcessLFInsert(shortOper, &commit, insert, es, &dm, cols, true); }), "QEV0882E");
}

TEST_F(LongValueTest, UpdateKeepsUnchangedValuesAndReadsEachLengthOnce) {
  // Column 0 unchanged (shares the before value), column 1 changed.
  const std::vector<bool> changed = {false, true};
  const std::vector<LFEmptyStatus> es = {lfes_Data, lfes_Data};
  std::vector<SLFColData> cols;
  PrepareLFFieldsUpdate(changed, es, cols);
  LongField("new", 3);
  // A second data record without an opening record of its own.
  oper.Add(Rec(testkit::LogType::kRedo, ++lsn, WorkloadRecords::LongFieldData(kTable, 0, "xyz")), -1);
  DB2LogRecord* update = Op();
  // The before value must be in the store ahead of the rebuild, since the unchanged column takes
  // its after value from it.
  Put(update, false, 0, "kept value");
  ASSERT_TRUE(ProcessLFUpdate(oper, &commit, update, es, changed, &dm, cols, false));
  EXPECT_EQ(Value(update, true, 0), "kept value");
  // The opening record declares 3 bytes and "new" uses them up, so the later "xyz" is not appended
  // and the value is not "newxyz".
  EXPECT_EQ(Value(update, true, 1), "new");
  EXPECT_EQ(cols, (std::vector<SLFColData>{{false, false}, {false, false}}));
}

// Only LOBs 0 and 2 have a start record; the NULL LOB 1 between them has none and must be stepped
// over when the records are matched to columns.
TEST_F(LongValueTest, LobInsertNotLoggedAndSpreadValues) {
  // LOB 0 not logged, LOB 1 NULL, LOB 2 over two data records.
  const std::vector<LFEmptyStatus> es = {lfes_Data, lfes_Null, lfes_Data};
  std::vector<SLOBColData> cols;
  PrepareLOBFieldsInsert(es, cols);
  LobStart();
  LobNotLogged();
  LobStart();
  LobData("abc");
  LobData("def");
  DB2LogRecord* insert = Op();
  ASSERT_TRUE(ProcessLOBInsert(oper, &commit, insert, es, &dm, cols, false));
  EXPECT_TRUE(cols[0].bNotLogged);
  // A value that was not logged gets a mark in its column state and no key, which keeps it
  // distinct from an empty value.
  EXPECT_FALSE(Has(insert, true, 0));
  EXPECT_TRUE(cols[1].bIsNull);
  EXPECT_EQ(Value(insert, true, 2), "abcdef");
  EXPECT_FALSE(cols[2].bNotAvailable);
}

TEST_F(LongValueTest, LobUpdateAppendsInPlaceAndSharesUnchanged) {
  // LOB 0 appended in place, LOB 1 unchanged, LOB 2 unchanged and not logged.
  const std::vector<LOBUpdateStatus> us = {lobus_Resized, lobus_Unchanged, lobus_Unchanged};
  const std::vector<LFEmptyStatus> es = {lfes_Data, lfes_Data, lfes_Data};
  std::vector<SLOBColData> cols = {{false, false, false}, {false, false, false}, {false, true, false}};
  // No start record comes before this data: the bytes extend LOB 0, whose after value begins with
  // the stored "head".
  LobData("+tail");
  DB2LogRecord* update = Op();
  Put(update, false, 0, "head");
  Put(update, false, 1, "same");
  ASSERT_TRUE(ProcessLOBUpdate(oper, &commit, update, es, us, &dm, cols, false));
  EXPECT_EQ(Value(update, true, 0), "head+tail");
  EXPECT_EQ(Value(update, true, 1), "same");
  // No before value was stored for LOB 2, so its not-logged mark has to pass through the update
  // unchanged.
  EXPECT_EQ(cols[2], (SLOBColData{false, true, false}));
}

TEST(LongValueStatesTest, LobStatesAfterAnUpdateMetOnTheWay) {
  struct Case {
    LOBUpdateStatus us;
    LFEmptyStatus es;
    SLOBColData before;
    SLOBColData expected;
  };
  // The flags are NULL, not logged, not available. Unchanged and resized LOBs keep their earlier
  // state. A replacement by NULL or an empty value drops the old marks, while a replacement by
  // data keeps the not-logged mark, or else waits as not available until its bytes are found.
  const std::vector<Case> cases = {
      {lobus_Unchanged, lfes_Data, {false, true, false}, {false, true, false}},
      {lobus_Replaced, lfes_Data, {false, false, false}, {false, false, true}},
      {lobus_Replaced, lfes_Data, {false, true, false}, {false, true, false}},
      {lobus_Replaced, lfes_Null, {false, true, false}, {true, false, false}},
      {lobus_Resized, lfes_Data, {false, true, true}, {false, true, true}},
      {lobus_Replaced, lfes_Empty, {false, true, true}, {false, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<SLOBColData> out;
    PrepareLOBFieldsUpdate({c.us}, {c.es}, {c.before}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], c.expected) << c.us << "/" << c.es;
  }
}

}  // namespace
