/*
 * Drives one session of a backup vendor library through its C entry points. An Open loads the
 * library, clears the records, describes the session in m_Info and lets Start call sqluvint, which
 * leaves the vendor's handle in m_InitOut. Read, Write and Close pass that handle back, and each
 * vendor call leaves its return code in m_nRC, from which IsBad and IsAtEof answer. Close ends the
 * session but keeps the library loaded; ReleaseLibrary, run by the destructor and before each new
 * load, unloads it.
 */
#include "backup/DB2BARVendorLib.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/BoundLogger.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/SharedLib.h"

QEV_REVISION(DB2BARVendorLib);

namespace {

// The caller supplies the function type and nothing checks it against the library, so Fn must
// match the entry point's real signature.
template <class Fn>
Fn Lookup(SharedLib& lib, const char* name) {
  return reinterpret_cast<Fn>(lib.GetSymbol(name));
}

// The vendor's structure takes plain char pointers. The pointer holds only until the string is
// next changed, so a text must be complete before its field is set and stay untouched while the
// session uses it.
char* Field(std::string& text) { return text.data(); }

}  // namespace

// The interface's C structures have no initial values of their own; zeroing them makes the handle
// and every text pointer null until an Open fills them.
DB2BARVendorLib::DB2BARVendorLib() {
  ClearRecords();
  std::memset(&m_InitIn, 0, sizeof m_InitIn);
  std::memset(&m_Info, 0, sizeof m_Info);
}

DB2BARVendorLib::~DB2BARVendorLib() { ReleaseLibrary(); }

void DB2BARVendorLib::ReleaseLibrary() {
  if (m_pLib != nullptr) {
    m_pLib->Close();
    delete m_pLib;
    m_pLib = nullptr;
  }
  // The entry points lie inside the unloaded library. Cleared, they let the null tests in Read,
  // Write and Close work instead of a call into unmapped code.
  m_pQueryApiVersion = nullptr;
  m_pInit = nullptr;
  m_pGet = nullptr;
  m_pPut = nullptr;
  m_pEnd = nullptr;
  m_pDelete = nullptr;
}

// Clears what the vendor writes, including the handle of an earlier session, and the transfer
// record. The session description is not touched here; each Open zeroes that itself.
void DB2BARVendorLib::ClearRecords() {
  std::memset(&m_InitOut, 0, sizeof m_InitOut);
  std::memset(&m_Data, 0, sizeof m_Data);
  std::memset(&m_ReturnCode, 0, sizeof m_ReturnCode);
}

bool DB2BARVendorLib::Load(const std::string& path, bool needQueryVersion) {
  // An object can be opened again: the former library and its entry points go first, so none of
  // them is mixed with the new ones.
  ReleaseLibrary();
  m_strLoadError.clear();
  m_pLib = new SharedLib;
  if (!m_pLib->Open(path)) {
    // The text is copied before ReleaseLibrary deletes the object that supplied it.
    m_strLoadError = m_pLib->GetError();
    Reg.Write("vendor library '%s' not loaded: %s\n", path.c_str(), m_strLoadError.c_str());
    ReleaseLibrary();
    return false;
  }
  // The version entry point is only looked up, not called; for log reading its presence is a
  // condition of loading.
  if (needQueryVersion) {
    m_pQueryApiVersion = Lookup<db2VendorQueryApiVersion_fn>(*m_pLib, "db2VendorQueryApiVersion");
    if (m_pQueryApiVersion == nullptr) {
      m_strLoadError = m_pLib->GetError();
      Reg.Write("vendor library '%s' has no db2VendorQueryApiVersion\n", path.c_str());
      return false;
    }
  }
  m_pInit = Lookup<sqluvint_fn>(*m_pLib, "sqluvint");
  m_pGet = Lookup<sqluvget_fn>(*m_pLib, "sqluvget");
  // These three may be absent without failing the load, so their users must test for null.
  m_pPut = Lookup<sqluvput_fn>(*m_pLib, "sqluvput");
  m_pEnd = Lookup<sqluvend_fn>(*m_pLib, "sqluvend");
  m_pDelete = Lookup<sqluvdel_fn>(*m_pLib, "sqluvdel");
  // A session cannot be started without sqluvint nor read without sqluvget.
  if (m_pInit == nullptr || m_pGet == nullptr) {
    m_strLoadError = std::string("missing ") + (m_pInit == nullptr ? "sqluvint" : "sqluvget");
    Reg.Write("vendor library '%s': %s\n", path.c_str(), m_strLoadError.c_str());
    return false;
  }
  return true;
}

