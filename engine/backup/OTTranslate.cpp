#include "backup/OTTranslate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "backup/ExtentMapPage.h"
#include "db2access/DB2PageFormat.h"
#include "db2access/Tablespace.h"
#include "db2access/TablespaceFormat.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(OTTranslate);

#define OT_INTERNAL_ERROR() throw Exception("QEV0181E", "DB2ObjTranslator", __LINE__)

namespace {

constexpr uint16_t kObjectTableId = 0xFFFF;
constexpr unsigned char kExtentMapClass = 0x40;

// The 16-bit fields of an object-table record that name its table and the
// table spaces and ids of its objects, by layout.
struct RecordLayout {
  size_t tidAt;
  size_t fidAt;
  size_t descriptors;
  size_t poolAt[4];
  size_t objectAt[4];
  size_t presenceAt[4];
  size_t end;  // bytes the record must hold
};
constexpr RecordLayout kV7 = {20, 22, 4, {44, 68, 92, 116}, {46, 70, 94, 118}, {56, 80, 104, 128}, 130};
constexpr RecordLayout kV8 = {8, 10, 3, {44, 68, 92, 0}, {46, 70, 94, 0}, {56, 80, 112, 0}, 114};

uint16_t Get16(const std::vector<char>& record, size_t at) {
  uint16_t v;
  std::memcpy(&v, record.data() + at, sizeof v);
  return v;
}
void Put16(std::vector<char>& record, size_t at, uint16_t v) { std::memcpy(record.data() + at, &v, sizeof v); }

bool IsLoaded(DB2Page& page) { return page.GetPage() != nullptr && page.GetHeader() != nullptr; }

// The first slot of a page that holds a table's record: object page 0
// keeps the object table's control records in slots 0 to 3, every other
// multiple of 500 a free-space control record in slot 0.
unsigned FirstTableSlot(uint32_t objectPage) {
  if (objectPage == 0) return 4;
  return objectPage % db2page::kFreeSpaceGroup == 0 ? 1 : 0;
}

// Closes the file and removes it unless it was kept.
class PageFile {
 public:
  explicit PageFile(const std::string& name) : m_name(name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      m_file = ::fdopen(fd, "w+b");
      if (m_file == nullptr) {
        ::close(fd);
        ::unlink(name.c_str());
      }
    }
  }
  ~PageFile() {
    if (m_file != nullptr) std::fclose(m_file);
    if (!m_keep && m_file != nullptr) ::unlink(m_name.c_str());
  }
  FILE* Get() const { return m_file; }
  // Closes the file and keeps it: 0, or the system error that kept the
  // last bytes from the disk (the file is removed then).
  int Keep() {
    int err = 0;
    if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0) err = errno != 0 ? errno : EIO;
    if (std::fclose(m_file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    m_file = nullptr;
    if (err == 0) {
      m_keep = true;
      return 0;
    }
    ::unlink(m_name.c_str());
    return err;
  }

 private:
  std::string m_name;
  FILE* m_file = nullptr;
  bool m_keep = false;
};

// A step of writing the file failed (err: errno right after it). Where the
// stream met an error of the file system (a full disk), that error is the
// cause; otherwise the page could not be written as asked.
[[noreturn]] void ThrowWriteFailure(FILE* file, const std::string& name, int err) {
  if (file != nullptr && std::ferror(file) != 0) throw ExceptionFileSystem(name.c_str(), err != 0 ? err : EIO);
  throw Exception("QEV0113E", name.c_str());
}

}  // namespace

struct OTTranslate::Move {
  uint32_t page = 0;
  uint16_t slot = 0;
  std::vector<char> record;
};

OTTranslate::~OTTranslate() = default;

bool OTTranslate::PairFidSortCriterion(const FidPair& a, const FidPair& b) {
  return a.second != b.second ? a.second < b.second : a.first < b.first;
}

void OTTranslate::SetObjTblEMP(DB2TablePage& page) {
  BoundLogger bl("OTTranslate::SetObjTblEMP", "%p(DB2TablePage& page=%p)", static_cast<void*>(this),
                 static_cast<void*>(&page));
  if (!IsLoaded(page) || page.GetPoolPageNumber() != 1 || page.GetObjectId() != kObjectTableId ||
      page.GetObjectType() != 0 || page.GetObjectClass() != kExtentMapClass)
    OT_INTERNAL_ERROR();
  m_EMP = page;
}

