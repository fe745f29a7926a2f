// The slot cache writer of DB2BackupImage: copies the records of the rows
// that row reconstruction asks for, and the LSNs of their pages, out of the
// image into the small files of the slot cache (layout: BackupSlotCache),
// mapping the tables of DMS table spaces from their object table and extent
// maps on the way.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "backup/BackupSlotCache.h"
#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupObject.h"
#include "backup/ExportHelpers.h"
#include "backup/ExtentMapPage.h"
#include "backup/ObjectTableRecord.h"
#include "backup/TableExportData.h"
#include "db2access/DB2TablePage.h"
#include "db2access/Tablespace.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/Glob.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(DB2BackupImageSlotCache);

namespace {

constexpr unsigned char kSmsData = 0, kDmsPages = 12;

// The slots requested of each page of one table, in request order; a slot
// requested twice is there twice. Page numbers keep all their bits, so a
// request for a page above 65,535 never matches another page.
using PageRequests = std::map<uint32_t, std::vector<uint16_t>>;

PageRequests GroupByPage(const std::vector<uint32_t>& rids) {
  PageRequests pages;
  for (uint32_t rid : rids) pages[rid >> 8].push_back(static_cast<uint16_t>(rid & 0xFF));
  return pages;
}

// Writes the bytes to a new or truncated file that is no symbolic link. A
// file that cannot be written whole is removed again: a short slot file
// would be taken for the row.
bool WriteSmallFile(const std::string& path, const char* bytes, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, bytes + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  const bool closed = ::close(fd) == 0;
  if (done == size && closed) return true;
  ::unlink(path.c_str());
  return false;
}

// The page's LSN file, then one file per requested slot (empty for an
// empty slot).
bool WritePageSlots(const std::string& dir, DB2TablePage& page, uint32_t pageNumber,
                    const std::vector<uint16_t>& slots) {
  const SQLU_LSN& lsn = page.GetPageLSN();
  if (!WriteSmallFile(BackupSlotCache::LSNFile(dir, pageNumber), reinterpret_cast<const char*>(lsn.lsnChar),
                      sizeof lsn.lsnChar))
    return false;
  std::vector<char> record;
  for (uint16_t slot : slots) {
    const unsigned short size = page.GetSlotSize(slot);
    record.assign(size, 0);
    if (size != 0) page.GetSlotImage(slot, record.data());
    if (!WriteSmallFile(BackupSlotCache::SlotFile(dir, pageNumber * 256u + slot), record.data(), record.size()))
      return false;
  }
  return true;
}

// What the two passes of CacheSlots share.
struct SSlotPass {
  SSlotPass(DB2BackupImage& i, const DB2BackupImage::SlotCacheMap& s, const std::string& path)
      : image(i), slots(s), cachePath(path), alias(i.GetDatabase()), stamp(tstamp2str(i.GetStartTimestamp(), 1)) {}

  DB2BackupImage& image;
  const DB2BackupImage::SlotCacheMap& slots;
  std::string cachePath;
  std::string alias;
  std::string stamp;
  int pass = 1;
  bool failed = false;
  bool dmsWanted = false;
  long mappedTid = -1;
  // The page cache of each wanted DMS table space, made in the first pass.
  std::map<uint16_t, std::string> pageCaches;

  bool Wanted(uint16_t tid) const {
    auto it = slots.lower_bound(TIDFID(tid, INT32_MIN));
    return it != slots.end() && it->first.TID == tid;
  }
  // The directory of a table's slots, made where missing; "" when it
  // cannot be made.
  std::string TableDir(uint16_t tid, unsigned long fid) const {
    std::vector<std::string> parts{BackupSlotCache::kSlotsDir};
    if (!alias.empty()) parts.push_back(alias);
    parts.push_back(stamp);
    parts.push_back(format("[%u].[%lu]", static_cast<unsigned>(tid), fid));
    return CreateSubTree(cachePath, parts) ? BackupSlotCache::TableDir(cachePath, alias, image.GetStartTimestamp(),
                                                                       tid, fid)
                                           : std::string();
  }
  // The "dat" page cache of a DMS table space: a fresh directory of its own
  // (mkdtemp) below edatcachedir/<alias>/<stamp>, removed when CacheSlots
  // ends.
  bool MakePageCache(uint16_t tid) {
    if (pageCaches.count(tid) != 0) return true;
    std::vector<std::string> parts{BackupSlotCache::kPagesDir};
    if (!alias.empty()) parts.push_back(alias);
    parts.push_back(stamp);
    if (!CreateSubTree(cachePath, parts)) return false;
    const std::string base = BackupSlotCache::ImageDir(cachePath, BackupSlotCache::kPagesDir, alias,
                                                       image.GetStartTimestamp());
    const std::string dir = ConstructUniqueName(base, std::to_string(tid) + ".");
    if (dir.empty()) return false;
    pageCaches[tid] = dir;
    return true;
  }
  // Removes the page caches and the levels above them that are left empty.
  void RemovePageCaches() {
    if (pageCaches.empty()) return;
    for (const auto& entry : pageCaches) rmRF(entry.second);
    pageCaches.clear();
    std::string dir = BackupSlotCache::ImageDir(cachePath, BackupSlotCache::kPagesDir, alias,
                                                image.GetStartTimestamp());
    const std::string top = cachePath + "/" + BackupSlotCache::kPagesDir;
    while (dir.size() >= top.size() && ::rmdir(dir.c_str()) == 0 && dir != top) dir.erase(dir.rfind('/'));
  }

