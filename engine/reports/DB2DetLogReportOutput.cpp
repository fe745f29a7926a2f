// Redo and undo output of the detailed report: the statement buffer
// "rusql" filled once per replayed operation, and the script or CSV file
// written from it at the end of the report.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "history/Archeologist.h"
#include "logs/DB2LogRecord.h"
#include "reports/DB2DetLogReport.h"
#include "reports/ScriptFile.h"

namespace {

// The items of a row of the statement buffer.
enum RowItem {
  ITEM_COMMENT = 0,
  ITEM_STATEMENT = 1,
  ITEM_INSTANCE = 2,
  ITEM_PARTITION = 4,
  ITEM_ACTION = 5,
  ITEM_TABLE = 14,
  ITEM_COUNT = 15,
};

const char* const c_csvHeader =
    "INSTANCE,DATABASE,PARTITION,ACTION,TIMESTAMP,URID,LSN,STATUS,AUTHID,PARTITIONGROUP,TABLESPACE,SCHEMA,TABLE,SQL\n";

bool IsTablespaceAction(HistoryAction action) {
  return action == ha_CreateTablespace || action == ha_AlterTablespace || action == ha_DropTablespace;
}

icu::UnicodeString FromSystem(const std::string& text) {
  return ConverterManager::toUnicodeString(ConverterManager::SYSTEM, text);
}

std::string ToConsole(const icu::UnicodeString& text) {
  return ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, text);
}

bool Contains(const std::vector<icu::UnicodeString>& list, const icu::UnicodeString& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// One catalog change of the history: its identity, what it did to which
// object, and the statement written for it.
std::string DDLKey(const DB2DetLogReport::DDLEntry& e) {
  std::string key = ToString(e.entry.GetUniqueID());
  key += format(" %d %d %d ", static_cast<int>(e.entry.action), static_cast<int>(e.entry.TID),
                static_cast<int>(e.entry.FID));
  e.entry.Creator.toUTF8String(key);
  key += '.';
  e.entry.Name.toUTF8String(key);
  key += ' ';
  return e.statement.toUTF8String(key);
}

}  // namespace

icu::UnicodeString ProcessCsvField(const icu::UnicodeString& text) {
  icu::UnicodeString out(text);
  out.findAndReplace(u"\"", u"\"\"");
  return out;
}

void DB2DetLogReport::GenerateUndoRedo(const DB2LogRecord* commit, const DB2LogRecord* record,
                                       const icu::UnicodeString& schema, const icu::UnicodeString& table,
                                       const icu::UnicodeString& action, const icu::UnicodeString& nodegroup,
                                       const icu::UnicodeString& tablespace, const icu::UnicodeString& authId,
                                       const std::vector<SDB2LogRecordDataField>* oldImage,
                                       const std::vector<SDB2LogRecordDataField>* newImage,
                                       const icu::UnicodeString& status) {
  if (m_nSQLGen == fgNone || commit == nullptr || record == nullptr) return;
  const bool partial = !status.isEmpty() && status.charAt(0) == u'P';

  // The items every row of this operation shares.
  std::vector<icu::UnicodeString> common(ITEM_COUNT);
  if (m_pConnection != nullptr) {
    common[2] = FromSystem(m_pConnection->GetInstance());
    common[3] = FromSystem(m_pConnection->GetDatabase());
    common[4] = FromSystem(std::to_string(m_pConnection->GetCurrentNodeNumber()));
  }
  common[6] = FromSystem(tstamp2str(commit->GetTimestamp(), 5));
  common[7] = FromSystem(record->GetURID());
  common[8] = FromSystem(record->GetLSN());
  common[9] = status;
  common[10] = authId;
  common[11] = nodegroup;
  common[12] = tablespace;
  common[13] = schema;
  common[14] = table;

  if (IsRedoMode() && m_bDDLGeneration && m_pConnection != nullptr && m_pConnection->IsCatalogNode())
    GenerateDDLRows(commit, tablespace, common);

  const bool redo = IsRedoMode();
  icu::UnicodeString label, statement;
  if (action == u"INSERT") {
    label = redo ? u"REDO INSERT INTO" : u"UNDO INSERT INTO";
    statement = redo ? CreateInsertStatement(schema, table, newImage, *record, partial)
                     : CreateDeleteStatement(schema, table, newImage, *record, partial);
  } else if (action == u"DELETE") {
    label = redo ? u"REDO DELETE FROM" : u"UNDO DELETE FROM";
    statement = redo ? CreateDeleteStatement(schema, table, oldImage, *record, partial)
                     : CreateInsertStatement(schema, table, oldImage, *record, partial);
  } else if (action == u"UPDATE") {
    label = redo ? u"REDO UPDATE" : u"UNDO UPDATE";
    statement = redo ? CreateUpdateStatement(schema, table, oldImage, newImage, *record, partial)
                     : CreateUpdateStatement(schema, table, newImage, oldImage, *record, partial);
  } else {
    Reg.Write("GenerateUndoRedo: no statement for the action %s\n", ToString(action, nullptr).c_str());
    return;
  }
  if (m_bStatementLeftOut) m_bOperationLeftOut = true;
  AddStatementRow(CreateSQLComment(label, schema, table, *record), statement, action, common);
}

void DB2DetLogReport::AddStatementRow(const icu::UnicodeString& comment, const icu::UnicodeString& statement,
                                      const icu::UnicodeString& action, const std::vector<icu::UnicodeString>& common) {
  std::vector<icu::UnicodeString> row(common);
  row[ITEM_COMMENT] = comment;
  row[ITEM_STATEMENT] = statement;
  row[ITEM_ACTION] = action;
  m_rusqlStorage.Add(row);
}

