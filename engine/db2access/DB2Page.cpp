/*
 * Holds one DB2 page as bytes plus a view of its 48-byte header, and converts between the on-disk
 * form and the form worked on in memory. Opening from a buffer or a file sets the bytes and the
 * size, then runs TakeHeader, which restores the consistency bits if it recognises the header;
 * writing puts them back in the output. m_pHeader points into m_pchPage or is null, and null means
 * the bytes are not converted and the header accessors throw. m_pchOwner holds the buffer when the
 * page has its own copy and is empty when it views a caller's.
 */
#include "db2access/DB2Page.h"

#include <cstring>
#include <memory>

#include "foundation/BoundLogger.h"
#include "foundation/DB2Utils.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2Page);

namespace {

// Copies the two bytes out instead of casting the pointer, so p may lie at an odd address.
uint16_t Read16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Word and bit of the consistency-bit words that keep the true bit of a
// sector; false for a sector the two words do not cover.
bool SectorBit(unsigned sectors, unsigned sector, unsigned& word, unsigned& bit) {
  // Bits run downwards as sector numbers go up. A 4096-byte page has 8 sectors, so r is 7: sector
  // 1 uses bit 6 and sector 7 bit 0 of word 0. With 64 sectors r is 31: sector 32 uses bit 31 and
  // sector 63 bit 0 of word 1.
  const int r = static_cast<int>((sectors - 1) % 32);
  const int w = static_cast<int>(sector / 32);
  const int b = 32 * w + r - static_cast<int>(sector);
  // A count such as 48 leaves gaps: r is 15, so sector 16 comes out at bit -1. Both transforms
  // skip such a sector and leave its first byte alone.
  if (w > 1 || b < 0 || b > 31) return false;
  word = static_cast<unsigned>(w);
  bit = static_cast<unsigned>(b);
  return true;
}

// A partial sector at the end is not counted. The cap keeps sector numbers within the two words:
// 65535 bytes hold 127 full sectors and give 64.
unsigned SectorCount(unsigned size) {
  unsigned n = size / db2page::kSectorSize;
  return n > db2page::kMaxSectors ? db2page::kMaxSectors : n;
}

}  // namespace

DB2Page::DB2Page() {
  BoundLogger bl("DB2Page::DB2Page", "%p(void)", static_cast<void*>(this));
}

DB2Page::DB2Page(char* pchPage, unsigned short nSize, bool copy) {
  BoundLogger bl("DB2Page::DB2Page", "%p(char* pchPage=%p, sqluint16 nSize=%d)", static_cast<void*>(this),
                 static_cast<void*>(pchPage), nSize);
  DB2Page::Open(pchPage, nSize, copy);
}

// The copy gets its own buffer even when the source only views one.
DB2Page::DB2Page(const DB2Page& that) : Object(that) {
  BoundLogger bl("DB2Page::DB2Page", "%p(const DB2Page& that=*%p)", static_cast<void*>(this),
                 static_cast<const void*>(&that));
  if (that.m_pchPage != nullptr && that.m_nSize > 0) {
    m_pchOwner.set(new char[that.m_nSize]);
    m_pchPage = m_pchOwner.get();
    m_nSize = that.m_nSize;
    std::memcpy(m_pchPage, that.m_pchPage, m_nSize);
    // The view is set directly, not through TakeHeader: the bytes are already restored, and
    // restoring again from the header's stored words would undo changes made to a sector's first
    // byte since loading.
    if (that.m_pHeader != nullptr) m_pHeader = reinterpret_cast<SQLB_PAGE_HEAD*>(m_pchPage);
  }
}

// Unlike Close, this does not put a viewed buffer back into on-disk form; a caller who needs that
// must call Close first.
DB2Page::~DB2Page() {
  BoundLogger bl("DB2Page::~DB2Page", "%p(void)", static_cast<void*>(this));
  DB2Page::Reset();
  m_pchOwner.release();
}

// Drops the header view only. Buffer and size stay, because Open still compares them with the
// incoming page after calling this.
void DB2Page::Reset() {
  BoundLogger bl("DB2Page::Reset", "%p(void)", static_cast<void*>(this));
  m_pHeader = nullptr;
}

