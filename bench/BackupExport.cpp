// Exporting a table out of a backup image: a generated disk image of a DMS
// table space holding one table of 1,000,000 rows of 20 columns (4 KiB
// pages, extents of 32 pages) is exported to DEL and to IXF, beside `cat`
// of the same image file in the same run (hot cache). The table has no long
// columns, so its rows are decoded as the second pass reads them and no
// data page is staged. A second, smaller image holds a table with a LONG
// VARCHAR column, whose data and long-field pages are all staged: its
// export reports the number of staged page files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BackupImageWriter.h"
#include "BenchUtil.h"
#include "DataPageWriter.h"
#include "DmsTablespaceWriter.h"
#include "LongFieldWriter.h"
#include "PageWriter.h"
#include "RowWriter.h"
#include "TableImageWriter.h"
#include "TablespaceFileWriter.h"
#include "backup/DB2BackupImage.h"
#include "foundation/Exception.h"
#include "foundation/QEVApplication.h"


using namespace testkit;

namespace {

constexpr uint32_t kRows = 1000000;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kExtent = 32;
constexpr uint32_t kBuffer = 4u << 20;
constexpr uint16_t kTid = 3, kFid = 4;
constexpr uint32_t kSeed = 0x5EED0002;
constexpr const char* kStamp = "20050621153915";

std::vector<Column> TwentyColumns() {
  using namespace FieldType;
  return {Column::Of(kInteger),          Column::Of(kSmallint, 0, true), Column::Decimal(9, 2, true),
          Column::Of(kDouble),           Column::Of(kReal, 0, true),     Column::Of(kBigint),
          Column::Of(kChar, 6, true),    Column::Of(kVarchar, 30, true), Column::Of(kDate, 0, true),
          Column::Of(kTime),             Column::Of(kTimestamp, 0, true), Column::Of(kGraphic, 4),
          Column::Of(kVargraphic, 20, true), Column::Of(kInteger),       Column::Of(kBigint),
          Column::Of(kDouble),           Column::Of(kChar, 10),          Column::Of(kVarchar, 40),
          Column::Of(kDate),             Column::Decimal(15, 3)};
}

MediaHeaderSpec Header() {
  MediaHeaderSpec h;
  h.timestamp = kStamp;
  h.startTime = LocalSeconds(kStamp);
  h.seed = kSeed;
  return h;
}

PageHeader SystemHeader(uint8_t type, uint32_t objectPage) {
  PageHeader h;
  h.objectId = 0xFFFF;
  h.objectType = type;
  h.objectPage = objectPage;
  h.poolId = kTid;
  h.signature = kSeed;
  return h;
}

// The initial data of an image of one DMS table space.
Bytes InitialData(uint32_t usedPages) {
  PoolBlockSpec block;
  block.id = kTid;
  block.name = "BENCHSPACE";
  block.dms = true;
  block.pageSize = kPageSize;
  block.extentSize = kExtent;
  BackupTablespace space;
  space.entry = {"BENCHSPACE", kTid, 2, 0, usedPages, 1};
  space.definitionBlock = TablespaceFileWriter::Block(block);
  BackupImageWriter initial(Header(), kBuffer);
  initial.AddInitialData({space});
  return initial.Sessions(1).front();
}

// Pool pages written into read buffers of objects of 32 pool pages (one
// extent each); a buffer is written out when full.
class PoolStream {
 public:
  explicit PoolStream(FILE* f) : m_file(f) {}
  void Put(uint32_t poolPage, Bytes page) {
    if (page.size() != kPageSize) std::abort();
    if (!m_pages.empty() && (poolPage != m_first + m_pages.size() || m_pages.size() == kExtent)) Object();
    if (m_pages.empty()) m_first = poolPage;
    PutU32(page, 16, poolPage);
    PageWriter::Encipher(page);
    m_pages.push_back(std::move(page));
  }
  void Finish() {
    Object();
    Bytes tail = BackupImageWriter::TailHeader();
    if (m_buffer.size() + tail.size() + 1 > kBuffer) Flush();
    Append(m_buffer, tail);
    Flush();
  }

 private:
  void Object() {
    if (m_pages.empty()) return;
    BackupObjectSpec o;
    o.type = 12;
    o.tid = kTid;
    o.name = "BENCHSPACE";
    o.fileOffset = m_first;
    for (const Bytes& p : m_pages) Append(o.data, p);
    m_pages.clear();
    const size_t need = 512 + o.data.size();
    if (m_buffer.size() + need + 1 > kBuffer) Flush();
    Append(m_buffer, BackupImageWriter::ObjectHeader(o));
    Append(m_buffer, o.data);
  }
  void Flush() {
    if (m_buffer.empty()) return;
    m_buffer.resize(kBuffer, 0);
    std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
    m_buffer.clear();
  }

