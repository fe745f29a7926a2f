/*
 * Reads the pages of a table straight from the container files of its table space. Open runs the
 * base Open, opens the containers and then copies the table's object-table record, in that order,
 * because the record itself is read through the containers. An object page is found in steps: the
 * record gives the object's extent map page, the map gives a pool page, and the table space map
 * gives a container and a page within it. The container map and the record copy are the state
 * these steps share. Without a record the field getters return 0, which the page readers refuse as
 * an anchor.
 */
#include "db2access/DB2DMSTable.h"

#include <sqlutil.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "db2access/Tablespace.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/Registrator.h"

namespace {

// Object id that the object table's extent map page and its data pages must carry to be accepted.
constexpr uint16_t kSystemObject = 0xFFFF;
constexpr unsigned char kExtentMapClass = 0x40;

// Copies the word with memcpy because the offset need not be aligned. Nothing is checked here: the
// caller must know that the workspace header exists and that the offset lies within the page.
uint32_t WsWord(DB2Page& page, size_t at) {
  uint32_t v;
  std::memcpy(&v, page.GetPageWsHeader() + at, sizeof v);
  return v;
}

}  // namespace

DB2DMSTable::DB2DMSTable() = default;

DB2DMSTable::~DB2DMSTable() { FreeContainers(); }

// Closes the files but leaves the entries in the map; FreeContainers is what deletes them.
void DB2DMSTable::CloseContainers() {
  for (auto& [number, container] : m_Containers) container->CloseFile();
}

// Clearing the map after the deletes leaves no dangling pointers, so a Reset followed by the
// destructor does not free an entry twice.
void DB2DMSTable::FreeContainers() {
  CloseContainers();
  for (auto& [number, container] : m_Containers) delete container;
  m_Containers.clear();
}

void DB2DMSTable::Reset() {
  FreeContainers();
  Table::Reset();
}

void DB2DMSTable::Dump(Registrator&) const {}

bool DB2DMSTable::Close() {
  CloseContainers();
  return true;
}

void DB2DMSTable::GetTableContainersPath(std::vector<std::string>&) {}

bool DB2DMSTable::GetTableName() {
  // The base lookup is needed only while the owner or the name is still missing.
  if (!m_strOwner.isEmpty() && !m_strName.isEmpty()) return true;
  return Table::GetTableName();
}

uint32_t DB2DMSTable::Read32(size_t at) const {
  // The whole word must fit in the record. With a record of 100 bytes, offset 96 is read and
  // offset 100 gives 0.
  if (m_apObjTab.get() == nullptr || at + 4 > m_nObjTabLength) return 0;
  uint32_t v;
  std::memcpy(&v, m_apObjTab.get() + at, sizeof v);
  return v;
}

uint16_t DB2DMSTable::Read16(size_t at) const {
  if (m_apObjTab.get() == nullptr || at + 2 > m_nObjTabLength) return 0;
  uint16_t v;
  std::memcpy(&v, m_apObjTab.get() + at, sizeof v);
  return v;
}

bool DB2DMSTable::IsFirstLayout() const {
  return m_apObjTab.get() != nullptr &&
         objtab::IsFirstLayout(reinterpret_cast<const unsigned char*>(m_apObjTab.get()), m_nObjTabLength);
}

// The record comes in two layouts that place some fields differently. The data anchor, for
// example, is at byte 24 in the first layout and at 12 in the other, while the index, long field
// and LOB data anchors stay where they are.
uint32_t DB2DMSTable::GetDataExtA() const { return Read32(IsFirstLayout() ? 24 : 12); }
uint32_t DB2DMSTable::GetInxExtA() const { return Read32(48); }
uint32_t DB2DMSTable::GetLfExtA() const { return Read32(72); }
uint32_t DB2DMSTable::GetLbExtA() const { return Read32(96); }
uint32_t DB2DMSTable::GetLbaExtA() const { return Read32(IsFirstLayout() ? 120 : 100); }
uint16_t DB2DMSTable::GetInxObjState() const { return Read16(56); }
uint16_t DB2DMSTable::GetLfObjState() const { return Read16(80); }
uint16_t DB2DMSTable::GetLbObjState() const { return Read16(IsFirstLayout() ? 104 : 112); }
uint16_t DB2DMSTable::GetLbaObjState() const { return Read16(IsFirstLayout() ? 128 : 114); }
uint16_t DB2DMSTable::GetDataObjState() const { return Read16(IsFirstLayout() ? 32 : 28); }
uint16_t DB2DMSTable::GetDataPoolId() const { return Read16(IsFirstLayout() ? 20 : 8); }