DB2Page& DB2Page::operator=(const DB2Page& that) {
  BoundLogger bl("DB2Page::operator=", "%p(const DB2Page& that=%p)", static_cast<void*>(this),
                 static_cast<const void*>(&that));
  if (this != &that) {
    if (that.m_pchPage == nullptr || that.m_nSize == 0) {
      m_pchOwner.release();
      m_pchPage = nullptr;
      m_nSize = 0;
      m_pHeader = nullptr;
    } else {
      // A page that views a caller's buffer has no owner, so it gets a new buffer here and the
      // assignment does not write over the caller's bytes.
      if (m_pchOwner.get() == nullptr || m_nSize != that.m_nSize) {
        m_pchOwner.release();
        m_pchOwner.set(new char[that.m_nSize]);
      }
      m_pchPage = m_pchOwner.get();
      m_nSize = that.m_nSize;
      std::memcpy(m_pchPage, that.m_pchPage, m_nSize);
      m_pHeader = that.m_pHeader != nullptr ? reinterpret_cast<SQLB_PAGE_HEAD*>(m_pchPage) : nullptr;
    }
  }
  bl.SetValue_ptr("DB2Page&", this);
  return *this;
}

void DB2Page::TakeHeader() {
  // Only the first header field is tested, so a page of the 50-byte format or any other data stays
  // as raw bytes without a header view. Size must be set before this call, and the buffer must be
  // in on-disk form, since a match restores the bits at once.
  if (m_pchPage != nullptr && m_nSize >= db2page::kHeaderSize && Read16(m_pchPage) == db2page::kHeaderSize) {
    m_pHeader = reinterpret_cast<SQLB_PAGE_HEAD*>(m_pchPage);
    Decipher();
  } else {
    m_pHeader = nullptr;
  }
}

bool DB2Page::Open(const char* pchPage, unsigned short nSize) {
  // Casting const away works because copy is true: the conversion then runs on the page's own
  // buffer and not on the source.
  return Open(const_cast<char*>(pchPage), nSize, true);
}

bool DB2Page::Open(char* pchPage, unsigned short nSize, bool copy) {
  BoundLogger bl("DB2Page::Open", "%p(char* pchPage=%p, sqluint16 nSize=%d)", static_cast<void*>(this),
                 static_cast<void*>(pchPage), nSize);
  if (pchPage == nullptr) {
    Reg.WriteStr("Read Error:  pchPage == NULL");
    throw Exception("QEV0162E");
  }
  if (nSize == 0) {
    Reg.WriteStr("Read Error:  nSize == 0");
    throw Exception("QEV0162E");
  }
  Reset();
  // The page's own buffer passed back in is kept as owned even without copy; the viewing branch
  // would release the very bytes it is about to view.
  if (copy || pchPage == m_pchOwner.get()) {
    if (m_pchOwner.get() != nullptr && m_nSize == nSize) {
      // The source may be a part of this same buffer, hence memmove.
      if (m_pchOwner.get() != pchPage) std::memmove(m_pchOwner.get(), pchPage, nSize);
    } else {
      // Copy before the old buffer goes: the bytes may come from it.
      char* fresh = new char[nSize];
      std::memcpy(fresh, pchPage, nSize);
      m_pchOwner.release();
      m_pchOwner.set(fresh);
    }
    m_pchPage = m_pchOwner.get();
  } else {
    m_pchOwner.release();
    m_pchPage = pchPage;
  }
  m_nSize = nSize;
  TakeHeader();
  bl.SetValue_bool(true);
  return true;
}

bool DB2Page::Open(FILE* fTable, unsigned int nSize) {
  BoundLogger bl("DB2Page::Open", "%p(FILE *fTable=%p, size_t nSize=%d)", static_cast<void*>(this),
                 static_cast<void*>(fTable), nSize);
  if (fTable == nullptr) {
    Reg.WriteStr("Read Error:  fTable == NULL");
    throw Exception("QEV0162E");
  }
  if (nSize == 0) {
    Reg.WriteStr("Read Error:  nSize == 0");
    throw Exception("QEV0162E");
  }
  // The size is kept in 16 bits, so a larger value would be cut.
  if (nSize > 0xFFFF) {
    Reg.WriteStr("Read Error:  nSize > 65535");
    throw Exception("QEV0162E");
  }
  Reset();
  m_pchOwner.release();
  m_pchOwner.set(new char[nSize]);
  m_pchPage = m_pchOwner.get();
  m_nSize = static_cast<unsigned short>(nSize);
  Reg.Write("DB2Page::Open read page: 0x%X\n", static_cast<unsigned>(ftell(fTable)));
  // A short read returns before the header view is taken, so the page then counts as one without a
  // header.
  if (fread(m_pchPage, 1, nSize, fTable) != nSize) {
    bl.SetValue_bool(false);
    return false;
  }
  // Stepping back lets a caller write the changed page over the one just read; a caller reading
  // page after page has to advance the file itself.
  fseek(fTable, -static_cast<long>(nSize), SEEK_CUR);
  TakeHeader();
  bl.SetValue_bool(true);
  return true;
}

