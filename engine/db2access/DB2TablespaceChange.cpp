// Changes of a live DMS table space in its container files: new object
// identifiers for tables, the load of a table's data pages from another
// table, and the extent bitmap of space-map pages.
#include <sqlutil.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "db2access/DB2Page.h"
#include "db2access/DB2TablePage.h"
#include "db2access/DB2Tables.h"
#include "db2access/DB2Tablespace.h"
#include "db2access/STableContainer.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"

namespace {

// Copies four bytes at a byte offset behind the page header, in host byte order; memcpy is used
// because the offset need not be aligned. No bounds are checked here, so a caller has to know that
// the page has a header and is long enough, as MapEntries establishes for extent map pages.
uint32_t WsWord(DB2Page& page, size_t at) {
  uint32_t v;
  std::memcpy(&v, page.GetPageWsHeader() + at, sizeof v);
  return v;
}

// The entries of an extent map page; false for a page without a header or
// whose count runs past the page.
bool MapEntries(DB2Page& map, std::vector<uint32_t>& entries) {
  // Cleared before the checks, so a refused page leaves an empty list rather than the entries of
  // an earlier one.
  entries.clear();
  if (map.GetHeader() == nullptr || map.GetSize() < db2page::kHeaderSize + emp::kFirstEntry) return false;
  const uint32_t n = WsWord(map, emp::kEntries);
  // The count is compared with the number of four-byte entries that fit, instead of multiplying it
  // by 4, which could overflow for a damaged count. The subtraction cannot wrap, because the line
  // before has refused pages shorter than the header and the fixed part of the map.
  if (n > (map.GetSize() - db2page::kHeaderSize - emp::kFirstEntry) / 4) return false;
  for (uint32_t k = 0; k < n; ++k) entries.push_back(WsWord(map, emp::kFirstEntry + 4 * size_t{k}));
  return true;
}

// Expects a map that MapEntries has accepted, since the words are read without another check.
// ChangeDMSTbsPageFIDs passes false for withEntries because it traces each entry itself when it
// reaches that extent.
void TraceMap(DB2Page& map, const std::vector<uint32_t>& entries, bool withEntries) {
  Reg.Write("version = %d\n", static_cast<int>(WsWord(map, emp::kVersion)));
  Reg.Write("level = %d\n", static_cast<int>(WsWord(map, emp::kLevel)));
  Reg.Write("unFmtChild = %d\n", static_cast<int>(WsWord(map, emp::kUnFmtChild)));
  Reg.Write("n_entries = %d\n", static_cast<int>(entries.size()));
  if (withEntries)
    for (uint32_t e : entries) Reg.Write("array of pool rel page#'s = %d\n", static_cast<int>(e));
}

// The objects of an object-table record in the order data, index, long
// field, LOB, LOB allocation: where each one's identifier lies, whether it
// is in use, and its extent anchor (0 for none).
struct RecordObjects {
  // Filled densely from the front, so only the first count elements mean anything, while anchors
  // is indexed by the fixed object order. Element k of one array therefore need not belong to the
  // same object as element k of the other.
  size_t idAt[5] = {};
  size_t count = 0;  // identifiers to rename (the second layout shares one for LOB and LOB allocation)
  uint32_t anchors[5] = {};
};

// An offset beyond the record reads as 0. ObjectsOf relies on this: in a short record the state of
// a missing object is 0, and the object counts as not in use.
uint16_t Get16(const std::vector<char>& r, size_t at) {
  uint16_t v = 0;
  if (at + 2 <= r.size()) std::memcpy(&v, r.data() + at, 2);
  return v;
}
uint32_t Get32(const std::vector<char>& r, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= r.size()) std::memcpy(&v, r.data() + at, 4);
  return v;
}

