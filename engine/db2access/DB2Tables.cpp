#include "db2access/DB2Tables.h"

#include <cstdlib>
#include <memory>

#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2DMSTable.h"
#include "db2access/DB2FileSMSTable.h"
#include "db2access/DB2SMSTable.h"
#include "db2access/DB2SQLStatement.h"
#include "db2access/DB2Tablespace.h"
#include "db2access/Table.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"

DB2Tables::DB2Tables() = default;

DB2Tables::~DB2Tables() { Reset(); }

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

void DB2Tables::AdoptTablespace(Tablespace* tablespace) {
  delete m_pTable;
  m_pTable = nullptr;
  m_bOpen = false;
  delete m_pTablespace;
  m_pTablespace = tablespace;
}

Table& DB2Tables::Held() {
  if (m_pTable == nullptr) QEV_INTERNAL_ERROR();
  return *m_pTable;
}

int DB2Tables::GetTbsType() {
  if (m_pTablespace == nullptr) return 0;
  const int type = m_pTablespace->GetType();
  return type == 1 || type == 2 ? type : 0;
}

bool DB2Tables::OpenTablespace(DB2CLIConnection* connection, unsigned short tid) {
  BoundLogger bl("DB2Tables::OpenTablespace", "%p(DB2CLIConnection* pConnection=%p, unsigned short nTID=%d)",
                 static_cast<void*>(this), static_cast<void*>(connection), tid);
  if (connection == nullptr || tid == 0xFFFF) {
    bl.SetValue_bool(false);
    return false;
  }
  auto tablespace = std::make_unique<DB2Tablespace>();
  if (!tablespace->Open(connection, tid)) {
    Reg.WriteStr("DB2Tables::OpenTablespace - Failed to open TBS\n");
    bl.SetValue_bool(false);
    return false;
  }
  AdoptTablespace(tablespace.release());
  bl.SetValue_bool(true);
  return true;
}

bool DB2Tables::OpenTablespace(DB2CLIConnection* connection, const icu::UnicodeString& tablespaceName) {
  BoundLogger bl("DB2Tables::OpenTablespace", "%p(DB2CLIConnection* pConnection=%p, const UnicodeString& strName)",
                 static_cast<void*>(this), static_cast<void*>(connection));
  if (connection == nullptr || tablespaceName.isEmpty()) {
    bl.SetValue_bool(false);
    return false;
  }
  auto tablespace = std::make_unique<DB2Tablespace>();
  if (!tablespace->Open(connection, tablespaceName)) {
    bl.SetValue_bool(false);
    return false;
  }
  AdoptTablespace(tablespace.release());
  bl.SetValue_bool(true);
  return true;
}

bool DB2Tables::OpenTablespace(DB2BackupImage* image, unsigned short tid) {
  // No backup table space kind is built into this library yet: a backup
  // image opens nothing.
  (void)image;
  (void)tid;
  return false;
}

bool DB2Tables::OpenTable(unsigned short fid, const icu::UnicodeString* schema, const icu::UnicodeString* name) {
  std::unique_ptr<Table> table;
  int kind = eNone;
  switch (m_pTablespace ? m_pTablespace->GetType() : 0) {
    case 1:
      table = std::make_unique<DB2SMSTable>();
      kind = eLiveSMS;
      break;
    case 2:
      table = std::make_unique<DB2DMSTable>();
      kind = eLiveDMS;
      break;
    default:
      return false;
  }
  if (!table->Open(m_pTablespace, fid)) {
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

bool DB2Tables::GetInfoTableName(DB2CLIConnection* connection, const icu::UnicodeString& schema,
                                 const icu::UnicodeString& name, icu::UnicodeString& tablespaceName,
                                 unsigned short& fid) {
  BoundLogger bl("DB2Tables::GetInfoTableName", "%p(DB2CLIConnection* pConnection=%p)", static_cast<void*>(this),
                 static_cast<void*>(connection));
  if (connection == nullptr) throw Exception("QEV0158E");
  if (schema.isEmpty() || name.isEmpty()) throw Exception("QEV0165E");
  DB2SQLStatement statement(*connection);
  statement.Prepare("SELECT FID, TBSPACE FROM SYSIBM.SYSTABLES WHERE CREATOR=? AND NAME=? AND TYPE='T'");
  const std::string creator = ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, schema);
  const std::string table = ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, name);
  statement.BindParam(1, creator.c_str());
  statement.BindParam(2, table.c_str());
  statement.Execute();
  fid = 0;
  tablespaceName.remove();
  if (statement.FetchRow()) {
    fid = static_cast<unsigned short>(std::atoi(statement[1]));
    statement.getValue(2, tablespaceName);
  }
  statement.Finish();
  const bool result = !tablespaceName.isEmpty();
  bl.SetValue_bool(result);
  return result;
}

bool DB2Tables::Open(DB2BackupImage* image, unsigned short tid, unsigned short fid) {
  // The backup table kinds arrive with the backup-image services; until
  // then no backup table space opens.
  (void)fid;
  return OpenTablespace(image, tid);
}

bool DB2Tables::Open(DB2BackupImage* image, const icu::UnicodeString& schema, const icu::UnicodeString& name) {
  unsigned short tid = 0xFFFF, fid = 0xFFFF;
  return GetInfoTableName(image, schema, name, tid, fid) && Open(image, tid, fid);
}

bool DB2Tables::GetInfoTableName(DB2BackupImage* image, const icu::UnicodeString& schema,
                                 const icu::UnicodeString& name, unsigned short& tid, unsigned short& fid) {
  (void)tid;
  (void)fid;
  if (image == nullptr) throw Exception("QEV0158E");
  if (schema.isEmpty() || name.isEmpty()) throw Exception("QEV0165E");
  // The look-up inside a backup image arrives with the backup-image services.
  return false;
}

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

bool DB2Tables::Close() {
  if (m_pTable == nullptr) return false;
  if (!m_pTable->Close()) return false;
  Reset();
  return true;
}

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

bool DB2Tables::ApplyLogRecord(DB2LogRecord* record) {
  if (m_nType != eFileSMS || m_pTable == nullptr) return false;
  return static_cast<DB2FileSMSTable*>(m_pTable)->ApplyLogRecord(record);
}

bool DB2Tables::Save() {
  if (m_nType != eFileSMS || m_pTable == nullptr) return false;
  return static_cast<DB2FileSMSTable*>(m_pTable)->Save();
}

bool SaveTableTo(DB2Tables& source, DB2Tables& target, bool lsnFlag, bool clearIndex) {
  const int from = source.GetType();
  const int to = target.GetType();
  if (!source.IsOpen() || !target.IsOpen() || (from != DB2Tables::eBackupDMS && from != DB2Tables::eBackupSMS) ||
      (to != DB2Tables::eLiveSMS && to != DB2Tables::eFileSMS))
    return false;
  if (to == DB2Tables::eFileSMS) {
    target.SetContainers(source.GetContainers());
    target.SetExtentSize(source.GetExtentSize());
  }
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
    if (!target.WriteLfPage(page, n, lsnFlag)) return false;
  }
  // Every phase ran to the end of its source object without a failed write.
  return true;
}
