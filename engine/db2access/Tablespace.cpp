/*
 * Loads the range map and container control blocks from a stored pool control block, and uses the
 * map to turn a pool page into a container and a page within it. LoadPoolBlock fills m_Map and
 * m_ContPool together, with CopyPoolContCB unpacking each container record; CalcPageAddress then
 * fetches the map through the virtual getters and leaves the arithmetic to MapPage. m_Map owns its
 * ranges, so assigning, resetting and destroying go through ClearMap. The free functions at the
 * end stand apart: they locate a table's object-table record and trace such a record.
 */
#include "db2access/Tablespace.h"

#include <cstring>

#include "foundation/CleanVectorP.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"

namespace {

// A damaged field of a pool control block.
[[noreturn]] void Damaged(int tid, const std::string& source, const char* field, int64_t value) {
  Exception e("QEV0641E");
  e.AddParm(tid);
  e.AddParm(source);
  e.AddParm(field);
  e.AddParm(std::to_string(value));
  throw e;
}

}  // namespace

Tablespace::Tablespace() = default;

Tablespace::Tablespace(const Tablespace& that) : Object(that) { *this = that; }

Tablespace::~Tablespace() { ClearMap(); }

void Tablespace::Reset() {
  m_strName.remove();
  m_nTID = -1;
  m_nType = 0;
  m_nPageSize = -1;
  m_nExtentSize = -1;
  m_nContainers = -1;
  ClearMap();
}

void Tablespace::Dump(Registrator&) const {}

void Tablespace::ClearMap() { CleanVectorP(m_Map); }

Tablespace& Tablespace::operator=(const Tablespace& that) {
  // Self-assignment has to leave before ClearMap, which would delete the very ranges about to be
  // cloned.
  if (this == &that) return *this;
  ClearMap();
  m_strName = that.m_strName;
  m_nTID = that.m_nTID;
  m_nType = that.m_nType;
  m_nPageSize = that.m_nPageSize;
  m_nExtentSize = that.m_nExtentSize;
  m_nContainers = that.m_nContainers;
  m_ContPool = that.m_ContPool;
  for (const TBS_RANGE* r : that.m_Map) m_Map.push_back(r ? new TBS_RANGE(*r) : nullptr);
  return *this;
}