  FILE* m_file;
  Bytes m_buffer;
  std::vector<Bytes> m_pages;
  uint32_t m_first = 0;
};

// The 1,000,000-row table, its pages made and written one by one: pool
// page 0 the table-space header, 1 the object table's map, extent 1 the
// object table, extent 2 the table's extent map, its data from extent 3 on.
class LargeImage {
 public:
  LargeImage() {
    const RowWriter layout(TwentyColumns());
    const uint32_t firstData = 3 * kExtent;
    // The page count first: the pages are laid out as they will be written.
    uint32_t pages = 0;
    Fill(layout, [&](DataPageWriter&) { ++pages; });
    const uint32_t extents = (pages + kExtent - 1) / kExtent;
    m_path = BackupImageWriter::FileName(m_dir.path(), Header(), 1);
    FILE* f = std::fopen(m_path.c_str(), "wb");
    if (f == nullptr) std::abort();
    const Bytes first = InitialData(firstData + extents * kExtent);
    const Bytes mediaHeader = BackupImageWriter::MediaHeader(Header(), kBuffer, 1, 1);
    std::fwrite(mediaHeader.data(), 1, mediaHeader.size(), f);
    std::fwrite(first.data() + 4096, 1, first.size() - 4096, f);
    PoolStream stream(f);
    stream.Put(0, PageWriter(kPageSize).Build(RowWriter::Text("table-space header")));
    stream.Put(1, DmsTablespaceWriter::ExtentMapPage(kPageSize, SystemHeader(0x40, 0), {kExtent}));
    {
      // The object table page of FID 4 (page 0, slot 4).
      DataPageWriter ot(kPageSize);
      ot.Header() = SystemHeader(0, 0);
      for (int s = 0; s < 4; ++s) ot.AddEmptySlot();
      DmsTablespaceWriter::ObjectDesc d[5];
      d[0] = {kTid, 2 * kExtent, firstData, 1, 0};
      ot.AddRecord(DmsTablespaceWriter::ObjectTableRecord(true, kFid, d));
      stream.Put(kExtent, ot.Build());
    }
    // The data extent map: direct lists on the first pages of its extent.
    std::vector<uint32_t> starts;
    for (uint32_t e = 0; e < extents; ++e) starts.push_back(firstData + e * kExtent);
    for (uint32_t at = 0, page = 0; at < starts.size(); at += 900, ++page) {
      const std::vector<uint32_t> some(starts.begin() + at, starts.begin() + std::min<size_t>(starts.size(), at + 900));
      PageHeader h = SystemHeader(0x40, page);
      h.objectId = kFid;
      stream.Put(2 * kExtent + page, DmsTablespaceWriter::ExtentMapPage(kPageSize, h, some));
    }
    uint32_t n = 0;
    Fill(layout, [&](DataPageWriter& page) {
      Bytes bytes = page.Build();
      if (n == 0) PutU32(bytes, static_cast<size_t>(DataPageWriter::RecordAt(bytes, 0)) + 4, pages);
      stream.Put(firstData + n++, std::move(bytes));
    });
    stream.Finish();
    std::fclose(f);
    m_bytes = std::filesystem::file_size(m_path);
  }

  const std::string& Path() const { return m_path; }
  uint64_t FileBytes() const { return m_bytes; }

 private:
  // Lays the rows out page by page, handing each full page on.
  template <class F>
  static void Fill(const RowWriter& layout, F&& done) {
    uint32_t number = 0;
    auto open = [&] {
      DataPageWriter page(kPageSize);
      page.Header().objectId = kFid;
      page.Header().poolId = kTid;
      page.Header().signature = kSeed;
      page.Header().objectPage = number;
      if (number == 0) {
        page.AddRecord(DataPageWriter::DataObjectHeaderRecord(0));
        page.AddRecord(DataPageWriter::FreeSpaceRecord({0}));
        page.AddRecord(DataPageWriter::ControlRecord(testkit::Bytes(28, 0)));
        page.AddRecord(layout.DescriptionRecord());
      } else if (number % DataPageWriter::kFreeSpaceGroup == 0) {
        page.AddRecord(DataPageWriter::FreeSpaceRecord({0}));
      }
      ++number;
      return page;
    };
    DataPageWriter page = open();
    for (uint32_t r = 0; r < kRows; ++r) {
      const testkit::Bytes row = SampleRow(layout, r, false);
      const size_t top = page.TopOfFreeSpace() + 1u;
      if (row.size() > top || top - row.size() < 2u * (page.SlotCount() + 1u)) {
        done(page);
        page = open();
      }
      page.AddRecord(row);
    }
    done(page);
  }

