// Long-field and LOB values of log records: the status of each long column
// in an image, what an update changed, and the text of each value read from
// the long-data stores under the record's keys.
#include <gtest/gtest.h>

#include "LogTestUtil.h"
#include "logs/SDB2LogRecordDataField.h"
#include "reconstruct/DataManager.h"
#include "reconstruct/LongDataKey.h"

using namespace testkit;
using logtest::Normal;
using logtest::Utf8;

namespace {

SDB2LogRecordDataField Col(const char* typeName, bool nullable = false, const std::string& codepage = "",
                           bool binary = false) {
  return logtest::ColumnField(typeName, 0, 0, nullable, codepage, binary);
}

// A long-field descriptor: its first word tells a value is there, its
// length word (at 8) how long it is.
Bytes LF(uint32_t length) {
  Bytes d(24, 0);
  PutU32(d, 0, length != 0 ? 1 : 0);
  PutU32(d, 8, length);
  return d;
}

// A LOB descriptor: length at 8, the first directory entry at 56.
Bytes LOB(uint32_t length, uint32_t location = 77) {
  Bytes d(60, 0);
  PutU32(d, 8, length);
  PutU32(d, 56, location);
  return d;
}

// INTEGER, LONG VARCHAR, CLOB, BLOB, LONG VARGRAPHIC, DBCLOB, LONG VARCHAR
// FOR BIT DATA: long fields 0 to 2 are columns 1, 4 and 6, LOBs 0 to 2 are
// columns 2, 3 and 5.
std::vector<SDB2LogRecordDataField> Columns() {
  return {Col("INTEGER"),         Col("LONG VARCHAR", true), Col("CLOB", true), Col("BLOB"),
          Col("LONG VARGRAPHIC", false, "1200"), Col("DBCLOB", false, "1200"),
          Col("LONG VARCHAR", false, "", true)};
}

std::vector<Column> Layout() {
  return {Column::Of(FieldType::kInteger),       Column::Of(FieldType::kLongVarchar, 4, true),
          Column::Of(FieldType::kClob, 4, true), Column::Of(FieldType::kBlob, 4),
          Column::Of(FieldType::kLongVargraphic, 4), Column::Of(FieldType::kDbclob, 4),
          Column::Of(FieldType::kLongVarchar, 4)};
}

Bytes Row(const std::vector<Value>& values) {
  NormalOptions o;
  o.layout = 1;
  return RowWriter(Layout()).Normal(values, o);
}

// Every long column with data, lengths as given.
Bytes FullRow(uint32_t n = 5) {
  return Row({Value::Data(RowWriter::Int32(1)), Value::Data(LF(n)), Value::Data(LOB(n)), Value::Data(LOB(n)),
              Value::Data(LF(n)), Value::Data(LOB(n)), Value::Data(LF(n))});
}

class LongValues : public ::testing::Test {
 protected:
  void SetUp() override {
    lf.SetLocation(dir / "lfdm");
    lf.Create();
    lf.Open();
    lob.SetLocation(dir / "lobdm");
    lob.Create();
    lob.Open();
  }

