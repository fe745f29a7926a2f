/*
 * Reads and edits a slotted data page in its buffer: 2-byte directory entries start the record
 * area, records fill it from the end, and free space lies between. Lookups go through LookUp,
 * which turns a slot number into a checked offset and length. SetSlotImage overwrites a record
 * where it stands or places it at the top of the free space, after Compact has gathered the gaps
 * if that space is too small. The overloads taking fscrPage also post the new free byte count
 * there. Cached pointers aim into the buffer: Reset drops them, RefreshControlRecords re-aims
 * them.
 */
#include "db2access/DB2TablePage.h"

#include <algorithm>
#include <type_traits>
#include <cstring>
#include <vector>

#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2TablePage);

// A macro rather than a function, so that __LINE__ names the line that throws.
#define TABLEPAGE_ERROR() throw Exception("QEV0181E", "DB2TablesPage", __LINE__)

namespace {
// The length sits in bytes 2 and 3 of a record. It is copied out with memcpy because a record may
// start at an odd offset.
uint16_t RecordLength(const char* record) {
  uint16_t v;
  std::memcpy(&v, record + 2, sizeof v);
  return v;
}
}  // namespace

DB2TablePage::DB2TablePage() {
  BoundLogger bl("DB2TablePage::DB2TablePage", "%p(void)", static_cast<void*>(this));
}

// The cached views are not taken over from that: they start out null, and DataHeader derives the
// header from this object's own m_pchPage.
DB2TablePage::DB2TablePage(const DB2TablePage& that) : DB2Page(that) {
  BoundLogger bl("DB2TablePage::DB2TablePage", "%p(const DB2TablePage& that=*%p)", static_cast<void*>(this),
                 static_cast<const void*>(&that));
  DataHeader();
}

DB2TablePage::~DB2TablePage() {
  BoundLogger bl("DB2TablePage::~DB2TablePage", "%p(void)", static_cast<void*>(this));
}

// The slot numbers of the control records may stay as they are, since they are read just for a
// cached pointer that is not null.
void DB2TablePage::Reset() {
  BoundLogger bl("DB2TablePage::Reset", "%p(void)", static_cast<void*>(this));
  DB2Page::Reset();
  m_pDataPageHeader = nullptr;
  m_pDFHdrRec = nullptr;
  m_pFreeSpRec = nullptr;
  m_pTDirRec = nullptr;
  m_pTDescRec = nullptr;
}

DB2TablePage& DB2TablePage::operator=(const DB2TablePage& that) {
  BoundLogger bl("DB2TablePage::operator=", "%p(const DB2TablePage& that=%p)", static_cast<void*>(this),
                 static_cast<const void*>(&that));
  // Self-assignment has to be skipped, as Reset would otherwise clear the source before it is
  // copied.
  if (this != &that) {
    Reset();
    DB2Page::operator=(that);
    DataHeader();
  }
  bl.SetValue_ptr("DB2TablePage&", this);
  return *this;
}

DB2TablePage& DB2TablePage::operator=(const DB2Page& that) {
  Open(that);
  return *this;
}

// The result tells whether the page passes IsBPSPage, but a page that fails the test has still
// been taken over. Reset must come before the assignment because DataHeader fills in a null
// pointer and would keep an old one.
bool DB2TablePage::Open(const DB2Page& page) {
  BoundLogger bl("DB2TablePage::Open", "%p(const DB2Page& Page=%p)", static_cast<void*>(this),
                 static_cast<const void*>(&page));
  if (this != &page) {
    Reset();
    DB2Page::operator=(page);
    DataHeader();
  }
  bool r = IsBPSPage();
  bl.SetValue_bool(r);
  return r;
}

bool DB2TablePage::Open(FILE* fTable, unsigned int nSize) {
  BoundLogger bl("DB2TablePage::Open", "%p(FILE *fTable=%p, size_t nSize=%d)", static_cast<void*>(this),
                 static_cast<void*>(fTable), nSize);
  // The file position is logged before the read moves it; a null file is logged as 0.
  Reg.Write("DB2TablePage::Open read page: 0x%X\n", fTable ? static_cast<unsigned>(ftell(fTable)) : 0u);
  Reset();
  bool r = DB2Page::Open(fTable, nSize) && IsBPSPage();
  if (r) DataHeader();
  bl.SetValue_bool(r);
  return r;
}