// Needs a successful Load, since m_pInit is called without a test. m_Info must be filled before,
// because sqluvint receives it through m_InitIn.
bool DB2BARVendorLib::Start(unsigned long session) {
  m_InitIn.DB2_session = &m_Info;
  m_nSession = static_cast<unsigned int>(session);
  m_nRC = m_pInit(&m_InitIn, &m_InitOut, &m_ReturnCode);
  Reg.Write("sqluvint returned %d\n", m_nRC);
  return m_nRC == RC_OK;
}

bool DB2BARVendorLib::Open(std::string library, std::string database, std::string alias, std::string file) {
  BoundLogger bl("DB2BARVendorLib::Open", "%p(library=\"%s\", database=\"%s\", alias=\"%s\", file=\"%s\")",
                 static_cast<void*>(this), library.c_str(), database.c_str(), alias.c_str(), file.c_str());
  if (!Load(library, true)) {
    bl.SetValue_bool(false);
    return false;
  }
  ClearRecords();
  std::memset(&m_InitIn, 0, sizeof m_InitIn);
  std::memset(&m_Info, 0, sizeof m_Info);
  m_strAction.assign(1, 'T');
  m_strFile = file;
  m_strDatabase = database;
  m_strAlias = alias;
  // Fields not set here stay null or zero from the memset above.
  m_Info.action = Field(m_strAction);
  m_Info.filename = Field(m_strFile);
  m_Info.dbname = Field(m_strDatabase);
  m_Info.alias = Field(m_strAlias);
  m_Info.max_bytes_per_txn = LOG_TRANSFER_SIZE;
  m_Info.nodeNum = 0;
  bool ok = Start(1);
  bl.SetValue_bool(ok);
  return ok;
}

bool DB2BARVendorLib::Open(unsigned long session, std::string library, std::string prefix, std::string db2version,
                           std::string type, std::string instance, std::string database, std::string alias,
                           std::string timestamp, unsigned long bufferPages, std::string tsmNode,
                           std::string tsmPassword, std::string tsmOwner, std::string tsmManagementClass,
                           unsigned long node) {
  // The TSM password stays out of the trace.
  BoundLogger bl("DB2BARVendorLib::Open",
                 "%p(session=%lu, library=\"%s%s\", version=\"%s\", type=\"%s\", instance=\"%s\", database=\"%s\", "
                 "alias=\"%s\", timestamp=\"%s\", pages=%lu, node=%lu)",
                 static_cast<void*>(this), session, prefix.c_str(), library.c_str(), db2version.c_str(), type.c_str(),
                 instance.c_str(), database.c_str(), alias.c_str(), timestamp.c_str(), bufferPages, node);
  if (!Load(prefix + library, false)) {
    ReleaseLibrary();
    bl.SetValue_bool(false);
    return false;
  }
  ClearRecords();
  std::memset(&m_InitIn, 0, sizeof m_InitIn);
  std::memset(&m_Info, 0, sizeof m_Info);
  // SQLvvrrm: version, release and level.
  m_strDB2Id = db2version;
  // "SQL10055" splits into version "10", release "05" and level "5". The length tests keep substr
  // from throwing on a shorter text, which leaves the missing parts empty.
  m_strVersion = db2version.size() > 3 ? db2version.substr(3, 2) : std::string();
  m_strRelease = db2version.size() > 5 ? db2version.substr(5, 2) : std::string();
  m_strLevel = db2version.size() > 7 ? db2version.substr(7) : std::string();
  m_strAction.assign(1, 'R');
  m_strFile.clear();
  m_strInstance = instance;
  m_strType = type;
  m_strDatabase = database;
  m_strAlias = alias;
  m_strTimestamp = timestamp;
  char sequence[16];
  // The session number goes to the vendor as decimal text; ten digits and the terminator fit the
  // 16 bytes.
  std::snprintf(sequence, sizeof sequence, "%u", static_cast<unsigned>(session));
  m_strSequence = sequence;
  m_strTsmNode = tsmNode;
  m_strTsmPassword = tsmPassword;
  m_strTsmOwner = tsmOwner;
  m_strTsmClass = tsmManagementClass;
  // The pointers are taken only now, after every string has its final value; a later assignment
  // could move the characters and leave the vendor a dangling pointer.
  m_Info.DB2_id = Field(m_strDB2Id);
  m_Info.version = Field(m_strVersion);
  m_Info.release = Field(m_strRelease);
  m_Info.level = Field(m_strLevel);
  m_Info.action = Field(m_strAction);
  m_Info.filename = Field(m_strFile);
  m_Info.db2instance = Field(m_strInstance);
  m_Info.type = Field(m_strType);
  m_Info.dbname = Field(m_strDatabase);
  m_Info.alias = Field(m_strAlias);
  m_Info.timestamp = Field(m_strTimestamp);
  m_Info.sequence = Field(m_strSequence);
  // The product is formed in 64 bits and then capped to the 32-bit field: 1024 pages give 4194304
  // bytes, while 524288 pages would give 2147483648, one too many, and become 2147483647.
  unsigned long long bytes = static_cast<unsigned long long>(bufferPages) * PAGE_SIZE;
  m_Info.max_bytes_per_txn = bytes > INT32_MAX ? INT32_MAX : static_cast<sqlint32>(bytes);
  m_Info.nodename = Field(m_strTsmNode);
  m_Info.password = Field(m_strTsmPassword);
  m_Info.owner = Field(m_strTsmOwner);
  m_Info.mcNameP = Field(m_strTsmClass);
  m_Info.nodeNum = static_cast<sqlint16>(node);
  m_InitIn.num_sessions = 1;
  bool ok = Start(session);
  bl.SetValue_bool(ok);
  return ok;
}

