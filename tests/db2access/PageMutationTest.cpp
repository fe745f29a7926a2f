// Mutation sweep: pages and rows from testkit with every byte changed to a
// few values, and cut short. Run under the sanitizers, every input must end
// in a result or in one of the engine's exceptions, never in a read or write
// past a buffer.
#include <gtest/gtest.h>

#include <vector>

#include "DataPageWriter.h"
#include "PageTestUtil.h"
#include "RowWriter.h"
#include "db2access/DB2TablePage.h"
#include "db2access/RowFormat.h"

using namespace testkit;

namespace {

// Both page builders stamp this value into the header and Exercise checks against it, so an
// unchanged page carries the signature the check is given.
constexpr uint32_t kSeed = 0x5EED;

// The column order is shared knowledge: MixedValues lists its values in this order, and
// NormalValues addresses the BLOB as index 6.
RowWriter MixedRows() {
  return RowWriter({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 30, true), Column::Decimal(9, 2, true),
                    Column::Of(FieldType::kChar, 6), Column::Of(FieldType::kTimestamp, 0, true),
                    Column::Of(FieldType::kVargraphic, 10, true), Column::Of(FieldType::kBlob, 40, true)});
}

// The index varies the row. Multiples of 3 get a null VARCHAR, others a text of i % 25 characters,
// and odd rows take the default for the BLOB. Row 4 has "vvvv" and 24 BLOB bytes of 4; row 3 has a
// null VARCHAR and a default BLOB.
std::vector<Value> MixedValues(int i) {
  return {Value::Data(RowWriter::Int32(i)),
          i % 3 == 0 ? Value::Null() : Value::Data(RowWriter::Text(std::string(static_cast<size_t>(i % 25), 'v'))),
          Value::Data(RowWriter::Packed(i * 101, 9)),
          Value::Data(RowWriter::Char("c", 6)),
          Value::Data(RowWriter::Timestamp(2003, 1 + i % 12, 1, 2, 3, 4, 5)),
          Value::Data(RowWriter::Ucs2(u"gr")),
          i % 2 ? Value::Default() : Value::Data(Bytes(24, static_cast<uint8_t>(i)))};
}

// Rows for Normal() carry no default value: the BLOB, the one column MixedValues may set to
// default, becomes null instead, which its nullable column allows.
std::vector<Value> NormalValues(int i) {
  std::vector<Value> v = MixedValues(i);
  if (v[6].kind == Value::Kind::kDefault) v[6] = Value::Null();
  return v;
}

// Slots 0 to 3 hold control records and slots 4 to 11 the eight rows, alternating between the two
// row layouts. The order matters: free space is tracked in slot 1, and Exercise looks for the
// description in slot 3.
Bytes FirstPage(uint32_t size) {
  RowWriter rw = MixedRows();
  DataPageWriter w(size);
  w.Header().objectPage = 0;
  w.Header().signature = kSeed;
  w.Header().flags = PageWriter::kConsistencyFlag;
  w.AddRecord(DataPageWriter::DataObjectHeaderRecord(3));
  w.AddRecord(DataPageWriter::FreeSpaceRecord(std::vector<uint16_t>(500, 100)));
  w.AddRecord(DataPageWriter::ControlRecord(Bytes(68, 0)));
  w.AddRecord(rw.DescriptionRecord());
  for (int i = 0; i < 8; ++i) w.AddRecord(i % 2 ? rw.Compressed(MixedValues(i)) : rw.Normal(NormalValues(i)));
  w.TrackFreeSpaceIn(1);
  return w.BuildOnDisk();
}

// An empty slot goes in before row 2 and the record in slot 1 is deleted afterwards, so a page
// built with 12 rows has 13 slots and 11 rows that parse.
Bytes RowPage(uint32_t size, int rows) {
  RowWriter rw = MixedRows();
  DataPageWriter w(size);
  w.Header().objectPage = 7;
  w.Header().signature = kSeed;
  for (int i = 0; i < rows; ++i) {
    if (i == 2) w.AddEmptySlot();
    w.AddRecord(i % 2 ? rw.Compressed(MixedValues(i)) : rw.Normal(NormalValues(i)));
  }
  w.DeleteRecord(1);
  return w.BuildOnDisk();
}

void Drain(std::vector<SFieldValue*>& v) { CleanVectorP(v); }

// Everything a reader and a writer do with a page; the number of rows parsed.
int Exercise(const std::vector<char>& input, const Bytes& descriptors, unsigned short nCols) {
  std::vector<char> disk(input);  // exact size: reads past it are caught
  DB2TablePage page;
  const bool opened = page.Open(disk.data(), static_cast<unsigned short>(disk.size()), true);
  try {
    // The check runs even when the open failed, and an exception from it counts as a proper end
    // for a damaged page.
    page.IsRealSQLBPage(kSeed, true);
  } catch (Exception&) {
  }
  if (!opened) return 0;
  int parsed = 0;
  const SQLD_COLUMN* cols = reinterpret_cast<const SQLD_COLUMN*>(descriptors.data());
  std::vector<SFieldValue*> values;
  page.GetDataObjectHeaderControl(0);
  page.GetFreeSpaceControlRecord();
  page.GetTableDirectoryRecord();
  SQLD_TDESCREC* tdesc = page.GetTableDescriptionRecord(0, 3);
  // A damaged header can claim a huge slot count, so the loop is capped. The fullest page built
  // here has 21 slots, so no genuine row is skipped.
  const unsigned count = std::min<unsigned>(page.GetSlotCount(), 40);
  for (unsigned s = 0; s < count; ++s) {
    const unsigned short slot = static_cast<unsigned short>(s);
    const unsigned short size = page.GetSlotSize(slot);
    char* image = page.GetSlotImage(slot);
    if (image == nullptr) continue;
    // The copy is exactly as long as the slot, so a parser reading past the record leaves the
    // allocation and is caught; inside the page the same read would go unnoticed.
    std::vector<char> exact(image, image + size);
    // Only this parse, which is told the record's size, adds to the returned count.
    parsed += ParseSlot(nCols, cols, exact.data(), exact.size(), values);
    Drain(values);
    ParseSlot(nCols, cols, image, values);
    Drain(values);
    if (tdesc) ParseSlot(tdesc, image, values);
    Drain(values);
  }
  // Changes on a copy: store a row into each slot, delete every other one.
  DB2TablePage changed(page);
  Bytes row = MixedRows().Normal(NormalValues(24));
  for (unsigned s = 0; s < count; ++s) {
    // Each change has its own try block, so one refused slot does not keep the later ones from
    // being tried.
    try {
      if (s % 2)
        changed.DeleteSlot(changed, static_cast<unsigned short>(s));
      else
        changed.SetSlotImage(static_cast<unsigned short>(s), pagetest::Chars(row), static_cast<uint32_t>(row.size()));
    } catch (Exception&) {
    }
  }
  std::vector<char> out(disk.size());
  changed.Write(out.data());
  return parsed;
}