bool DB2TablePage::Open(char* pchPage, unsigned short nSize, bool copy) {
  BoundLogger bl("DB2TablePage::Open", "%p(char* pchPage=%p, sqluint16 nSize=%d)", static_cast<void*>(this),
                 static_cast<void*>(pchPage), nSize);
  Reset();
  bool r = DB2Page::Open(pchPage, nSize, copy) && IsBPSPage();
  if (r) DataHeader();
  bl.SetValue_bool(r);
  return r;
}

// Asks for a copy, because the setters of this class write through m_pchPage and the caller's
// bytes are const.
bool DB2TablePage::Open(const char* pchPage, unsigned short nSize) {
  return Open(const_cast<char*>(pchPage), nSize, true);
}

void DB2TablePage::Close() {
  BoundLogger bl("DB2TablePage::Close", "%p(void)", static_cast<void*>(this));
  DB2Page::Close();
  Reset();
}

void DB2TablePage::Dump(Registrator& reg) const {
  reg.WriteStr("DB2TablePage::Dump(...)");
  reg.NextLevel();
  DB2Page::Dump(reg);
  reg.PrevLevel();
}

// Finds the header on first use and keeps it. A page shorter than kRecordAreaAt has no room for it
// and yields null, which the other methods take as "no slots here".
SQLD_DPG_DATA* DB2TablePage::DataHeader() {
  if (m_pDataPageHeader == nullptr && m_pHeader != nullptr && m_nSize >= db2page::kRecordAreaAt)
    m_pDataPageHeader = reinterpret_cast<SQLD_DPG_DATA*>(m_pchPage + db2page::kHeaderSize);
  return m_pHeader != nullptr ? m_pDataPageHeader : nullptr;
}

SQLD_DPG_DATA* DB2TablePage::GetDataPageHeader() {
  BoundLogger bl("DB2TablePage::GetDataPageHeader", "%p(void)", static_cast<void*>(this));
  SQLD_DPG_DATA* r = DataHeader();
  bl.SetValue_ptr("SQLD_DPG_DATA*", r);
  return r;
}

// Caps the stored count by the 2-byte entries that fit behind kRecordAreaAt. If 100 bytes follow
// it, a slotCount of 60 gives 50.
unsigned DB2TablePage::SlotCountInPage() {
  SQLD_DPG_DATA* dh = DataHeader();
  if (dh == nullptr) return 0;
  unsigned room = (m_nSize - db2page::kRecordAreaAt) / 2;
  return std::min<unsigned>(dh->slotCount, room);
}

// Makes no range check of its own: nSlot must be below SlotCountInPage.
int16_t DB2TablePage::SlotEntry(unsigned nSlot) const {
  int16_t e;
  std::memcpy(&e, m_pchPage + db2page::kRecordAreaAt + 2 * nSlot, sizeof e);
  return e;
}

void DB2TablePage::SetSlotEntry(unsigned nSlot, int16_t entry) {
  std::memcpy(m_pchPage + db2page::kRecordAreaAt + 2 * nSlot, &entry, sizeof entry);
}

// Sorts a slot into three states. A number past slotCount, the empty marker and offset 0 read as
// empty; 0 can't be a record because the directory itself starts there. An entry outside the page,
// a negative offset, or a record that doesn't fit the page reads as bad, so that callers can warn
// and leave it alone.
DB2TablePage::SlotRecord DB2TablePage::LookUp(unsigned nSlot) {
  SlotRecord s;
  SQLD_DPG_DATA* dh = DataHeader();
  if (dh == nullptr || nSlot >= dh->slotCount) return s;
  if (nSlot >= SlotCountInPage()) {
    s.state = eBad;
    return s;
  }
  const int16_t entry = SlotEntry(nSlot);
  if (entry == db2page::kEmptySlot || entry == 0) return s;
  s.state = eBad;
  if (entry < 0) return s;
  const unsigned at = db2page::kRecordAreaAt + static_cast<unsigned>(entry);
  // The record header must lie inside the page before its length field may be read; the length is
  // then tested in turn.
  if (at + sizeof(SQLD_REC_HDR) > m_nSize) return s;
  const unsigned length = RecordLength(m_pchPage + at);
  if (length < sizeof(SQLD_REC_HDR) || at + length > m_nSize) return s;
  s.state = eUsed;
  s.offset = static_cast<unsigned>(entry);
  s.length = length;
  return s;
}

