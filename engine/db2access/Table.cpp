/*
 * Reads a table's slots, long-field data and description through the page readers of the derived
 * kinds, and brackets unloads and loads with DB2's quiesce calls. Open must come first: it sets
 * the table space and FID and has the name looked up, which the brackets later pass to DB2. Page
 * count, seed and description come from page 0 and are kept after the first read. The slot methods
 * share one page buffer, m_Page, so each call overwrites the page of the one before. Each Prepare
 * call that succeeds needs its Finalize, and the destructor makes up for one left out.
 */
#include "db2access/Table.h"

#include <sqlca.h>
#include <sqlutil.h>

#include <cstring>
#include <memory>

#include "db2access/DB2SQLStatement.h"
#include "db2access/DB2Tablespace.h"
#include "db2access/Tablespace.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/Registrator.h"

namespace {

// The application name that the load-end request carries.
const char kLoadApplication[] = "Tessaquorinath";

// Each DB2 call gets a freshly zeroed sqlca, so that a code left by one call is not taken for the
// result of the next.
struct sqlca NewSqlca() {
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  return ca;
}

// The table's full name as bytes of the process code page; false when the
// table has no name.
bool SystemName(const Table& table, std::string& name) {
  icu::UnicodeString full;
  if (!table.GetFullName(full)) return false;
  name = ConverterManager::fromUnicodeString(ConverterManager::SYSTEM, full);
  return true;
}

// Releases the quiesce on the table's table spaces; true when DB2 took it.
bool ResetQuiesce(std::string& name, struct sqlca& ca) {
  return sqluvqdp(name.data(), SQLU_QUIESCEMODE_RESET, nullptr, &ca) == 0;
}

// Quiesces the table's table spaces exclusively, then makes the bracket's
// opening call (begin, given a fresh sqlca, returns its rc); when that call
// fails, the quiesce is released again. True when both went through.
template <class Begin>
bool QuiesceAndBegin(std::string& name, Begin begin) {
  struct sqlca ca = NewSqlca();
  if (sqluvqdp(name.data(), SQLU_QUIESCEMODE_EXCLUSIVE, nullptr, &ca) != 0) return false;
  ca = NewSqlca();
  if (begin(ca) != 0) {
    // The reset gets an sqlca of its own and its result is ignored: the bracket has failed either
    // way, and the caller learns only that.
    struct sqlca reset = NewSqlca();
    ResetQuiesce(name, reset);
    return false;
  }
  return true;
}

// Whether a failed bracket-end call only warned; logs what DB2 said.
bool OnlyWarned(const char* which, struct sqlca& ca) {
  Reg.Write("Table::FinalizeLoad Checking SQL Info, %s.sqlstate = %d\n", which, ca.sqlstate[0]);
  std::string message;
  const bool warned = ExceptionDataBase::CheckError(ca, message);
  Reg.Write("Table::FinalizeLoad Checked SQL Info, %s.sqlstate = %d, strMessage = %s\n", which, ca.sqlstate[0],
            message.c_str());
  return warned;
}

}  // namespace

Table::Table() = default;

Table::~Table() {
  // A quiesce, unload or load left open by a caller that failed between the
  // two ends of its bracket is released here.
  try {
    // m_eBracket tells which bracket is still open. The catch keeps an exception from leaving the
    // destructor, which would end the program.
    if (m_eBracket == eUnloading) FinalizeUnload();
    if (m_eBracket == eLoading) FinalizeLoad();
  } catch (...) {
  }
  // Must follow the Finalize calls: they build the name for DB2 from the owner and name that Reset
  // clears.
  Reset();
  m_pDescPage.release();
}

// Leaves the bracket state, the load LSN and the kept description page alone; Open and the
// destructor release that page themselves.
void Table::Reset() {
  m_strOwner.remove();
  m_strName.remove();
  m_nFID = 0xFFFF;
  m_nDBSeed = -1;
  m_nPageCount = 0;
  m_pTablespace = nullptr;
  m_nContainers = 0;
  m_nExtentSize = 0;
}

void Table::Dump(Registrator& reg) const {
  reg.Write("Table::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("}\n\n");
}

