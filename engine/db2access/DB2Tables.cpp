/*
 * Gives callers one interface to a DB2 table, whether it lives in a database, a backup image or
 * plain files. An Open call first finds the table space and then the table in it, looking the ids
 * up in the catalog if names were given; the file variants open a table directly. The object owns
 * the table space and the table, and m_nType records which kind is held. Page reads and writes
 * return false while nothing is open, whereas the other forwarding calls go through Held and raise
 * an error. SaveTableTo uses two such objects to copy a backup table into a target.
 */
#include "db2access/DB2Tables.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "backup/DB2BackupImage.h"
#include "db2access/DB2BackupDMSTable.h"
#include "db2access/DB2BackupSMSTable.h"
#include "db2access/DB2BackupTablespace.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2DMSTable.h"
#include "db2access/DB2FileSMSTable.h"
#include "db2access/DB2SMSTable.h"
#include "db2access/DB2SQLStatement.h"
#include "db2access/DB2Tablespace.h"
#include "db2access/RowFormat.h"
#include "db2access/SFieldValue.h"
#include "db2access/Table.h"
#include "foundation/BoundLogger.h"
#include "foundation/CleanVectorP.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/TextUtils.h"

namespace {

// Record types (low four bits of a record's first byte) that hold no row.
constexpr unsigned kControlRecordType = 1, kPointerRecordType = 2;

}  // namespace

DB2Tables::DB2Tables() = default;

DB2Tables::~DB2Tables() { Reset(); }

// m_nType keeps its last value, so code that relies on it has to test m_pTable as well, as
// ApplyLogRecord and Save do.
void DB2Tables::Reset() {
  // The table first: it may still refer to its table space.
  delete m_pTable;
  m_pTable = nullptr;
  delete m_pTablespace;
  m_pTablespace = nullptr;
  m_bOpen = false;
}

void DB2Tables::Dump(Registrator& reg) const {
  reg.Write("DB2Tables::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("}\n\n");
}

// Takes ownership of the table space; null leaves none held. The table goes first because it may
// refer to the old table space. The argument must not be the one already held, as that is deleted
// here.
void DB2Tables::AdoptTablespace(Tablespace* tablespace) {
  delete m_pTable;
  m_pTable = nullptr;
  m_bOpen = false;
  delete m_pTablespace;
  m_pTablespace = tablespace;
}

// Guards the forwarding calls further down, which need a table and have no other way to report
// that none is held.
Table& DB2Tables::Held() {
  if (m_pTable == nullptr) QEV_INTERNAL_ERROR();
  return *m_pTable;
}

// Reduces the type to the two that OpenTable can serve, 1 for SMS and 2 for DMS. No table space,
// or one of another type, gives 0.
int DB2Tables::GetTbsType() {
  if (m_pTablespace == nullptr) return 0;
  const int type = m_pTablespace->GetType();
  return type == 1 || type == 2 ? type : 0;
}

// The new table space is opened before the old one is given up, so a failure leaves the held table
// space and table in place. A failed candidate is freed by its unique_ptr.
template <class Kind, class Source, class Key>
bool DB2Tables::HoldTablespace(Source* source, const Key& key, bool traceFailure) {
  auto tablespace = std::make_unique<Kind>();
  if (!tablespace->Open(source, key)) {
    if (traceFailure) Reg.WriteStr("DB2Tables::OpenTablespace - Failed to open TBS\n");
    return false;
  }
  AdoptTablespace(tablespace.release());
  return true;
}

// 0xFFFF stands for "no table space" and is refused along with a null connection, before anything
// held is touched.
bool DB2Tables::OpenTablespace(DB2CLIConnection* connection, unsigned short tid) {
  BoundLogger bl("DB2Tables::OpenTablespace", "%p(DB2CLIConnection* pConnection=%p, unsigned short nTID=%d)",
                 static_cast<void*>(this), static_cast<void*>(connection), tid);
  const bool result = connection != nullptr && tid != 0xFFFF && HoldTablespace<DB2Tablespace>(connection, tid, true);
  bl.SetValue_bool(result);
  return result;
}