  // The record's own keys: URID 0x1000, LSN 0x2000.
  static void Put(DataManager<LongDataKey>& store, bool post, unsigned short column, const std::string& bytes) {
    store.SetCurrentKey(LongDataKey(ToLSN(0x1000), ToLSN(0x2000), post, column));
    store.AppendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  void Params(DB2LogRecord& r, int operation, int limit) {
    SRecOutParams p;
    p.nOperation = operation;
    p.nLongSize = limit;
    p.pLFDataManager = &lf;
    p.pLOBDataManager = &lob;
    r.SetRecOutParams(p);
  }

  // The values of the seven columns as text.
  static std::vector<std::string> Texts(const std::vector<SDB2LogRecordDataField>& columns) {
    std::vector<std::string> t;
    for (const auto& c : columns) t.push_back(Utf8(c.getValue()));
    return t;
  }

  // Values after the operation, one per long column.
  void PutAfter() {
    Put(lf, true, 0, "long text value");
    Put(lf, true, 1, std::string("\0h\0\xE9\0l\0l\0o", 10));
    Put(lf, true, 2, "\x01\x02\x03");
    Put(lob, true, 0, "clob value of 25 bytes...");
    Put(lob, true, 1, "\x01\x02\xFF");
    Put(lob, true, 2, std::string("\0d\0b", 4));
  }

  qevtest::TempDir dir;
  DataManager<LongDataKey> lf, lob;
};

}  // namespace

TEST_F(LongValues, InsertShowsEveryStoredValue) {
  PutAfter();
  struct {
    const char* name;
    int limit;
    std::vector<std::string> texts;
  } cases[] = {
      {"whole values", -1,
       {"1", "long text value", "clob value of 25 bytes...", "X'0102FF'", "h\xC3\xA9llo", "db", "X'010203'"}},
      {"cut at 2 bytes, 4 for the graphic ones", 2,
       {"1", "lo...", "cl...", "X'0102...", "h\xC3\xA9...", "db", "X'0102..."}},
      {"cut at 10 bytes", 10,
       {"1", "long text ...", "clob value...", "X'0102FF'", "h\xC3\xA9llo", "db", "X'010203'"}},
  };
  for (const auto& c : cases) {
    DB2LogRecord r;
    Normal(r, LogRecordBuilder::Insert({2, 5, 0x101}, FullRow()));
    Params(r, SRecOutParams::OP_INSERT, c.limit);
    r.SetLFDataVec(std::vector<SLFColData>(3));
    r.SetLOBDataVec(std::vector<SLOBColData>(3));
    std::vector<SDB2LogRecordDataField> columns = Columns();
    ASSERT_TRUE(r.GetFullDetailsInsDel(&columns)) << c.name;
    EXPECT_EQ(c.texts, Texts(columns)) << c.name;
  }
}

TEST_F(LongValues, ColumnStatesDecideWhatIsRead) {
  PutAfter();
  DB2LogRecord r;
  // The LONG VARCHAR and the CLOB are NULL in the row.
  Normal(r, LogRecordBuilder::Insert({2, 5, 0x101}, Row({Value::Data(RowWriter::Int32(1)), Value::Null(),
                                                           Value::Null(), Value::Data(LOB(3)), Value::Data(LF(5)),
                                                           Value::Data(LOB(4)), Value::Data(LF(3))})));
  Params(r, SRecOutParams::OP_INSERT, -1);
  SLFColData nullLF;
  nullLF.bIsNull = true;
  SLFColData missingLF;
  missingLF.bNotAvailable = true;
  // Long fields: the NULL one passed over, the graphic one not available,
  // and no state at all for the third.
  r.SetLFDataVec({nullLF, missingLF});
  SLOBColData nullLOB;
  nullLOB.bIsNull = true;
  SLOBColData notLogged;
  notLogged.bNotLogged = true;
  notLogged.bNotAvailable = true;
  r.SetLOBDataVec({nullLOB, SLOBColData(), notLogged});
  std::vector<SDB2LogRecordDataField> columns = Columns();
  ASSERT_TRUE(r.GetFullDetailsInsDel(&columns));
  const std::vector<std::string> expected = {"1",           "<NULL>", "<NULL>", "X'0102FF'", "<NOT AVAILABLE>",
                                             "<NOT LOGGED>", "<NOT AVAILABLE>"};
  EXPECT_EQ(expected, Texts(columns));
  EXPECT_TRUE(columns[1].isNull());
  EXPECT_FALSE(columns[4].isNull());
  // Without a store nothing can be read.
  DB2LogRecord none;
  Normal(none, LogRecordBuilder::Insert({2, 5, 0x101}, FullRow()));
  none.SetLFDataVec(std::vector<SLFColData>(3));
  none.SetLOBDataVec(std::vector<SLOBColData>(3));
  columns = Columns();
  ASSERT_TRUE(none.GetFullDetailsInsDel(&columns));
  EXPECT_EQ("<NOT AVAILABLE>", Utf8(columns[1].getValue()));
  EXPECT_EQ("<NOT AVAILABLE>", Utf8(columns[3].getValue()));
}

TEST_F(LongValues, UpdateReadsBeforeAndAfterKeys) {
  PutAfter();
  Put(lf, false, 0, "old text");
  Put(lf, false, 1, std::string("\0o", 2));
  Put(lf, false, 2, "\xAA");
  Put(lob, false, 0, "old clob");
  Put(lob, false, 1, "\xBB");
  Put(lob, false, 2, std::string("\0x", 2));
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::Update({2, 5, 0x101}, FullRow(4), FullRow(5)));
  Params(r, SRecOutParams::OP_UPDATE, -1);
  r.SetPrevLFDataVec(std::vector<SLFColData>(3));
  r.SetLFDataVec(std::vector<SLFColData>(3));
  r.SetPrevLOBDataVec(std::vector<SLOBColData>(3));
  r.SetLOBDataVec(std::vector<SLOBColData>(3));
  std::vector<SDB2LogRecordDataField> before = Columns(), after = Columns();
  ASSERT_TRUE(r.GetFullDetailsUpdate(&before, &after));
  EXPECT_EQ((std::vector<std::string>{"1", "old text", "old clob", "X'BB'", "o", "x", "X'AA'"}), Texts(before));
  EXPECT_EQ((std::vector<std::string>{"1", "long text value", "clob value of 25 bytes...", "X'0102FF'",
                                      "h\xC3\xA9llo", "db", "X'010203'"}),
            Texts(after));
  // A delete shows the values before it.
  DB2LogRecord d;
  Normal(d, LogRecordBuilder::Delete({2, 5, 0x101}, FullRow()));
  Params(d, SRecOutParams::OP_DELETE, -1);
  d.SetLFDataVec(std::vector<SLFColData>(3));
  d.SetLOBDataVec(std::vector<SLOBColData>(3));
  std::vector<SDB2LogRecordDataField> columns = Columns();
  ASSERT_TRUE(d.GetFullDetailsInsDel(&columns));
  EXPECT_EQ("old text", Utf8(columns[1].getValue()));
}

