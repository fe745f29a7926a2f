/*
 * Opens a table from its own files, given either one data file or a list of container directories,
 * and applies log records to pages held in memory. Opening by path works out the page size from
 * page 0 and sizes the page list, whose entries stay null until a record on that page is changed.
 * ApplyLogRecord checks a record and passes it to ApplyChange, which inserts, deletes or patches
 * slots in the cached pages. Nothing reaches the files until Save writes the loaded pages.
 */
#include "db2access/DB2FileSMSTable.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/BoundLogger.h"
#include "logs/DB2LogRecord.h"
#include "foundation/CleanVectorP.h"
#include "foundation/Registrator.h"

namespace {
// Smallest data file accepted; half of it is the smallest page size accepted.
constexpr uint32_t kMinimumFile = 2048;
constexpr uint32_t kLargestPage = 32768;
}  // namespace

DB2FileSMSTable::DB2FileSMSTable() = default;

DB2FileSMSTable::~DB2FileSMSTable() { FreePages(); }

void DB2FileSMSTable::FreePages() { CleanVectorP(m_Pages); }

void DB2FileSMSTable::Reset() {
  FreePages();
  m_Directories.clear();
  m_nPageSize = 0;
  m_nTablespaceId = 0xFFFF;
  DB2SMSTable::Reset();
}

void DB2FileSMSTable::OpenFirstContainer(const std::string& base) { EnterContainer(0, base, true, nullptr); }

// The page size is not known beforehand, so page 0 is read twice: first with a tentative size to
// reach its header, then with the size the header gives.
bool DB2FileSMSTable::Open(const char* path) {
  BoundLogger bl("DB2FileSMSTable::Open", "%p(const char* pszPath=%s)", static_cast<void*>(this),
                 path ? path : "(null)");
  Reset();
  m_pDescPage.release();
  if (path == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  std::string base = path;
  // The suffix test is case-sensitive: T1.DAT becomes T1, while T1.dat is kept whole.
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".DAT") == 0) base.resize(base.size() - 4);
  OpenFirstContainer(base);
  auto fail = [&] {
    bl.SetValue_bool(false);
    return false;
  };
  if (!FileOpen()) return fail();
  m_nContainers = 1;
  m_nExtentSize = 1;
  FILE* data = m_Containers[0][eData].pFile;
  if (fseeko(data, 0, SEEK_END) != 0) return fail();
  const int64_t length = ftello(data);
  if (length < kMinimumFile) return fail();
  // A file shorter than the largest page is read whole: 20480 bytes give 20480, and a file of 1 MB
  // gives 32768.
  const uint32_t tentative = length > kLargestPage ? kLargestPage : static_cast<uint32_t>(length);
  if (fseeko(data, 0, SEEK_SET) != 0) return fail();
  auto first = std::make_unique<DB2TablePage>();
  if (!first->Open(data, tentative) || first->GetHeader() == nullptr) return fail();
  m_nFID = first->GetHeader()->objectId;
  m_nTablespaceId = static_cast<unsigned short>(first->GetHeader()->poolId);
  // The data area runs to the end of the page, so its offset plus its length is the page size: 96
  // + 4000 gives 4096.
  const uint32_t pageSize = uint32_t{first->GetHeader()->pageDataOffset} + first->GetHeader()->pageDataLength;
  // The size the header gives must be a page that the file can hold.
  if (pageSize < kMinimumFile / 2 || pageSize > kLargestPage || pageSize > length) return fail();
  m_nPageSize = pageSize;
  auto page0 = std::make_unique<DB2TablePage>();
  if (fseeko(data, 0, SEEK_SET) != 0 || !page0->Open(data, pageSize)) return fail();
  SQLD_DF_HDR_REC* header = page0->GetDataObjectHeaderControl(0);
  if (header == nullptr) return fail();
  // Every data page lies in the one data file: a count beyond it is damage.
  const uint32_t pages = header->pageCount;
  // A file of 40960 bytes with 4096-byte pages holds 10 pages, so a count of 11 is refused before
  // it can size the list.
  if (pages == 0 || pages > static_cast<uint64_t>(length) / pageSize) return fail();
  m_Pages.assign(pages, nullptr);
  // Page 0 must be in the list before the flags below are set, since GetIsIndex reads it there.
  // FreePages releases it later.
  m_Pages[0] = page0.release();
  m_bIndex = GetIsIndex();
  m_bLF = GetIsLF();
  m_bLOB = GetIsLOB();
  const bool result = FileOpen();
  bl.SetValue_bool(result);
  return result;
}