void OTTranslate::AddObjTblPage(DB2TablePage& page) {
  BoundLogger bl("OTTranslate::AddObjTblPage", "%p(DB2TablePage& page=%p)", static_cast<void*>(this),
                 static_cast<void*>(&page));
  if (!IsLoaded(page) || page.GetObjectId() != kObjectTableId || page.GetObjectType() != 0 ||
      page.GetObjectClass() != 0)
    OT_INTERNAL_ERROR();
  m_mPages[page.GetObjectPageNumber()] = page;
}

bool OTTranslate::ValidateEMPPage() {
  BoundLogger bl("OTTranslate::ValidateEMPPage", "%p(void)", static_cast<void*>(this));
  if (!IsLoaded(m_EMP)) OT_INTERNAL_ERROR();
  const ExtentMapPage map(m_EMP);
  const bool r = m_mPages.size() <= static_cast<uint64_t>(map.GetEntryCount()) * m_nExtentSize;
  Reg.Write("object table: %u pages, %u extents of %u pages\n", static_cast<unsigned>(m_mPages.size()),
            map.GetEntryCount(), m_nExtentSize);
  bl.SetValue_bool(r);
  return r;
}

bool OTTranslate::ValidateOTPage(DB2TablePage& page) {
  if (!IsLoaded(page) || m_nExtentSize == 0) OT_INTERNAL_ERROR();
  const ExtentMapPage map(m_EMP);
  const uint32_t objectPage = page.GetObjectPageNumber();
  const uint32_t extent = objectPage / m_nExtentSize;
  return extent < map.GetEntryCount() &&
         static_cast<uint64_t>(map.GetEntry(extent)) + objectPage % m_nExtentSize == page.GetPoolPageNumber();
}

OTTranslate::Move OTTranslate::Prepare(const FidPair& pair, uint16_t targetTid) {
  const uint16_t sourceFid = pair.first, targetFid = pair.second;
  Move move;
  uint32_t page = 0xFFFFFFFF, slot = 0xFFFFFFFF;
  CalcDmsTbsOtrRid(targetFid, m_nPageSize, page, slot);
  // The target slot must lie on a page of the object table that the image
  // holds, and must not be one of its control slots.
  auto targetPage = m_mPages.find(page);
  if (slot > 0xFFFF || targetPage == m_mPages.end() || slot < FirstTableSlot(page) ||
      slot >= targetPage->second.GetSlotCount()) {
    Exception e("QEV0259E", sourceFid);
    e.AddParm(targetFid).AddParm(targetTid).AddParm(static_cast<int>(page));
    throw e;
  }
  move.page = page;
  move.slot = static_cast<uint16_t>(slot);

  CalcDmsTbsOtrRid(sourceFid, m_nPageSize, page, slot);
  auto source = m_mPages.find(page);
  const unsigned short length =
      source != m_mPages.end() && slot <= 0xFFFF ? source->second.GetSlotSize(static_cast<unsigned short>(slot)) : 0;
  const uint32_t tid = source != m_mPages.end() ? source->second.GetPoolId() : 0;
  if (length < objtab::kMarkAt + sizeof objtab::kMark) throw Exception("QEV0257E", static_cast<int>(tid), sourceFid);
  move.record.assign(length, 0);
  source->second.GetSlotImage(static_cast<unsigned short>(slot), move.record.data());
  const RecordLayout& layout =
      objtab::IsFirstLayout(reinterpret_cast<const unsigned char*>(move.record.data()), length) ? kV7 : kV8;
  if (length < layout.end) throw Exception("QEV0257E", static_cast<int>(tid), sourceFid);

  const uint16_t tableTid = Get16(move.record, layout.tidAt);
  for (size_t d = 0; d < layout.descriptors; ++d)
    if (Get16(move.record, layout.poolAt[d]) != tableTid)
      throw Exception("QEV0256E", tableTid, Get16(move.record, layout.fidAt));
  Put16(move.record, layout.tidAt, targetTid);
  Put16(move.record, layout.fidAt, targetFid);
  for (size_t d = 0; d < layout.descriptors; ++d) {
    Put16(move.record, layout.poolAt[d], targetTid);
    if (Get16(move.record, layout.presenceAt[d]) != 0) Put16(move.record, layout.objectAt[d], targetFid);
  }
  return move;
}