TEST_F(LongValues, StoredValueAsTextOrBytes) {
  Put(lf, true, 0, std::string("ab\0cd", 5));
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::Insert({2, 5, 0x101}, FullRow()));
  Params(r, SRecOutParams::OP_INSERT, -1);
  r.ResetLongDataPos();
  unsigned long size = 99;
  EXPECT_EQ("ab", r.GetLongData(&lf, 0, -1, false, size));
  EXPECT_EQ(5u, size);
  EXPECT_EQ("6162006364", r.GetLongData(&lf, 0, -1, true, size));
  EXPECT_EQ("616200", r.GetLongData(&lf, 0, 3, true, size));
  EXPECT_EQ("6162006364", r.GetLongData(&lf, 0, -7, true, size));  // any other negative limit reads all
  std::unique_ptr<char[]> data;
  unsigned long read = 0;
  r.GetLongDataBinary(&lf, 0, 4, data, read, size);
  EXPECT_EQ(std::string("ab\0c", 4), std::string(data.get(), read));
  EXPECT_EQ(5u, size);
  // A key without a stored value.
  EXPECT_EQ("", r.GetLongData(&lf, 9, -1, true, size));
  EXPECT_EQ(0u, size);
  r.GetLongDataBinary(&lf, 9, -1, data, read, size);
  EXPECT_EQ(nullptr, data.get());
  EXPECT_EQ(0u, read);
}

TEST_F(LongValues, StatusOfEachLongColumn) {
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::Insert({2, 5, 0x101},
                                     Row({Value::Data(RowWriter::Int32(1)), Value::Null(), Value::Null(),
                                          Value::Data(LOB(9)), Value::Data(LF(0)), Value::Data(LOB(0)),
                                          Value::Data(LF(2))})));
  std::vector<LFEmptyStatus> out;
  r.GetLongFieldsES(Columns(), out, 1, false);
  EXPECT_EQ((std::vector<LFEmptyStatus>{lfes_Null, lfes_Empty, lfes_Data}), out);
  r.GetLongFieldsES(Columns(), out, 2, false);
  EXPECT_EQ((std::vector<LFEmptyStatus>{lfes_Null, lfes_Data, lfes_Empty}), out);
  // An insert has no second image: the first is read.
  r.GetLongFieldsES(Columns(), out, 2, true);
  EXPECT_EQ(3u, out.size());
  // Updates only.
  std::vector<bool> changed{true};
  r.GetLFFieldsUS(Columns(), changed);
  EXPECT_TRUE(changed.empty());
}

TEST_F(LongValues, WhatAnUpdateChanged) {
  auto row = [](const Bytes& lf0, const Bytes& lob0, const Bytes& lob1) {
    return Row({Value::Data(RowWriter::Int32(1)), Value::Data(lf0), Value::Data(lob0), Value::Data(lob1),
                Value::Data(LF(1)), Value::Data(LOB(1)), Value::Data(LF(1))});
  };
  DB2LogRecord r;
  // LONG VARCHAR: 4 bytes, then 6. CLOB: moved, same length. BLOB: same
  // place, other length.
  Normal(r, LogRecordBuilder::Update({2, 5, 0x101}, row(LF(4), LOB(8, 100), LOB(8, 200)),
                                     row(LF(6), LOB(8, 101), LOB(9, 200))));
  std::vector<bool> lf;
  r.GetLFFieldsUS(Columns(), lf);
  EXPECT_EQ((std::vector<bool>{true, false, false}), lf);
  std::vector<LOBUpdateStatus> lob;
  r.GetLOBFieldsUS(Columns(), lob);
  EXPECT_EQ((std::vector<LOBUpdateStatus>{lobus_Replaced, lobus_Resized, lobus_Unchanged}), lob);
  std::vector<LFEmptyStatus> es;
  r.GetLongFieldsES(Columns(), es, 1, true);
  EXPECT_EQ((std::vector<LFEmptyStatus>{lfes_Data, lfes_Data, lfes_Data}), es);
  // A column list the image does not match leaves the answers empty.
  qevtest::TempDir traceDir;
  const std::string trace = traceDir / "trace";
  Reg.WriteTo(trace.c_str(), nullptr);
  std::vector<SDB2LogRecordDataField> wrong = Columns();
  wrong.push_back(Col("NOSUCHTYPE"));
  r.GetLFFieldsUS(wrong, lf);
  r.GetLOBFieldsUS(wrong, lob);
  r.GetLongFieldsES(wrong, es, 2, false);
  Reg.WriteTo("", nullptr);
  EXPECT_TRUE(lf.empty());
  EXPECT_TRUE(lob.empty());
  EXPECT_TRUE(es.empty());
  const std::string text = qevtest::ReadFile(trace);
  EXPECT_NE(std::string::npos, text.find("Error:\tCan't prepare fields in DB2LogRecord::GetLFFieldsUS!\n"));
  EXPECT_NE(std::string::npos, text.find("Error:\tCan't prepare fields in DB2LogRecord::GetLOBFieldsUS!\n"));
  EXPECT_NE(std::string::npos, text.find("Error:\tCan't prepare fields in ::GetLongFieldsES!\n"));
}
