// Rows per second through the row parser for a 10-column row of mixed types
// in both record layouts, and pages per second opened and checked.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchUtil.h"
#include "DataPageWriter.h"
#include "RowWriter.h"
#include "db2access/DB2TablePage.h"
#include "db2access/RowFormat.h"

using namespace testkit;

namespace {

// Builds one ten-column row and times two readers over bytes prepared before their loops: the slot
// parser, on the row in either layout, and the page class, on a page filled with copies of it.
// Columns and values come from two separate functions paired by position alone, so a change to one
// needs the same change in the other.
RowWriter TenColumns() {
  return RowWriter({Column::Of(FieldType::kInteger), Column::Of(FieldType::kSmallint, 0, true),
                    Column::Of(FieldType::kBigint), Column::Decimal(11, 2, true), Column::Of(FieldType::kDouble),
                    Column::Of(FieldType::kChar, 10), Column::Of(FieldType::kVarchar, 40, true),
                    Column::Of(FieldType::kDate), Column::Of(FieldType::kTimestamp, 0, true),
                    Column::Of(FieldType::kVarchar, 100)});
}

// The fourth value shows the pairing: 9876543 packed to 11 digits meets the column of scale 2 and
// so stands for 98765.43.
std::vector<Value> TenValues() {
  return {Value::Data(RowWriter::Int32(42)),
          Value::Data(RowWriter::Int16(7)),
          Value::Data(RowWriter::Int64(1234567890123LL)),
          Value::Data(RowWriter::Packed(9876543, 11)),
          Value::Data(RowWriter::Double(2.5)),
          Value::Data(RowWriter::Char("name", 10)),
          Value::Data(RowWriter::Text("a varying text of some length")),
          Value::Data(RowWriter::Date(2004, 6, 30)),
          Value::Null(),
          Value::Data(RowWriter::Text("another, longer varying text that takes up more of the row"))};
}

void ParseRows(benchmark::State& state, bool compressed) {
  RowWriter rw = TenColumns();
  Bytes row = compressed ? rw.Compressed(TenValues()) : rw.Normal(TenValues());
  Bytes d = rw.Descriptors();
  // Both pointers look into the local buffers, which must stay alive and unchanged while the loop
  // runs.
  const auto* cols = reinterpret_cast<const SQLD_COLUMN*>(d.data());
  const char* record = reinterpret_cast<const char*>(row.data());
  std::vector<SFieldValue*> values;
  values.reserve(10);
  for (auto _ : state) {
    bool ok = ParseSlot(10, cols, record, row.size(), values);
    benchmark::DoNotOptimize(ok);
    // Clearing the parsed values is inside the loop, so its cost counts in the rows per second.
    CleanVectorP(values);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseSlotNormal(benchmark::State& state) { ParseRows(state, false); }
void BM_ParseSlotValueCompressed(benchmark::State& state) { ParseRows(state, true); }
BENCHMARK(BM_ParseSlotNormal);
BENCHMARK(BM_ParseSlotValueCompressed);

void BM_OpenAndCheckPage(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  RowWriter rw = TenColumns();
  DataPageWriter w(size);
  // The check in the loop is given this same signature; the two must change together.
  w.Header().signature = 0x5EED;
  w.Header().flags = PageWriter::kConsistencyFlag;
  Bytes row = rw.Normal(TenValues());
  while (w.FreeBytes() > row.size() + 2) w.AddRecord(row);
  Bytes disk = w.BuildOnDisk();
  DB2TablePage page;
  for (auto _ : state) {
    // The check runs only on a page that opened. The largest size used, 32768, still fits the
    // unsigned short.
    bool ok = page.Open(reinterpret_cast<const char*>(disk.data()), static_cast<unsigned short>(size)) &&
              page.IsRealSQLBPage(0x5EED, true);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
  // At 4096, 1000 iterations count as 4,096,000 bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_OpenAndCheckPage)->Arg(4096)->Arg(32768);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
