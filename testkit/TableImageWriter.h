// Writer of a table's objects as object pages, before they are placed into
// DMS containers or SMS files.
//
// Data object, page 0 (object-relative page numbers throughout):
//   slot 0 data object header control record (u32 page count at byte 4)
//   slot 1 free space control record (one u16 free-byte count per page of
//          its group of 500)
//   slot 2 table directory record (u16 at 6: the table has an index;
//          u32 at 12: state word)
//   slot 3 table description record (column descriptors), or a pointer
//          to it: record type 1, u16 length 8 at 2, u32 RID (page * 256 +
//          slot) of the description at 4; the description then stands in
//          slot 1 of its page, whose slot 0 is empty
//   slot 4.. rows
// A row moved into an overflow record leaves a pointer record in its slot
// (record type 2, u16 length 8, u32 RID of the overflow record at 4); the
// overflow record is the row with record type 4 and follows the last row.
// Every further page holds rows from slot 0, except pages 500, 1000, ...,
// whose slot 0 is the free space control record of their group.
// Page headers: object id = FID, pool id = table-space id, signature = the
// database seed, object page = its number, object class and type 0 (data),
// pool page = object page (the DMS writer sets the pool page it places the
// page at).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "DataPageWriter.h"
#include "HostBytes.h"
#include "RowWriter.h"

namespace testkit {

struct RowPlace {
  uint32_t page = 0;
  uint16_t slot = 0;
};

struct TableObjects {
  uint16_t fid = 0;
  // Object pages, true form (consistency bits not yet folded in). Pages
  // that start with a page header get the pool page number of the place
  // they are written to; the others are written as they stand.
  std::vector<Bytes> data;
  std::vector<Bytes> index;
  std::vector<Bytes> longField;
  std::vector<Bytes> lobAlloc;
  std::vector<Bytes> lob;
  // State words of the object-table record (0: the object does not exist;
  // an object with pages and state 0 is still written).
  uint16_t dataState = 1;
  uint16_t indexState() const { return index.empty() ? 0 : 1; }
  uint16_t longFieldState() const { return longField.empty() ? 0 : 1; }
  uint16_t lobState() const { return lob.empty() ? 0 : 1; }
  uint16_t lobAllocState() const { return lobAlloc.empty() ? 0 : 1; }
  // Table spaces of the index, long-field and LOB objects (0xFFFF: the
  // table's own); only the object-table record names them.
  uint16_t indexPool = 0xFFFF, longFieldPool = 0xFFFF, lobPool = 0xFFFF;
  // A long-field or LOB object whose pages another table space (the pool
  // above) holds: the object-table record of a DMS table describes it with
  // that table space's extent map page and first page, state 1.
  struct ElsewhereObject {
    uint32_t anchor = 0;
    uint32_t page0 = 0;
  };
  std::optional<ElsewhereObject> longFieldElsewhere, lobElsewhere;
  // DMS only: the pool extent of each extent of the data object, as the
  // table space gave them out while the table grew (its rows' RIDs name
  // these pool pages); empty: the table-space writer places them.
  std::vector<uint32_t> dataExtents;
};

struct TableImageOptions {
  uint32_t pageSize = 4096;
  uint16_t tid = 0;
  uint16_t fid = 0;
  uint32_t seed = 0;
  bool consistencyFlag = false;
  bool indexFlag = false;  // the table directory record's index mark
  // The table directory record's word at record byte 72 (bit value 4: the
  // table cannot be moved to other ids); with 0 the record is too short to
  // hold the word.
  uint32_t directoryFlags = 0;
  // Page of the table description (0: page 0, slot 3; otherwise reached
  // through a pointer in slot 3 of page 0). The table must have that page,
  // and it cannot begin a free space group.
  uint32_t descriptionPage = 0;
  // Maximum lengths of the LOB columns: given, the description carries a
  // LOB descriptor per LOB column (RowWriter::DescriptionRecord).
  std::vector<uint32_t> lobMaxLengths;
  bool lobDescriptors = false;
  // Rows (by index) moved into overflow records.
  std::vector<size_t> overflowRows;
};

// A page of a table whose rows stand in given slots (a row's RID is its
// page times 256 plus its slot), with the page's LSN.
struct PlacedPage {
  std::map<uint16_t, Bytes> rows;
  uint64_t lsn = 0;
};

struct TableImage {
  TableObjects objects;            // data pages filled
  std::vector<Bytes> rows;         // the row records, in order
  std::vector<RowPlace> places;    // where each row went (its overflow record for a moved row)
  uint32_t PageCount() const { return static_cast<uint32_t>(objects.data.size()); }
};

class TableImageWriter {
 public:
  static constexpr uint16_t kFirstRowSlot = 4;
  static TableImage Build(const TableImageOptions& options, const RowWriter& layout, std::vector<Bytes> rows);
  // The data object of a table whose rows stand at given places: page 0
  // begins with the control records (slots 0 to 3, the description with
  // its LOB descriptors when asked), the first page of every later group
  // of 500 with its free space record (slot 0); rows take the slots the map
  // gives them and the slots between stay empty. A page below pageCount
  // that the map does not name is a hole: an empty entry, which only an
  // SMS table's files can hold.
  static TableObjects BuildPlaced(const TableImageOptions& options, const RowWriter& layout,
                                  const std::map<uint32_t, PlacedPage>& pages, uint32_t pageCount,
                                  bool lobDescriptors = true);

  // A page with a header and a recognisable body (pattern from seed) for the
  // index and LOB allocation objects: object type = type, object class 0.
  static Bytes ObjectPage(const TableImageOptions& options, uint8_t type, uint32_t objectPage, uint8_t seed);
  // Bytes of a long-field or LOB data object: raw, no page headers.
  static std::vector<Bytes> RawPages(const Bytes& content, uint32_t pageSize);
};

// Deterministic sample values: a row of every column of the layout for row
// number n (NULLs in nullable columns of every seventh row), in the normal
// or the value-compressed layout.
Bytes SampleRow(const RowWriter& layout, uint32_t n, bool compressed);
// SampleRow's value of a column for row number n; a long-field or LOB
// column gets a descriptor that names no object.
Bytes SampleValue(const Column& c, uint32_t n);
// One column of every type code, some nullable.
std::vector<Column> AllTypeColumns();

}  // namespace testkit