  void SmsObject(DB2BackupObject& object);
  void DmsObject(DB2BackupObject& object, uint32_t seed);
};

void SSlotPass::SmsObject(DB2BackupObject& object) {
  auto wanted = slots.find(TIDFID(object.GetTID(), object.GetFID()));
  if (wanted == slots.end()) return;
  const PageRequests requests = GroupByPage(wanted->second);
  const std::string dir = TableDir(object.GetTID(), object.GetFID());
  if (dir.empty()) {
    failed = true;
    return;
  }
  const ObjectPages pages = PagesOf(image, object);
  for (uint32_t i = 0; i < pages.count && !failed; ++i) {
    auto request = requests.find(pages.first + i);
    if (request == requests.end()) continue;
    DB2TablePage page;
    if (!page.Open(pages.Page(i), static_cast<unsigned short>(pages.pageSize))) continue;
    failed = !WritePageSlots(dir, page, request->first, request->second);
  }
}

void SSlotPass::DmsObject(DB2BackupObject& object, uint32_t seed) {
  const uint16_t tid = object.GetTID();
  if (!Wanted(tid)) return;
  dmsWanted = true;
  if (pass == 1 && !MakePageCache(tid)) {
    failed = true;
    return;
  }
  image.SetEDatCacheDir(pageCaches[tid]);
  const ObjectPages pages = PagesOf(image, object);
  if (pass == 1) {
    for (uint32_t i = 0; i < pages.count; ++i)
      if (IsSystemPage(pages.Page(i), pages.pageSize, pages.first + i, seed))
        image.WriteCachePage(ectData, pages.Page(i), pages.pageSize, pages.first + i);
    return;
  }

  // The tables of this table space, in map order, and their requests.
  std::vector<unsigned long> fids;
  std::map<unsigned long, PageRequests> requests;
  for (auto it = slots.lower_bound(TIDFID(tid, INT32_MIN)); it != slots.end() && it->first.TID == tid; ++it) {
    fids.push_back(static_cast<unsigned long>(it->first.FID));
    requests[fids.back()] = GroupByPage(it->second);
  }
  if (mappedTid != tid) {
    const STbsEntry* block = image.GetTablespaceInfo(tid);
    if (block == nullptr) {
      failed = true;
      return;
    }
    // Pool pages are found by extent: an extent size of 0 maps nothing.
    if (block->GetExtentSize() == 0)
      throw Exception("QEV0763E", static_cast<int>(tid)).AddParm(std::to_string(block->GetExtentSize()));
    image.SetPageSize(pages.pageSize);
    image.SetExtentSize(block->GetExtentSize());
    image.ProcessDMS(fids);
    mappedTid = tid;
  }
  const auto& maps = image.GetTablePageMaps();
  for (uint32_t i = 0; i < pages.count && !failed; ++i) {
    const uint32_t n = pages.first + i;
    DB2TablePage page;
    bool opened = false, tried = false;
    for (unsigned long fid : fids) {
      auto map = maps.find(fid);
      const PageRequests& wanted = requests[fid];
      auto request = wanted.find(n);
      // Only a page of the table itself gives its rows.
      if (map == maps.end() || request == wanted.end() || map->second.count(n) == 0) continue;
      if (!tried) {
        opened = page.Open(pages.Page(i), static_cast<unsigned short>(pages.pageSize));
        tried = true;
      }
      if (!opened) break;
      const std::string dir = TableDir(tid, fid);
      failed = dir.empty() || !WritePageSlots(dir, page, n, request->second);
      if (failed) break;
    }
  }
}

}  // namespace

