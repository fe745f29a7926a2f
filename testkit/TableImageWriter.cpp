#include "TableImageWriter.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "LogRecordBuilder.h"
#include "PageWriter.h"

namespace testkit {

namespace {

constexpr uint32_t kGroup = DataPageWriter::kFreeSpaceGroup;

Bytes TableDirectoryRecord(bool indexFlag, uint32_t flags) {
  // The record reaches the flags word only when it carries one.
  Bytes body(flags != 0 ? 76 : 28, 0);
  PutU16(body, 2, indexFlag ? 1 : 0);  // record byte 6
  PutU32(body, 8, 1);                  // record byte 12
  if (flags != 0) PutU32(body, 68, flags);  // record byte 72
  return DataPageWriter::ControlRecord(body);
}

// Free space records carry one entry per page of their group that exists.
uint32_t GroupEntries(uint32_t page, uint32_t pageCount) {
  uint32_t first = page - page % kGroup;
  return std::min(kGroup, pageCount - first);
}

// The header of the table's page objectPage of an object of the given type.
void FillHeader(PageHeader& h, const TableImageOptions& o, uint8_t type, uint32_t objectPage) {
  h.objectId = o.fid;
  h.poolId = o.tid;
  h.signature = o.seed;
  h.objectPage = objectPage;
  h.poolPage = objectPage;
  h.objectType = type;
  h.flags = o.consistencyFlag ? PageWriter::kConsistencyFlag : 0;
}

DataPageWriter NewPage(const TableImageOptions& o, uint32_t objectPage) {
  DataPageWriter p(o.pageSize);
  FillHeader(p.Header(), o, 0, objectPage);
  return p;
}

// The control records a page starts with: on page 0 the data object header,
// the free space record of the first group, the table directory and the
// table description (slots 0 to 3; with a description page, a pointer to
// it in slot 3); on the first page of every later group its free space
// record (slot 0); on the description page, after an empty slot, the
// description. Returns the first slot left for rows.
uint16_t AddControlRecords(DataPageWriter& p, const TableImageOptions& o, const Bytes& description, uint32_t pageCount) {
  const uint32_t n = p.Header().objectPage;
  uint16_t first = 0;
  if (n == 0) {
    p.AddRecord(DataPageWriter::DataObjectHeaderRecord(0));
    p.AddRecord(DataPageWriter::FreeSpaceRecord(std::vector<uint16_t>(GroupEntries(0, pageCount), 0)));
    p.AddRecord(TableDirectoryRecord(o.indexFlag, o.directoryFlags));
    if (o.descriptionPage == 0) {
      p.AddRecord(description);
    } else {
      Bytes pointer(8, 0);
      pointer[0] = DataPageWriter::kControlRecord;
      PutU16(pointer, 2, 8);
      PutU32(pointer, 4, o.descriptionPage * 256 + 1);
      p.AddRecord(pointer);
    }
    p.TrackFreeSpaceIn(1);
    first = TableImageWriter::kFirstRowSlot;
  } else if (n % kGroup == 0) {
    p.AddRecord(DataPageWriter::FreeSpaceRecord(std::vector<uint16_t>(GroupEntries(n, pageCount), 0)));
    p.TrackFreeSpaceIn(0);
    first = 1;
  }
  if (n != 0 && n == o.descriptionPage) {
    if (n % kGroup == 0) throw std::invalid_argument("testkit: the description cannot begin a free space group");
    p.AddEmptySlot();
    p.AddRecord(description);
    first = 2;
  }
  return first;
}

// Completes built pages (an empty entry is a page the object does not hold):
// the page count into page 0's header record, and each page's free bytes
// into the free space record of its group, which lives on the group's first
// page (each page's own build fills its own entry).
void CompleteControlRecords(std::vector<Bytes>& built, const std::map<uint32_t, uint16_t>& freeBytes) {
  const uint32_t count = static_cast<uint32_t>(built.size());
  PutU32(built[0], static_cast<size_t>(DataPageWriter::RecordAt(built[0], 0)) + 4, count);
  for (const auto& [n, free] : freeBytes) {
    const uint32_t first = n - n % kGroup;
    if (first == n || built[first].empty()) continue;
    const uint16_t slot = first == 0 ? 1 : 0;
    long at = DataPageWriter::RecordAt(built[first], slot);
    PutU16(built[first], static_cast<size_t>(at) + 4 + 2 * (n - first), free);
  }
}

bool Fits(const DataPageWriter& page, size_t recordSize) {
  // Records are packed downwards from the page end; the slot directory grows
  // upwards from the area start by two bytes a slot.
  const size_t top = page.TopOfFreeSpace() + 1u;
  return recordSize <= top && top - recordSize >= 2u * (page.SlotCount() + 1u);
}

// Lays the rows out with free space records of `entries` entries; returns
// the pages and the places.
std::vector<DataPageWriter> Layout(const TableImageOptions& o, const RowWriter& layout, const std::vector<Bytes>& rows,
                                   uint32_t pageCountGuess, std::vector<RowPlace>& places) {
  std::vector<DataPageWriter> pages;
  places.clear();
  const Bytes description = o.lobDescriptors ? layout.DescriptionRecord(1, o.lobMaxLengths) : layout.DescriptionRecord();
  auto open = [&](uint32_t n) {
    pages.push_back(NewPage(o, n));
    AddControlRecords(pages.back(), o, description, std::max(pageCountGuess, n + 1));
  };
  open(0);
  for (const Bytes& row : rows) {
    if (!Fits(pages.back(), row.size())) {
      open(static_cast<uint32_t>(pages.size()));
      if (!Fits(pages.back(), row.size())) throw std::length_error("testkit: row longer than a page");
    }
    uint16_t slot = pages.back().AddRecord(row);
    places.push_back({static_cast<uint32_t>(pages.size() - 1), slot});
  }
  if (o.descriptionPage >= pages.size()) throw std::invalid_argument("testkit: the table has no page for its description");
  return pages;
}

constexpr uint8_t kPointerRecord = 2, kOverflowRecord = 4;

}  // namespace

TableImage TableImageWriter::Build(const TableImageOptions& o, const RowWriter& layout, std::vector<Bytes> rows) {
  TableImage image;
  image.objects.fid = o.fid;
  // Moved rows: a pointer in the row's place, the row behind the others.
  std::vector<Bytes> records = rows;
  for (size_t i : o.overflowRows) {
    Bytes overflow = rows.at(i);
    if (overflow.size() < 8) throw std::invalid_argument("testkit: a row has an 8-byte header");
    overflow[0] = static_cast<uint8_t>((overflow[0] & 0xF0) | kOverflowRecord);
    Bytes pointer(8, 0);
    pointer[0] = kPointerRecord;
    PutU16(pointer, 2, 8);
    records[i] = pointer;
    records.push_back(overflow);
  }
  // The free space records' size depends on the page count and the page
  // count on their size: lay out until the count stays.
  uint32_t guess = 1;
  std::vector<DataPageWriter> pages;
  for (int round = 0;; ++round) {
    pages = Layout(o, layout, records, guess, image.places);
    const uint32_t count = static_cast<uint32_t>(pages.size());
    if (count == guess) break;
    if (round > 20) throw std::logic_error("testkit: table layout does not settle");
    guess = count;
  }
  const uint32_t count = static_cast<uint32_t>(pages.size());
  std::vector<Bytes> built(count);
  std::map<uint32_t, uint16_t> freeBytes;
  for (uint32_t n = 0; n < count; ++n) {
    built[n] = pages[n].Build();
    freeBytes[n] = pages[n].FreeBytes();
  }
  CompleteControlRecords(built, freeBytes);
  // Each pointer names its overflow record; the row is found there.
  for (size_t k = 0; k < o.overflowRows.size(); ++k) {
    const RowPlace pointer = image.places[o.overflowRows[k]];
    const RowPlace overflow = image.places[rows.size() + k];
    const long at = DataPageWriter::RecordAt(built[pointer.page], pointer.slot);
    PutU32(built[pointer.page], static_cast<size_t>(at) + 4, overflow.page * 256 + overflow.slot);
    image.places[o.overflowRows[k]] = overflow;
  }
  image.places.resize(rows.size());
  image.objects.data = std::move(built);
  image.rows = std::move(rows);
  return image;
}

TableObjects TableImageWriter::BuildPlaced(const TableImageOptions& o, const RowWriter& layout,
                                           const std::map<uint32_t, PlacedPage>& pages, uint32_t pageCount,
                                           bool lobDescriptors) {
  if (!pages.count(0)) throw std::invalid_argument("testkit: a table's data object has a page 0");
  if (pages.rbegin()->first >= pageCount) throw std::invalid_argument("testkit: a page beyond the page count");
  TableObjects objects;
  objects.fid = o.fid;
  objects.data.assign(pageCount, Bytes());
  std::map<uint32_t, uint16_t> freeBytes;
  const Bytes description = layout.DescriptionRecord(1, lobDescriptors);
  for (const auto& [n, placed] : pages) {
    DataPageWriter w = NewPage(o, n);
    const Lsn lsn = LsnOf(placed.lsn);
    std::copy(lsn.begin(), lsn.end(), w.Header().lsn.begin());
    const uint16_t first = AddControlRecords(w, o, description, pageCount);
    if (!placed.rows.empty()) {
      if (placed.rows.begin()->first < first)
        throw std::invalid_argument("testkit: a row in the slot of a control record of page " + std::to_string(n));
      for (uint16_t slot = first; slot <= placed.rows.rbegin()->first; ++slot) {
        auto row = placed.rows.find(slot);
        if (row == placed.rows.end()) {
          w.AddEmptySlot();
        } else if (!Fits(w, row->second.size())) {
          throw std::length_error("testkit: the rows of page " + std::to_string(n) + " do not fit it");
        } else {
          w.AddRecord(row->second);
        }
      }
    }
    objects.data[n] = w.Build();
    freeBytes[n] = w.FreeBytes();
  }
  CompleteControlRecords(objects.data, freeBytes);
  return objects;
}

Bytes TableImageWriter::ObjectPage(const TableImageOptions& o, uint8_t type, uint32_t objectPage, uint8_t seed) {
  PageWriter w(o.pageSize);
  FillHeader(w.Header(), o, type, objectPage);
  Bytes body(o.pageSize - PageWriter::kHeaderSize);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(seed + i * 7 + objectPage);
  return w.Build(body);
}

std::vector<Bytes> TableImageWriter::RawPages(const Bytes& content, uint32_t pageSize) {
  std::vector<Bytes> pages;
  for (size_t at = 0; at < content.size(); at += pageSize) {
    Bytes p(pageSize, 0);
    std::copy(content.begin() + static_cast<long>(at),
              content.begin() + static_cast<long>(std::min(content.size(), at + pageSize)), p.begin());
    pages.push_back(std::move(p));
  }
  return pages;
}

std::vector<Column> AllTypeColumns() {
  using namespace FieldType;
  return {
      Column::Of(kInteger),
      Column::Of(kSmallint, 0, true),
      Column::Decimal(9, 2, true),
      Column::Of(kDouble),
      Column::Of(kReal, 0, true),
      Column::Of(kBigint),
      Column::Of(kChar, 6, true),
      Column::Of(kVarchar, 30, true),
      Column::Of(kLongVarchar, 24),
      Column::Of(kDate, 0, true),
      Column::Of(kTime),
      Column::Of(kTimestamp, 0, true),
      Column::Of(kBlob, 24, true),
      Column::Of(kClob, 24),
      Column::Of(kDatalink, 60, true),
      Column::Of(kGraphic, 4),
      Column::Of(kVargraphic, 20, true),
      Column::Of(kLongVargraphic, 24),
      Column::Of(kDbclob, 24, true),
  };
}

namespace {

Bytes Descriptor(uint32_t n) {
  // A long-field or LOB descriptor as the row holds it; the reader carries
  // it as bytes.
  Bytes d = {1, 0, 0, 0, 0x40, 0, 0, 0};
  AppendHost<uint32_t>(d, n * 512);
  AppendHost<uint32_t>(d, n);
  AppendHost<uint64_t>(d, 0x0102030405060708ull + n);
  return d;
}

}  // namespace

Bytes SampleValue(const Column& c, uint32_t n) {
  using namespace FieldType;
  const std::string digits = std::to_string(n);
  switch (c.type) {
    case kSmallint: return RowWriter::Int16(static_cast<int16_t>(n % 30000) - 15000);
    case kInteger: return RowWriter::Int32(static_cast<int32_t>(n));
    case kDecimal: return RowWriter::Packed(static_cast<int64_t>(n) * 37 % 9999999 - 4999999, c.precision);
    case kDouble: return RowWriter::Double(n * 0.25);
    case kReal: return RowWriter::Real(static_cast<float>(n % 1000) / 8.0f);
    case kBigint: return RowWriter::Int64(static_cast<int64_t>(n) * 1000003 - 7);
    case kChar: return RowWriter::Char(digits.substr(0, c.length), c.length);
    case kVarchar: return RowWriter::Text(("row " + digits).substr(0, c.length));
    case kDate: return RowWriter::Date(2000 + static_cast<int>(n % 30), 1 + static_cast<int>(n % 12), 1 + static_cast<int>(n % 28));
    case kTime: return RowWriter::Time(static_cast<int>(n % 24), static_cast<int>(n % 60), static_cast<int>(n * 7 % 60));
    case kTimestamp:
      return RowWriter::Timestamp(2004, 1 + static_cast<int>(n % 12), 1 + static_cast<int>(n % 28), static_cast<int>(n % 24),
                                  static_cast<int>(n % 60), static_cast<int>(n % 59), static_cast<int>(n % 1000000));
    case kDatalink: return RowWriter::Text("HTTP://HOST/F" + digits);
    case kGraphic: {
      std::u16string s(c.length / 2, u' ');
      s[0] = static_cast<char16_t>(u'A' + n % 26);
      return RowWriter::Ucs2(s);
    }
    case kVargraphic: return RowWriter::Ucs2(std::u16string(1 + n % 5, static_cast<char16_t>(0x3042 + n % 40)));
    case kLongVarchar: case kBlob: case kClob: case kLongVargraphic: case kDbclob:
      return Descriptor(n);
    default: throw std::invalid_argument("testkit: no sample value for type " + std::to_string(c.type));
  }
}

Bytes SampleRow(const RowWriter& layout, uint32_t n, bool compressed) {
  std::vector<Value> values;
  const auto& columns = layout.Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    if (c.nullable && (n + i) % 7 == 0) {
      values.push_back(Value::Null());
    } else {
      values.push_back(Value::Data(SampleValue(c, n)));
    }
  }
  return compressed ? layout.Compressed(values) : layout.Normal(values);
}

}  // namespace testkit