// The stored data length counts from behind the page header and is capped by the real page size,
// so a wrong value can't lead past the buffer. The result is an offset, not a size, hence the
// final minus 1.
int DB2TablePage::AreaEnd() {
  SQLD_DPG_DATA* dh = DataHeader();
  if (dh == nullptr) return -1;
  const int dataLength = std::min<int>(m_pHeader->pageDataLength, m_nSize - static_cast<int>(db2page::kHeaderSize));
  return dataLength - static_cast<int>(db2page::kDataHeaderSize) - 1;
}

unsigned short DB2TablePage::GetSlotCount() {
  BoundLogger bl("DB2TablePage::GetSlotCount", "%p(void)", static_cast<void*>(this));
  SQLD_DPG_DATA* dh = DataHeader();
  unsigned short r = dh != nullptr ? dh->slotCount : 0;
  bl.SetValue_int(r);
  return r;
}

// Returns 0 both for an empty slot and for a bad one; the warning in the log is what tells them
// apart.
unsigned short DB2TablePage::GetSlotSize(unsigned short nSlot) {
  BoundLogger bl("DB2TablePage::GetSlotSize", "%p(sqluint16 nSlot=%d)", static_cast<void*>(this), nSlot);
  SlotRecord s = LookUp(nSlot);
  if (s.state == eBad) Reg.Write("WARNING: slot %d does not lie inside the page\n", nSlot);
  unsigned short r = s.state == eUsed ? static_cast<unsigned short>(s.length) : 0;
  bl.SetValue_int(r);
  return r;
}

// The pointer leads into the page buffer, not to a copy. It goes stale once a store moves records
// or the page is reset.
char* DB2TablePage::GetSlotImage(unsigned short nSlot) {
  BoundLogger bl("DB2TablePage::GetSlotImage", "%p(sqluint16 nSlot=%d)", static_cast<void*>(this), nSlot);
  SlotRecord s = LookUp(nSlot);
  if (s.state == eBad) Reg.Write("WARNING: slot %d does not lie inside the page\n", nSlot);
  char* r = s.state == eUsed ? RecordAt(s.offset) : nullptr;
  bl.SetValue_ptr("char*", r);
  return r;
}

// The caller's buffer must hold at least GetSlotSize(nSlot) bytes, as its size is not passed in. A
// null buffer throws, while an empty or bad slot copies nothing and returns 0.
unsigned short DB2TablePage::GetSlotImage(unsigned short nSlot, char* pchImage) {
  BoundLogger bl("DB2TablePage::GetSlotImage", "%p(sqluint16 nSlot=%d, char* pchImage=%p)",
                 static_cast<void*>(this), nSlot, static_cast<void*>(pchImage));
  if (pchImage == nullptr) TABLEPAGE_ERROR();
  SlotRecord s = LookUp(nSlot);
  if (s.state == eBad) Reg.Write("WARNING: slot %d does not lie inside the page\n", nSlot);
  unsigned short r = 0;
  if (s.state == eUsed) {
    std::memmove(pchImage, RecordAt(s.offset), s.length);
    r = static_cast<unsigned short>(s.length);
  }
  bl.SetValue_int(r);
  return r;
}