  bench::ScratchDir m_dir;
  std::string m_path;
  uint64_t m_bytes = 0;
};

// A table of 20,000 rows with a LONG VARCHAR column of 100 to 2,000 bytes.
class LongImage {
 public:
  LongImage() {
    const std::vector<Column> columns = {Column::Of(FieldType::kInteger),
                                         Column::Of(FieldType::kLongVarchar, 24, true)};
    const RowWriter layout(columns);
    LongFieldWriter lf;
    std::vector<testkit::Bytes> rows;
    for (uint32_t r = 0; r < kLongRows; ++r)
      rows.push_back(layout.Normal({Value::Data(RowWriter::Int32(static_cast<int32_t>(r))),
                                    Value::Data(lf.Add(testkit::Bytes(100 + r * 37 % 1900, 'a' + r % 26)))}));
    TableImageOptions o;
    o.tid = kTid;
    o.fid = kFid;
    o.seed = kSeed;
    TableImage image = TableImageWriter::Build(o, layout, rows);
    image.objects.longField = lf.Pages(kPageSize);
    m_dataPages = image.PageCount();
    m_lfPages = static_cast<uint32_t>(image.objects.longField.size());
    DmsTablespaceSpec spec;
    spec.tid = kTid;
    spec.name = "LONGSPACE";
    spec.extentSize = kExtent;
    spec.seed = kSeed;
    spec.containers = {m_dir.path() + "/container"};
    DmsTablespaceWriter writer(spec);
    writer.AddTable(image.objects);
    const PoolBlockSpec block = writer.Write();
    BackupTablespace space;
    space.entry = {"LONGSPACE", kTid, 2, 0, static_cast<uint32_t>(writer.Pool().size()), 1};
    space.definitionBlock = TablespaceFileWriter::Block(block);
    space.poolPages = writer.Pool();
    BackupImageWriter w(Header(), kBuffer);
    w.AddInitialData({space});
    w.AddTablespaceData(space);
    w.AddTail();
    m_path = w.WriteDisk({m_dir.path()}).front();
  }

  static constexpr uint32_t kLongRows = 20000;
  const std::string& Path() const { return m_path; }
  uint32_t DataPages() const { return m_dataPages; }
  uint32_t LongFieldPages() const { return m_lfPages; }

 private:
  bench::ScratchDir m_dir;
  std::string m_path;
  uint32_t m_dataPages = 0;
  uint32_t m_lfPages = 0;
};

LargeImage& Large() {
  static LargeImage image;
  return image;
}

LongImage& Long() {
  static LongImage image;
  return image;
}

DB2BackupImage ImageOf(const std::string& path) {
  return DB2BackupImage("db2inst1", "SAMPLE", 0, 0, 0, LocalSeconds(kStamp), 'D', {path});
}

void BM_CatImage(benchmark::State& state) {
  LargeImage& image = Large();
  for (auto _ : state) {
    if (!bench::Cat({image.Path()})) {
      state.SkipWithError("cat failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.FileBytes()));
}
BENCHMARK(BM_CatImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Exports the table of the image; false (with the reason) when it fails.
bool Export(const std::string& path, const char* format, benchmark::State& state, uint64_t* staged = nullptr) {
  const std::string out = bench::ProgramDir().path() + "/out";
  const std::string work = bench::ProgramDir().path() + "/work";
  std::filesystem::create_directories(work);
  DB2BackupImage image = ImageOf(path);
  try {
    image.Extract({SIDTableObject(kTid, kFid, 0, 0)}, out.c_str(), format, work.c_str());
  } catch (Exception& e) {
    state.SkipWithError(e.GetErrorMessage());
    return false;
  }
  if (staged != nullptr) *staged = image.GetStagedPageCount();
  state.PauseTiming();
  std::filesystem::remove_all(out);
  state.ResumeTiming();
  return true;
}

void BM_ExportLargeTable(benchmark::State& state, const char* format) {
  LargeImage& image = Large();
  for (auto _ : state)
    if (!Export(image.Path(), format, state)) return;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.FileBytes()));
  state.counters["rows"] = kRows;
}
BENCHMARK_CAPTURE(BM_ExportLargeTable, DEL, "DEL")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportLargeTable, IXF, "IXF")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportLongTable(benchmark::State& state) {
  LongImage& image = Long();
  uint64_t staged = 0;
  for (auto _ : state)
    if (!Export(image.Path(), "DEL", state, &staged)) return;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * LongImage::kLongRows));
  state.counters["staged_files"] = static_cast<double>(staged);
  state.counters["data_pages"] = image.DataPages();
  state.counters["long_pages"] = image.LongFieldPages();
}
BENCHMARK(BM_ExportLongTable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  return bench::Main(argc, argv, [] {
    Large();
    Long();
  });
}
