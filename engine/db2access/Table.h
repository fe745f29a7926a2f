#ifndef QEV_DB2ACCESS_TABLE_H
#define QEV_DB2ACCESS_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "db2access/DB2Page.h"
#include "db2access/DB2TablePage.h"
#include "foundation/SQLU_LSN.h"
#include "foundation/auto_p.h"
#include "foundation/Object.h"

class Tablespace;

// One DB2 table (table-space identifier and table identifier, FID) opened
// in a table space and read, and for some kinds written, page by page.
// The kinds (live DMS and SMS, backup DMS and SMS, SMS files) supply the
// page readers and writers; the base holds what they share and the
// algorithms built on the readers. Page numbers are relative to the
// table's object: page 0 is the first page of its data object.
class Table : public Object {
 public:
  Table();
  ~Table() override;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  virtual bool Open(Tablespace* tablespace, unsigned short fid);
  virtual bool Close() { return true; }
  virtual void GetTableContainersPath(std::vector<std::string>& paths) = 0;
  virtual int GetPageSize();
  virtual int GetTID();
  virtual unsigned short GetFID() { return m_nFID; }
  virtual uint32_t GetContainers() { return m_nContainers; }
  virtual void SetContainers(uint32_t n) { m_nContainers = n; }
  virtual uint32_t GetExtentSize() { return m_nExtentSize; }
  virtual void SetExtentSize(uint32_t n) { m_nExtentSize = n; }
  virtual bool ReadDatPage(DB2TablePage& page, uint32_t objectPage) = 0;
  virtual bool ReadInxPage(DB2Page& page, uint32_t objectPage) = 0;
  virtual bool ReadLfPage(DB2Page& page, uint32_t objectPage) = 0;
  virtual bool ReadLOBAPage(DB2Page& page, uint32_t objectPage) = 0;
  virtual bool ReadLBPage(DB2Page& page, uint32_t block) = 0;
  virtual bool WriteDatPage(DB2TablePage& page, bool lsnFlag, bool clearIndex) = 0;
  virtual bool WriteInxPage(DB2Page& page, bool lsnFlag) = 0;
  virtual bool WriteLfPage(DB2Page& page, uint32_t objectPage, bool lsnFlag) = 0;
  virtual bool WriteLBPage(DB2Page& page, uint32_t block) = 0;
  virtual bool WriteLOBAPage(DB2Page& page, bool lsnFlag) = 0;
  virtual uint32_t GetDBSeed();
  virtual bool ReadPoolPage(DB2TablePage& page, uint32_t objectPage);
  virtual bool FileOpen() = 0;
  // Pure: every kind supplies its own. The body here is the catalog lookup
  // of the name that the live kinds call.
  virtual bool GetTableName() = 0;
  virtual void CheckSplitAcross(std::vector<unsigned short>& tablespaces) = 0;

  uint32_t GetPageCount();
  unsigned short GetSlotCount(uint32_t page);
  unsigned short GetSlotSize(uint32_t page, int slot);
  // Copies the slot's record into buffer, which holds size bytes; false
  // when the page cannot be read or the record is longer than size. A
  // readable page with an empty slot copies nothing and gives true.
  bool GetSlotImage(uint32_t page, int slot, char* buffer, size_t size);
  // The slot's record image; empty for the control slots of page 0, a page
  // beyond the page count, a page that cannot be read or an empty slot.
  std::vector<char> GetSlotImage(uint32_t page, int slot);
  void SetDBSeed(uint32_t seed) { m_nDBSeed = seed; }
  bool GetFullName(icu::UnicodeString& text) const;
  bool PrepareToUnload();
  bool FinalizeUnload();
  bool PrepareToLoad();
  bool FinalizeLoad();
  bool GetLFImage(uint32_t position, uint32_t length, char* target);
  SQLD_TDESCREC* GetTableDescription();
  bool GetDatPage(uint32_t page, DB2TablePage& target) { return ReadPoolPage(target, page); }
  void SetTableOwner(const icu::UnicodeString& owner) { m_strOwner = owner; }
  void SetTableName(const icu::UnicodeString& name) { m_strName = name; }
  const icu::UnicodeString& GetTableOwner() const { return m_strOwner; }
  const icu::UnicodeString& GetName() const { return m_strName; }
  Tablespace* GetTablespace() const { return m_pTablespace; }
  const SQLU_LSN& GetLoadLSN() const { return m_LoadLSN; }

 protected:
  icu::UnicodeString m_strOwner;
  icu::UnicodeString m_strName;
  unsigned short m_nFID = 0xFFFF;
  int64_t m_nDBSeed = -1;  // -1: not yet known
  uint32_t m_nPageCount = 0;
  Tablespace* m_pTablespace = nullptr;
  auto_p<DB2TablePage> m_pDescPage;
  DB2TablePage m_Page;
  uint32_t m_nContainers = 0;
  uint32_t m_nExtentSize = 0;
  bool m_bIndex = false;
  bool m_bLF = false;
  bool m_bLOB = false;
  SQLU_LSN m_LoadLSN{};

 private:
  // The bracket a successful PrepareToUnload or PrepareToLoad opened and
  // its Finalize has not closed yet.
  enum EBracket { eNone, eUnloading, eLoading };
  EBracket m_eBracket = eNone;
};

#endif