bool DB2FileSMSTable::Open(std::vector<std::string>& directories, uint32_t containers, uint32_t extentSize,
                           uint32_t pageSize, unsigned short tablespaceId, unsigned short fid, uint32_t seed) {
  BoundLogger bl("DB2FileSMSTable::Open", "%p(std::vector<std::string>& directories, unsigned short nTID=%d, unsigned short nFID=%d)",
                 static_cast<void*>(this), tablespaceId, fid);
  // The all-ones values stand for unset ids, seed and extent size and are refused. The container
  // count is limited to 65535 because the index is passed on as an unsigned short.
  if (directories.size() != containers || containers == 0 || containers > 0xFFFF || extentSize == 0 ||
      extentSize == 0xFFFFFFFF || tablespaceId == 0xFFFF || fid == 0xFFFF || seed == 0xFFFFFFFF) {
    bl.SetValue_bool(false);
    return false;
  }
  m_Directories = directories;
  m_nTablespaceId = tablespaceId;
  m_nFID = fid;
  m_nDBSeed = seed;
  m_nPageSize = pageSize;
  m_nContainers = containers;
  m_nExtentSize = extentSize;
  for (uint32_t i = 0; i < containers; ++i) EnterContainer(static_cast<unsigned short>(i), directories[i], false, nullptr);
  const bool result = FileOpen();
  bl.SetValue_bool(result);
  return result;
}

bool DB2FileSMSTable::GetIsIndex() {
  if (m_Pages.empty() || m_Pages[0] == nullptr) return false;
  SQLD_TDIRREC* directory = m_Pages[0]->GetTableDirectoryRecord();
  // The mark occupies bytes 6 and 7, so a record shorter than 8 bytes cannot hold it and counts as
  // having no index.
  if (directory == nullptr || directory->rec_hdr.rec_length < 8) return false;
  uint16_t mark;
  std::memcpy(&mark, reinterpret_cast<const char*>(directory) + 6, sizeof mark);
  return mark != 0;
}

namespace {
// The column array begins 8 bytes into the description. One column of a listed type is enough, and
// a missing description gives false.
bool HasColumnOf(SQLD_TDESCREC* description, std::initializer_list<uint16_t> types) {
  if (description == nullptr) return false;
  const auto* columns = reinterpret_cast<const SQLD_COLUMN*>(reinterpret_cast<const char*>(description) + 8);
  for (unsigned i = 0; i < description->numColumns; ++i)
    for (uint16_t t : types)
      if (columns[i].descr.type == t) return true;
  return false;
}
}  // namespace

bool DB2FileSMSTable::GetIsLF() { return HasColumnOf(GetTableDescription(), {260, 514}); }

bool DB2FileSMSTable::GetIsLOB() { return HasColumnOf(GetTableDescription(), {264, 265, 515}); }

bool DB2FileSMSTable::ReadInxPage(DB2Page& page, uint32_t objectPage) {
  // The object is read only if page 0 says that the table has an index; the long field and LOB
  // readers test for their objects in the same way.
  return GetIsIndex() && ReadObject(eIndex, objectPage, page);
}

bool DB2FileSMSTable::ReadLfPage(DB2Page& page, uint32_t objectPage) {
  return GetIsLF() && ReadObject(eLongField, objectPage, page);
}

bool DB2FileSMSTable::ReadLOBAPage(DB2Page& page, uint32_t objectPage) {
  return GetIsLOB() && ReadObject(eLobAlloc, objectPage, page);
}