// Opens the containers in index order and records where page 0 of each begins. A failure ends the
// loop at once; entries already stored stay in the map until Reset, the destructor or a further
// FileOpen replaces them.
bool DB2DMSTable::FileOpen() {
  BoundLogger bl("DB2DMSTable::FileOpen", "%p(void)", static_cast<void*>(this));
  if (m_nFID == 0xFFFF || m_pTablespace == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  const int n = m_pTablespace->GetContainers();
  const int pageSize = GetPageSize();
  if (n <= 0 || pageSize <= 0) {
    bl.SetValue_bool(false);
    return false;
  }
  std::unique_ptr<char[]> scratch(new char[static_cast<size_t>(pageSize)]);
  for (int i = 0; i < n; ++i) {
    SQLB_TBSCONTQRY_DATA* description = m_pTablespace->GetContainer(static_cast<unsigned short>(i));
    if (description == nullptr) {
      bl.SetValue_bool(false);
      return false;
    }
    auto entry = std::make_unique<STableContainer>();
    entry->pContainer = description;
    // strnlen stops at the end of the array, so a name that fills the field without a terminating
    // zero is still read within bounds.
    entry->strPath.assign(description->name, strnlen(description->name, sizeof description->name));
    // A live container is only ever read.
    entry->pFile = std::fopen(entry->strPath.c_str(), "rb");
    if (entry->pFile == nullptr) {
      SetError(ExceptionFileSystem(entry->strPath.c_str(), errno).GetErrorMessage());
      bl.SetValue_bool(false);
      return false;
    }
    // Reading one full page proves that the container is readable and at least a page long. The
    // content is not used.
    if (std::fseek(entry->pFile, 0, SEEK_SET) != 0 ||
        std::fread(scratch.get(), 1, static_cast<size_t>(pageSize), entry->pFile) != static_cast<size_t>(pageSize)) {
      SetError(Exception("QEV0162E").GetErrorMessage());
      entry->CloseFile();
      bl.SetValue_bool(false);
      return false;
    }
    SQLB_POOLCONT_CB cb;
    if (!m_pTablespace->GetContPool(static_cast<uint32_t>(i), cb)) {
      Reg.Write("Return :%s\n", "FALSE");
      entry->CloseFile();
      bl.SetValue_bool(false);
      return false;
    }
    struct stat st;
    // Page 0 must begin inside the file. An offset beyond its end throws instead of returning
    // false, with path, table space, offset and file size in the message; the size is given as -1
    // when fstat fails.
    if (fstat(fileno(entry->pFile), &st) != 0 || cb.page0Offset > static_cast<uint64_t>(st.st_size)) {
      const long long size = fstat(fileno(entry->pFile), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
      entry->CloseFile();
      Exception e("QEV0642E");
      e.AddParm(entry->strPath);
      e.AddParm(GetTID());
      e.AddParm(std::to_string(cb.page0Offset));
      e.AddParm(std::to_string(size));
      throw e;
    }
    if (fseeko(entry->pFile, static_cast<off_t>(cb.page0Offset), SEEK_SET) != 0) {
      entry->CloseFile();
      bl.SetValue_bool(false);
      return false;
    }
    // ReadDMSPage adds this offset to each position, since container pages are counted from page 0
    // and not from the start of the file.
    entry->nBaseOffset = static_cast<int64_t>(ftello(entry->pFile));
    entry->nReserved = 0;
    // Opening again replaces the earlier entry, so its file is closed and its memory freed first.
    // After release the map owns the new entry.
    STableContainer*& slot = m_Containers[static_cast<unsigned short>(i)];
    if (slot != nullptr) {
      slot->CloseFile();
      delete slot;
    }
    slot = entry.release();
  }
  bl.SetValue_bool(true);
  return true;
}

bool DB2DMSTable::RelativePage(uint32_t poolPage, uint32_t& container, uint32_t& containerPage) {
  if (m_pTablespace == nullptr) return false;
  std::vector<TBS_RANGE*>* map = m_pTablespace->GetTbsMap();
  const int extentSize = m_pTablespace->GetExtentSize();
  if (map == nullptr || extentSize <= 0) return false;
  // MapPage takes the container page before the container, the reverse of this method's own
  // parameter order.
  return Tablespace::MapPage(*map, static_cast<uint32_t>(extentSize), poolPage, containerPage, container);
}

bool DB2DMSTable::ReadDMSPage(uint32_t poolPage, DB2Page* page) {
  uint32_t container = 0, containerPage = 0;
  if (page == nullptr || !RelativePage(poolPage, container, containerPage)) return false;
  auto it = m_Containers.find(static_cast<unsigned short>(container));
  // The lookup uses the number cut to 16 bits, so container 65536 would find entry 0. The range
  // test rejects such a result.
  if (container > 0xFFFF || it == m_Containers.end() || it->second->pFile == nullptr) return false;
  const int pageSize = GetPageSize();
  if (pageSize <= 0) return false;
  FILE* file = it->second->pFile;
  // Computed in 64 bits because large containers exceed 32: page 1048576 of 4096 bytes starts at
  // 4294967296. With page 10 and a base offset of 8192 the position is 40960 + 8192 = 49152.
  const int64_t position = int64_t{containerPage} * pageSize + it->second->nBaseOffset;
  if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  return page->Open(file, static_cast<unsigned int>(pageSize));
}

bool DB2DMSTable::ReadPoolPage(DB2TablePage& page, uint32_t poolPage) { return ReadDMSPage(poolPage, &page); }

int64_t DB2DMSTable::MapEntries(DB2Page& map, uint32_t poolPage) {
  if (map.GetHeader() == nullptr || map.GetPageWsHeader() == nullptr) return -1;
  // Room is the number of 4-byte entries that fit behind the headers, or 0 for a page too small,
  // where the unsigned subtraction would wrap. If 1000 bytes remain, room is 250 and a count of
  // 251 is refused with -1.
  const size_t room = map.GetSize() > db2page::kHeaderSize + emp::kFirstEntry
                          ? (map.GetSize() - db2page::kHeaderSize - emp::kFirstEntry) / 4
                          : 0;
  const uint32_t entries = WsWord(map, emp::kEntries);
  if (entries > room) {
    Exception e("QEV0643E");
    e.AddParm(static_cast<int>(poolPage));
    e.AddParm(GetTID());
    e.AddParm(static_cast<int>(entries));
    e.AddParm(static_cast<int>(room));
    SetError(e.GetErrorMessage());
    Reg.WriteStr(GetError().c_str());
    return -1;
  }
  return entries;
}

bool DB2DMSTable::Open(Tablespace* tablespace, unsigned short fid) {
  BoundLogger bl("DB2DMSTable::Open", "%p(Tablespace* pTbs=%p, unsigned short nFID=%d)", static_cast<void*>(this),
                 static_cast<void*>(tablespace), fid);
  // The && chain fixes the order and stops at the first failure. Table ids 0 to 3 are refused, but
  // only after the containers have been opened.
  const bool result = Table::Open(tablespace, fid) && FileOpen() && fid > 3 &&
                      LoadObjectTableRecord(fid, ErrorPoints{79, 99, 123});
  bl.SetValue_bool(result);
  return result;
}

bool DB2DMSTable::LoadObjectTableRecord(unsigned short fid, const ErrorPoints& points) {
  // Pool page 1: the object table's extent map page.
  DB2TablePage map;
  if (!ReadDMSPage(1, &map)) return false;
  if (map.GetHeader() == nullptr || map.GetPoolPageNumber() != 1 || map.GetObjectId() != kSystemObject ||
      map.GetObjectType() != 0 || map.GetObjectClass() != kExtentMapClass)
    throw Exception("QEV0181E", "DB2Table", points.map);
  // Both values start as all ones so that a table id for which no position is set can be
  // recognised below.
  uint32_t otPage = 0xFFFFFFFF, slot = 0xFFFFFFFF;
  CalcDmsTbsOtrRid(fid, static_cast<uint32_t>(GetPageSize()), otPage, slot);
  const uint32_t extentSize = m_nExtentSize;
  if (otPage == 0xFFFFFFFF || slot == 0xFFFFFFFF || extentSize == 0) return false;
  const uint32_t k = otPage / extentSize;
  const int64_t entries = MapEntries(map, 1);
  // A bad count throws here, whereas ReadObjectPage only returns false for it.
  if (entries < 0) {
    Exception e("QEV0643E");
    e.AddParm(1);
    e.AddParm(GetTID());
    e.AddParm(map.GetPageWsHeader() ? static_cast<int>(WsWord(map, emp::kEntries)) : 0);
    e.AddParm(static_cast<int>((map.GetSize() - db2page::kHeaderSize - emp::kFirstEntry) / 4));
    throw e;
  }
  if (k >= entries) throw Exception("QEV0181E", "DB2Table", points.extent);
  // With an extent size of 32, object-table page 70 is in extent 2 at offset 6. If entry 2 holds
  // pool page 224, the record is on pool page 230.
  const uint32_t recordPool = WsWord(map, emp::kFirstEntry + 4 * size_t{k}) + otPage % extentSize;
  DB2TablePage page;
  if (!ReadDMSPage(recordPool, &page)) return false;
  if (page.GetHeader() == nullptr || page.GetObjectId() != kSystemObject || page.GetObjectType() != 0 ||
      page.GetObjectClass() != 0)
    throw Exception("QEV0181E", "DB2Table", points.page);
  const unsigned short length = slot <= 0xFFFF ? page.GetSlotSize(static_cast<unsigned short>(slot)) : 0;
  if (length == 0) return false;
  char* record = new char[length];
  page.GetSlotImage(static_cast<unsigned short>(slot), record);
  // The copy and its length must change together, because Read16 and Read32 use the length as
  // their bound.
  m_apObjTab.release();
  m_apObjTab.set(record);
  m_nObjTabLength = length;
  RegObjTAB(record, length);
  // A state of 0 makes the load fail, though the record copy is kept.
  return GetDataObjState() != 0;
}

bool DB2DMSTable::ReadObjectPage(uint32_t anchor, uint32_t objectPage, DB2Page& page, bool checkPoolPage) {
  // Pool pages 0 and 1 are the table space's own; no object's map is there.
  if (anchor < 2 || m_nExtentSize == 0) return false;
  DB2Page map;
  if (!ReadDMSPage(anchor, &map)) return false;
  const int64_t entries = MapEntries(map, anchor);
  const uint32_t k = objectPage / m_nExtentSize;
  if (entries < 0 || k >= entries) return false;
  // The sum is the extent's first pool page plus the offset within the extent. It is taken in 64
  // bits so that a damaged entry cannot wrap: 4294967290 plus 10 is refused below instead of
  // becoming page 4.
  const uint64_t pool = uint64_t{WsWord(map, emp::kFirstEntry + 4 * size_t{k})} + objectPage - uint64_t{k} * m_nExtentSize;
  if (pool > UINT32_MAX) return false;
  if (!ReadDMSPage(static_cast<uint32_t>(pool), &page)) return false;
  // Compares the number stored in the page with the one asked for, which catches a wrong mapping.
  // A page without a header skips the test.
  if (checkPoolPage && page.GetHeader() != nullptr && page.GetHeader()->poolPageNum != pool) return false;
  return true;
}

bool DB2DMSTable::ReadDatPage(DB2TablePage& page, uint32_t objectPage) {
  return ReadObjectPage(GetDataExtA(), objectPage, page, true);
}

bool DB2DMSTable::ReadInxPage(DB2Page& page, uint32_t objectPage) {
  return ReadObjectPage(GetInxExtA(), objectPage, page, true);
}

bool DB2DMSTable::ReadLfPage(DB2Page& page, uint32_t objectPage) {
  // Passing false accepts the page without comparing its stored pool page number, as ReadLBPage
  // also does.
  return ReadObjectPage(GetLfExtA(), objectPage, page, false);
}

bool DB2DMSTable::ReadLOBAPage(DB2Page& page, uint32_t objectPage) {
  return ReadObjectPage(GetLbaExtA(), objectPage, page, true);
}

bool DB2DMSTable::ReadLBPage(DB2Page& page, uint32_t objectPage) {
  return ReadObjectPage(GetLbExtA(), objectPage, page, false);
}

// Lists the distinct table spaces that hold the table's objects, with that of the data first. Data
// in 3, index in 4 and LOBs in 3 give {3, 4}. Without a record the caller's list is left as it
// was.
void DB2DMSTable::CheckSplitAcross(std::vector<unsigned short>& tablespaces) {
  if (m_apObjTab.get() == nullptr) return;
  tablespaces.clear();
  tablespaces.push_back(GetDataPoolId());
  auto add = [&](uint16_t id) {
    for (unsigned short t : tablespaces)
      if (t == id) return;
    tablespaces.push_back(id);
  };
  if (GetIsIndex()) add(Read16(44));
  if (GetIsLF()) add(Read16(68));
  if (GetIsLOB()) add(Read16(92));
}