// Dry run for Compact that changes nothing. The skipped slot is left out because its old record is
// about to be replaced. Beyond the checks of LookUp, the other records must lie between the
// directory and AreaEnd and must not overlap. With areaEnd 99, 3 slots and 60 bytes of other
// records, a new record of 30 leaves 99 - 60 - 30 + 1 = 10, enough for the 6 directory bytes; one
// of 35 leaves 5 and is refused.
bool DB2TablePage::FitsCompacted(unsigned skipSlot, uint32_t newLength) {
  const int areaEnd = AreaEnd();
  if (areaEnd < 0) return false;
  const unsigned count = DataHeader()->slotCount;
  std::vector<std::pair<unsigned, unsigned>> records;  // offset, length
  uint32_t total = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (i == skipSlot) continue;
    SlotRecord s = LookUp(i);
    if (s.state == eEmpty) continue;
    if (s.state == eBad || s.offset < 2 * count || s.offset + s.length - 1 > static_cast<unsigned>(areaEnd))
      return false;
    records.emplace_back(s.offset, s.length);
    total += s.length;
  }
  // Once sorted by offset, comparing neighbours is enough to find an overlap. Two slots sharing
  // one record are caught as well.
  std::sort(records.begin(), records.end());
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i - 1].first + records[i - 1].second > records[i].first) return false;  // records overlap
  // Computed in 64 bits, so that a shortfall turns negative instead of wrapping to a large number.
  return static_cast<int64_t>(areaEnd) - total - newLength + 1 >= static_cast<int64_t>(2 * count);
}

// Repeatedly takes the highest record not yet placed and slides it up against the one placed
// before. Working from the end down means no record lands on one still waiting. With area end 99
// and records at 40 (10 bytes) and 70 (20 bytes), the second moves to 80, the first to 70, and
// topOfFreeSpace becomes 69. The free byte total stays the same, since gaps merely change place.
bool DB2TablePage::Compact(unsigned skipSlot, uint32_t newLength) {
  if (!FitsCompacted(skipSlot, newLength)) return false;
  SQLD_DPG_DATA* dh = DataHeader();
  const unsigned count = dh->slotCount;
  int top = AreaEnd();
  for (;;) {
    int best = -1;
    int bestEntry = 0;
    for (unsigned i = 0; i < count; ++i) {
      if (i == skipSlot) continue;
      int e = SlotEntry(i);
      // Placed records lie above top and drop out here, which is what ends the loop; empty entries
      // must not count as offsets either.
      if (e > 0 && e < top && e > bestEntry) {
        best = static_cast<int>(i);
        bestEntry = e;
      }
    }
    if (best < 0) break;
    const int length = RecordLength(RecordAt(static_cast<unsigned>(bestEntry)));
    top -= length;
    if (top + 1 > bestEntry) {
      // Source and target may overlap, as when 20 bytes move from 70 to 80, so this has to be
      // memmove.
      std::memmove(RecordAt(static_cast<unsigned>(top + 1)), RecordAt(static_cast<unsigned>(bestEntry)),
                   static_cast<size_t>(length));
      SetSlotEntry(static_cast<unsigned>(best), static_cast<int16_t>(top + 1));
    }
  }
  dh->topOfFreeSpace = static_cast<uint16_t>(top);
  RefreshControlRecords();
  return true;
}

// Looks each kept record up again by its slot number. A slot that is empty at that moment turns
// its pointer to null, and the finder searches anew on its next call.
void DB2TablePage::RefreshControlRecords() {
  auto follow = [this](auto*& cached, unsigned slot) {
    if (cached == nullptr) return;
    SlotRecord s = LookUp(slot);
    cached = s.state == eUsed ? reinterpret_cast<std::remove_reference_t<decltype(cached)>>(RecordAt(s.offset))
                              : nullptr;
  };
  follow(m_pDFHdrRec, m_nDFHdrSlot);
  follow(m_pFreeSpRec, m_nFreeSpSlot);
  follow(m_pTDirRec, m_nTDirSlot);
  follow(m_pTDescRec, m_nTDescSlot);
}