bool DB2Page::Open(FILE* fTable) {
  BoundLogger bl("DB2Page::Open", "%p(FILE *fTable=%p)", static_cast<void*>(this), static_cast<void*>(fTable));
  if (fTable == nullptr) {
    Reg.WriteStr("Read Error:  fTable == NULL");
    throw Exception("QEV0162E");
  }
  Reset();
  char head[db2page::kHeaderSize];
  if (fread(head, 1, sizeof head, fTable) != sizeof head) {
    Reg.WriteStr("Read Error:  fread() error");
    throw Exception("QEV0162E");
  }
  fseek(fTable, -static_cast<long>(sizeof head), SEEK_CUR);
  // The two lengths add up to the page size, for example 48 + 4048 = 4096.
  const unsigned total = Read16(head) + static_cast<unsigned>(Read16(head + 2));
  // A header whose two lengths do not make a page of at least a header and
  // at most 64 KiB cannot be taken.
  if (Read16(head) != db2page::kHeaderSize || total < db2page::kHeaderSize || total > 0xFFFF) {
    // The buffer of an earlier page is still in place here, but its header view is already gone.
    bl.SetValue_bool(false);
    return false;
  }
  m_pchOwner.release();
  m_pchOwner.set(new char[total]);
  m_pchPage = m_pchOwner.get();
  m_nSize = static_cast<unsigned short>(total);
  Reg.Write("DB2Page::Open read page: 0x%X\n", static_cast<unsigned>(ftell(fTable)));
  if (fread(m_pchPage, 1, total, fTable) != total) {
    Reg.WriteStr("Read Error:  fread() error");
    throw Exception("QEV0162E");
  }
  fseek(fTable, -static_cast<long>(total), SEEK_CUR);
  TakeHeader();
  bl.SetValue_bool(true);
  return true;
}

void DB2Page::Close() {
  BoundLogger bl("DB2Page::Close", "%p(void)", static_cast<void*>(this));
  // This must come before the buffer and view are dropped. It matters for a viewed buffer, which
  // goes back to its caller in on-disk form.
  if (m_pHeader != nullptr) Encipher();
  m_pchOwner.release();
  m_pchPage = nullptr;
  m_nSize = 0;
  Reset();
}

bool DB2Page::Write(FILE* fTable) {
  BoundLogger bl("DB2Page::Write", "%p(FILE *fTable=%p)", static_cast<void*>(this), static_cast<void*>(fTable));
  if (fTable == nullptr || m_pchPage == nullptr) throw Exception("QEV0161E");
  Reg.Write("DB2Page::Write page: 0x%X\n", static_cast<unsigned>(ftell(fTable)));
  // The on-disk form goes to the file only; the page keeps its own bytes.
  std::unique_ptr<char[]> out(new char[m_nSize]);
  std::memcpy(out.get(), m_pchPage, m_nSize);
  // A page without a header view is written byte for byte.
  if (m_pHeader != nullptr) EncipherBuffer(out.get(), m_nSize);
  if (fwrite(out.get(), 1, m_nSize, fTable) != m_nSize) {
    Reg.WriteStr("Read Error ($%^!):  fwrite() error");
    throw Exception("QEV0161E");
  }
  bl.SetValue_bool(true);
  return true;
}