// Failure is not traced here, because Open by name writes its own message.
bool DB2Tables::OpenTablespace(DB2CLIConnection* connection, const icu::UnicodeString& tablespaceName) {
  BoundLogger bl("DB2Tables::OpenTablespace", "%p(DB2CLIConnection* pConnection=%p, const UnicodeString& strName)",
                 static_cast<void*>(this), static_cast<void*>(connection));
  const bool result = connection != nullptr && !tablespaceName.isEmpty() &&
                      HoldTablespace<DB2Tablespace>(connection, tablespaceName, false);
  bl.SetValue_bool(result);
  return result;
}

// Unlike the connection variants, a failed open leaves nothing held. A null image or the id 0xFFFF
// is turned away earlier and leaves the held objects alone.
bool DB2Tables::OpenTablespace(DB2BackupImage* image, unsigned short tid) {
  BoundLogger bl("DB2Tables::OpenTablespace", "%p(DB2BackupImage* pImage=%p, unsigned short nTID=%d)",
                 static_cast<void*>(this), static_cast<void*>(image), tid);
  bool result = false;
  if (image != nullptr && tid != 0xFFFF) {
    // A table space held from before goes first, whatever the new one does.
    AdoptTablespace(nullptr);
    result = HoldTablespace<DB2BackupTablespace>(image, tid, true);
  }
  bl.SetValue_bool(result);
  return result;
}

// The table class follows from two facts about the held table space: its type, and whether it
// comes from a backup. If the table can't be opened, the table space stays held without a table.
// Schema and name are null when the caller knows the ids alone.
bool DB2Tables::OpenTable(unsigned short fid, const icu::UnicodeString* schema, const icu::UnicodeString* name) {
  std::unique_ptr<Table> table;
  int kind = eNone;
  // With no table space the cast gives null, backup is false, and the switch below ends in its
  // default.
  const bool backup = dynamic_cast<DB2BackupTablespace*>(m_pTablespace) != nullptr;
  switch (m_pTablespace ? m_pTablespace->GetType() : 0) {
    case 1:
      if (backup)
        table = std::make_unique<DB2BackupSMSTable>();
      else
        table = std::make_unique<DB2SMSTable>();
      kind = backup ? eBackupSMS : eLiveSMS;
      break;
    case 2:
      if (backup)
        table = std::make_unique<DB2BackupDMSTable>();
      else
        table = std::make_unique<DB2DMSTable>();
      kind = backup ? eBackupDMS : eLiveDMS;
      break;
    default:
      return false;
  }
  if (!table->Open(m_pTablespace, fid)) {
    // The error has to be taken over now, as the failed table is destroyed on return.
    SetError(table->GetError());
    return false;
  }
  if (schema != nullptr && name != nullptr) {
    table->SetTableOwner(*schema);
    table->SetTableName(*name);
  }
  delete m_pTable;
  m_pTable = table.release();
  m_nType = kind;
  m_bOpen = true;
  return true;
}

bool DB2Tables::Open(DB2CLIConnection* connection, unsigned short tid, unsigned short fid) {
  BoundLogger bl("DB2Tables::Open", "%p(DB2CLIConnection* pConnection=%p, unsigned short nTID=%d, unsigned short nFID=%d)",
                 static_cast<void*>(this), static_cast<void*>(connection), tid, fid);
  const bool result = OpenTablespace(connection, tid) && OpenTable(fid, nullptr, nullptr);
  bl.SetValue_bool(result);
  return result;
}

// The catalog is asked first, and a name it doesn't know returns false before the held table space
// is replaced. A null connection or an empty name throws instead.
bool DB2Tables::Open(DB2CLIConnection* connection, const icu::UnicodeString& schema, const icu::UnicodeString& name) {
  BoundLogger bl("DB2Tables::Open", "%p(DB2CLIConnection* pConnection=%p, const UnicodeString& strSchema, const UnicodeString& strName)",
                 static_cast<void*>(this), static_cast<void*>(connection));
  icu::UnicodeString tablespaceName;
  unsigned short fid = 0;
  if (!GetInfoTableName(connection, schema, name, tablespaceName, fid)) {
    bl.SetValue_bool(false);
    return false;
  }
  if (!OpenTablespace(connection, tablespaceName)) {
    Reg.WriteStr("Failed to open TBS\n");
    bl.SetValue_bool(false);
    return false;
  }
  const bool result = OpenTable(fid, &schema, &name);
  bl.SetValue_bool(result);
  return result;
}