bool DB2BackupImage::CacheSlots(SlotCacheMap slots, const std::string& cachePath) {
  BoundLogger bl("DB2BackupImage::CacheSlots", "%p(%zu tables, cachePath=\"%s\")", static_cast<void*>(this),
                 slots.size(), cachePath.c_str());
  SSlotPass x(*this, slots, cachePath);
  // The alias is one level of the cache: one that could leave it has none.
  if (BackupSlotCache::ImageDir(cachePath, BackupSlotCache::kSlotsDir, x.alias, GetStartTimestamp()).empty()) {
    bl("the alias \"%s\" has no place in the cache", x.alias.c_str());
    bl.SetValue_bool(false);
    return false;
  }
  struct PageCacheRemover {
    SSlotPass& x;
    ~PageCacheRemover() { x.RemovePageCaches(); }
  } remover{x};
  for (x.pass = 1; x.pass <= 2; ++x.pass) {
    x.mappedTid = -1;
    WalkImage(*this, true, [&](DB2BackupObject& object, uint32_t seed) {
      // SMS tables are done in the first pass.
      if (object.GetType() == kSmsData && x.pass == 1)
        x.SmsObject(object);
      else if (object.GetType() == kDmsPages)
        x.DmsObject(object, seed);
      return !x.failed;
    });
    // The second pass only maps DMS table spaces.
    if (x.failed || !x.dmsWanted) break;
  }
  bl.SetValue_bool(!x.failed);
  return !x.failed;
}

void DB2BackupImage::ProcessDMS(const std::vector<unsigned long>& fids) {
  BoundLogger bl("DB2BackupImage::ProcessDMS", "%p(%zu tables)", static_cast<void*>(this), fids.size());
  DB2Page otEmp;
  ReadCachePage(ectData, otEmp, 1);
  const ExtentMapPage objectTable(otEmp);
  m_mTablePageMaps.clear();
  const uint32_t extentSize = static_cast<uint32_t>(m_nSlotExtentSize);
  if (extentSize == 0) throw Exception("QEV0231E", 0, static_cast<int>(objectTable.GetStoredCount()));
  for (unsigned long fid : fids) {
    uint32_t page = 0, slot = 0;
    CalcDmsTbsOtrRid(static_cast<uint32_t>(fid), static_cast<uint32_t>(m_nSlotPageSize), page, slot);
    const uint32_t extent = page / extentSize;
    if (extent >= objectTable.GetEntryCount())
      throw Exception("QEV0231E", static_cast<int>(extent), static_cast<int>(objectTable.GetStoredCount()));
    DB2TablePage otPage;
    ReadCachePage(ectData, otPage, objectTable.GetEntry(extent) + page % extentSize);
    const unsigned short size = slot <= 0xFFFF ? otPage.GetSlotSize(static_cast<unsigned short>(slot)) : 0;
    if (size == 0) {
      bl("table %lu has no object table record", fid);
      continue;
    }
    std::vector<unsigned char> record(size);
    otPage.GetSlotImage(static_cast<unsigned short>(slot), reinterpret_cast<char*>(record.data()));
    const ObjectTableRecord otr(record.data(), size);
    if (otr.GetDataState() == 0) throw Exception("QEV0235E");
    GenerateMapDatPagesL0(m_mPageMap, otr.GetDataExtentAnchor(), false);
    m_mTablePageMaps[fid] = std::move(m_mPageMap);
    m_mPageMap.clear();
  }
}

void DB2BackupImage::GenerateMapDatPagesL0(PageMap& map, unsigned long anchor, bool) {
  LoadEMPL0(map, static_cast<uint32_t>(anchor), static_cast<uint32_t>(m_nSlotExtentSize));
}

void DB2BackupImage::GenerateMapDatPagesL1(PageMap& map, unsigned long first, unsigned long& index, bool) {
  uint32_t counter = static_cast<uint32_t>(index);
  LoadEMPL1(map, static_cast<uint32_t>(first), counter, static_cast<uint32_t>(m_nSlotExtentSize));
  index = counter;
}

void DB2BackupImage::GenerateMapDatPagesL2(PageMap& map, unsigned long first, unsigned long& index, bool) {
  uint32_t counter = static_cast<uint32_t>(index);
  LoadEMPL2(map, static_cast<uint32_t>(first), counter, static_cast<uint32_t>(m_nSlotExtentSize));
  index = counter;
}