bool DB2Page::Write(void* pBuf) {
  BoundLogger bl("DB2Page::Write", "%p(void *pBuf=%p)", static_cast<void*>(this), pBuf);
  if (pBuf == nullptr || m_pchPage == nullptr) throw Exception("QEV0161E");
  char* out = static_cast<char*>(pBuf);
  // The target must have room for GetSize() bytes.
  if (out != m_pchPage) std::memmove(out, m_pchPage, m_nSize);
  if (m_pHeader != nullptr) {
    EncipherBuffer(out, m_nSize);
    // Writing into the page's own buffer leaves it in on-disk form; bring it
    // back so the page in memory is unchanged.
    if (out == m_pchPage) Decipher();
  }
  bl.SetValue_bool(true);
  return true;
}

char* DB2Page::GetPage() const {
  BoundLogger bl("DB2Page::GetPage", "%p(void)", static_cast<const void*>(this));
  bl.SetValue_ptr("char*", m_pchPage);
  return m_pchPage;
}

unsigned short DB2Page::GetSize() const {
  BoundLogger bl("DB2Page::GetSize", "%p(void)", static_cast<const void*>(this));
  bl.SetValue_int(m_nSize);
  return m_nSize;
}

SQLB_PAGE_HEAD* DB2Page::GetHeader() const {
  BoundLogger bl("DB2Page::GetHeader", "%p(void)", static_cast<const void*>(this));
  bl.SetValue_ptr("SQLB_PAGE_HEAD*", m_pHeader);
  return m_pHeader;
}

char* DB2Page::GetPageWsHeader() {
  BoundLogger bl("DB2Page::GetPageWsHeader", "%p(void)", static_cast<void*>(this));
  // Tests the size only, so a page whose header was not recognised also gets a pointer.
  char* p = (m_pchPage != nullptr && m_nSize >= db2page::kHeaderSize) ? m_pchPage + db2page::kHeaderSize : nullptr;
  bl.SetValue_ptr("char*", p);
  return p;
}

SQLB_PAGE_HEAD* DB2Page::Header() const {
  // The accessors below all pass through here, so on a page without a header view they throw
  // instead of reading through null.
  if (m_pHeader == nullptr) throw Exception("QEV0272E");
  return m_pHeader;
}

uint32_t DB2Page::GetPoolId() const { return Header()->poolId; }
void DB2Page::SetPoolId(uint32_t id) { Header()->poolId = id; }
unsigned short DB2Page::GetObjectId() const { return Header()->objectId; }
void DB2Page::SetObjectId(unsigned short id) { Header()->objectId = id; }
// The reference points into the page buffer and ends with it.
const SQLU_LSN& DB2Page::GetPageLSN() const { return Header()->pageLSN; }
void DB2Page::SetPageLSN(const SQLU_LSN& lsn) { std::memcpy(&Header()->pageLSN, &lsn, sizeof(SQLU_LSN)); }
uint32_t DB2Page::GetSignature() const { return Header()->signature; }
void DB2Page::SetSignature(uint32_t signature) { Header()->signature = signature; }

void DB2Page::DecipherBuffer(char* page, unsigned size, unsigned headerLength) {
  if (page == nullptr || size < db2page::kHeaderSize) return;
  const unsigned sectors = SectorCount(size);
  SQLB_PAGE_HEAD head;
  std::memcpy(&head, page, sizeof head);
  // Sector 0 is left out because it begins with the header that holds the words. A headerLength of
  // 1000 restores sector 1 (byte 512) but not sector 2 (byte 1024).
  for (unsigned i = 1; i < sectors && db2page::kSectorSize * i < headerLength; ++i) {
    unsigned word, bit;
    if (!SectorBit(sectors, i, word, bit)) continue;
    char& first = page[db2page::kSectorSize * i];
    // Only the lowest bit of a sector's first byte is replaced: 0x41 with a stored bit of 0
    // becomes 0x40.
    first = static_cast<char>((first & ~1) | ((head.cbits[word] >> bit) & 1));
  }
}

