// Log records and constraint lists kept in record stores.
#include <gtest/gtest.h>

#include <cstring>

#include "LogTestUtil.h"
#include "foundation/FileStorage.h"
#include "foundation/MemoryStorage.h"
#include "logs/SColConstraint.h"

using namespace logtest;
using testkit::LogRecordBuilder;

namespace {

std::vector<DB2LogRecord> SomeRecords() {
  std::vector<DB2LogRecord> v(3);
  Normal(v[0], LogRecordBuilder::Insert({2, 5, 7}, SmallRow(1, "one")));
  Decode(v[1], Header(testkit::LogType::kNormalCommit, 2), LogRecordBuilder::CommitBody(0x84, 99, "ME"));
  Normal(v[2], LogRecordBuilder::Update({2, 5, 8}, LogRecordBuilder::PointerImage(9), SmallRow(2, "two")));
  v[2].SetFDOverflowRec(&v[0]);
  v[2].SetLFDataVec({SLFColData{false, true}});
  return v;
}

void ExpectSamePacked(const DB2LogRecord& a, const DB2LogRecord& b) {
  Block pa = a.Pack(), pb = b.Pack();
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
    for (int i = 2; i >= 0; --i) {
      long time = 0;
      s->Read(i, &r, &time);
      EXPECT_EQ(time, 1000 + i);
      ExpectSamePacked(r, records[i]);
    }
    s->Read(0, &r, nullptr);
    EXPECT_EQ(r.GetFDOverflowRec(), nullptr);
    EXPECT_EQ(KeyOf([&] { s->Read(0, nullptr, nullptr); }), "QEV0141E");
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
  std::vector<std::vector<SColConstraint>> back = {{}, {}};
  long time = 0;
  s.Read(0, back, &time);
  EXPECT_EQ(back, lists);
  EXPECT_EQ(time, 7);
  s.Read(1, back, nullptr);
  EXPECT_TRUE(back.empty());
  // A record of another kind does not read as constraint lists.
  s.Add(std::vector<std::string>{"a", "b"}, 9);
  EXPECT_NE(KeyOf([&] { s.Read(2, back, nullptr); }), "");
}
