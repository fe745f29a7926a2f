// Writer of a DMS table space: its container files and its block of the
// table-space file.
//
// The pool (the table space's pages, numbered from 0) is cut into extents
// of the extent size and spread over the containers by the range map
// (TablespaceFileWriter.h): for pool page p with extent x = p / E, the
// range r is the first whose page limit exceeds p; with its base extent b
// (previous range's last extent + 1, or 0), s = x - b + adjustment, its n
// containers, the extent lies in container containers[s mod n], in the
// container's stripe (first stripe of r - first stripe of the first range
// that lists the container + s / n); container page = stripe * E + p mod E.
// A container file is the container tag (the byte offset of page 0), then
// its pages.
//
// Pool layout written here:
//   extent 0          pool page 0 the table-space header page, pool page 1
//                     the object table's extent map page
//   then, on demand   the object table's extents, and per table and object
//                     (data, index, long field, LOB allocation, LOB data) an
//                     extent holding its extent map page, then its extents;
//                     a table's data extents where its dataExtents put them
//                     (the others are placed around those).
// Extent map page (working space = after the 48-byte header): u32 version
// at 0, level at 4, unformatted child at 8, entry count at 12, and from 40
// one u32 per extent of the object: the extent's first pool page.
// Extent map pages carry object class 0x40, object-table data pages class
// and type 0, both with object id 0xFFFF.
//
// Object table: the record of FID f lies in object-table page P, slot S:
//   page size  2048: S = f % 16,  P = f / 16
//              4096: S = f % 32,  q = f / 32, P = q / 8 + (q % 8) * 256
//              8192: S = f % 64,  P = f / 64
//             16384: S = f % 128, P = f / 128
//             32768: S = f % 256, P = f / 256
// A long-field or LOB object kept in another table space
// (TableObjects::longFieldElsewhere, lobElsewhere) gets its descriptor with
// that table space's pool id, extent map page and first page; the other
// table space's writer holds a table of the same FID with only that object.
// Object-table record, first layout (bytes 6-14 "OBJTAB00" and a NUL):
// descriptors of 24 bytes at 20 data, 44 index, 68 long field, 92 LOB,
// 116 LOB allocation: u16 pool id, u16 object id, u32 extent anchor (pool
// page of the extent map page), u32 pool page of object page 0, u16 state,
// u8 type. Second layout: data at 8 (u16 pool, u16 object, u32 anchor 1 at
// 12, u32 anchor 2, u32 page0 1, u32 page0 2, u16 state 1 at 28, u16 state
// 2, u8 type at 32); index at 44 and long field at 68 as above; LOB and LOB
// allocation together at 92 (pool, object, LOB anchor at 96, LOB
// allocation anchor at 100, page0 1, page0 2, LOB state at 112, LOB
// allocation state at 114, type at 116).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HostBytes.h"
#include "TableImageWriter.h"
#include "TablespaceFileWriter.h"

namespace testkit {

// In the order of the object-table record's descriptors.
enum class ObjectKind { kData = 0, kIndex = 1, kLongField = 2, kLob = 3, kLobAlloc = 4 };

struct DmsTablespaceSpec {
  uint16_t tid = 3;
  std::string name = "DMSSPACE";
  uint32_t pageSize = 4096;
  uint32_t extentSize = 4;
  uint32_t seed = 0;
  std::vector<std::string> containers;  // container file paths
  uint32_t tagBytes = 0;                // byte offset of page 0 (0: one page)
  bool objtabV8 = false;                // object-table records in the second layout
  // The object table carries its control records (ObjectTablePage); table
  // ids 0 to 3 then cannot be laid out.
  bool objectTableControl = false;
  std::vector<RangeSpec> ranges;        // empty: one range over all containers
  uint32_t stride = 0;
};

struct PoolAddress {
  uint32_t container = 0;
  uint32_t containerPage = 0;
};

class DmsTablespaceWriter {
 public:
  explicit DmsTablespaceWriter(DmsTablespaceSpec spec);

  void AddTable(TableObjects table);
  // Lays the objects out, writes the container files and returns the block
  // for the table-space file.
  PoolBlockSpec Write();
  // Lays the objects out without writing the container files (the pool
  // pages and the block of a table space as a backup holds it).
  PoolBlockSpec LayOut();

  const DmsTablespaceSpec& Spec() const { return m_spec; }
  // After Write.
  uint32_t PoolPageCount() const { return m_extents * m_spec.extentSize; }
  uint32_t ExtentMapPage(uint16_t fid, ObjectKind kind) const;  // 0: none
  uint32_t PoolPageOf(uint16_t fid, ObjectKind kind, uint32_t objectPage) const;
  const PoolBlockSpec& Block() const { return m_block; }

  // The striping of a pool page; nothing when no range holds it.
  static std::optional<PoolAddress> Place(const std::vector<RangeSpec>& ranges, uint32_t extentSize,
                                          uint32_t poolPage);
  // Object-table page and slot of a FID; nothing for another page size.
  static std::optional<std::pair<uint32_t, uint32_t>> ObjectTablePlace(uint32_t fid, uint32_t pageSize);
  struct ObjectDesc {
    uint16_t pool = 0;
    uint32_t anchor = 0;
    uint32_t page0 = 0;
    uint16_t state = 0;
    uint8_t type = 0;
  };
  // One object-table record; objects in the order of ObjectKind.
  static Bytes ObjectTableRecord(bool v8, uint16_t fid, const ObjectDesc (&objects)[5]);
  static Bytes ExtentMapPage(uint32_t pageSize, const PageHeader& header, const std::vector<uint32_t>& entries);
  // One object-table data page with the records by slot (empty slots
  // between). With control, the page has a slot for every table id it
  // places (page size / 128 slots), object page 0 holds the object table's control
  // records in slots 0 to 3 (a data object header, the free-space control
  // record in slot 1, two more) and every other multiple of 500 a
  // free-space control record in slot 0; each free-space record has one
  // entry per page of its group of 500, this page's kept current. Records
  // for those slots are refused then.
  static Bytes ObjectTablePage(uint32_t pageSize, const PageHeader& header, const std::map<uint32_t, Bytes>& records,
                               bool control);

  struct PoolPage {
    Bytes bytes;  // true form
    bool headered = false;
  };
  // After Write: the pool pages written, by pool page number.
  const std::map<uint32_t, PoolPage>& Pool() const { return m_pool; }

 private:
  uint32_t NewExtent();
  PoolBlockSpec LayOut(bool write);
  void PutPage(uint32_t poolPage, Bytes page, bool headered);

  DmsTablespaceSpec m_spec;
  std::vector<TableObjects> m_tables;
  uint32_t m_extents = 0;  // extents the pool has
  uint32_t m_next = 0;     // the next extent to give out
  std::set<uint32_t> m_reserved;
  std::map<uint32_t, PoolPage> m_pool;
  std::map<std::pair<uint16_t, int>, std::vector<uint32_t>> m_maps;  // extent starts per object
  std::map<std::pair<uint16_t, int>, uint32_t> m_anchors;
  PoolBlockSpec m_block;
};

}  // namespace testkit
