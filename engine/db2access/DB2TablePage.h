#ifndef QEV_DB2ACCESS_DB2TABLEPAGE_H
#define QEV_DB2ACCESS_DB2TABLEPAGE_H

#include <cstdint>

#include "db2access/DB2Page.h"

// The data-page view of a DB2 page: data-page header, slot directory and
// records, and the control records of a table's first pages. Every slot
// entry and record length read from the page is checked against the page
// before it is used: a slot whose record does not lie inside the page reads
// as empty and is never changed.
class DB2TablePage : public DB2Page {
 public:
  DB2TablePage();
  DB2TablePage(const DB2TablePage& that);
  ~DB2TablePage() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;
  bool Open(const char* pchPage, unsigned short nSize) override;
  bool Open(char* pchPage, unsigned short nSize, bool copy) override;
  bool Open(FILE* fTable, unsigned int nSize) override;
  void Close() override;
  virtual DB2TablePage& operator=(const DB2TablePage& that);
  // A plain page assigned to a data page drops the kept views first, as
  // Open(const DB2Page&) does: they point into the buffer being replaced.
  DB2TablePage& operator=(const DB2Page& that) override;
  virtual bool Open(const DB2Page& page);
  using DB2Page::Open;

  SQLD_DPG_DATA* GetDataPageHeader();

  // The control records; each finder keeps the first record it finds until
  // the next Reset or Open.
  SQLD_DF_HDR_REC* GetDataObjectHeaderControl(uint32_t objectPage);
  SQLD_FREE_SP_REC* GetFreeSpaceControlRecord();
  SQLD_TDIRREC* GetTableDirectoryRecord();
  SQLD_TDESCREC* GetTableDescriptionRecord(uint32_t objectPage, uint32_t slot);

  unsigned short GetSlotCount();
  unsigned short GetSlotSize(unsigned short nSlot);
  char* GetSlotImage(unsigned short nSlot);
  unsigned short GetSlotImage(unsigned short nSlot, char* pchImage);
  bool SetSlotImage(unsigned short nSlot, const char* pchData, uint32_t nDataLength);
  bool SetSlotImage(DB2TablePage& fscrPage, unsigned short nSlot, const SQLD_REC_HDR* record);
  bool DeleteSlot(unsigned short nSlot);
  bool DeleteSlot(DB2TablePage& fscrPage, unsigned short nSlot);

  unsigned char GetObjectType() const;
  unsigned char GetObjectClass() const;
  uint32_t GetPoolPageNumber() const;
  uint32_t GetObjectPageNumber() const;

 private:
  enum SlotState { eEmpty, eUsed, eBad };
  struct SlotRecord {
    SlotState state = eEmpty;
    unsigned offset = 0;  // record-area offset
    unsigned length = 0;  // record length
  };

  // The data-page header when the page has one and it fits the page.
  SQLD_DPG_DATA* DataHeader();
  unsigned SlotCountInPage();  // entries that lie inside the page
  int16_t SlotEntry(unsigned nSlot) const;
  void SetSlotEntry(unsigned nSlot, int16_t entry);
  SlotRecord LookUp(unsigned nSlot);
  char* RecordAt(unsigned offset) const { return m_pchPage + db2page::kRecordAreaAt + offset; }
  // Record-area offset of the page's last byte; -1 when the page has none.
  int AreaEnd();
  // The record of a slot for a finder, or null when it is missing or shorter
  // than minLength.
  char* ControlRecord(unsigned nSlot, unsigned minLength);
  // Moves the records towards the end of the page; false (page unchanged)
  // when the records do not fit together with a new one of newLength bytes.
  bool Compact(unsigned skipSlot, uint32_t newLength);
  bool FitsCompacted(unsigned skipSlot, uint32_t newLength);
  // After records moved: the kept control records follow their slots.
  void RefreshControlRecords();
  // Free-space entry of this page in fscrPage's record; throws when there is
  // none.
  unsigned FreeSpaceEntryAt(DB2TablePage& fscrPage);
  void WriteFreeSpace(DB2TablePage& fscrPage, unsigned at);

  SQLD_DPG_DATA* m_pDataPageHeader = nullptr;
  SQLD_DF_HDR_REC* m_pDFHdrRec = nullptr;
  SQLD_FREE_SP_REC* m_pFreeSpRec = nullptr;
  SQLD_TDIRREC* m_pTDirRec = nullptr;
  SQLD_TDESCREC* m_pTDescRec = nullptr;
  // Slots the kept control records came from.
  unsigned m_nDFHdrSlot = 0, m_nFreeSpSlot = 0, m_nTDirSlot = 0, m_nTDescSlot = 0;
};

#endif
