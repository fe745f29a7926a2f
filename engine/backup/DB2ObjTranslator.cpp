#include "backup/DB2ObjTranslator.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backup/BackupManager.h"
#include "backup/BackupManagerFactory.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"
#include "db2access/DB2Tables.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"

QEV_REVISION(DB2ObjTranslator);

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One walk over a translation map text.
class MapParser {
 public:
  explicit MapParser(const std::string& text) : m_text(text) {}

  // Skips the blanks before the next entry; false at the end of the text.
  bool NextEntry() {
    while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
    m_start = m_pos;
    return m_pos < m_text.size();
  }

  // One entry; false on a syntax error, with the position on it.
  bool Entry(SIDTableObject& entry) {
    if (!Number(entry.nSourceTablespaceId) || !Take(':') || !Number(entry.nSourceTableId)) return false;
    if (AtEndOfEntry()) {
      entry.nTargetTablespaceId = entry.nSourceTablespaceId;
      entry.nTargetTableId = entry.nSourceTableId;
      return true;
    }
    if (!Take('-') || m_pos >= m_text.size()) return false;
    if (IsDigit(m_text[m_pos]))
      return Number(entry.nTargetTablespaceId) && Take(':') && Number(entry.nTargetTableId) && AtEndOfEntry();
    std::string first;
    if (!Part(first, true)) return false;
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
      ++m_pos;
      entry.strSchema = ToUpper(first, nullptr);
      return Part(entry.strTable, false) && AtEndOfEntry();
    }
    entry.strTable = ToUpper(first, nullptr);
    return AtEndOfEntry();
  }

  // The entry in hand, up to the first blank at or after the error.
  std::string EntryText() const {
    size_t end = std::max(m_pos, m_start);
    while (end < m_text.size() && !IsBlank(m_text[end])) ++end;
    return m_text.substr(m_start, end - m_start);
  }

 private:
  bool AtEndOfEntry() const { return m_pos >= m_text.size() || IsBlank(m_text[m_pos]); }
  bool Take(char c) {
    if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
    ++m_pos;
    return true;
  }
  // A decimal id of 16 bits: at least one digit and nothing else in it.
  bool Number(uint16_t& value) {
    uint32_t n = 0;
    const size_t from = m_pos;
    while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) {
      n = n * 10 + static_cast<uint32_t>(m_text[m_pos] - '0');
      if (n > 0xFFFF) return false;
      ++m_pos;
    }
    value = static_cast<uint16_t>(n);
    return m_pos > from;
  }
  // A name part: in single quotes (blanks and dots allowed), or up to a
  // blank, the end or (the first part) a dot, with single quotes dropped.
  // A quoted part must be followed by a dot, a blank or the end.
  bool Part(std::string& out, bool first) {
    out.clear();
    if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
      const size_t close = m_text.find('\'', m_pos + 1);
      if (close == std::string::npos) return false;
      out = m_text.substr(m_pos + 1, close - m_pos - 1);
      m_pos = close + 1;
      if (!AtEndOfEntry() && !(first && m_text[m_pos] == '.')) return false;
      return !out.empty();
    }
    while (!AtEndOfEntry() && !(first && m_text[m_pos] == '.')) {
      if (m_text[m_pos] != '\'') out += m_text[m_pos];
      ++m_pos;
    }
    return !out.empty();
  }

  const std::string& m_text;
  size_t m_pos = 0;
  size_t m_start = 0;
};

}  // namespace

DB2ObjTranslator::DB2ObjTranslator() = default;

DB2ObjTranslator::~DB2ObjTranslator() {
  try {
    CloseTargetConn();
  } catch (const Exception&) {
    // The connection is released below either way.
  }
}

void DB2ObjTranslator::Dump(Registrator& reg) const {
  reg.Write("DB2ObjTranslator::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} DB2ObjTranslator::Dump returns nothing\n");
}

long DB2ObjTranslator::SetSourceTime(const char* text) {
  const std::string given = text != nullptr ? text : "";
  const char* layout = given.size() == 14 ? "%4u%2u%2u%2u%2u%2u%n" : "%4u/%2u/%2u %2u:%2u:%2u%n";
  // The whole text must be the time: a text that only begins like one
  // would name another image.
  unsigned field[6];
  int used = -1;
  const bool whole = std::sscanf(given.c_str(), layout, &field[0], &field[1], &field[2], &field[3], &field[4],
                                 &field[5], &used) == 6 &&
                     used == static_cast<int>(given.size()) &&
                     (given.size() != 14 || given.find_first_not_of("0123456789") == std::string::npos);
  // The fields are read as every tool reads a time: one out of its range
  // (February 30, hour 36, second 60) is refused, never carried into the
  // next day or minute, which would name another image.
  const long time = whole ? PackUserTime(given) : -1;
  if (time == -1) {
    m_tSourceTime = 0;
    throw Exception("QEV0119E", given.c_str());
  }
  m_tSourceTime = time;
  return time;
}