bool Table::Open(Tablespace* tablespace, unsigned short fid) {
  BoundLogger bl("Table::Open", "%p(Tablespace* pTbs=%p, unsigned short nFID=%d)", static_cast<void*>(this),
                 static_cast<void*>(tablespace), fid);
  Reset();
  // A description read for the table this object held before is not this
  // table's.
  m_pDescPage.release();
  m_pTablespace = tablespace;
  m_nFID = fid;
  bool accepted = false;
  if (tablespace != nullptr) {
    // The lowest FID accepted depends on the table space type: 1 for type 1, 4 for type 2. Any
    // other type is refused. After a refusal the table space and FID stay set, but the container
    // count and extent size are still 0.
    switch (tablespace->GetType()) {
      case 1: accepted = fid != 0; break;
      case 2: accepted = fid > 3; break;
      default: break;
    }
  }
  if (!accepted) {
    bl.SetValue_bool(false);
    return false;
  }
  m_nContainers = static_cast<uint32_t>(tablespace->GetContainers());
  m_nExtentSize = static_cast<uint32_t>(tablespace->GetExtentSize());
  const bool result = GetTableName();
  bl.SetValue_bool(result);
  return result;
}

int Table::GetPageSize() { return m_pTablespace ? m_pTablespace->GetPageSize() : 0; }

int Table::GetTID() { return m_pTablespace ? m_pTablespace->GetTID() : -1; }

bool Table::ReadPoolPage(DB2TablePage& page, uint32_t objectPage) { return ReadDatPage(page, objectPage); }

// Needs a live table space with a connection and an FID other than 0xFFFF, the value Reset leaves.
// A table missing from the catalog still gives true, with owner and name empty; GetFullName then
// returns false, and so do the Prepare calls.
bool Table::GetTableName() {
  BoundLogger bl("Table::GetTableName", "%p(void)", static_cast<void*>(this));
  auto* live = dynamic_cast<DB2Tablespace*>(m_pTablespace);
  if (live == nullptr || live->GetConnection() == nullptr || m_nFID == 0xFFFF) {
    bl.SetValue_bool(false);
    return false;
  }
  DB2SQLStatement statement(*live->GetConnection());
  statement.Prepare("SELECT CREATOR, NAME FROM SYSIBM.SYSTABLES WHERE TID=? AND FID=? AND TYPE='T'");
  unsigned short tid = static_cast<unsigned short>(GetTID());
  unsigned short fid = m_nFID;
  statement.BindParam(1, &tid);
  statement.BindParam(2, &fid);
  statement.Execute();
  if (statement.FetchRow()) {
    statement.getValue(1, m_strOwner);
    statement.getValue(2, m_strName);
  } else {
    m_strOwner.remove();
    m_strName.remove();
  }
  statement.Finish();
  bl.SetValue_bool(true);
  return true;
}

// 0 stands for not yet read, so the count is taken from the header record in slot 0 of page 0 on
// first use and then kept until Reset. Throws when that page or record cannot be had.
uint32_t Table::GetPageCount() {
  if (m_nPageCount == 0) {
    DB2TablePage page;
    if (!ReadDatPage(page, 0)) throw Exception("QEV0162E");
    SQLD_DF_HDR_REC* header = page.GetDataObjectHeaderControl(0);
    if (header == nullptr) throw Exception("QEV0162E");
    m_nPageCount = header->pageCount;
  }
  return m_nPageCount;
}

uint32_t Table::GetDBSeed() {
  // The member is 64 bits wide so that -1 stays apart from every 32-bit seed: 0xFFFFFFFF is held
  // as 4294967295.
  if (m_nDBSeed == -1) {
    DB2TablePage page;
    if (!ReadDatPage(page, 0) || page.GetHeader() == nullptr) throw Exception("QEV0162E");
    m_nDBSeed = page.GetHeader()->signature;
  }
  return static_cast<uint32_t>(m_nDBSeed);
}

unsigned short Table::GetSlotCount(uint32_t page) {
  if (!ReadDatPage(m_Page, page) || m_Page.GetDataPageHeader() == nullptr) return 0;
  return m_Page.GetSlotCount();
}

unsigned short Table::GetSlotSize(uint32_t page, int slot) {
  // Slots 0 to 3 of page 0 hold control records, so the first row there can be in slot 4. The
  // range check must precede the cast, which would turn slot 65536 into slot 0.
  if ((page == 0 && slot <= 3) || slot < 0 || slot > 0xFFFF) return 0;
  if (!ReadPoolPage(m_Page, page)) return 0;
  return m_Page.GetSlotSize(static_cast<unsigned short>(slot));
}