// Finds the table space name and file id of a base table in the live catalog. The outputs are
// cleared before the fetch, so without a matching row the name stays empty, and that is what makes
// the result false. SQL errors leave as exceptions.
bool DB2Tables::GetInfoTableName(DB2CLIConnection* connection, const icu::UnicodeString& schema,
                                 const icu::UnicodeString& name, icu::UnicodeString& tablespaceName,
                                 unsigned short& fid) {
  BoundLogger bl("DB2Tables::GetInfoTableName", "%p(DB2CLIConnection* pConnection=%p)", static_cast<void*>(this),
                 static_cast<void*>(connection));
  if (connection == nullptr) throw Exception("QEV0158E");
  if (schema.isEmpty() || name.isEmpty()) throw Exception("QEV0165E");
  DB2SQLStatement statement(*connection);
  statement.Prepare("SELECT FID, TBSPACE FROM SYSIBM.SYSTABLES WHERE CREATOR=? AND NAME=? AND TYPE='T'");
  // DB2 itself ignores trailing blanks when it compares the names.
  const std::string creator =
      ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, WithoutTrailingBlanks(schema));
  // Both converted names are kept in local strings because BindParam stores just a pointer, which
  // is read at Execute. Binding a temporary's c_str() would leave it dangling.
  const std::string table = ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, WithoutTrailingBlanks(name));
  statement.BindParam(1, creator.c_str());
  statement.BindParam(2, table.c_str());
  statement.Execute();
  fid = 0;
  tablespaceName.remove();
  if (statement.FetchRow()) {
    // Result columns arrive as text, so a FID of 17 is fetched as "17" and converted here.
    fid = static_cast<unsigned short>(std::atoi(statement[1]));
    statement.getValue(2, tablespaceName);
  }
  statement.Finish();
  const bool result = !tablespaceName.isEmpty();
  bl.SetValue_bool(result);
  return result;
}

// If the table fails to open, the table space of the image stays held.
bool DB2Tables::Open(DB2BackupImage* image, unsigned short tid, unsigned short fid) {
  BoundLogger bl("DB2Tables::Open", "%p(DB2BackupImage* pImage=%p, unsigned short nTID=%d, unsigned short nFID=%d)",
                 static_cast<void*>(this), static_cast<void*>(image), tid, fid);
  const bool result = OpenTablespace(image, tid) && OpenTable(fid, nullptr, nullptr);
  bl.SetValue_bool(result);
  return result;
}

// Nothing held by this object changes until both ids are known, since the catalog scan works on an
// object of its own.
bool DB2Tables::Open(DB2BackupImage* image, const icu::UnicodeString& schema, const icu::UnicodeString& name) {
  BoundLogger bl("DB2Tables::Open", "%p(DB2BackupImage* pImage=%p, const UnicodeString& strSchema, const UnicodeString& strName)",
                 static_cast<void*>(this), static_cast<void*>(image));
  unsigned short tid = 0xFFFF, fid = 0xFFFF;
  const bool result =
      GetInfoTableName(image, schema, name, tid, fid) && OpenTablespace(image, tid) && OpenTable(fid, &schema, &name);
  bl.SetValue_bool(result);
  return result;
}