// Must run only on restored bytes. A second run in a row would collect the flag bits as if they
// were the true ones, and the true ones would be lost.
void DB2Page::EncipherBuffer(char* page, unsigned size) {
  if (page == nullptr || size < db2page::kHeaderSize) return;
  const unsigned sectors = SectorCount(size);
  SQLB_PAGE_HEAD head;
  std::memcpy(&head, page, sizeof head);
  const char flag = (head.flags & db2page::kConsistencyFlag) ? 1 : 0;
  uint32_t words[2] = {0, 0};
  for (unsigned i = 1; i < sectors; ++i) {
    unsigned word, bit;
    if (!SectorBit(sectors, i, word, bit)) continue;
    char& first = page[db2page::kSectorSize * i];
    words[word] |= static_cast<uint32_t>(first & 1) << bit;
    // On disk the covered sectors all carry the header's flag bit here. With the flag set, 0x40 is
    // stored as 0x41 and its true 0 goes into the words.
    first = static_cast<char>((first & ~1) | flag);
  }
  head.cbits[0] = words[0];
  head.cbits[1] = words[1];
  std::memcpy(page, &head, sizeof head);
}

void DB2Page::Decipher() {
  if (m_pHeader == nullptr) return;
  // Offset plus length is the page length the header claims, 48 + 4048 = 4096 for a 4 KiB page.
  DecipherBuffer(m_pchPage, m_nSize, m_pHeader->pageDataOffset + static_cast<unsigned>(m_pHeader->pageDataLength));
}

void DB2Page::Encipher() {
  if (m_pHeader == nullptr) return;
  EncipherBuffer(m_pchPage, m_nSize);
}

bool DB2Page::IsRealSQLBPage(uint32_t signature, bool checkSignature) const {
  const char* p = m_pchPage;
  if (p == nullptr || m_nSize < db2page::kHeaderSize) return false;
  SQLB_PAGE_HEAD h;
  std::memcpy(&h, p, sizeof h);
  // With checkSignature false a page of any database seed can pass; the object type is compared in
  // both cases.
  const bool typeAndSeed = (!checkSignature || h.signature == signature) && CompareObjectType(h.objectType);
  // The data length must fill the page exactly, so a page opened with the wrong size is refused.
  if (m_pHeader != nullptr && h.pageDataOffset == db2page::kHeaderSize &&
      h.pageDataLength == m_nSize - db2page::kHeaderSize && (h.revision == 0x0300 || h.revision == 0x0400) &&
      typeAndSeed && ConsistBits())
    return true;
  // The older format has a 50-byte header; such a page never gets a header
  // view, so it is recognised from the bytes themselves.
  if (m_nSize >= db2page::kOldHeaderSize && h.pageDataOffset == db2page::kOldHeaderSize &&
      h.pageDataLength == m_nSize - db2page::kOldHeaderSize && (h.revision == 0x0100 || h.revision == 0x0200) &&
      typeAndSeed)
    throw Exception("QEV0273E");
  return false;
}

void DB2Page::Dump(Registrator& reg) const {
  reg.WriteStr("DB2Page::Dump(...)");
  reg.NextLevel();
  if (m_pHeader != nullptr) {
    const SQLB_PAGE_HEAD& h = *m_pHeader;
    reg.Write("beginning offset of data: %d\n", h.pageDataOffset);
    reg.Write("length of data: %d\n", h.pageDataLength);
    reg.Write("index to page buffer desc: %d\n", static_cast<int>(h.pageBufDescIndex));
    reg.Write("revision number: %d\n", h.revision);
    reg.WriteStr("page head LSN:");
    reg.WriteDump(&h.pageLSN, sizeof(SQLU_LSN), 0);
    reg.Write("Pool relative page number: %d\n", static_cast<int>(h.poolPageNum));
    reg.Write("Object Token: %d\n", h.objectId);
    reg.Write("Object Type: %d\n", h.objectType);
    reg.Write("flag - Use this to check for CBITS: %d\n", h.flags);
    reg.Write("buffer page signature: %d\n", static_cast<int>(h.signature));
    reg.Write("Object Relative Page: %d\n", static_cast<int>(h.objectPageNum));
    reg.Write("Data Pool Number: %d\n", static_cast<int>(h.poolId));
    // Copied out of the packed header so that the dump gets pointers to aligned words.
    uint32_t words[2] = {h.cbits[0], h.cbits[1]};
    reg.WriteStr("Storage area for the cbits from the first 16k of data in any page:");
    reg.WriteDump(&words[0], 4, 0);
    reg.WriteStr("For cbits from the second 16k of data -only used if pages are larger than 16k:");
    reg.WriteDump(&words[1], 4, 0);
    reg.Write("future: %d\n", static_cast<int>(h.future));
  }
  reg.PrevLevel();
}