void Sweep(const Bytes& page, const std::vector<size_t>& positions, int rows) {
  RowWriter rw = MixedRows();
  const Bytes d = rw.Descriptors();
  const unsigned short n = static_cast<unsigned short>(rw.Columns().size());
  std::vector<char> input(page.begin(), page.end());
  // The baseline shows that the input reaches the row parser; without it, a page that never opened
  // would pass the whole sweep untested.
  ASSERT_EQ(Exercise(input, d, n), rows) << "the unchanged page parses";
  for (size_t at : positions) {
    const char original = input[at];
    // A byte 0x41 becomes 0x00, 0xFF, 0x40, 0xC1 and 0x51 in turn.
    for (int value : {0x00, 0xFF, original ^ 0x01, original ^ 0x80, original ^ 0x10}) {
      input[at] = static_cast<char>(value);
      Exercise(input, d, n);
    }
    // Restoring the byte keeps the damage to one position per run.
    input[at] = original;
  }
  // The short lengths fall on and beside 48 and 68 and on either side of 512; the last one lacks a
  // single byte.
  for (size_t length : {size_t{1}, size_t{2}, size_t{47}, size_t{48}, size_t{49}, size_t{67}, size_t{68}, size_t{69},
                        size_t{70}, size_t{511}, size_t{513}, page.size() / 2, page.size() - 1}) {
    Exercise(std::vector<char>(page.begin(), page.begin() + static_cast<long>(length)), d, n);
  }
}

std::vector<size_t> AllPositions(size_t size) {
  std::vector<size_t> p(size);
  for (size_t i = 0; i < size; ++i) p[i] = i;
  return p;
}

TEST(PageMutation, FirstPageOf4KiB) { Sweep(FirstPage(4096), AllPositions(4096), 8); }

TEST(PageMutation, RowPageOf4KiB) { Sweep(RowPage(4096, 12), AllPositions(4096), 11); }

TEST(PageMutation, RowPageOf32KiB) {
  // Headers and slot directory, every sector's first byte, and the records.
  const Bytes page = RowPage(32768, 20);
  // This picks 160 + 63 + 2600 = 2823 positions instead of 32768, each tried with five values.
  std::vector<size_t> positions;
  for (size_t i = 0; i < 160; ++i) positions.push_back(i);
  for (size_t s = 512; s < 32768; s += 512) positions.push_back(s);
  for (size_t i = 32768 - 2600; i < 32768; ++i) positions.push_back(i);
  Sweep(page, positions, 19);
}

TEST(PageMutation, RowsInBothLayoutsChangedAndCut) {
  RowWriter rw = MixedRows();
  const Bytes d = rw.Descriptors();
  const SQLD_COLUMN* cols = reinterpret_cast<const SQLD_COLUMN*>(d.data());
  const unsigned short n = static_cast<unsigned short>(rw.Columns().size());
  std::vector<SFieldValue*> values;
  // Rows 0 to 3 cover null and filled VARCHARs, and BLOBs with data, null and default.
  for (int i = 0; i < 4; ++i) {
    for (const Bytes& row : {rw.Normal(NormalValues(i)), rw.Compressed(MixedValues(i))}) {
      for (size_t at = 0; at < row.size(); ++at) {
        for (int value : {0x00, 0xFF, row[at] ^ 0x01, row[at] ^ 0x80, row[at] ^ 0x40}) {
          std::vector<char> exact(row.begin(), row.end());
          exact[at] = static_cast<char>(value);
          ParseSlot(n, cols, exact.data(), exact.size(), values);
          Drain(values);
        }
      }
      // Cut short, with the record length saying so or not.
      for (size_t length = 0; length < row.size(); ++length) {
        std::vector<char> exact(row.begin(), row.begin() + static_cast<long>(length));
        // The record still claims its full length, so each shorter buffer must be refused.
        EXPECT_FALSE(ParseSlot(n, cols, exact.data(), exact.size(), values));
        Drain(values);
        // The length field occupies bytes 2 and 3, so it can be rewritten only when at least four
        // bytes remain. A row cut to 10 bytes then claims 10, and the parser must notice columns
        // running out by itself; either result is accepted.
        if (length >= 4) {
          uint16_t claimed = static_cast<uint16_t>(length);
          std::memcpy(exact.data() + 2, &claimed, 2);
          ParseSlot(n, cols, exact.data(), exact.size(), values);
          Drain(values);
        }
      }
    }
  }
}

}  // namespace