// Tries the image's own object names first and falls back to reading every catalog row until one
// matches. A scan that breaks off early counts as "not found", as does a row whose TID or FID is
// NULL.
bool DB2Tables::GetInfoTableName(DB2BackupImage* image, const icu::UnicodeString& schema,
                                 const icu::UnicodeString& name, unsigned short& tid, unsigned short& fid) {
  BoundLogger bl("DB2Tables::GetInfoTableName", "%p(DB2BackupImage* pImage=%p)", static_cast<void*>(this),
                 static_cast<void*>(image));
  if (image == nullptr) throw Exception("QEV0158E");
  if (schema.isEmpty() || name.isEmpty()) throw Exception("QEV0165E");
  // An image of DB2 version 7 names the objects of its tables.
  if (image->GetTableIdsByName(schema, name, tid, fid)) {
    bl.SetValue_bool(true);
    return true;
  }
  // Otherwise the backup's own catalog: NAME is column 0, CREATOR 1, FID 8
  // and TID 9.
  auto text = [](const SFieldValue* v) {
    // A NULL column is compared as an empty string.
    return v->bNULL || v->pchValue == nullptr
               ? icu::UnicodeString()
               : ConverterManager::toUnicodeString(ConverterManager::DATABASE, std::string(v->pchValue, v->nSize));
  };
  bool found = false;
  ScanBackupCatalog(image, [&](bool parsed, const std::vector<SFieldValue*>& values) {
    int16_t foundTid = 0, foundFid = 0;
    // The order of the tests matters: the size check protects the index 9, and the ids are
    // converted after both names have matched. A row that could not be parsed fails at once and
    // the scan goes on.
    found = parsed && values.size() > 9 && SameCatalogName(text(values[1]), schema) &&
            SameCatalogName(text(values[0]), name) &&
            SmallintOf(values[9], foundTid) && SmallintOf(values[8], foundFid);
    if (found) {
      // SMALLINT is signed while the ids are not: a stored -1 becomes 0xFFFF, which OpenTablespace
      // refuses.
      tid = static_cast<unsigned short>(foundTid);
      fid = static_cast<unsigned short>(foundFid);
    }
    // Returning false ends the scan, so the first matching row wins.
    return !found;
  });
  bl.SetValue_bool(found);
  return found;
}

// Walks the rows of the image's SYSTABLES, which is opened as table 2 of table space 0, and hands
// each to visit until that returns false. The result tells whether the scan ran properly, not
// whether something was found: stopping early is still true, while a missing catalog or an
// unreadable slot gives false. The local object keeps the caller's own table untouched, and must
// live as long as description is used.
bool DB2Tables::ScanBackupCatalog(DB2BackupImage* image, const CatalogVisitor& visit) {
  DB2Tables catalog;
  if (image == nullptr || !catalog.Open(image, 0, 2)) return false;
  SQLD_TDESCREC* description = catalog.GetTableDescription();
  if (description == nullptr) return false;
  const uint32_t pages = catalog.GetPageCount();
  std::vector<char> record;
  for (uint32_t p = 0; p < pages; ++p) {
    const unsigned short slots = catalog.GetSlotCount(p);
    // Page 0 starts with control records, among them the data object header in slot 0, the
    // free-space record in slot 1 and the table directory in slot 2. Rows are therefore looked for
    // from slot 4 on; other pages start at 0.
    for (int s = p == 0 ? 4 : 0; s < slots; ++s) {
      const unsigned short size = catalog.GetSlotSize(p, s);
      // A deleted row leaves an empty slot behind.
      if (size == 0) continue;
      record.assign(size, 0);
      if (!catalog.GetSlotImage(p, s, record.data(), record.size())) return false;
      // Control records (such as the free space record opening every group
      // of 500 pages) and pointers to a row moved into an overflow record
      // hold no row of their own: the moved row is met where it stands.
      const unsigned type = static_cast<unsigned char>(record[0]) & 0x0F;
      if (type == kControlRecordType || type == kPointerRecordType) continue;
      std::vector<SFieldValue*> values;
      const bool parsed = ParseSlot(description, record.data(), values);
      const bool more = visit(parsed, values);
      // Runs right after the visit, so a visitor has to copy what it wants to keep.
      CleanVectorP(values);
      if (!more) return true;
    }
  }
  return true;
}

// Copies the first two bytes in the machine's byte order. On false, number is left as it was.
bool DB2Tables::SmallintOf(const SFieldValue* value, int16_t& number) {
  if (value == nullptr || value->bNULL || value->pchValue == nullptr || value->nSize < sizeof number) return false;
  std::memcpy(&number, value->pchValue, sizeof number);
  return true;
}