// Stores a record in an existing slot; it can't add one, and a slot number past the directory
// throws. Later lookups read the length from the stored bytes, so the length field in pchData must
// equal nDataLength.
bool DB2TablePage::SetSlotImage(unsigned short nSlot, const char* pchData, uint32_t nDataLength) {
  BoundLogger bl("DB2TablePage::SetSlotImage", "%p(sqluint16 nSlot=%d, const char* pchData=%p, sqluint32 nDataLength=%u)",
                 static_cast<void*>(this), nSlot, static_cast<const void*>(pchData), nDataLength);
  if (pchData == nullptr) TABLEPAGE_ERROR();
  SQLD_DPG_DATA* dh = DataHeader();
  if (dh == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  if (nSlot >= dh->slotCount) TABLEPAGE_ERROR();
  bool r = false;
  const unsigned count = dh->slotCount;
  // A directory that runs past the page, a record shorter than its header or
  // longer than a page can hold is refused before anything changes.
  if (count > SlotCountInPage() || nDataLength < sizeof(SQLD_REC_HDR) || nDataLength > m_nSize) {
    Reg.Write("WARNING: slot %d not stored: damaged slot directory or bad record length %u\n", nSlot, nDataLength);
    bl.SetValue_bool(false);
    return false;
  }
  // The record may come from this very page; take a copy before records move.
  std::vector<char> own;
  if (pchData >= m_pchPage && pchData < m_pchPage + m_nSize) {
    if (pchData + nDataLength > m_pchPage + m_nSize) {
      bl.SetValue_bool(false);
      return false;
    }
    own.assign(pchData, pchData + nDataLength);
    pchData = own.data();
  }
  const SlotRecord s = LookUp(nSlot);
  const int areaEnd = AreaEnd();
  if (s.state == eBad) {
    Reg.Write("WARNING: slot %d does not lie inside the page\n", nSlot);
  } else if (s.state == eUsed && nDataLength <= s.length) {
    // A record that is no longer than the old one stays at its offset. Replacing 100 bytes by 80
    // adds 20 to freeBytes; the gap is regained by a later Compact.
    std::memcpy(RecordAt(s.offset), pchData, nDataLength);
    dh->freeBytes = static_cast<uint16_t>(dh->freeBytes + s.length - nDataLength);
    r = true;
  } else if (static_cast<uint32_t>(dh->freeBytes) + (s.state == eUsed ? s.length : 0) >= nDataLength &&
             dh->topOfFreeSpace <= areaEnd) {
    // topOfFreeSpace is the offset of the last free byte, so the new record ends there: top 69 and
    // length 30 give offset 40, and top becomes 39. An offset below 2 * count would run into the
    // directory, which calls for compaction.
    int newOffset = static_cast<int>(dh->topOfFreeSpace) - static_cast<int>(nDataLength) + 1;
    const bool compact = newOffset < static_cast<int>(2 * count);
    // Tested before the slot is emptied, so that a refusal leaves the page as it was.
    if (!compact || FitsCompacted(nSlot, nDataLength)) {
      if (s.state == eUsed) {
        SetSlotEntry(nSlot, db2page::kEmptySlot);
        dh->freeBytes = static_cast<uint16_t>(dh->freeBytes + s.length);
      }
      if (compact) {
        // The result needs no check, as FitsCompacted has just accepted the same arguments. The
        // offset must be computed again from the new top.
        Compact(nSlot, nDataLength);
        newOffset = static_cast<int>(dh->topOfFreeSpace) - static_cast<int>(nDataLength) + 1;
      }
      std::memcpy(RecordAt(static_cast<unsigned>(newOffset)), pchData, nDataLength);
      SetSlotEntry(nSlot, static_cast<int16_t>(newOffset));
      dh->topOfFreeSpace = static_cast<uint16_t>(newOffset - 1);
      dh->freeBytes = static_cast<uint16_t>(dh->freeBytes - nDataLength);
      // This mark rises with longer records and is not lowered when one shrinks or is deleted.
      if (dh->largestRecord < nDataLength) dh->largestRecord = static_cast<uint16_t>(nDataLength);
      if (s.state == eUsed) RefreshControlRecords();
      r = true;
    } else {
      Reg.Write("WARNING: slot %d not stored: the records of the page do not fit\n", nSlot);
    }
  }
  bl.SetValue_bool(r);
  return r;
}

// Gives the byte offset of this page's entry, counted from the start of the free-space record. If
// that record stands on page 500, page 503 has its entry 6 bytes behind the record header.
unsigned DB2TablePage::FreeSpaceEntryAt(DB2TablePage& fscrPage) {
  SQLD_FREE_SP_REC* fscr = fscrPage.GetFreeSpaceControlRecord();
  if (fscr == nullptr) TABLEPAGE_ERROR();
  const uint32_t page = GetObjectPageNumber();
  const uint32_t first = fscrPage.GetObjectPageNumber();
  // The record keeps one entry per page of its group, from its own page on.
  if (page < first) TABLEPAGE_ERROR();
  const uint64_t at = sizeof(SQLD_REC_HDR) + 2 * static_cast<uint64_t>(page - first);
  if (at + 2 > fscr->rec_hdr.rec_length) TABLEPAGE_ERROR();
  return static_cast<unsigned>(at);
}

void DB2TablePage::WriteFreeSpace(DB2TablePage& fscrPage, unsigned at) {
  // Looked up again: the record may have moved if it lives on this page.
  SQLD_FREE_SP_REC* fscr = fscrPage.GetFreeSpaceControlRecord();
  SQLD_DPG_DATA* dh = DataHeader();
  // The length is tested again because the slot just stored may be the free-space record itself.
  if (fscr == nullptr || dh == nullptr || at + 2 > fscr->rec_hdr.rec_length) TABLEPAGE_ERROR();
  uint16_t freeBytes = dh->freeBytes;
  std::memcpy(reinterpret_cast<char*>(fscr) + at, &freeBytes, sizeof freeBytes);
}

bool DB2TablePage::SetSlotImage(DB2TablePage& fscrPage, unsigned short nSlot, const SQLD_REC_HDR* record) {
  if (fscrPage.GetFreeSpaceControlRecord() == nullptr) TABLEPAGE_ERROR();
  if (record == nullptr) TABLEPAGE_ERROR();
  // Found before the slot is touched, so that a page not covered by fscrPage throws while both
  // pages are still unchanged.
  const unsigned at = FreeSpaceEntryAt(fscrPage);
  bool r = SetSlotImage(nSlot, reinterpret_cast<const char*>(record), record->rec_length);
  if (r) WriteFreeSpace(fscrPage, at);
  return r;
}

// Just the directory entry is cleared: the record's bytes stay, slotCount and topOfFreeSpace keep
// their values, and the hole is regained by Compact. False means that the slot was empty or bad.
bool DB2TablePage::DeleteSlot(unsigned short nSlot) {
  BoundLogger bl("DB2TablePage::DeleteSlot", "%p(sqluint16 nSlot=%d)", static_cast<void*>(this), nSlot);
  SlotRecord s = LookUp(nSlot);
  bool r = s.state == eUsed;
  if (r) {
    SQLD_DPG_DATA* dh = DataHeader();
    SetSlotEntry(nSlot, db2page::kEmptySlot);
    dh->freeBytes = static_cast<uint16_t>(dh->freeBytes + s.length);
  } else if (s.state == eBad) {
    Reg.Write("WARNING: slot %d does not lie inside the page\n", nSlot);
  }
  bl.SetValue_bool(r);
  return r;
}

// Returns true even if the slot held nothing to delete; a missing free-space entry is reported by
// throwing.
bool DB2TablePage::DeleteSlot(DB2TablePage& fscrPage, unsigned short nSlot) {
  BoundLogger bl("DB2TablePage::DeleteSlot", "%p(DB2TablePage& fscrPage=%p, sqluint16 nSlot=%d)",
                 static_cast<void*>(this), static_cast<void*>(&fscrPage), nSlot);
  if (fscrPage.GetFreeSpaceControlRecord() == nullptr) TABLEPAGE_ERROR();
  const unsigned at = FreeSpaceEntryAt(fscrPage);
  if (DeleteSlot(nSlot)) WriteFreeSpace(fscrPage, at);
  bl.SetValue_bool(true);
  return true;
}

// The minimum length lets a finder cast the result to its structure without reading past the
// record.
char* DB2TablePage::ControlRecord(unsigned nSlot, unsigned minLength) {
  SlotRecord s = LookUp(nSlot);
  if (s.state != eUsed || s.length < minLength) return nullptr;
  return RecordAt(s.offset);
}

SQLD_DF_HDR_REC* DB2TablePage::GetDataObjectHeaderControl(uint32_t objectPage) {
  BoundLogger bl("DB2TablePage::GetDataObjectHeaderControl", "%p(sqluint32 objectPage=%u)", static_cast<void*>(this),
                 objectPage);
  if (m_pDFHdrRec == nullptr && DataHeader() != nullptr && GetObjectPageNumber() == objectPage) {
    m_pDFHdrRec = reinterpret_cast<SQLD_DF_HDR_REC*>(ControlRecord(0, sizeof(SQLD_DF_HDR_REC)));
    m_nDFHdrSlot = 0;
  }
  bl.SetValue_ptr("SQLD_DF_HDR_REC*", m_pDFHdrRec);
  return m_pDFHdrRec;
}

// On page 0 the record is in slot 1, since slot 0 there belongs to the data object header; on the
// first page of a later group it is in slot 0. Other pages have none. Just the header length is
// demanded here, as FreeSpaceEntryAt checks the entry it needs.
SQLD_FREE_SP_REC* DB2TablePage::GetFreeSpaceControlRecord() {
  BoundLogger bl("DB2TablePage::GetFreeSpaceControlRecord", "%p(void)", static_cast<void*>(this));
  if (m_pFreeSpRec == nullptr && DataHeader() != nullptr) {
    const uint32_t page = GetObjectPageNumber();
    if (page == 0 || page % db2page::kFreeSpaceGroup == 0) {
      m_nFreeSpSlot = page == 0 ? 1 : 0;
      m_pFreeSpRec = reinterpret_cast<SQLD_FREE_SP_REC*>(ControlRecord(m_nFreeSpSlot, sizeof(SQLD_REC_HDR)));
    }
  }
  bl.SetValue_ptr("SQLD_FREE_SP_REC*", m_pFreeSpRec);
  return m_pFreeSpRec;
}

SQLD_TDIRREC* DB2TablePage::GetTableDirectoryRecord() {
  BoundLogger bl("DB2TablePage::GetTableDirectoryRecord", "%p(void)", static_cast<void*>(this));
  if (m_pTDirRec == nullptr && DataHeader() != nullptr && GetObjectPageNumber() == 0) {
    m_pTDirRec = reinterpret_cast<SQLD_TDIRREC*>(ControlRecord(2, sizeof(SQLD_TDIRREC)));
    m_nTDirSlot = 2;
  }
  bl.SetValue_ptr("SQLD_TDIRREC*", m_pTDirRec);
  return m_pTDirRec;
}

SQLD_TDESCREC* DB2TablePage::GetTableDescriptionRecord(uint32_t objectPage, uint32_t slot) {
  BoundLogger bl("DB2TablePage::GetTableDescriptionRecord", "%p(sqluint32 objectPage=%u, sqluint32 slot=%u)",
                 static_cast<void*>(this), objectPage, slot);
  if (m_pTDescRec == nullptr && DataHeader() != nullptr && GetObjectPageNumber() == objectPage && slot <= 0xFFFF) {
    auto* rec = reinterpret_cast<SQLD_TDESCREC*>(ControlRecord(slot, sizeof(SQLD_TDESCREC)));
    // A description must hold every column descriptor it counts, unless it
    // only points at the record that does.
    if (rec != nullptr && (reinterpret_cast<const uint8_t*>(rec)[4] != 0 ||
                           sizeof(SQLD_TDESCREC) + sizeof(SQLD_COLUMN) * rec->numColumns <= rec->rec_hdr.rec_length)) {
      m_pTDescRec = rec;
      m_nTDescSlot = slot;
    }
  }
  bl.SetValue_ptr("SQLD_TDESCREC*", m_pTDescRec);
  return m_pTDescRec;
}

unsigned char DB2TablePage::GetObjectType() const { return Header()->objectType & 0x0F; }
// The class stays in the upper four bits, unshifted: 0x52 gives class 0x50 and type 0x02.
unsigned char DB2TablePage::GetObjectClass() const { return Header()->objectType & 0xF0; }
uint32_t DB2TablePage::GetPoolPageNumber() const { return Header()->poolPageNum; }
uint32_t DB2TablePage::GetObjectPageNumber() const { return Header()->objectPageNum; }