bool Table::GetSlotImage(uint32_t page, int slot, char* buffer, size_t size) {
  if ((page == 0 && slot <= 3) || slot < 0 || slot > 0xFFFF) return false;
  if (!ReadPoolPage(m_Page, page)) return false;
  const unsigned short length = m_Page.GetSlotSize(static_cast<unsigned short>(slot));
  // The page's GetSlotImage is given no buffer size, so the length has to be checked before the
  // copy.
  if (length > size) return false;
  if (length > 0) m_Page.GetSlotImage(static_cast<unsigned short>(slot), buffer);
  return true;
}

std::vector<char> Table::GetSlotImage(uint32_t page, int slot) {
  Reg.Write("Table::GetSlotImage(%d, %d) \n", static_cast<int>(page), slot);
  std::vector<char> image;
  if ((page == 0 && slot <= 3) || slot < 0 || slot > 0xFFFF) return image;
  // GetPageCount throws when page 0 cannot be read, so that case leaves this form as an exception
  // and not as an empty image.
  if (page >= GetPageCount()) return image;
  if (!ReadPoolPage(m_Page, page)) return image;
  const unsigned short length = m_Page.GetSlotSize(static_cast<unsigned short>(slot));
  if (length == 0) return image;
  image.resize(length);
  m_Page.GetSlotImage(static_cast<unsigned short>(slot), image.data());
  return image;
}

// Appends to text without clearing it first; on false, text is unchanged.
bool Table::GetFullName(icu::UnicodeString& text) const {
  if (m_strOwner.isEmpty() || m_strName.isEmpty()) return false;
  text.append(m_strOwner).append(icu::UnicodeString(".")).append(m_strName);
  return true;
}

// The position counts 512-byte units. With 4096-byte pages, position 7 and length 1000 start at
// byte 3584 of page 0: 512 bytes come from there and the other 488 from the start of page 1. The
// target must have room for length bytes, and after a false result it may be partly filled.
bool Table::GetLFImage(uint32_t position, uint32_t length, char* target) {
  Reg.NextLevel();
  Reg.Write("Table::GetLFImage(%d, %d, char *pchImage)\n", static_cast<int>(position), static_cast<int>(length));
  bool result = false;
  const int pageSize = GetPageSize();
  if (length > 0 && pageSize > 0 && target != nullptr) {
    const uint64_t P = static_cast<uint64_t>(pageSize);
    const uint64_t offset = uint64_t{position} * 512;
    uint64_t page = offset / P;
    uint64_t inPage = offset % P;
    uint64_t remaining = length;
    while (page <= UINT32_MAX) {
      DB2Page lf;
      // A page shorter than the page size ends the copy, since the copies below read up to byte P
      // of it.
      if (!ReadLfPage(lf, static_cast<uint32_t>(page)) || lf.GetPage() == nullptr || lf.GetSize() < P) break;
      // Data that ends exactly at the page end takes the other branch, so no further page is read
      // for nothing.
      if (inPage + remaining > P) {
        const uint64_t n = P - inPage;
        std::memcpy(target, lf.GetPage() + inPage, n);
        target += n;
        remaining -= n;
        inPage = 0;
        ++page;
      } else {
        std::memcpy(target, lf.GetPage() + inPage, remaining);
        result = true;
        break;
      }
    }
  }
  Reg.PrevLevel();
  return result;
}

SQLD_TDESCREC* Table::GetTableDescription() {
  if (m_pDescPage.get() == nullptr) {
    m_pDescPage.set(new DB2TablePage[1]);
    if (!ReadDatPage(m_pDescPage[0], 0)) {
      // Dropping the unread page makes the next call try again instead of using an empty one.
      m_pDescPage.release();
      return nullptr;
    }
  }
  return m_pDescPage[0].GetTableDescriptionRecord(0, 3);
}

// The brackets. The table's full name goes to DB2 as bytes of the process
// code page and stays alive until the bracket's last call has returned.
// Whatever bracket end fails, the quiesce taken with it is reset, so a
// failure between the calls never leaves the table spaces quiesced.

bool Table::PrepareToUnload() {
  BoundLogger bl("Table::PrepareToUnload", "%p(void)", static_cast<void*>(this));
  std::string name;
  const bool begun = SystemName(*this, name) && QuiesceAndBegin(name, [&name](struct sqlca& ca) {
                       return sqluvtun(name.data(), SQLU_UNLOAD_BEGIN, 0, 0, 0, &ca);
                     });
  // Set only when both the quiesce and the begin call went through, so the destructor never ends a
  // bracket that was not opened.
  if (begun) m_eBracket = eUnloading;
  bl.SetValue_bool(begun);
  return begun;
}