bool DB2FileSMSTable::ApplyLogRecord(DB2LogRecord* record) {
  BoundLogger bl("DB2FileSMSTable::ApplyLogRecord", "%p(DB2LogRecord* pRecord=%p)", static_cast<void*>(this),
                 static_cast<void*>(record));
  if (record == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  const unsigned short function = record->GetFunctionId();
  // Inserts, deletes and plain updates must pass their own validity test first. Masked updates are
  // checked in ApplyChange, against the stored slot.
  if (((function == IF_INSERT_RECORD || function == IF_DELETE_RECORD) && !record->IsValidInsDel()) ||
      (function == IF_UPDATE_RECORD && !record->IsValidUpdate())) {
    bl.SetValue_bool(false);
    return false;
  }
  char* image = nullptr;
  unsigned short length = 0;
  // For the other functions the image stays null and its length 0, as ApplyChange does not use
  // them there.
  if (function == IF_INSERT_RECORD || function == IF_UPDATE_RECORD) length = record->GetFinalDataImage(&image);
  const bool result = ApplyChange(function, record->GetRID(), image, length, record->GetMaskOffset(),
                                  record->GetMask(), record->GetMaskLength());
  bl.SetValue_bool(result);
  return result;
}

bool DB2FileSMSTable::ApplyChange(unsigned short function, uint32_t rid, const char* image, uint32_t imageLength,
                                  uint32_t maskOffset, const char* mask, uint32_t maskLength) {
  switch (function) {
    case IF_DELETE_RECORD:
      DeleteRecord(rid);
      return true;
    case IF_INSERT_RECORD:
    case IF_UPDATE_RECORD:
      InsertRecord(rid, image, imageLength);
      return true;
    case IF_FULL_MASKED_UPDATE_RECORD:
    case IF_PARTIAL_MASKED_UPDATE_RECORD: {
      // A record id holds the slot in its low byte and the page above it: 773 is page 3, slot 5.
      const uint32_t page = rid / 256;
      const int slot = static_cast<int>(rid % 256);
      const unsigned short oldLength = GetSlotSize(page, slot);
      if (oldLength == 0 || oldLength > kLargestPage || m_nPageSize == 0) return false;
      // Zero-filled to a full page, so mask bytes that reach past the old image are combined with
      // zeros and stored as they are.
      std::vector<char> buffer(m_nPageSize, 0);
      if (!GetSlotImage(page, slot, buffer.data(), buffer.size())) return false;
      // A mask can lengthen the record but not shorten it. An old length of 100 with 20 mask bytes
      // at offset 90 gives 110.
      const uint32_t newLength = std::max<uint32_t>(maskOffset + maskLength, oldLength) & 0xFFFF;
      // The end of the mask is tested in 64 bits, since the 32-bit sum above could wrap and look
      // small.
      if (newLength > m_nPageSize || uint64_t{maskOffset} + maskLength > buffer.size() || (maskLength && !mask))
        return false;
      // The mask is the XOR of old and new bytes, so old 0x41 with mask 0x03 becomes 0x42.
      for (uint32_t i = 0; i < maskLength; ++i) buffer[maskOffset + i] ^= mask[i];
      InsertRecord(rid, buffer.data(), newLength);
      return true;
    }
    default:
      // Other functions leave the pages unchanged and count as applied.
      return true;
  }
}

bool DB2FileSMSTable::InsertRecord(uint32_t rid, const char* data, uint32_t length) {
  const uint32_t p = rid / 256;
  const unsigned short s = static_cast<unsigned short>(rid % 256);
  if (p >= m_Pages.size() || data == nullptr || length == 0) return false;
  // The page is read from the file on its first change only. Later changes must work on the cached
  // copy, or earlier ones would be lost.
  if (m_Pages[p] == nullptr) {
    auto page = std::make_unique<DB2TablePage>();
    if (!ReadDatPage(*page, p)) return false;
    m_Pages[p] = page.release();
  }
  // The first three slots of page 0 cannot be changed through a record id; 3 is the lowest id
  // accepted.
  if (p == 0 && s <= 2) return false;
  return m_Pages[p]->SetSlotImage(s, data, length);
}

bool DB2FileSMSTable::DeleteRecord(uint32_t rid) {
  const uint32_t p = rid / 256;
  const unsigned short s = static_cast<unsigned short>(rid % 256);
  if (p >= m_Pages.size()) return false;
  if (m_Pages[p] == nullptr) {
    auto page = std::make_unique<DB2TablePage>();
    if (!ReadDatPage(*page, p)) return false;
    m_Pages[p] = page.release();
  }
  if (p == 0 && s <= 2) return false;
  // DeleteSlot also needs page 0, whichever page the record is on.
  if (m_Pages[0] == nullptr) return false;
  return m_Pages[p]->DeleteSlot(*m_Pages[0], s);
}

bool DB2FileSMSTable::Save() {
  for (DB2TablePage* page : m_Pages) {
    // Pages that were loaded but not changed are written too. A failed write stops the loop, with
    // the pages before it already written.
    if (page != nullptr && !WriteDatPage(*page, false, false)) return false;
  }
  return true;
}