void DB2DetLogReport::GenerateDDLRows(const DB2LogRecord* commit, const icu::UnicodeString& tablespace,
                                      const std::vector<icu::UnicodeString>& common) {
  // Operations come in commit order, while a transaction's identity tells
  // when it began: DDL is asked for by commit time, from where the last
  // operation left off to this one's commit, and a catalog change goes in
  // once, before the rows of the first transaction committed after it.
  DDLSpan span;
  span.byTime = true;
  span.from = m_nDDLUpTo < 0 ? m_nBeginTime : m_nDDLUpTo;
  span.to = std::max(commit->GetTimestamp(), span.from);
  m_nDDLUpTo = span.to;
  std::vector<DDLEntry> entries;
  CollectDDLEntries(span, entries);
  std::erase_if(entries, [this, commit](const DDLEntry& e) {
    // Logged after this commit (within its second): it belongs after it.
    if (!(e.entry.PLSN < commit->GetRawLSN())) return true;
    return !m_ddlWritten.insert(DDLKey(e)).second;
  });
  // The table spaces of the selected tables: the operation's own and those
  // the selected tables' changes name.
  std::vector<icu::UnicodeString> tablespaces{tablespace};
  for (const DDLEntry& e : entries) {
    if (IsTablespaceAction(e.entry.action) || !IsDDLEntrySelected(e.entry, tablespaces)) continue;
    for (const icu::UnicodeString* name : {&e.entry.Tablespace, &e.entry.IndexTSpace, &e.entry.LongTSpace})
      if (!name->isEmpty() && !Contains(tablespaces, *name)) tablespaces.push_back(*name);
  }
  for (const DDLEntry& e : entries)
    if (IsDDLEntrySelected(e.entry, tablespaces)) AddStatementRow(e.comment, e.statement, u"DDL", common);
}

void DB2DetLogReport::CollectDDLEntries(const DDLSpan& span, std::vector<DDLEntry>& out) {
  if (m_pArch == nullptr) return;
  std::vector<HistoryEntry> found;
  if (span.byTime)
    m_pArch->AdvancedActivityCollector(found, span.from, span.to, m_nTID, m_nFID, m_ustrNodegroup, m_ustrTablespace,
                                       m_ustrOwner, m_ustrTablename, nullptr);
  else
    m_pArch->AdvancedActivityCollector(found, span.fromId, span.toId, m_nTID, m_nFID, m_ustrNodegroup,
                                       m_ustrTablespace, m_ustrOwner, m_ustrTablename, nullptr);
  for (const HistoryEntry& e : found) out.push_back({e, e.GenerateDDLComment(), e.GenerateDDLStatement()});
}

bool DB2DetLogReport::IsDDLEntrySelected(const HistoryEntry& entry,
                                         const std::vector<icu::UnicodeString>& tablespaces) const {
  if (IsTablespaceAction(entry.action)) {
    if (filteredOutBy(entry.Name, m_ustrTablespace)) return false;
    if (m_nTID != -1) return entry.TID == m_nTID;
    const bool tablesSingledOut =
        m_nFID != -1 || !m_ustrOwner.isEmpty() || !m_ustrTablename.isEmpty() || !m_tableList.empty();
    return !tablesSingledOut || Contains(tablespaces, entry.Name);
  }
  if (m_nTID != -1 && entry.TID != m_nTID) return false;
  if (m_nFID != -1 && entry.FID != m_nFID) return false;
  if (filteredOutBy(entry.Creator, m_ustrOwner) || filteredOutBy(entry.Name, m_ustrTablename)) return false;
  if (!entry.Tablespace.isEmpty() && filteredOutBy(entry.Tablespace, m_ustrTablespace)) return false;
  return m_tableList.empty() || Contains(m_tableList, getFullTableName(entry.Creator, entry.Name));
}

void DB2DetLogReport::PrintUndoRedo() {
  BoundLogger bl("DB2DetLogReport::PrintUndoRedo", "%p()", static_cast<void*>(this));
  if (m_nSQLGen == fgNone) return;
  const std::string name = GetSQLFileName();
  ScriptFile file;
  if (!file.Open(name)) {
    const int err = errno;
    Exception e("QEV0113E", name.c_str());
    e.AddParm(std::strerror(err));
    throw e;
  }
  const bool csv = IsCSVMode();
  if (csv) file.Write(c_csvHeader);
  int sinceCommit = 0;
  m_rusqlStorage.Visit(IsRedoMode(), [&](std::vector<icu::UnicodeString>& row) {
    if (row.size() != static_cast<size_t>(ITEM_COUNT)) QEV_INTERNAL_ERROR();
    if (!csv) {
      file.Write(ToConsole(row[ITEM_COMMENT]) + "\n" + ToConsole(row[ITEM_STATEMENT]) + "\n");
      if (++sinceCommit == m_nCommitScope) {
        file.Write("COMMIT;\n");
        sinceCommit = 0;
      }
      return;
    }
    std::string line;
    for (int item = ITEM_INSTANCE; item <= ITEM_TABLE; ++item) {
      if (item == ITEM_PARTITION)
        line += ToConsole(row[item]);
      else
        line.append(1, '"').append(ToConsole(ProcessCsvField(row[item]))).append(1, '"');
      line += ",";
    }
    // The statement without its closing ";"; a ";" inside a value stays.
    icu::UnicodeString& statement = row[ITEM_STATEMENT];
    if (statement.endsWith(u";")) statement.truncate(statement.length() - 1);
    line.append(1, '"').append(ToConsole(ProcessCsvField(statement))).append("\"\n");
    file.Write(line);
  });
  if (!csv && sinceCommit > 0) file.Write("COMMIT;\n");
  file.Commit();
  ReportSQLFile(name);
}