// Opens a table straight from a file, with no table space involved, and leaves m_pTablespace as it
// is. The old table is deleted after the new one has opened, so a failure keeps it usable.
bool DB2Tables::Open(const char* path) {
  BoundLogger bl("DB2Tables::Open", "%p(const char* pszPath=%s)", static_cast<void*>(this), path ? path : "(null)");
  if (path == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  auto table = std::make_unique<DB2FileSMSTable>();
  if (!table->Open(path)) {
    SetError(table->GetError());
    bl.SetValue_bool(false);
    return false;
  }
  delete m_pTable;
  m_pTable = table.release();
  m_nType = eFileSMS;
  m_bOpen = true;
  bl.SetValue_bool(true);
  return true;
}

// The same steps for a table spread over several container directories. The layout values have to
// come from the caller, as there is no table space to ask.
bool DB2Tables::Open(std::vector<std::string>& directories, uint32_t containers, uint32_t extentSize,
                     uint32_t pageSize, unsigned short tid, unsigned short fid, uint32_t seed) {
  BoundLogger bl("DB2Tables::Open", "%p(std::vector<std::string>& directories, unsigned short nTID=%d, unsigned short nFID=%d)",
                 static_cast<void*>(this), tid, fid);
  auto table = std::make_unique<DB2FileSMSTable>();
  if (!table->Open(directories, containers, extentSize, pageSize, tid, fid, seed)) {
    SetError(table->GetError());
    bl.SetValue_bool(false);
    return false;
  }
  delete m_pTable;
  m_pTable = table.release();
  m_nType = eFileSMS;
  m_bOpen = true;
  bl.SetValue_bool(true);
  return true;
}

// False means either that no table was held or that the table failed to close. In the second case
// everything stays held, so the call can be repeated. Success gives up the table space too.
bool DB2Tables::Close() {
  if (m_pTable == nullptr) return false;
  if (!m_pTable->Close()) return false;
  Reset();
  return true;
}

// m_bOpen is set once a table is in place and cleared wherever it is dropped, so testing it first
// keeps the calls in this group from following a null pointer.
bool DB2Tables::ReadDatPage(DB2TablePage& page, uint32_t objectPage) {
  return m_bOpen && m_pTable->ReadDatPage(page, objectPage);
}
bool DB2Tables::ReadInxPage(DB2Page& page, uint32_t objectPage) {
  return m_bOpen && m_pTable->ReadInxPage(page, objectPage);
}
bool DB2Tables::ReadLfPage(DB2Page& page, uint32_t objectPage) {
  return m_bOpen && m_pTable->ReadLfPage(page, objectPage);
}
bool DB2Tables::ReadLOBAPage(DB2Page& page, uint32_t objectPage) {
  return m_bOpen && m_pTable->ReadLOBAPage(page, objectPage);
}
bool DB2Tables::ReadLBPage(DB2Page& page, uint32_t block) { return m_bOpen && m_pTable->ReadLBPage(page, block); }
bool DB2Tables::WriteDatPage(DB2TablePage& page, bool lsnFlag, bool clearIndex) {
  return m_bOpen && m_pTable->WriteDatPage(page, lsnFlag, clearIndex);
}
bool DB2Tables::WriteInxPage(DB2Page& page, bool lsnFlag) { return m_bOpen && m_pTable->WriteInxPage(page, lsnFlag); }
bool DB2Tables::WriteLfPage(DB2Page& page, uint32_t objectPage, bool lsnFlag) {
  return m_bOpen && m_pTable->WriteLfPage(page, objectPage, lsnFlag);
}
bool DB2Tables::WriteLBPage(DB2Page& page, uint32_t block) { return m_bOpen && m_pTable->WriteLBPage(page, block); }
bool DB2Tables::WriteLOBAPage(DB2Page& page, bool lsnFlag) { return m_bOpen && m_pTable->WriteLOBAPage(page, lsnFlag); }

// From here on the calls need a held table. Most of their results could not express "nothing
// open", so Held raises the error instead.
int DB2Tables::GetTID() { return Held().GetTID(); }
unsigned short DB2Tables::GetFID() { return Held().GetFID(); }
void DB2Tables::GetTableContainersPath(std::vector<std::string>& paths) { Held().GetTableContainersPath(paths); }
uint32_t DB2Tables::GetContainers() { return Held().GetContainers(); }
void DB2Tables::SetContainers(uint32_t n) { Held().SetContainers(n); }
uint32_t DB2Tables::GetExtentSize() { return Held().GetExtentSize(); }
void DB2Tables::SetExtentSize(uint32_t n) { Held().SetExtentSize(n); }
uint32_t DB2Tables::GetDBSeed() { return Held().GetDBSeed(); }
void DB2Tables::SetDBSeed(uint32_t seed) { Held().SetDBSeed(seed); }
uint32_t DB2Tables::GetPageCount() { return Held().GetPageCount(); }
unsigned short DB2Tables::GetSlotCount(uint32_t page) { return Held().GetSlotCount(page); }
bool DB2Tables::GetDatPage(uint32_t page, DB2TablePage& target) { return Held().GetDatPage(page, target); }
unsigned short DB2Tables::GetSlotSize(uint32_t page, int slot) { return Held().GetSlotSize(page, slot); }
bool DB2Tables::GetSlotImage(uint32_t page, int slot, char* buffer, size_t size) {
  return Held().GetSlotImage(page, slot, buffer, size);
}
std::vector<char> DB2Tables::GetSlotImage(uint32_t page, int slot) { return Held().GetSlotImage(page, slot); }
bool DB2Tables::GetLFImage(uint32_t position, uint32_t length, char* target) {
  return Held().GetLFImage(position, length, target);
}
SQLD_TDESCREC* DB2Tables::GetTableDescription() { return Held().GetTableDescription(); }
bool DB2Tables::PrepareToUnload() { return Held().PrepareToUnload(); }
bool DB2Tables::FinalizeUnload() { return Held().FinalizeUnload(); }
bool DB2Tables::PrepareToLoad() { return Held().PrepareToLoad(); }
bool DB2Tables::FinalizeLoad() { return Held().FinalizeLoad(); }

// The cast is valid for eFileSMS alone, as no other kind is a DB2FileSMSTable. The pointer is
// tested too because m_nType outlives the table.
bool DB2Tables::ApplyLogRecord(DB2LogRecord* record) {
  if (m_nType != eFileSMS || m_pTable == nullptr) return false;
  return static_cast<DB2FileSMSTable*>(m_pTable)->ApplyLogRecord(record);
}

bool DB2Tables::Save() {
  if (m_nType != eFileSMS || m_pTable == nullptr) return false;
  return static_cast<DB2FileSMSTable*>(m_pTable)->Save();
}

// Copies the data, index and long field pages of a backup table to a live SMS table or to files;
// other pairings return false before anything is written. There is no way back from a failed
// write: pages copied until then stay in the target.
bool SaveTableTo(DB2Tables& source, DB2Tables& target, bool lsnFlag, bool clearIndex) {
  const int from = source.GetType();
  const int to = target.GetType();
  if (!source.IsOpen() || !target.IsOpen() || (from != DB2Tables::eBackupDMS && from != DB2Tables::eBackupSMS) ||
      (to != DB2Tables::eLiveSMS && to != DB2Tables::eFileSMS))
    return false;
  // The files take over the container layout of the source, and this has to happen before the
  // first page is written. A live table keeps its own.
  if (to == DB2Tables::eFileSMS) {
    target.SetContainers(source.GetContainers());
    target.SetExtentSize(source.GetExtentSize());
  }
  // The page count is not asked for: the first page that can't be read is taken as the end. For
  // three pages, n = 0, 1 and 2 are copied and the read of 3 leaves the loop. A fresh page object
  // per round carries nothing over from the last one.
  for (uint32_t n = 0;; ++n) {
    DB2TablePage page;
    if (!source.ReadDatPage(page, n)) break;
    if (!target.WriteDatPage(page, lsnFlag, clearIndex)) return false;
  }
  for (uint32_t n = 0;; ++n) {
    DB2Page page;
    if (!source.ReadInxPage(page, n)) break;
    if (!target.WriteInxPage(page, lsnFlag)) return false;
  }
  for (uint32_t n = 0;; ++n) {
    DB2Page page;
    if (!source.ReadLfPage(page, n)) break;
    // Long field pages are written under an explicit number, so n has to be passed on here, unlike
    // in the two loops above.
    if (!target.WriteLfPage(page, n, lsnFlag)) return false;
  }
  // Every phase ran to the end of its source object without a failed write.
  return true;
}