// The first range whose limit lies above the page is taken as its holder, which relies on limits
// ascending through the map. With extent size 32 and a single range over containers {0, 1} with
// adjustment 0, page 100 is extent 3, offset 4: s = 3 picks container 1 and stripe 1, giving
// container page 1 * 32 + 4 = 36.
bool Tablespace::MapPage(const std::vector<TBS_RANGE*>& map, uint32_t extentSize, uint32_t page, uint32_t& contPage,
                         uint32_t& cont) {
  if (extentSize == 0) return false;
  const uint32_t extent = page / extentSize;
  const uint32_t offset = page % extentSize;
  const TBS_RANGE* previous = nullptr;
  for (const TBS_RANGE* range : map) {
    if (range == nullptr) continue;
    if (range->pageLimit <= page) {
      previous = range;
      continue;
    }
    // Extents count from the start of the range: after a range ending at extent 9, extent 12 has
    // offset 2 before the adjustment. In 64 bits, a previous range that ends beyond the extent
    // shows up as a negative s instead of wrapping.
    const int64_t base = previous ? int64_t{previous->lastExtent} + 1 : 0;
    const int64_t s = int64_t{extent} - base + range->adjustment;
    const size_t n = range->containers.size();
    if (s < 0 || n == 0) return false;
    const uint32_t container = range->containers[static_cast<size_t>(s) % n];
    const int64_t stripe = s / static_cast<int64_t>(n);
    // The container's pages count from the first stripe it takes part in.
    int64_t first = range->firstStripe;
    bool found = false;
    // A container that joined later has no pages for the stripes before its first range. If it
    // first appears in a range with firstStripe 5, stripe 5 of the pool is its own stripe 0.
    for (const TBS_RANGE* r : map) {
      if (r == nullptr) continue;
      for (uint32_t c : r->containers) {
        if (c == container) {
          first = r->firstStripe;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    const int64_t stripeInContainer = int64_t{range->firstStripe} - first + stripe;
    const int64_t result = stripeInContainer * extentSize + offset;
    if (stripeInContainer < 0 || result > int64_t{UINT32_MAX}) return false;
    contPage = static_cast<uint32_t>(result);
    cont = container;
    return true;
  }
  return false;
}

bool Tablespace::CalcPageAddress(uint32_t page, uint32_t& contPage, uint32_t& cont) {
  Reg.WriteStr("Tablespace::CalcPageAddress");
  Reg.Write("nPage :%d\n", static_cast<int>(page));
  Reg.NextLevel();
  bool result = false;
  if (GetType() == 2) {
    std::vector<TBS_RANGE*>* map = GetTbsMap();
    const int extentSize = GetExtentSize();
    if (map != nullptr && extentSize > 0) result = MapPage(*map, static_cast<uint32_t>(extentSize), page, contPage, cont);
    if (result) {
      Reg.Write("nContPage :%d\n", static_cast<int>(contPage));
      Reg.Write("nCont :%d\n", static_cast<int>(cont));
    }
  }
  Reg.Write("Result :%s\n", result ? "TRUE" : "FALSE");
  Reg.PrevLevel();
  return result;
}

// Everything is built in local vectors and moved to the members only after the last check, so that
// a throw from Damaged leaves the table space as it was.
void Tablespace::LoadPoolBlock(const SQLB_POOL_CB_ON_DISK& block, uint32_t containers, const std::string& source) {
  using namespace poolcb;
  const int tid = block.GetId();
  const int32_t ranges = block.GetRangeCount();
  const size_t roomForRanges = (kContainerRecordsAt - kRangesAt) / 4;  // words
  // The sign is tested first, since the cast would turn a negative count into a huge one. The area
  // holds 5822 words, so at most 529 entries of 11 fixed words pass.
  if (ranges < 0 || static_cast<size_t>(ranges) * kRangeFixedWords > roomForRanges)
    Damaged(tid, source, "range count", ranges);
  size_t stride = block.GetStride();
  // A stride of 0 is replaced by the container count of the first entry, which then spaces all
  // entries. With stride 3 an entry takes 14 words, and the second one begins 56 bytes after the
  // first.
  if (stride == 0 && ranges > 0) stride = block.U32(kRangesAt + 4 * kRangeContainersWord);
  if (ranges > 0 && (stride == 0 || (kRangeFixedWords + stride) * static_cast<size_t>(ranges) > roomForRanges))
    Damaged(tid, source, "range stride", static_cast<int64_t>(stride));
  if (containers > block.GetContainers()) Damaged(tid, source, "container count", containers);

  std::vector<TBS_RANGE*> map;
  try {
    for (int32_t i = 0; i < ranges; ++i) {
      const size_t at = kRangesAt + 4 * (kRangeFixedWords + stride) * static_cast<size_t>(i);
      auto* r = new TBS_RANGE;
      // Stored before it is filled, so that the handler below can free it when a check throws.
      map.push_back(r);
      r->pageLimit = block.U32(at + 0);
      r->lastExtent = block.U32(at + 4);
      r->firstStripe = block.U32(at + 8);
      r->fourth = block.U32(at + 12);
      r->adjustment = block.U32(at + 16);
      const uint32_t n = block.U32(at + 4 * kRangeContainersWord);
      // A count above the stride would read container numbers out of the next entry, and 0 would
      // make a range that MapPage has to refuse.
      if (n == 0 || n > stride) Damaged(tid, source, "range containers", n);
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t c = block.U32(at + 4 * (kRangeFixedWords + k));
        // Keeps each number a valid index into the container records loaded below.
        if (c >= containers) Damaged(tid, source, "container number", c);
        r->containers.push_back(c);
      }
    }
    std::vector<SQLB_POOLCONT_CB> pool;
    const unsigned char* next = block.bytes + kContainerRecordsAt;
    const unsigned char* end = block.bytes + kSize;
    for (uint32_t i = 0; i < containers; ++i) {
      SQLB_POOLCONT_CB cb;
      next = CopyPoolContCB(&cb, next, end);
      if (next == nullptr) Damaged(tid, source, "container record", i);
      pool.push_back(cb);
    }
    ClearMap();
    m_Map.swap(map);
    m_ContPool.clear();
    for (uint32_t i = 0; i < pool.size(); ++i) {
      m_ContPool.push_back(pool[i]);
      Reg.Write("Container :% 2d\tSQLB_POOLCONT_CB\n", static_cast<int>(i));
      Reg.WriteDump(&pool[i], sizeof(SQLB_POOLCONT_CB), 0);
    }
  } catch (...) {
    CleanVectorP(map);
    throw;
  }
}

const unsigned char* CopyPoolContCB(SQLB_POOLCONT_CB* to, const unsigned char* from, const unsigned char* end) {
  std::memset(to, 0, sizeof *to);
  const size_t fixed = poolcb::kContainerFixedBytes;
  if (from == nullptr || end < from || static_cast<size_t>(end - from) < fixed + 1) return nullptr;
  const unsigned char* path = from + fixed;
  const void* nul = std::memchr(path, 0, static_cast<size_t>(end - path));
  if (nul == nullptr) return nullptr;
  const size_t length = static_cast<size_t>(static_cast<const unsigned char*>(nul) - path);
  // A path of 255 bytes is the longest that fits; the last byte, cleared above, then still ends
  // it.
  if (length >= sizeof to->path) return nullptr;
  std::memcpy(to, from, fixed);
  std::memcpy(to->path, path, length);
  return path + length + 1;
}

void CalcDmsTbsOtrRid(uint32_t fid, uint32_t pageSize, uint32_t& page, uint32_t& slot) {
  switch (pageSize) {
    case 2048:
      slot = fid % 16;
      page = fid / 16;
      break;
    // Here the quotients are dealt out over eight groups of pages 256 apart instead of running on.
    // Identifier 32 gives page 256, slot 0; identifier 300 gives slot 12 and quotient 9, hence
    // page 1 + 1 * 256 = 257.
    case 4096: {
      slot = fid % 32;
      const uint32_t q = fid / 32;
      page = q / 8 + (q % 8) * 256;
      break;
    }
    case 8192:
      slot = fid % 64;
      page = fid / 64;
      break;
    case 16384:
      slot = fid % 128;
      page = fid / 128;
      break;
    case 32768:
      slot = fid % 256;
      page = fid / 256;
      break;
    default:
      break;
  }
}

namespace {

struct RecordView {
  const unsigned char* p;
  size_t length;
  int U16(size_t at) const {
    if (at + 2 > length) return 0;
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
  }
  int S32(size_t at) const {
    if (at + 4 > length) return 0;
    int32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
  }
  int U8(size_t at) const { return at < length ? p[at] : 0; }
};

// A descriptor with state 0 is left out of the trace, and so is one whose state lies beyond the
// record, since that reads as 0.
void DumpDesc(const RecordView& r, size_t at, const char* word) {
  using namespace objtab;
  if (r.U16(at + kState) == 0) return;
  Reg.Write("SQLD_OBJECT_DESC %s\n", word);
  Reg.Write("%s datapoolID = %d\n", word, r.U16(at + kPoolId));
  Reg.Write("%s objectID = %d\n", word, r.U16(at + kObjectId));
  Reg.Write("%s extentAnchor = %d\n", word, r.S32(at + kExtentAnchor));
  Reg.Write("%s poolPage0 = %d\n", word, r.S32(at + kPoolPage0));
  Reg.Write("%s objectState = %d\n", word, r.U16(at + kState));
  Reg.Write("%s objectType = %d\n", word, r.U8(at + kType));
}

void DumpDescV8(const RecordView& r, size_t at, const char* word) {
  using namespace objtab;
  if (r.U16(at + kState) == 0) return;
  Reg.Write("SQLD_OBJECT_DESC %s\n", word);
  Reg.Write("datapoolID\t%d\n", r.U16(at + kPoolId));
  Reg.Write("objectID\t%d\n", r.U16(at + kObjectId));
  Reg.Write("extentAnchor\t%d\n", r.S32(at + kExtentAnchor));
  Reg.Write("page0_poolRID\t%d\n", r.S32(at + kPoolPage0));
  Reg.Write("objectState\t%d\n", r.U16(at + kState));
  Reg.Write("objectType\t%d\n", r.U8(at + kType));
}

void DumpDesc2(const RecordView& r, size_t at, const char* word) {
  using namespace objtab;
  if (r.U16(at + kD2State1) == 0) return;
  Reg.Write("SQLD_OBJECT_DESC2 %s\n", word);
  Reg.Write("datapoolID\t%d\n", r.U16(at + kD2PoolId));
  Reg.Write("objectID\t%d\n", r.U16(at + kD2ObjectId));
  Reg.Write("extentAnchor_1\t%d\n", r.S32(at + kD2ExtentAnchor1));
  Reg.Write("extentAnchor_2\t%d\n", r.S32(at + kD2ExtentAnchor2));
  Reg.Write("poolPage0_1\t%d\n", r.S32(at + kD2PoolPage01));
  Reg.Write("poolPage0_2\t%d\n", r.S32(at + kD2PoolPage02));
  Reg.Write("objectState_1\t%d\n", r.U16(at + kD2State1));
  Reg.Write("objectState_2\t%d\n", r.U16(at + kD2State2));
  Reg.Write("objectType\t%d\n", r.U8(at + kD2Type));
}

}  // namespace

void RegObjTAB(const void* record, size_t length) {
  using namespace objtab;
  if (record == nullptr) return;
  RecordView r{static_cast<const unsigned char*>(record), length};
  // The mark is looked for only in a record of at least 15 bytes; a shorter one takes the second
  // branch, where fields beyond its end read as 0.
  if (IsFirstLayout(r.p, length)) {
    Reg.WriteStr("OBJTAB");
    DumpDesc(r, kV7Data, "data");
    DumpDesc(r, kV7Inx, "inx");
    DumpDesc(r, kV7Lf, "lf");
    DumpDesc(r, kV7Lob, "lob");
    DumpDesc(r, kV7LobAlloc, "lobAlloc");
  } else {
    Reg.WriteStr("OBJTAB_V8");
    DumpDesc2(r, kV8Data, "data");
    DumpDescV8(r, kV8Inx, "inx");
    DumpDescV8(r, kV8Lf, "lf");
    DumpDesc2(r, kV8LobAndLoba, "lobAndLoba");
  }
}
