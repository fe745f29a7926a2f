// Log records and constraint lists kept in record stores, and records read
// ahead of their reader.
#include <gtest/gtest.h>

#include <cstring>

#include "LogTestUtil.h"
#include "foundation/FileStorage.h"
#include "foundation/MemoryStorage.h"
#include "logs/SColConstraint.h"
#include "reports/SessionReadAhead.h"

using namespace logtest;
using testkit::LogRecordBuilder;

namespace {

// Checks that what goes into a record store comes back the same: log records through memory and
// file stores, lists of constraints, and records handed over by SessionReadAhead. SomeRecords
// supplies three different records, and ExpectSamePacked compares records by their packed bytes,
// so a difference that Pack does not carry goes unnoticed. The tests on files write a store with
// somCreate, close it or let it go out of scope, and then open the same path with somReadOnly.
std::vector<DB2LogRecord> SomeRecords() {
  std::vector<DB2LogRecord> v(3);
  Normal(v[0], LogRecordBuilder::Insert({2, 5, 7}, SmallRow(1, "one")));
  Decode(v[1], Header(testkit::LogType::kNormalCommit, 2), LogRecordBuilder::CommitBody(0x84, 99, "ME"));
  Normal(v[2], LogRecordBuilder::Update({2, 5, 8}, LogRecordBuilder::PointerImage(9), SmallRow(2, "two")));
  // The address is that of an element of v. Returning v moves or elides the vector, which leaves
  // its elements where they are, so the address stays good for the caller.
  v[2].SetFDOverflowRec(&v[0]);
  v[2].SetLFDataVec({SLFColData{false, true}});
  return v;
}

void ExpectSamePacked(const DB2LogRecord& a, const DB2LogRecord& b) {
  Block pa = a.Pack(), pb = b.Pack();
  // The sizes must agree first, because memcmp reads pa.GetSize() bytes from both blocks. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(pa.GetSize(), pb.GetSize());
  EXPECT_EQ(0, std::memcmp(pa.GetPtr(), pb.GetPtr(), pa.GetSize()));
}

}  // namespace

TEST(LogRecordStorageTest, RecordsComeBackFromMemoryAndFileStores) {
  qevtest::TempDir dir;
  MemoryStorage memory;
  memory.Open("records", somTemporary);
  FileStorage file;
  file.Open((dir / "records").c_str(), somCreate);
  const std::vector<DB2LogRecord> records = SomeRecords();
  for (Storage* s : std::vector<Storage*>{&memory, &file}) {
    for (size_t i = 0; i < records.size(); ++i) s->Add(records[i], static_cast<long>(1000 + i));
    ASSERT_EQ(s->GetNumRecords(), 3);
    DB2LogRecord r;
    // Reading from the last record to the first into one r shows that a read depends neither on
    // the order nor on what r held before.
    for (int i = 2; i >= 0; --i) {
      long time = 0;
      s->Read(i, &r, &time);
      EXPECT_EQ(time, 1000 + i);
      ExpectSamePacked(r, records[i]);
    }
    // The time may be left out with a null pointer; the record may not, as the next check shows.
    s->Read(0, &r, nullptr);
    EXPECT_EQ(r.GetFDOverflowRec(), nullptr);
    EXPECT_EQ(KeyOf([&] { s->Read(0, nullptr, nullptr); }), "QEV0141E");
    // Three records have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(KeyOf([&] { s->Read(3, &r, nullptr); }), "QEV0299E");
  }
  file.Close();
  FileStorage reopened;
  reopened.Open((dir / "records").c_str(), somReadOnly);
  DB2LogRecord r;
  reopened.Read(2, &r, nullptr);
  ExpectSamePacked(r, records[2]);
  EXPECT_EQ(KeyOf([&] { reopened.Add(records[0], 1); }), "QEV0300E");
}

TEST(LogRecordStorageTest, ConstraintListsComeBack) {
  MemoryStorage s;
  s.Open("constraints", somTemporary);
  const std::vector<std::vector<SColConstraint>> lists = {
      {SColConstraint(ePKConstraint, icu::UnicodeString("PK_T"), 1)},
      {},
      {SColConstraint(eUConstraint, icu::UnicodeString("U1"), 2), SColConstraint(eUConstraint, icu::UnicodeString("U2"), 1)},
  };
  s.Add(lists, 7);
  s.Add(std::vector<std::vector<SColConstraint>>(), 8);
  // back starts with two lists, so each read has to replace what is there: first by three lists,
  // then by none.
  std::vector<std::vector<SColConstraint>> back = {{}, {}};
  long time = 0;
  s.Read(0, back, &time);
  EXPECT_EQ(back, lists);
  EXPECT_EQ(time, 7);
  s.Read(1, back, nullptr);
  EXPECT_TRUE(back.empty());
  // A record of another kind does not read as constraint lists.
  s.Add(std::vector<std::string>{"a", "b"}, 9);
  // Only the fact that the read throws is checked, not which key it gives.
  EXPECT_NE(KeyOf([&] { s.Read(2, back, nullptr); }), "");
}

// Records read ahead on another thread come in order with their names rows,
// the same as read one by one, over more records than the reading keeps
// ahead; a record that cannot be read fails where it lies, after those
// before it; stopping in the middle ends the reading.
TEST(LogRecordStorageTest, RecordsReadAheadComeInOrderAndFailWhereTheyLie) {
  qevtest::TempDir dir;
  const std::string sessionName = dir / "session", namesName = dir / "names";
  const std::vector<DB2LogRecord> records = SomeRecords();
  // The damaged record has 99 good ones behind it (2501 to 2599), so the failure cannot be
  // mistaken for the end of the store.
  constexpr int kCount = 2600, kDamaged = 2500;
  {
    FileStorage session, names;
    session.Open(sessionName.c_str(), somCreate);
    names.Open(namesName.c_str(), somCreate);
    for (int i = 0; i < kCount; ++i) {
      if (i == kDamaged)
        session.AddBytes("xx", 2, -1);
      else
        session.Add(records[static_cast<size_t>(i) % records.size()], -1);
      // The damaged record gets its names row too, which keeps row i beside record i.
      names.Add(std::vector<std::string>{"row", std::to_string(i)}, -1);
    }
  }
  FileStorage session, names, direct;
  session.Open(sessionName.c_str(), somReadOnly);
  names.Open(namesName.c_str(), somReadOnly);
  // The records to compare with come through a store object of their own, apart from the one that
  // is being read ahead.
  direct.Open(sessionName.c_str(), somReadOnly);
  {
    SessionReadAhead ahead(session, &names, kCount);
    DB2LogRecord record;
    std::vector<std::string> row;
    for (int i = 0; i < kDamaged; ++i) {
      ahead.Take(record, row);
      DB2LogRecord expected;
      direct.Read(i, &expected, nullptr);
      ExpectSamePacked(record, expected);
      ASSERT_EQ(row, (std::vector<std::string>{"row", std::to_string(i)})) << i;
    }
    DB2LogRecord damaged;
    const std::string key = KeyOf([&] { direct.Read(kDamaged, &damaged, nullptr); });
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(KeyOf([&] { ahead.Take(record, row); }), key);
  }
  {
    // Without names the rows are empty; the reading stops with the taking.
    SessionReadAhead ahead(session, nullptr, kCount);
    DB2LogRecord record;
    std::vector<std::string> row{"stale"};
    // Ten of 2600 records are taken before the scope ends, so ahead is destroyed with the rest
    // still untaken.
    for (int i = 0; i < 10; ++i) ahead.Take(record, row);
    EXPECT_TRUE(row.empty());
  }
}