bool OTTranslate::Translate(const std::string& fileName, uint16_t targetTid, std::vector<FidPair>& pairs) {
  BoundLogger bl("OTTranslate::Translate", "%p(const std::string& fileName=\"%s\", sqluint16 targetTid=%d)",
                 static_cast<void*>(this), fileName.c_str(), targetTid);
  if (!ValidateEMPPage()) OT_INTERNAL_ERROR();
  for (auto& [number, page] : m_mPages) {
    (void)number;
    if (!ValidateOTPage(page)) OT_INTERNAL_ERROR();
  }
  std::sort(pairs.begin(), pairs.end(), PairFidSortCriterion);
  // Every pair is checked and its record translated before the file is
  // made: the pairs are in FID order, which is not the order of the pages.
  std::multimap<uint32_t, Move> moves;
  for (const FidPair& pair : pairs) {
    Move move = Prepare(pair, targetTid);
    Reg.Write("TMap: FID %d -> %d, object table page %u slot %d\n", pair.first, pair.second, move.page, move.slot);
    moves.emplace(move.page, std::move(move));
  }

  PageFile file(fileName);
  if (file.Get() == nullptr) throw Exception("QEV0113E", fileName.c_str());
  DB2TablePage fscr;
  for (auto& [number, stored] : m_mPages) {
    DB2TablePage work(stored);
    if (number % db2page::kFreeSpaceGroup == 0) {
      errno = 0;
      if (number != 0 && !UpdateFSCR(file.Get(), fscr)) ThrowWriteFailure(file.Get(), fileName, errno);
      fscr = work;
    }
    ClearPage(work, fscr);
    work.SetPoolId(targetTid);
    auto [first, last] = moves.equal_range(number);
    for (auto it = first; it != last; ++it) {
      const auto* record = reinterpret_cast<const SQLD_REC_HDR*>(it->second.record.data());
      if (!work.SetSlotImage(fscr, it->second.slot, record)) OT_INTERNAL_ERROR();
    }
    errno = 0;
    if (!WritePage(file.Get(), work)) ThrowWriteFailure(file.Get(), fileName, errno);
  }
  errno = 0;
  if (!m_mPages.empty() && !UpdateFSCR(file.Get(), fscr)) ThrowWriteFailure(file.Get(), fileName, errno);
  if (const int err = file.Keep(); err != 0) throw ExceptionFileSystem(fileName.c_str(), err);
  bl.SetValue_bool(true);
  return true;
}

void OTTranslate::ClearPage(DB2TablePage& page, DB2TablePage& fscrPage) {
  const unsigned count = page.GetSlotCount();
  for (unsigned slot = FirstTableSlot(page.GetObjectPageNumber()); slot < count; ++slot)
    page.DeleteSlot(fscrPage, static_cast<unsigned short>(slot));
}

bool OTTranslate::ReadPage(FILE* file, DB2TablePage& page, uint32_t n) {
  if (file == nullptr || m_nPageSize == 0) return false;
  if (fseeko(file, static_cast<off_t>(n) * m_nPageSize, SEEK_SET) != 0) return false;
  return page.Open(file, m_nPageSize) && IsLoaded(page);
}

bool OTTranslate::WritePage(FILE* file, DB2Page& page) {
  if (file == nullptr || !IsLoaded(page)) return false;
  const uint32_t objectPage = page.GetHeader()->objectPageNum;
  // The on-disk form is made in a buffer and written here, so that errno
  // is the write's own when it fails.
  std::vector<char> bytes(page.GetSize());
  try {
    page.Write(static_cast<void*>(bytes.data()));
  } catch (const Exception&) {
    return false;
  }
  if (fseeko(file, static_cast<off_t>(objectPage) * m_nPageSize, SEEK_SET) != 0) return false;
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool OTTranslate::UpdateFSCR(FILE* file, DB2TablePage& fscrPage) {
  if (!IsLoaded(fscrPage)) return false;
  const uint32_t n = fscrPage.GetObjectPageNumber();
  const unsigned short slot = n == 0 ? 1 : 0;
  DB2TablePage onFile;
  if (!ReadPage(file, onFile, n)) return false;
  const unsigned short length = fscrPage.GetSlotSize(slot);
  if (length == 0) return false;
  std::vector<char> record(length);
  fscrPage.GetSlotImage(slot, record.data());
  return onFile.SetSlotImage(slot, record.data(), length) && WritePage(file, onFile);
}
