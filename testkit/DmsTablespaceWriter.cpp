/*
 * Builds a whole DMS table space in memory from the added tables and cuts it into container files.
 * The private LayOut gives out extents, fills m_pool with pages keyed by pool page number, then
 * stripes that pool over the containers and describes the result in m_block. Object-table records
 * are made late, since they name the map page and first page of objects that must be placed before
 * them. The static methods work from their arguments alone. PoolPageOf, Pool and the ExtentMapPage
 * lookup answer from the last layout, so Write or LayOut has to run first.
 */
#include "DmsTablespaceWriter.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "DataPageWriter.h"
#include "PageWriter.h"

namespace testkit {

namespace {

constexpr uint16_t kSystemObject = 0xFFFF;
constexpr uint8_t kExtentMapClass = 0x40;
// This is page byte 88 with the 48-byte header, so a 4096-byte page has room for (4096 - 88) / 4 =
// 1002 extents.
constexpr size_t kMapEntriesAt = PageWriter::kHeaderSize + 40;

const std::vector<Bytes>& PagesOf(const TableObjects& t, ObjectKind kind) {
  switch (kind) {
    case ObjectKind::kData: return t.data;
    case ObjectKind::kIndex: return t.index;
    case ObjectKind::kLongField: return t.longField;
    case ObjectKind::kLob: return t.lob;
    case ObjectKind::kLobAlloc: return t.lobAlloc;
  }
  throw std::logic_error("testkit: object kind");
}

// Kinds whose pages begin with a page header. Pages of the other kinds are plain data: a pool page
// number written into them would overwrite content, and they go to the container files without
// enciphering.
bool Headered(ObjectKind kind) {
  return kind == ObjectKind::kData || kind == ObjectKind::kIndex || kind == ObjectKind::kLobAlloc;
}

}  // namespace

DmsTablespaceWriter::DmsTablespaceWriter(DmsTablespaceSpec spec) : m_spec(std::move(spec)) {
  // Extent 0 has to hold both pool page 0 and pool page 1, so one page per extent is not enough.
  if (m_spec.extentSize < 2) throw std::invalid_argument("testkit: DMS extent size must be at least 2");
  if (m_spec.containers.empty()) throw std::invalid_argument("testkit: DMS table space without containers");
  // From here on tagBytes is the real offset of page 0, and LayOut uses it without testing for 0.
  if (m_spec.tagBytes == 0) m_spec.tagBytes = m_spec.pageSize;
}

void DmsTablespaceWriter::AddTable(TableObjects table) {
  if (table.fid <= 3) throw std::invalid_argument("testkit: DMS table FIDs start at 4");
  m_tables.push_back(std::move(table));
}

std::optional<std::pair<uint32_t, uint32_t>> DmsTablespaceWriter::ObjectTablePlace(uint32_t fid, uint32_t pageSize) {
  switch (pageSize) {
    case 2048: return std::make_pair(fid / 16, fid % 16);
    case 4096: {
      const uint32_t q = fid / 32;
      // Neighbouring groups of 32 ids lie 256 pages apart: FID 300 gives q = 9, so page 9 / 8 + 1
      // * 256 = 257 and slot 12. The object table can therefore be sparse even with few tables.
      return std::make_pair(q / 8 + (q % 8) * 256, fid % 32);
    }
    case 8192: return std::make_pair(fid / 64, fid % 64);
    case 16384: return std::make_pair(fid / 128, fid % 128);
    case 32768: return std::make_pair(fid / 256, fid % 256);
    default: return std::nullopt;
  }
}

// Ranges must come in ascending page order, since the first one whose limit lies above the page is
// taken. With extents of 4 pages and one range over containers 0 and 1, without adjustment, pool
// page 13 is in extent 3: s = 3 picks container 1, the stripe is 3 / 2 = 1, and the container page
// is 1 * 4 + 1 = 5.
std::optional<PoolAddress> DmsTablespaceWriter::Place(const std::vector<RangeSpec>& ranges, uint32_t extentSize,
                                                      uint32_t poolPage) {
  const uint32_t extent = poolPage / extentSize;
  for (size_t r = 0; r < ranges.size(); ++r) {
    const RangeSpec& range = ranges[r];
    if (range.pageLimit <= poolPage) continue;
    const uint32_t base = r == 0 ? 0 : ranges[r - 1].lastExtent + 1;
    const uint32_t n = static_cast<uint32_t>(range.containers.size());
    if (n == 0) return std::nullopt;
    const uint32_t s = extent - base + range.adjustment;
    const uint32_t container = range.containers[s % n];
    // A container's pages count from the first stripe it takes part in.
    uint32_t first = range.firstStripe;
    // The search meets the current range at the latest, as that lists the container too. A
    // container that first appears in a later range thus starts at its own stripe 0.
    for (const RangeSpec& earlier : ranges) {
      if (std::find(earlier.containers.begin(), earlier.containers.end(), container) != earlier.containers.end()) {
        first = earlier.firstStripe;
        break;
      }
    }
    const uint32_t stripe = range.firstStripe - first + s / n;
    return PoolAddress{container, stripe * extentSize + poolPage % extentSize};
  }
  return std::nullopt;
}

// Both layouts start from zeroed bytes, so whatever is not set here reads as 0, including the
// record type in byte 0, which marks a table row.
Bytes DmsTablespaceWriter::ObjectTableRecord(bool v8, uint16_t fid, const ObjectDesc (&o)[5]) {
  auto one = [](Bytes& r, size_t at, const ObjectDesc& d, uint16_t fid) {
    PutU16(r, at + 0, d.pool);
    PutU16(r, at + 2, fid);
    PutU32(r, at + 4, d.anchor);
    PutU32(r, at + 8, d.page0);
    PutU16(r, at + 12, d.state);
    PutU8(r, at + 14, d.type);
  };
  Bytes r;
  if (!v8) {
    r.assign(140, 0);
    std::memcpy(r.data() + 6, "OBJTAB00", 9);  // with its NUL
    const size_t at[5] = {20, 44, 68, 92, 116};
    for (int k = 0; k < 5; ++k) one(r, at[k], o[k], fid);
  } else {
    r.assign(128, 0);
    const ObjectDesc& d = o[0];
    PutU16(r, 8, d.pool);
    PutU16(r, 10, fid);
    PutU32(r, 12, d.anchor);
    // The second anchor and the second first-page field at 24 are filled with ones, while the
    // second state at 30 stays 0.
    PutU32(r, 16, 0xFFFFFFFF);
    PutU32(r, 20, d.page0);
    PutU32(r, 24, 0xFFFFFFFF);
    PutU16(r, 28, d.state);
    PutU16(r, 30, 0);
    PutU8(r, 32, d.type);
    one(r, 44, o[1], fid);
    one(r, 68, o[2], fid);
    const ObjectDesc& lob = o[3];
    const ObjectDesc& loba = o[4];
    // The whole || chain is the condition of the ?: operator. The pool id is written when either
    // state is set or when neither object has an anchor; with an anchor present and both states 0
    // the field becomes 0.
    PutU16(r, 92, lob.state || loba.state || (lob.anchor == 0 && loba.anchor == 0) ? lob.pool : 0);
    PutU16(r, 94, fid);
    PutU32(r, 96, lob.anchor);
    PutU32(r, 100, loba.anchor);
    PutU32(r, 104, lob.page0);
    PutU32(r, 108, loba.page0);
    PutU16(r, 112, lob.state);
    PutU16(r, 114, loba.state);
    PutU8(r, 116, lob.type);
  }
  // The length differs by layout, 140 or 128 bytes, so it is filled in once the record has its
  // size.
  PutU16(r, 2, static_cast<uint16_t>(r.size()));
  return r;
}

Bytes DmsTablespaceWriter::ExtentMapPage(uint32_t pageSize, const PageHeader& header,
                                         const std::vector<uint32_t>& entries) {
  PageWriter w(pageSize);
  w.Header() = header;
  if (kMapEntriesAt + 4 * entries.size() > pageSize)
    throw std::length_error("testkit: extent map page cannot hold so many extents");
  Bytes page = w.Build();
  // The map fields go into the page after it is built; the entry count lands at page byte 48 + 12
  // = 60.
  PutU32(page, PageWriter::kHeaderSize + 12, static_cast<uint32_t>(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) PutU32(page, kMapEntriesAt + 4 * k, entries[k]);
  return page;
}

Bytes DmsTablespaceWriter::ObjectTablePage(uint32_t pageSize, const PageHeader& header,
                                           const std::map<uint32_t, Bytes>& records, bool control) {
  DataPageWriter w(pageSize);
  w.Header() = header;
  const uint32_t objectPage = header.objectPage;
  const uint32_t group = DataPageWriter::kFreeSpaceGroup;
  uint32_t first = 0;
  if (control && (objectPage == 0 || objectPage % group == 0)) {
    // The entries start at 0, and the page writer fills in this page's own count when it builds.
    // The slot passed to TrackFreeSpaceIn must therefore be the one this record gets from the
    // order of the AddRecord calls.
    const Bytes fscr = DataPageWriter::FreeSpaceRecord(std::vector<uint16_t>(group, 0));
    if (objectPage == 0) {
      w.AddRecord(DataPageWriter::DataObjectHeaderRecord(1));
      w.AddRecord(fscr);
      w.AddRecord(DataPageWriter::ControlRecord(Bytes(76, 0)));
      w.AddRecord(DataPageWriter::ControlRecord(Bytes(8, 0)));
      w.TrackFreeSpaceIn(1);
      first = 4;
    } else {
      w.AddRecord(fscr);
      w.TrackFreeSpaceIn(0);
      first = 1;
    }
  }
  // A full object table page has a slot for every table id it places.
  const uint32_t last = std::max(records.empty() ? 0 : records.rbegin()->first + 1, control ? pageSize / 128 : 0);
  // Slots are numbered in the order they are added, so each gap needs an empty slot to keep the
  // table ids after it in their places.
  for (uint32_t s = first; s < last; ++s) {
    auto it = records.find(s);
    if (it == records.end())
      w.AddEmptySlot();
    else
      w.AddRecord(it->second);
  }
  // The loop above starts at first and would pass over such records without a word, so they are
  // refused. With control records and 2048-byte pages, FID 8000 falls on object page 500, slot 0,
  // and fails here.
  if (!records.empty() && records.begin()->first < first)
    throw std::invalid_argument("testkit: a table record in a control slot of the object table");
  return w.Build();
}

void DmsTablespaceWriter::PutPage(uint32_t poolPage, Bytes page, bool headered) {
  if (page.size() != m_spec.pageSize) throw std::invalid_argument("testkit: page of another size");
  // Pages are built before their place in the pool is known, so the pool page number is stamped in
  // here.
  if (headered) PutU32(page, 16, poolPage);
  m_pool[poolPage] = PoolPage{std::move(page), headered};
}

uint32_t DmsTablespaceWriter::ExtentMapPage(uint16_t fid, ObjectKind kind) const {
  auto it = m_anchors.find({fid, static_cast<int>(kind)});
  // 0 can stand for none because pool page 0 is the table-space header page, never an object's map
  // page.
  return it == m_anchors.end() ? 0 : it->second;
}

// With extents of 4 pages, object page 6 is found 2 pages into the object's second extent. An
// unknown object, or a page beyond its last extent, throws std::out_of_range.
uint32_t DmsTablespaceWriter::PoolPageOf(uint16_t fid, ObjectKind kind, uint32_t objectPage) const {
  const auto& starts = m_maps.at({fid, static_cast<int>(kind)});
  return starts.at(objectPage / m_spec.extentSize) + objectPage % m_spec.extentSize;
}

// Gives out extents in ascending order, stepping over those reserved through dataExtents.
// m_extents is a high-water mark, since a reserved extent may lie beyond the last one given out.
uint32_t DmsTablespaceWriter::NewExtent() {
  while (m_reserved.count(m_next)) ++m_next;
  m_extents = std::max(m_extents, m_next + 1);
  return m_next++;
}

PoolBlockSpec DmsTablespaceWriter::Write() { return LayOut(true); }

PoolBlockSpec DmsTablespaceWriter::LayOut() { return LayOut(false); }

// Starts from cleared state, so it can run again after more tables are added. All reservations
// must be known before the first NewExtent call, or an extent could be given out twice.
PoolBlockSpec DmsTablespaceWriter::LayOut(bool write) {
  const uint32_t E = m_spec.extentSize;
  const uint32_t ps = m_spec.pageSize;
  m_extents = 0;
  m_next = 0;
  m_reserved.clear();
  for (const TableObjects& t : m_tables) {
    for (uint32_t extent : t.dataExtents) {
      // Extent 0 is taken by the header page and the object table's map page. The insert fails
      // when an extent is claimed twice, by two tables or by one.
      if (extent == 0 || !m_reserved.insert(extent).second)
        throw std::invalid_argument("testkit: pool extent " + std::to_string(extent) + " is not the table's to take");
      m_extents = std::max(m_extents, extent + 1);
    }
  }
  m_pool.clear();
  m_maps.clear();
  m_anchors.clear();

  auto header = [&](uint16_t objectId, uint8_t type, uint32_t objectPage) {
    PageHeader h;
    h.objectId = objectId;
    h.objectType = type;
    h.objectPage = objectPage;
    h.poolId = m_spec.tid;
    h.signature = m_spec.seed;
    return h;
  };

  NewExtent();  // extent 0: header page and the object table's extent map page

  // The object table's extents, for every page that holds a record.
  std::map<uint32_t, std::map<uint32_t, const TableObjects*>> otPages;  // page -> slot -> table
  for (const TableObjects& t : m_tables) {
    auto place = ObjectTablePlace(t.fid, ps);
    if (!place) throw std::invalid_argument("testkit: no object table for this page size");
    otPages[place->first][place->second] = &t;
  }
  // With its control records the object table always has its page 0.
  if (m_spec.objectTableControl) otPages[0];
  std::map<uint32_t, uint32_t> otExtents;  // object-table extent -> first pool page
  for (const auto& [page, slots] : otPages) {
    (void)slots;
    // Pages of the same object-table extent share one pool extent, and object-table extents
    // without a needed page get none.
    if (!otExtents.count(page / E)) otExtents[page / E] = NewExtent() * E;
  }

  // Every object of every table: an extent for its map page, then its own.
  for (const TableObjects& t : m_tables) {
    for (int k = 0; k < 5; ++k) {
      const ObjectKind kind = static_cast<ObjectKind>(k);
      const std::vector<Bytes>& pages = PagesOf(t, kind);
      if (pages.empty()) continue;
      const uint32_t anchor = NewExtent() * E;
      std::vector<uint32_t> starts;
      if (kind == ObjectKind::kData && !t.dataExtents.empty()) {
        if (t.dataExtents.size() * E < pages.size())
          throw std::invalid_argument("testkit: the data object has pages beyond its extents");
        // All of the table's reserved extents enter the map, even those past its last page.
        for (uint32_t extent : t.dataExtents) starts.push_back(extent * E);
      } else {
        // The count is rounded up: 5 pages with E = 4 take two extents.
        for (size_t p = 0; p < pages.size(); p += E) starts.push_back(NewExtent() * E);
      }
      m_anchors[{t.fid, k}] = anchor;
      m_maps[{t.fid, k}] = starts;
      PutPage(anchor, ExtentMapPage(ps, header(t.fid, static_cast<uint8_t>(kExtentMapClass | k), 0), starts), true);
      for (size_t p = 0; p < pages.size(); ++p) {
        PutPage(starts[p / E] + static_cast<uint32_t>(p % E), pages[p], Headered(kind));
      }
    }
  }

  // Object-table pages and their extent map.
  std::vector<uint32_t> otMap;
  for (const auto& [extent, first] : otExtents) {
    // The map is indexed by object-table extent, and gaps stay 0. With 4096-byte pages and E = 4,
    // FID 40 lies on page 256, so entry 64 is set while the entries before it are 0 unless another
    // page needs them.
    if (otMap.size() <= extent) otMap.resize(extent + 1, 0);
    otMap[extent] = first;
  }
  for (const auto& [page, slots] : otPages) {
    std::map<uint32_t, Bytes> records;
    for (const auto& [s, table] : slots) {
      const TableObjects& t = *table;
      ObjectDesc d[5];
      for (int k = 0; k < 5; ++k) {
        auto anchor = m_anchors.find({t.fid, k});
        const std::optional<TableObjects::ElsewhereObject>& elsewhere =
            k == static_cast<int>(ObjectKind::kLongField) ? t.longFieldElsewhere
            : k == static_cast<int>(ObjectKind::kLob)     ? t.lobElsewhere
                                                          : std::nullopt;
        // Pages held in this table space take precedence over an elsewhere entry. The pool id is
        // copied as given here, without the replacement of 0xFFFF done further down.
        if (anchor == m_anchors.end() && elsewhere) {
          d[k].pool = k == static_cast<int>(ObjectKind::kLob) ? t.lobPool : t.longFieldPool;
          d[k].anchor = elsewhere->anchor;
          d[k].page0 = elsewhere->page0;
          d[k].state = 1;
          d[k].type = static_cast<uint8_t>(k);
          continue;
        }
        if (anchor == m_anchors.end()) {
          // A full object table names the table's own table space in the
          // descriptors of objects the table does not have.
          if (m_spec.objectTableControl) d[k].pool = m_spec.tid;
          continue;
        }
        const uint16_t pools[5] = {m_spec.tid, t.indexPool, t.longFieldPool, t.lobPool, t.lobPool};
        const uint16_t states[5] = {t.dataState, t.indexState(), t.longFieldState(), t.lobState(), t.lobAllocState()};
        // 0xFFFF stands for this table space itself.
        d[k].pool = pools[k] == 0xFFFF ? m_spec.tid : pools[k];
        d[k].anchor = anchor->second;
        // front() is valid because an anchor is recorded only for an object that has pages, and so
        // at least one extent.
        d[k].page0 = m_maps.at({t.fid, k}).front();
        d[k].state = states[k];
        d[k].type = static_cast<uint8_t>(k);
      }
      records[s] = ObjectTableRecord(m_spec.objtabV8, t.fid, d);
    }
    PutPage(otMap.at(page / E) + page % E,
            ObjectTablePage(ps, header(kSystemObject, 0, page), records, m_spec.objectTableControl), true);
  }
  {
    // Pool page 1 lists the object table's extents, so it is written once otMap is complete.
    PageWriter h(ps);
    h.Header() = header(kSystemObject, 0x10, 0);
    PutPage(0, h.Build(RowWriter::Text("table-space header")), true);
    PutPage(1, ExtentMapPage(ps, header(kSystemObject, kExtentMapClass, 0), otMap), true);
  }

  // Striping.
  std::vector<RangeSpec> ranges = m_spec.ranges;
  const uint32_t n = static_cast<uint32_t>(m_spec.containers.size());
  // The default range spans the whole pool and so needs the final extent count; no extent may be
  // given out after this.
  if (ranges.empty()) {
    RangeSpec r;
    r.pageLimit = m_extents * E;
    r.lastExtent = m_extents - 1;
    for (uint32_t c = 0; c < n; ++c) r.containers.push_back(c);
    ranges.push_back(r);
  }
  std::vector<Bytes> files(n);
  std::vector<uint32_t> pagesIn(n, 0);
  for (uint32_t c = 0; c < n; ++c) {
    files[c].assign(m_spec.tagBytes, 0);
    const std::string tag = "SQLTAG DMS container " + std::to_string(c) + " of table space " + std::to_string(m_spec.tid);
    std::memcpy(files[c].data(), tag.data(), std::min<size_t>(tag.size(), files[c].size()));
  }
  // Pool pages without content are placed too, so they become zeros in the files and count in
  // pagesIn.
  for (uint32_t p = 0; p < m_extents * E; ++p) {
    auto at = Place(ranges, E, p);
    if (!at || at->container >= n) throw std::invalid_argument("testkit: the range map does not hold every pool page");
    Bytes& file = files[at->container];
    // With a tag of one 4096-byte page, container page 5 starts at 4096 + 5 * 4096 = 24576.
    const size_t offset = m_spec.tagBytes + static_cast<size_t>(at->containerPage) * ps;
    if (file.size() < offset + ps) file.resize(offset + ps, 0);
    pagesIn[at->container] = std::max(pagesIn[at->container], at->containerPage + 1);
    auto it = m_pool.find(p);
    if (it == m_pool.end()) continue;
    // Enciphering works on a copy, so the pages that Pool() returns keep their true form.
    Bytes page = it->second.bytes;
    if (it->second.headered) PageWriter::Encipher(page);
    PutBytes(file, offset, page);
  }
  // The images are built even when nothing is written, because the same loop yields the page
  // counts for the block.
  if (write) {
    for (uint32_t c = 0; c < n; ++c) WriteBytes(m_spec.containers[c], files[c]);
  }

  m_block = PoolBlockSpec{};
  m_block.id = m_spec.tid;
  m_block.name = m_spec.name;
  m_block.dms = true;
  m_block.pageSize = ps;
  m_block.extentSize = E;
  m_block.stride = m_spec.stride;
  // These are the ranges really used, the default one included, so the block describes the
  // striping of the files.
  m_block.ranges = ranges;
  for (uint32_t c = 0; c < n; ++c) {
    PoolContainerSpec pc;
    pc.path = m_spec.containers[c];
    pc.page0Offset = m_spec.tagBytes;
    pc.totalPages = pagesIn[c];
    pc.type = 6;
    m_block.containers.push_back(pc);
  }
  return m_block;
}

}  // namespace testkit