// Collects from a raw object-table record what ChangeFIDs and LoadTable need. The record's layout
// is recognised first, because the same object lies at different offsets in the two layouts.
RecordObjects ObjectsOf(const std::vector<char>& record) {
  using namespace objtab;
  RecordObjects o;
  // Takes one object. State 0 leaves it out altogether: no identifier to rename, and its anchor
  // stays 0, so its pages are not visited either. A slot2 of -1 says that the object has no second
  // anchor.
  auto add = [&](size_t idAt, size_t stateAt, int slot, size_t anchorAt, int slot2, size_t anchor2At) {
    if (Get16(record, stateAt) == 0) return;
    o.idAt[o.count++] = idAt;
    o.anchors[slot] = Get32(record, anchorAt);
    if (slot2 >= 0) o.anchors[slot2] = Get32(record, anchor2At);
  };
  if (IsFirstLayout(reinterpret_cast<const unsigned char*>(record.data()), record.size())) {
    const size_t d[5] = {kV7Data, kV7Inx, kV7Lf, kV7Lob, kV7LobAlloc};
    for (int k = 0; k < 5; ++k) add(d[k] + kObjectId, d[k] + kState, k, d[k] + kExtentAnchor, -1, 0);
  } else {
    add(kV8Data + kD2ObjectId, kV8Data + kD2State1, 0, kV8Data + kD2ExtentAnchor1, -1, 0);
    add(kV8Inx + kObjectId, kV8Inx + kState, 1, kV8Inx + kExtentAnchor, -1, 0);
    add(kV8Lf + kObjectId, kV8Lf + kState, 2, kV8Lf + kExtentAnchor, -1, 0);
    // One identifier and one state serve both LOB and LOB allocation here, but each has its own
    // extent map. A record with all objects in use thus gives four identifiers and five anchors in
    // this layout, against five and five in the first.
    add(kV8LobAndLoba + kD2ObjectId, kV8LobAndLoba + kD2State1, 3, kV8LobAndLoba + kD2ExtentAnchor1, 4,
        kV8LobAndLoba + kD2ExtentAnchor2);
  }
  return o;
}

void TraceAnchors(const RecordObjects& o) {
  Reg.Write("ExtMap page of data table:     %X\n", o.anchors[0]);
  Reg.Write("ExtMap page of index table:    %X\n", o.anchors[1]);
  Reg.Write("ExtMap page of lf table:       %X\n", o.anchors[2]);
  Reg.Write("ExtMap page of lob table:      %X\n", o.anchors[3]);
  Reg.Write("ExtMap page of lobAlloc table: %X\n", o.anchors[4]);
}