void DB2ObjTranslator::SetTargetDatabase(const char* alias) {
  m_strTargetDatabase = alias != nullptr ? ToUpper(alias, nullptr) : "";
}

void DB2ObjTranslator::SetTargetNodeNumber(const char* text) {
  const std::string given = text != nullptr ? text : "";
  // The whole text must be the number: no letters, blanks or signs beyond
  // one leading minus, and within the range of an int.
  const bool digits = !given.empty() && (IsDigit(given[0]) || (given[0] == '-' && given.size() > 1)) &&
                      given.find_first_not_of("0123456789", 1) == std::string::npos;
  errno = 0;
  const long value = digits ? std::strtol(given.c_str(), nullptr, 10) : 0;
  if (!digits || errno == ERANGE || value < INT_MIN || value > INT_MAX) throw Exception("QEV0135E", given.c_str());
  m_nTargetNodeNumber = static_cast<int>(value);
}

int DB2ObjTranslator::GetTargetNodeNumber() const {
  if (m_nTargetNodeNumber == -1 && m_pConnection != nullptr) return m_pConnection->GetCurrentNodeNumber();
  return m_nTargetNodeNumber;
}

void DB2ObjTranslator::SetExportFormat(const char* format) {
  m_strExportFormat = format != nullptr ? ToUpper(format, nullptr) : "";
}

void DB2ObjTranslator::SetTranslationMap(const char* text) {
  BoundLogger bl("DB2ObjTranslator::SetTranslationMap", "%p(const char* text=\"%s\")", static_cast<void*>(this),
                 text != nullptr ? text : "");
  if (text == nullptr) return;
  const std::string map = text;
  MapParser parser(map);
  while (parser.NextEntry()) {
    SIDTableObject entry;
    if (!parser.Entry(entry)) throw Exception("QEV0149E", parser.EntryText().c_str());
    m_vTranslationMap.push_back(entry);
    Reg.Write("TMapEntry added: TMapEntry.m_nFIDNew = %d  TMapEntry.m_nFIDOld = %d\n", entry.nTargetTableId,
              entry.nSourceTableId);
    Reg.Write("                 TMapEntry.m_nTIDNew = %d  TMapEntry.m_nTIDOld = %d\n", entry.nTargetTablespaceId,
              entry.nSourceTablespaceId);
  }
}

void DB2ObjTranslator::ProcessTranslationMap() {
  BoundLogger bl("DB2ObjTranslator::ProcessTranslationMap", "%p(void)", static_cast<void*>(this));
  if (!m_pTargetConnection) return;
  std::string currentSchema;
  bool schemaRead = false;
  for (SIDTableObject& entry : m_vTranslationMap) {
    // Only an entry that names its target is looked up: one given by ids
    // keeps them, also those of the catalog table space (0).
    if (entry.nTargetTablespaceId != 0 || entry.strTable.empty()) continue;
    if (entry.strSchema.empty()) {
      if (!schemaRead) {
        DB2SQLStatement statement(*m_pTargetConnection);
        statement.Execute("SELECT CURRENT SCHEMA FROM SYSIBM.SYSDUMMY1");
        if (statement.FetchRow()) currentSchema = ToString(trim(statement.getValue(1)), "UTF-8");
        schemaRead = true;
      }
      entry.strSchema = currentSchema;
    }
    DB2Tables table;
    if (!table.Open(m_pTargetConnection.get(), icu::UnicodeString::fromUTF8(entry.strSchema),
                    icu::UnicodeString::fromUTF8(entry.strTable)))
      throw Exception("QEV0149E", (entry.strSchema + "." + entry.strTable).c_str());
    entry.nTargetTablespaceId = static_cast<uint16_t>(table.GetTID());
    entry.nTargetTableId = table.GetFID();
  }
}

void DB2ObjTranslator::Open() {
  BoundLogger bl("DB2ObjTranslator::Open", "%p(void)", static_cast<void*>(this));
  if (m_pConnection == nullptr) m_pConnection = DB2CLIConnection::GetCurrent();
  if (m_pConnection == nullptr) throw Exception("QEV0349E");
  m_pConnection->Connect();
}

void DB2ObjTranslator::Close() {
  if (m_pConnection != nullptr) m_pConnection->Disconnect();
}

