#ifndef QEV_DB2ACCESS_DB2PAGE_H
#define QEV_DB2ACCESS_DB2PAGE_H

#include <cstdint>
#include <cstdio>

#include "db2access/DB2PageFormat.h"
#include "foundation/Object.h"

// One DB2 page in memory: the page bytes with a view of the 48-byte page
// header. The page is held with its consistency bits restored (the bytes as
// DB2 meant them); writing puts them into their on-disk form in the output
// only, so the page in memory stays the same and can be changed and written
// again.
class DB2Page : public Object {
 public:
  DB2Page();
  DB2Page(char* pchPage, unsigned short nSize, bool copy);
  DB2Page(const DB2Page& that);
  virtual ~DB2Page();

  void Reset() override;
  void Dump(Registrator& reg) const override;
  virtual DB2Page& operator=(const DB2Page& that);

  virtual bool Open(const char* pchPage, unsigned short nSize);
  // Without copy the page views the caller's buffer and restores its
  // consistency bits in place; Close puts them back.
  virtual bool Open(char* pchPage, unsigned short nSize, bool copy);
  // One page of nSize bytes at the file position; the position is unchanged.
  virtual bool Open(FILE* fTable, unsigned int nSize);
  // One page whose size comes from its header.
  bool Open(FILE* fTable);
  virtual void Close();

  bool Write(FILE* fTable);
  bool Write(void* pBuf);

  char* GetPage() const;
  unsigned short GetSize() const;
  SQLB_PAGE_HEAD* GetHeader() const;
  // The first byte after the page header; null when no header fits.
  char* GetPageWsHeader();
  bool IsBPSPage() const { return m_pHeader != nullptr; }

  uint32_t GetPoolId() const;
  void SetPoolId(uint32_t id);
  unsigned short GetObjectId() const;
  void SetObjectId(unsigned short id);
  const SQLU_LSN& GetPageLSN() const;
  void SetPageLSN(const SQLU_LSN& lsn);
  uint32_t GetSignature() const;
  void SetSignature(uint32_t signature);

  void Decipher();
  void Encipher();
  bool IsRealSQLBPage(uint32_t signature, bool checkSignature) const;

  // The consistency-bit transforms on a raw page buffer. headerLength bounds
  // the sectors restored (the page length the header gives).
  static void DecipherBuffer(char* page, unsigned size, unsigned headerLength);
  static void EncipherBuffer(char* page, unsigned size);

 protected:
  // Sets the header view when the buffer starts with a valid header.
  void TakeHeader();
  SQLB_PAGE_HEAD* Header() const;

  char* m_pchPage = nullptr;
  auto_p<char> m_pchOwner;
  unsigned short m_nSize = 0;
  SQLB_PAGE_HEAD* m_pHeader = nullptr;
};

#endif