// A page write that reports its failure as false.
bool Written(DB2Tablespace& tablespace, uint32_t page, DB2Page& source, std::vector<FILE*>& files) {
  // WriteDMSTbsPage can report a failure by an Exception as well as by its result. Both become
  // false here, so the callers have a single failure path.
  try {
    return tablespace.WriteDMSTbsPage(page, &source, files);
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// The container files of the table space, open for update, each positioned
// at its page 0; closed and freed on every way out.
class DB2Tablespace::Containers {
 public:
  // Keeps a reference, so the table space has to outlive this object. The callers create it as a
  // local variable, and the files stay open just as long as that variable lives.
  explicit Containers(DB2Tablespace& tablespace) : m_tablespace(tablespace) {}
  // Works for a partly opened set too, since OpenAll enters each container in m_entries before it
  // tries to open the file. The pointers in m_files are the same FILE handles, not further ones to
  // close.
  ~Containers() {
    for (auto& [number, container] : m_entries) {
      container->CloseFile();
      delete container;
    }
  }

  // The work is in OpenAll so that its many early returns all pass through PrevLevel and the trace
  // indentation is restored.
  bool Open() {
    Reg.WriteStr("Open containers");
    Reg.NextLevel();
    const bool ok = OpenAll();
    Reg.PrevLevel();
    return ok;
  }
  std::vector<FILE*>& Files() { return m_files; }

 private:
  bool OpenAll() {
    const int n = m_tablespace.GetContainers();
    const int pageSize = m_tablespace.GetPageSize();
    if (n <= 0 || pageSize <= 0) return false;
    std::vector<char> first(static_cast<size_t>(pageSize));
    for (int i = 0; i < n; ++i) {
      // A query entry that cannot be had ends the opening; the containers opened so far are closed
      // by the destructor.
      SQLB_TBSCONTQRY_DATA* query = m_tablespace.GetContainer(static_cast<unsigned short>(i));
      if (query == nullptr) return false;
      auto* entry = new STableContainer;
      // Entered in the map before anything below can fail; otherwise an early return would leak
      // the entry and its open file.
      m_entries[static_cast<unsigned short>(i)] = entry;
      // The name may fill its array without a terminating zero, so the length is bounded by the
      // array's size.
      entry->strPath.assign(query->name, strnlen(query->name, sizeof query->name));
      entry->pContainer = query;
      Reg.Write("Container path: %s \n", entry->strPath.c_str());
      // Mode "r+" opens an existing file for reading and writing and neither creates nor truncates
      // it, which matters for a container holding live data. The "e" asks glibc to close the
      // descriptor on exec.
      entry->pFile = std::fopen(entry->strPath.c_str(), "r+be");
      if (entry->pFile == nullptr) return false;
      entry->bWritable = true;
      // Only the success of this read counts: a container that cannot deliver one whole page is
      // refused. The bytes themselves are not looked at.
      if (std::fread(first.data(), 1, first.size(), entry->pFile) != first.size()) return false;
      SQLB_POOLCONT_CB cb;
      if (!m_tablespace.GetContPool(static_cast<uint32_t>(i), cb)) return false;
      // Moves from the start of the file to where the container's pool pages begin, as its control
      // block tells; the position reached is kept as the base offset.
      if (fseeko(entry->pFile, static_cast<off_t>(cb.page0Offset), SEEK_SET) != 0) return false;
      entry->nBaseOffset = static_cast<int64_t>(ftello(entry->pFile));
      Reg.Write("Container file position: 0x%X \n", static_cast<unsigned>(entry->nBaseOffset));
      m_files.resize(static_cast<size_t>(i) + 1, nullptr);
      // The index in this list is the container number, so the page functions that receive the
      // list can pick the file by that number.
      m_files[static_cast<size_t>(i)] = entry->pFile;
    }
    return true;
  }

  DB2Tablespace& m_tablespace;
  std::map<unsigned short, STableContainer*> m_entries;
  std::vector<FILE*> m_files;
};

// Both ChangeFIDs and LoadTable start here. Pool page 0 must be readable but is merely traced; the
// extents come from the map at pool page 1.
bool DB2Tablespace::ReadObjectTable(std::vector<FILE*>& files, std::vector<uint32_t>& extents) {
  DB2Page header;
  if (!ReadDMSTbsPage(0, &header, files) || header.GetPageWsHeader() == nullptr) return false;
  Reg.WriteStr("PCP_HDR of Object table extent\n");
  Reg.NextLevel();
  Reg.Write("version = %d\n", static_cast<int>(WsWord(header, 0)));
  Reg.Write("last_init_smp_extent = %d\n", static_cast<int>(WsWord(header, 4)));
  Reg.PrevLevel();
  DB2Page map;
  if (!ReadDMSTbsPage(1, &map, files) || !MapEntries(map, extents)) return false;
  Reg.WriteStr("Read EMP\n");
  Reg.NextLevel();
  TraceMap(map, extents, true);
  Reg.PrevLevel();
  Reg.WriteStr("Read/write and change FID of table\n");
  // A positive extent size is part of the result because ReadObjectTablePage divides by it.
  return m_nExtentSize > 0;
}

bool DB2Tablespace::ReadObjectTablePage(const std::vector<uint32_t>& extents, std::vector<FILE*>& files,
                                        uint32_t page, DB2TablePage& target) {
  // A page beyond the object table's extents is no page of it.
  const uint32_t extent = page / static_cast<uint32_t>(m_nExtentSize);
  // An entry of 0 counts as no extent, like an index past the end of the list.
  if (extent >= extents.size() || extents[extent] == 0) return false;
  // With an extent size of 32, object-table page 70 lies in extent 70 / 32 = 2 at offset 70 % 32 =
  // 6, so pool page extents[2] + 6 is read. A page without a data page header is refused, since
  // the callers go on to use its slots.
  return ReadDMSTbsPage(extents[extent] + page % static_cast<uint32_t>(m_nExtentSize), &target, files) &&
         target.GetDataPageHeader() != nullptr;
}

bool DB2Tablespace::FindRecord(const std::vector<uint32_t>& extents, std::vector<FILE*>& files, unsigned short fid,
                               std::vector<char>& record) {
  // Both start at an impossible value: a slot left at 0xFFFFFFFF fails the range check below
  // before any page is read.
  uint32_t page = 0xFFFFFFFF, slot = 0xFFFFFFFF;
  CalcDmsTbsOtrRid(fid, static_cast<uint32_t>(m_nPageSize), page, slot);
  Reg.Write("Page of OTR: %d\n", static_cast<int>(page));
  Reg.Write("Slot of OTR: %d\n", static_cast<int>(slot));
  DB2TablePage copy;
  // The range check comes first because the slot is narrowed to 16 bits further down; without it a
  // larger number would silently address another slot.
  if (slot > 0xFFFF || !ReadObjectTablePage(extents, files, page, copy)) return false;
  const unsigned short length = copy.GetSlotSize(static_cast<unsigned short>(slot));
  if (length == 0) return false;
  // The buffer gets the slot's full length before GetSlotImage writes into it. Length 0 has been
  // refused as no record.
  record.assign(length, 0);
  copy.GetSlotImage(static_cast<unsigned short>(slot), record.data());
  Reg.WriteStr("pTableInfo");
  Reg.WriteDump(record.data(), static_cast<int>(record.size()), 0);
  return true;
}

// Works in two passes. The first reads the records of all old identifiers and writes nothing, so a
// missing table fails the call with the containers unchanged. The second takes the pairs in
// ascending order of old identifier. For 5 to 6 and 6 to 7, the first pair overwrites slot 6, yet
// the second still moves the original table 6, because its record was saved beforehand.
bool DB2Tablespace::ChangeFIDs(std::map<unsigned short, unsigned short>& fids) {
  Reg.WriteStr("DB2Tablespace::ChangeFIDs");
  Reg.Write("mapFIDs.size() :%d\n", static_cast<int>(fids.size()));
  if (fids.empty()) return true;
  if (GetType() != 2) return false;
  Containers containers(*this);
  std::vector<uint32_t> extents;
  if (!containers.Open() || !ReadObjectTable(containers.Files(), extents)) return false;
  std::vector<FILE*>& files = containers.Files();
  // The records as they are before the call: a record moved by one pair is
  // not the one a later pair takes.
  std::map<unsigned short, std::vector<char>> records;
  for (const auto& [oldFid, newFid] : fids) {
    (void)newFid;
    if (!FindRecord(extents, files, oldFid, records[oldFid])) return false;
  }
  for (const auto& [oldFid, newFid] : fids) {
    Reg.NextLevel();
    Reg.Write("old FID: %d\n", oldFid);
    Reg.Write("new FID: %d\n", newFid);
    std::vector<char>& record = records[oldFid];
    // Where the record goes is checked before any page changes: the new
    // identifier's slot must be on a page of the object table.
    uint32_t page = 0xFFFFFFFF, slot = 0xFFFFFFFF;
    CalcDmsTbsOtrRid(newFid, static_cast<uint32_t>(m_nPageSize), page, slot);
    Reg.Write("Write page of OTR: %d\n", static_cast<int>(page));
    Reg.Write("Write slot of OTR: %d\n", static_cast<int>(slot));
    DB2TablePage target;
    // The slot must exist already, as SetSlotImage below is meant to fill a slot, not to add one.
    // The order of the conditions keeps the page from being read for a slot number out of range.
    bool ok = slot <= 0xFFFF && ReadObjectTablePage(extents, files, page, target) && slot < target.GetSlotCount();
    if (ok) {
      const RecordObjects objects = ObjectsOf(record);
      // Renames the objects in the memory copy only; the containers see the new record when the
      // object-table page is written at the end of this pair.
      for (size_t k = 0; k < objects.count; ++k) std::memcpy(record.data() + objects.idAt[k], &newFid, 2);
      TraceAnchors(objects);
      // Each object in use has its own extent map, so each nonzero anchor is handled separately.
      // After a failure the remaining anchors are passed over.
      for (uint32_t anchor : objects.anchors)
        if (ok && anchor != 0) ok = ChangeDMSTbsPageFIDs(anchor, newFid, files);
    }
    // The record is written last, after all the object pages carry the new identifier. If stamping
    // fails, the new identifier's slot has not been touched.
    if (ok) {
      // The page as the containers hold it now, with the record in its slot.
      ok = ReadObjectTablePage(extents, files, page, target) &&
           target.SetSlotImage(static_cast<unsigned short>(slot), record.data(), static_cast<uint32_t>(record.size()));
      if (ok) {
        Reg.WriteStr("pTableInfo");
        Reg.WriteDump(record.data(), static_cast<int>(record.size()), 0);
        // The page is written to the pool page number in its own header, which saves working out
        // its place from the extents again.
        ok = Written(*this, target.GetPoolPageNumber(), target, files);
      }
    }
    Reg.PrevLevel();
    // Pairs finished before the failing one remain changed, and later pairs are not begun.
    if (!ok) return false;
  }
  return true;
}

bool DB2Tablespace::ChangeDMSTbsPageFIDs(uint32_t extentMapPage, unsigned short fid, std::vector<FILE*>& files) {
  Reg.WriteStr("DB2Tablespace::ChangeDMSTbsPageFIDs");
  Reg.Write("nDataExtAnchor :%d\n", static_cast<int>(extentMapPage));
  Reg.Write("nFID :%d\n", fid);
  DB2Page map;
  std::vector<uint32_t> entries;
  if (m_nExtentSize <= 0 || !ReadDMSTbsPage(extentMapPage, &map, files) || !MapEntries(map, entries)) return false;
  TraceMap(map, entries, false);
  // The map page belongs to the object as well, so it is stamped and written before the pages it
  // lists.
  map.SetObjectId(fid);
  if (!Written(*this, extentMapPage, map, files)) return false;
  for (uint32_t first : entries) {
    Reg.Write("array of pool rel page#'s = %d\n", static_cast<int>(first));
    // An entry is the first pool page of an extent and the rest follow it: entry 64 with an extent
    // size of 32 covers pages 64 to 95.
    for (int32_t j = 0; j < m_nExtentSize; ++j) {
      const uint32_t poolPage = first + static_cast<uint32_t>(j);
      DB2Page page;
      if (!ReadDMSTbsPage(poolPage, &page, files)) return false;
      // A page without a header has no identifier to change and is left as it is. An unreadable
      // page, by contrast, ends the work with false.
      if (page.GetHeader() == nullptr) continue;
      page.SetObjectId(fid);
      if (!Written(*this, poolPage, page, files)) return false;
    }
  }
  return true;
}

bool DB2Tablespace::LoadTable(unsigned short fid, DB2Tables* source) {
  Reg.WriteStr("DB2Tablespace::LoadTable");
  Reg.Write("nFID :%d\n", fid);
  bool result = false;
  // A null or unopened source gives FALSE like other failures, and the result is still traced at
  // the end.
  if (GetType() == 2 && source != nullptr && source->IsOpen() && m_nExtentSize > 0) {
    Containers containers(*this);
    std::vector<uint32_t> extents;
    std::vector<char> record;
    if (containers.Open() && ReadObjectTable(containers.Files(), extents) &&
        FindRecord(extents, containers.Files(), fid, record)) {
      std::vector<FILE*>& files = containers.Files();
      const RecordObjects objects = ObjectsOf(record);
      TraceAnchors(objects);
      // Anchor 0 means that the table has no data object; nothing is loaded, and that alone is no
      // failure.
      result = objects.anchors[0] == 0 || LoadDataPages(objects.anchors[0], *source, files);
      if (objects.anchors[1] != 0 || objects.anchors[2] != 0 || objects.anchors[3] != 0 || objects.anchors[4] != 0)
        result = false;
    }
  }
  Reg.Write("Return :%s\n", result ? "TRUE" : "FALSE");
  return result;
}

// Works in three steps: check that the sizes agree, clear the target's extents, then copy page by
// page. Up to the size check nothing is written, so a mismatch leaves the target table as it was.
bool DB2Tablespace::LoadDataPages(uint32_t extentMapPage, DB2Tables& source, std::vector<FILE*>& files) {
  DB2Page map;
  std::vector<uint32_t> entries;
  if (!ReadDMSTbsPage(extentMapPage, &map, files) || !MapEntries(map, entries)) return false;
  Reg.Write("PCP_EMP n_entries = %d\n", static_cast<int>(entries.size()));
  const uint32_t extent = static_cast<uint32_t>(m_nExtentSize);
  uint32_t pages = 0;
  try {
    pages = source.GetPageCount();
  } catch (const Exception&) {
    return false;
  }
  // Rounds the page count up to whole extents: 70 pages at 32 per extent need (70 + 31) / 32 = 3.
  // An empty source needs a map without entries. The sum is taken in 64 bits so that a large page
  // count cannot wrap.
  if ((uint64_t{pages} + extent - 1) / extent != entries.size()) return false;
  // The data object's extents are cleared first: a page the source does
  // not fill stays empty.
  std::vector<char> zeros(static_cast<size_t>(m_nPageSize), 0);
  for (uint32_t first : entries) {
    for (uint32_t m = 0; m < extent; ++m) {
      DB2Page empty;
      empty.Open(zeros.data(), static_cast<unsigned short>(zeros.size()));
      if (!Written(*this, first + m, empty, files)) return false;
    }
  }
  // The target's own map page supplies the identity for the copied pages. The pointer goes into
  // map, which therefore has to stay unchanged while the loop runs.
  const SQLB_PAGE_HEAD* stamp = map.GetHeader();
  for (size_t l = 0; l < entries.size(); ++l) {
    for (uint32_t m = 0; m < extent; ++m) {
      const uint64_t objectPage = uint64_t{l} * extent + m;
      // Reached only in the last extent, because the extent count was matched above. With 70 pages
      // and an extent size of 32, extent 2 takes offsets 0 to 5 and stops at 6, leaving the rest
      // cleared.
      if (objectPage >= pages) break;
      DB2TablePage page;
      if (!source.ReadDatPage(page, static_cast<uint32_t>(objectPage)) || page.GetHeader() == nullptr) return false;
      // A source page still names the table, pool and place it came from. These fields are
      // replaced by the target's, including the pool page number, so that the header agrees with
      // where the page is written.
      page.SetObjectId(stamp->objectId);
      page.SetPoolId(stamp->poolId);
      page.SetSignature(stamp->signature);
      page.GetHeader()->poolPageNum = entries[l] + m;
      if (!Written(*this, entries[l] + m, page, files)) return false;
    }
  }
  return true;
}

// ------------------------------------------------------------ extent bitmap

void DB2Tablespace::UnPackSMPBmp(std::vector<bool>& bits, uint32_t word) {
  // Each 4-bit group holds one flag in its lowest bit, and the other three bits are ignored. The
  // word 0x10000001 gives bits 0 and 7 set, bit 0 coming from the topmost group.
  bits.assign(8, false);
  for (int k = 0; k < 8; ++k) bits[static_cast<size_t>(7 - k)] = ((word >> (4 * k)) & 1) != 0;
}

// The reverse of UnPackSMPBmp: bits 0 and 7 give 0x10000001. A vector shorter than eight is taken
// as ending in unset bits, and elements past the eighth are ignored.
void DB2Tablespace::PackSMPBmp(const std::vector<bool>& bits, uint32_t& word) {
  word = 0;
  for (size_t k = 0; k < 8; ++k) word = (word << 4) + (k < bits.size() && bits[k] ? 1 : 0);
}

// The search does not mark what it finds; a caller that wants the extent follows it with
// SetExtOccup. When nothing is free, extent keeps its former value.
bool DB2Tablespace::GetFreeExt(const PCP_SMP* smp, uint32_t& extent) {
  if (smp == nullptr) return false;
  std::vector<bool> bits;
  for (uint32_t i = smp->firstWord; i < PCP_SMP::kWords; ++i) {
    UnPackSMPBmp(bits, smp->bitmap[i]);
    for (uint32_t j = 0; j < 8; ++j) {
      // Word 2, group 3 stands for extent 2 * 8 + 3 = 19. The second condition skips extent 0 even
      // when its bit is unset.
      if (bits[j] || i * 8 + j == 0) continue;
      extent = i * 8 + j;
      return true;
    }
  }
  return false;
}

namespace {

// Unpacks one word, changes one group and packs it again; extent 19 is word 2, group 3. The other
// seven flags of the word keep their values.
bool MarkExtent(PCP_SMP* smp, uint32_t extent, bool inUse) {
  if (smp == nullptr || extent / 8 >= PCP_SMP::kWords) return false;
  std::vector<bool> bits;
  DB2Tablespace::UnPackSMPBmp(bits, smp->bitmap[extent / 8]);
  bits[extent % 8] = inUse;
  DB2Tablespace::PackSMPBmp(bits, smp->bitmap[extent / 8]);
  // Goes up for both kinds of marking, and also when the flag already had the value, so it does
  // not tell how many extents are in use.
  ++smp->counter;
  return true;
}

}  // namespace

bool DB2Tablespace::SetExtOccup(PCP_SMP* smp, uint32_t extent) { return MarkExtent(smp, extent, true); }

bool DB2Tablespace::SetExtFree(PCP_SMP* smp, uint32_t extent) { return MarkExtent(smp, extent, false); }