long DB2BARVendorLib::Read(char* buffer, long n) {
  // Reset before the checks, so a refused call does not leave the count of the previous read. Such
  // a call leaves m_nRC unchanged.
  m_nReadCount = 0;
  if (m_pGet == nullptr || buffer == nullptr || n <= 0) return 0;
  // Sessions count from 1 but obj_num from 0: session 1 sends 0.
  m_Data.obj_num = static_cast<sqlint32>(m_nSession - 1);
  m_Data.buff_size = n > INT32_MAX ? INT32_MAX : static_cast<sqlint32>(n);
  m_Data.actual_buff_size = 0;
  m_Data.dataptr = buffer;
  m_nRC = m_pGet(m_InitOut.pVendorCB, &m_Data, &m_ReturnCode);
  long count = m_Data.actual_buff_size;
  // A count outside the buffer is no transfer the caller can use.
  if (count < 0 || count > m_Data.buff_size) count = 0;
  // The count is kept even when the code is an error or 22, where the return value is 0;
  // GetReadCount can therefore differ from what Read returned.
  m_nReadCount = count;
  if (m_nRC == RC_OK || m_nRC == RC_MORE_DATA || m_nRC == RC_END_WITH_DATA) return count;
  return 0;
}

int DB2BARVendorLib::Write(const char* buffer, long n) {
  m_nWriteCount = 0;
  if (m_pPut == nullptr) return 0;
  m_Data.buff_size = n < 0 ? 0 : (n > INT32_MAX ? INT32_MAX : static_cast<sqlint32>(n));
  m_Data.actual_buff_size = 0;
  // The transfer record has one non-const data pointer for both directions, hence the cast.
  m_Data.dataptr = const_cast<char*>(buffer);
  m_nRC = m_pPut(m_InitOut.pVendorCB, &m_Data, &m_ReturnCode);
  m_nWriteCount = m_Data.actual_buff_size;
  return m_nRC;
}

int DB2BARVendorLib::Close(int action) {
  BoundLogger bl("DB2BARVendorLib::Close", "%p(int action=%d)", static_cast<void*>(this), action);
  // A session is ended once: after its end the vendor's handle is gone.
  if (m_pEnd != nullptr && m_nSession != NO_SESSION) {
    m_nRC = m_pEnd(action, m_InitOut.pVendorCB, &m_InitOut, &m_ReturnCode);
    m_InitOut.pVendorCB = nullptr;
  }
  m_nSession = NO_SESSION;
  bl.SetValue_int(m_nRC);
  // When there was no session to end, this is still the code of the last vendor call, or 30 if
  // there was none.
  return m_nRC;
}

// Both end-of-media codes count as good. The initial 30 does not, so an object is bad until a
// vendor call succeeds.
bool DB2BARVendorLib::IsBad() {
  return m_nRC != RC_OK && m_nRC != RC_MORE_DATA && m_nRC != RC_END_NO_DATA && m_nRC != RC_END_WITH_DATA;
}