bool Table::FinalizeUnload() {
  BoundLogger bl("Table::FinalizeUnload", "%p(void)", static_cast<void*>(this));
  std::string name;
  // The name is built anew from owner and name, so neither may change between Prepare and
  // Finalize.
  if (!SystemName(*this, name)) {
    bl.SetValue_bool(false);
    return false;
  }
  struct sqlca ca = NewSqlca();
  const bool unloaded = sqluvtun(name.data(), SQLU_UNLOAD_END, 0, 0, 0, &ca) == 0;
  struct sqlca reset = NewSqlca();
  // Runs even when the unload end failed, as the quiesce would otherwise stay. Both calls must
  // succeed for a true result.
  const bool released = ResetQuiesce(name, reset);
  m_eBracket = eNone;
  bl.SetValue_bool(unloaded && released);
  return unloaded && released;
}

bool Table::PrepareToLoad() {
  BoundLogger bl("Table::PrepareToLoad", "%p(void)", static_cast<void*>(this));
  std::string name;
  const bool begun = SystemName(*this, name) && QuiesceAndBegin(name, [this, &name](struct sqlca& ca) {
                       return sqluvtld(name.data(), SQLU_LOAD_BEGIN, SQLU_LOAD_VALUE, 0, nullptr, 0, &m_LoadLSN,
                                       0, 0, 0, &ca);
                     });
  if (!begun) {
    bl.SetValue_bool(false);
    return false;
  }
  m_eBracket = eLoading;
  // The load position: the log's current active position.
  SQLU_LSN start = ZeroLSN;
  SQLU_LSN end = MaxLSN;
  // The query writes no log data; the buffer is as large as the size given.
  char buffer[256] = {};
  SQLU_RLOG_INFO info;
  std::memset(&info, 0, sizeof info);
  struct sqlca ca = NewSqlca();
  int rc = sqlurlog_api(SQLU_RLOG_QUERY, &start, &end, buffer, sizeof buffer, &info, &ca);
  // This one code gets a single second try with a clean sqlca; the outcome of that try is final.
  if (ca.sqlcode == 2653) {
    ca = NewSqlca();
    rc = sqlurlog_api(SQLU_RLOG_QUERY, &start, &end, buffer, sizeof buffer, &info, &ca);
  }
  // When the query fails, m_LoadLSN keeps what the load-begin call put there, and the method still
  // returns true because the bracket is open.
  if (rc == 0) m_LoadLSN = info.curActiveLSN;
  bl.SetValue_bool(true);
  return true;
}

bool Table::FinalizeLoad() {
  BoundLogger bl("Table::FinalizeLoad", "%p(void)", static_cast<void*>(this));
  std::string name;
  if (!SystemName(*this, name)) {
    bl.SetValue_bool(false);
    return false;
  }
  // The load-end request names the application from the fifth byte of its
  // record on.
  char application[4 + sizeof kLoadApplication] = {};
  // The copy includes the terminating zero; the four bytes before the name stay zero.
  std::memcpy(application + 4, kLoadApplication, sizeof kLoadApplication);
  struct sqlu_load_end_req request;
  std::memset(&request, 0, sizeof request);
  request.type = 'L';
  request.count = 1;
  request.pRecord = application;
  // The end call gets a scratch LSN, so that m_LoadLSN still holds the load position for
  // GetLoadLSN afterwards.
  SQLU_LSN scratch = ZeroLSN;
  struct sqlca ca1 = NewSqlca();
  struct sqlca ca2 = NewSqlca();
  const int loadRc = sqluvtld(name.data(), SQLU_LOAD_END, SQLU_LOAD_VALUE, 0, &request, 0, &scratch, 0, 0, 0, &ca1);
  const bool reset = ResetQuiesce(name, ca2);
  m_eBracket = eNone;
  // Unlike in FinalizeUnload, a nonzero result is accepted here if CheckError finds only a
  // warning. If the load end truly failed, the reset's sqlca is not examined or logged.
  if ((loadRc != 0 && !OnlyWarned("SQLCA1", ca1)) || (!reset && !OnlyWarned("SQLCA2", ca2))) {
    bl.SetValue_bool(false);
    return false;
  }
  bl.SetValue_bool(true);
  return true;
}