void DB2ObjTranslator::OpenTargetConn() {
  BoundLogger bl("DB2ObjTranslator::OpenTargetConn", "%p(void)", static_cast<void*>(this));
  if (m_strTargetDatabase.empty() && m_pConnection != nullptr) m_strTargetDatabase = m_pConnection->GetDatabaseAlias();
  if (!m_pTargetConnection) {
    const char* user = m_pConnection != nullptr ? m_pConnection->GetUser() : nullptr;
    const char* password = m_pConnection != nullptr ? m_pConnection->GetPassword() : nullptr;
    m_pTargetConnection = std::make_unique<DB2CLIConnection>(m_strTargetDatabase.c_str(), user, password);
  }
  m_pTargetConnection->SetNodeNumber(GetTargetNodeNumber());
  m_pTargetConnection->Connect();
}

void DB2ObjTranslator::CloseTargetConn() {
  if (m_pTargetConnection) m_pTargetConnection->Disconnect();
}

void DB2ObjTranslator::ReadColumnChecks(SIDTableObject& entry) {
  // Only numbers go into the text.
  const std::string text =
      "SELECT A.COLTYPE, A.CODEPAGE, A.DBCSCODEPG FROM SYSIBM.SYSCOLUMNS A, SYSIBM.SYSTABLES B "
      "WHERE B.NAME=A.TBNAME AND B.CREATOR=A.TBCREATOR AND B.TID=" +
      std::to_string(entry.nTargetTablespaceId) + " AND B.FID=" + std::to_string(entry.nTargetTableId) +
      " ORDER BY A.COLNO";
  Reg.Write("QEVMP-740: %s\n", text.c_str());
  DB2SQLStatement statement(*m_pTargetConnection);
  statement.Execute(text);
  while (statement.FetchRow()) {
    STabCheck check;
    check.nColType = static_cast<int16_t>(SQLTypeStringToInt(ToString(rtrim(statement.getValue(1)), "UTF-8")));
    check.strCodePage = ToString(rtrim(statement.getValue(2)), "UTF-8");
    check.strDBCSCodePage = ToString(rtrim(statement.getValue(3)), "UTF-8");
    entry.vChecks.push_back(check);
  }
}

void DB2ObjTranslator::Extract(bool) {
  BoundLogger bl("DB2ObjTranslator::Extract", "%p(void)", static_cast<void*>(this));
  if (m_pConnection == nullptr) throw Exception("QEV0349E");
  std::unique_ptr<BackupManager> manager(BackupManagerFactory::Get().Create());
  manager->AddLocation(m_pConnection, false, BackupManager::MODE_ANY);
  manager->AddLocation(m_pConnection->GetDatabaseAlias(), GetBackupBasePaths(), false,
                       static_cast<short>(m_pConnection->GetCurrentNodeNumber()), 0, BackupManager::MODE_ANY);
  DB2BackupImage* image = manager->Locate(m_tSourceTime, nullptr, 254, 254, 254);
  if (image == nullptr) throw Exception("QEV0103E");
  if (m_strExportFormat != "IXF" && m_strExportFormat != "DEL")
    throw Exception("QEV0182E", m_strExportFormat.c_str());

  if (!m_ustrOwner.isEmpty() && !m_ustrTablename.isEmpty()) {
    DB2Tables table;
    if (!table.Open(image, m_ustrOwner, m_ustrTablename)) throw Exception("QEV0174E");
    m_nTID = table.GetTID();
    m_nFID = table.GetFID();
  }
  if (m_vTranslationMap.empty()) {
    // No table given at all is a map that names nothing; an id given out of
    // the range of DB2's ids is named.
    if (m_nTID == -1 && m_nFID == -1) throw Exception("QEV0149E", "");
    if (m_nTID < 0 || m_nTID > 0xFFFF) throw Exception("QEV0854E", std::to_string(m_nTID).c_str());
    if (m_nFID < 0 || m_nFID > 0xFFFF) throw Exception("QEV0855E", std::to_string(m_nFID).c_str());
    const auto tid = static_cast<uint16_t>(m_nTID), fid = static_cast<uint16_t>(m_nFID);
    m_vTranslationMap.emplace_back(tid, fid, tid, fid);
  }

  OpenTargetConn();
  ProcessTranslationMap();
  for (SIDTableObject& entry : m_vTranslationMap) ReadColumnChecks(entry);
  CloseTargetConn();
  m_pConnection->AttachToContext();

  // The page caches go below the work directory: make it when it is not there.
  if (GetWorkPath() != "." && !CreateDir(GetWorkPath(), nullptr)) throw Exception("QEV0261E", GetWorkPath().c_str());
  image->Extract(m_vTranslationMap, m_strOutputDirectory.c_str(), m_strExportFormat.c_str(),
                 GetWorkPath().c_str());
}
