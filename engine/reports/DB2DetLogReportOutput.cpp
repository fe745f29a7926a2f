// Redo and undo output of the detailed report: the statement rows made once
// per replayed operation, and the script or CSV file written from them. In
// a redo mode the rows go into the file as they are made; otherwise into
// the statement buffer "rusql", written out at the end of the report.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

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

// Bytes of output gathered before they are written.
constexpr size_t c_nWriteBlock = 1 << 20;

const char* const c_csvHeader =
    "INSTANCE,DATABASE,PARTITION,ACTION,TIMESTAMP,URID,LSN,STATUS,AUTHID,PARTITIONGROUP,TABLESPACE,SCHEMA,TABLE,SQL\n";

// Appends one row in the layout of the output file: the comment and the
// statement, or a CSV line. Item is std::string or std::string_view.
template <class Item>
void AppendRowText(std::string& out, const Item* row, bool csv) {
  if (!csv) {
    out.append(row[ITEM_COMMENT]).append(1, '\n').append(row[ITEM_STATEMENT]).append(1, '\n');
    return;
  }
  for (int item = ITEM_INSTANCE; item <= ITEM_TABLE; ++item) {
    if (item == ITEM_PARTITION)
      out.append(row[item]);
    else
      out.append(1, '"').append(row[item]).append(1, '"');
    out += ',';
  }
  out.append(1, '"').append(row[ITEM_STATEMENT]).append("\"\n");
}

// After a row of the SQL layout, a COMMIT line every scope rows (counted
// in sinceCommit).
void CountScriptRow(std::string& out, bool csv, int& sinceCommit, int scope) {
  if (csv || ++sinceCommit != scope) return;
  out += "COMMIT;\n";
  sinceCommit = 0;
}

// One row and its COMMIT line.
template <class Item>
void AppendScriptRow(std::string& out, const Item* row, bool csv, int& sinceCommit, int scope) {
  AppendRowText(out, row, csv);
  CountScriptRow(out, csv, sinceCommit, scope);
}

bool IsTablespaceAction(HistoryAction action) {
  return action == ha_CreateTablespace || action == ha_AlterTablespace || action == ha_DropTablespace;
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

bool DB2DetLogReport::WantsDDLRows() const {
  return IsRedoMode() && m_bDDLGeneration && m_pConnection != nullptr && m_pConnection->IsCatalogNode();
}

bool DB2DetLogReport::GenerateUndoRedo(const DB2LogRecord* commit, const DB2LogRecord* record,
                                       const icu::UnicodeString& schema, const icu::UnicodeString& table,
                                       const icu::UnicodeString& action, const icu::UnicodeString& nodegroup,
                                       const icu::UnicodeString& tablespace, const icu::UnicodeString& authId,
                                       const std::vector<SDB2LogRecordDataField>* oldImage,
                                       const std::vector<SDB2LogRecordDataField>* newImage,
                                       const icu::UnicodeString& status, const std::vector<DDLEntry>* ddl) {
  if (m_nSQLGen == fgNone || commit == nullptr || record == nullptr) return false;
  const bool partial = !status.isEmpty() && status.charAt(0) == u'P';
  const bool csv = IsCSVMode();

  // The items every row of this operation shares, in the bytes they are
  // written in: double quotes doubled where the CSV layout quotes them.
  Lane& lane = CurrentLane();
  ConsoleText& console = lane.consoleText;
  console.Refresh();
  std::vector<std::string>& row = lane.statementRow;
  row.resize(ITEM_COUNT);
  for (std::string& item : row) item.clear();
  if (m_pConnection != nullptr) {
    console.AppendSystem(row[ITEM_INSTANCE], m_pConnection->GetInstance(), csv);
    console.AppendSystem(row[3], m_pConnection->GetDatabase(), csv);
    console.AppendSystem(row[ITEM_PARTITION], std::to_string(m_pConnection->GetCurrentNodeNumber()));
  }
  // The operations of a transaction share its commit time.
  if (!lane.rowTimeKept || commit->GetTimestamp() != lane.rowTime) {
    lane.rowTime = commit->GetTimestamp();
    lane.rowTimeText = tstamp2str(lane.rowTime, 5);
    lane.rowTimeKept = true;
  }
  console.AppendSystem(row[6], lane.rowTimeText, csv);
  console.AppendSystem(row[7], record->GetURID(), csv);
  console.AppendSystem(row[8], record->GetLSN(), csv);
  console.Append(row[9], status, csv);
  console.Append(row[10], authId, csv);
  console.Append(row[11], nodegroup, csv);
  console.Append(row[12], tablespace, csv);
  console.Append(row[13], schema, csv);
  console.Append(row[ITEM_TABLE], table, csv);

  if (ddl != nullptr) {
    for (const DDLEntry& e : *ddl) AddStatementRow(e.comment, e.statement, u"DDL");
  } else if (WantsDDLRows()) {
    GenerateDDLRows(commit, tablespace);
  }

  const bool redo = IsRedoMode();
  const char16_t* label = nullptr;
  // The statement in the console's bytes where they keep ASCII as it is.
  StatementText& statement = lane.sqlText;
  statement.Clear(console.KeepsAscii());
  if (TextIs(action, u"INSERT")) {
    label = redo ? u"REDO INSERT INTO" : u"UNDO INSERT INTO";
    if (redo)
      MakeInsertStatement(statement, schema, table, newImage, *record, partial);
    else
      MakeDeleteStatement(statement, schema, table, newImage, *record, partial);
  } else if (TextIs(action, u"DELETE")) {
    label = redo ? u"REDO DELETE FROM" : u"UNDO DELETE FROM";
    if (redo)
      MakeDeleteStatement(statement, schema, table, oldImage, *record, partial);
    else
      MakeInsertStatement(statement, schema, table, oldImage, *record, partial);
  } else if (TextIs(action, u"UPDATE")) {
    label = redo ? u"REDO UPDATE" : u"UNDO UPDATE";
    if (redo)
      MakeUpdateStatement(statement, schema, table, oldImage, newImage, *record, partial);
    else
      MakeUpdateStatement(statement, schema, table, newImage, oldImage, *record, partial);
  } else {
    Reg.Write("GenerateUndoRedo: no statement for the action %s\n", ToString(action, nullptr).c_str());
    return false;
  }
  const bool leftOut = lane.statementLeftOut;
  lane.sqlComment.Clear(console.KeepsAscii());
  MakeSQLComment(lane.sqlComment, icu::UnicodeString(true, label, -1), schema, table, *record);
  AddStatementRow(lane.sqlComment, statement, action);
  return leftOut;
}

void DB2DetLogReport::AddStatementRow(const icu::UnicodeString& comment, const icu::UnicodeString& statement,
                                      const icu::UnicodeString& action) {
  const bool csv = IsCSVMode();
  Lane& lane = CurrentLane();
  ConsoleText& console = lane.consoleText;
  std::vector<std::string>& row = lane.statementRow;
  row[ITEM_COMMENT].clear();
  console.Append(row[ITEM_COMMENT], comment);
  row[ITEM_STATEMENT].clear();
  // A CSV field holds the statement without its closing ";" (a ";" inside
  // a value stays).
  if (csv && statement.endsWith(u";"))
    console.Append(row[ITEM_STATEMENT], statement.tempSubString(0, statement.length() - 1), true);
  else
    console.Append(row[ITEM_STATEMENT], statement, csv);
  row[ITEM_ACTION].clear();
  console.Append(row[ITEM_ACTION], action, csv);
  KeepStatementRow();
}

void DB2DetLogReport::AddStatementRow(const StatementText& comment, StatementText& statement,
                                      const icu::UnicodeString& action) {
  const bool csv = IsCSVMode();
  Lane& lane = CurrentLane();
  ConsoleText& console = lane.consoleText;
  std::vector<std::string>& row = lane.statementRow;
  row[ITEM_COMMENT].clear();
  comment.WriteTo(row[ITEM_COMMENT], console, false);
  row[ITEM_STATEMENT].clear();
  // A CSV field holds the statement without its closing ";" (a ";" inside
  // a value stays).
  if (csv && statement.EndsWith(';')) statement.DropLast();
  statement.WriteTo(row[ITEM_STATEMENT], console, csv);
  row[ITEM_ACTION].clear();
  console.Append(row[ITEM_ACTION], action, csv);
  KeepStatementRow();
}

void DB2DetLogReport::GenerateDDLRows(const DB2LogRecord* commit, const icu::UnicodeString& tablespace) {
  std::vector<DDLEntry> selected;
  SelectDDLRows(commit, tablespace, selected);
  for (const DDLEntry& e : selected) AddStatementRow(e.comment, e.statement, u"DDL");
}

void DB2DetLogReport::SelectDDLRows(const DB2LogRecord* commit, const icu::UnicodeString& tablespace,
                                    std::vector<DDLEntry>& out) {
  // Operations come in commit order, while a transaction's identity tells
  // when it began: DDL is asked for by commit time, from where the last
  // operation left off to this one's commit, and a catalog change goes in
  // once, before the rows of the first transaction committed after it.
  // A later operation of the commit asked for last finds only entries that
  // call found: written since, or logged after the commit.
  if (m_nDDLUpTo >= 0 && m_bDDLCommitKnown && m_ddlCommit == commit->GetRawLSN() &&
      commit->GetTimestamp() <= m_nDDLUpTo)
    return;
  DDLSpan span;
  span.byTime = true;
  span.from = m_nDDLUpTo < 0 ? m_nBeginTime : m_nDDLUpTo;
  span.to = std::max(commit->GetTimestamp(), span.from);
  m_nDDLUpTo = span.to;
  m_bDDLCommitKnown = false;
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
  for (DDLEntry& e : entries)
    if (IsDDLEntrySelected(e.entry, tablespaces)) out.push_back(std::move(e));
  m_ddlCommit = commit->GetRawLSN();
  m_bDDLCommitKnown = true;
}

void DB2DetLogReport::CollectDDLEntries(const DDLSpan& span, std::vector<DDLEntry>& out) {
  if (m_pArch == nullptr) return;
  // The table id, owner and name would drop the changes of the selected
  // tables' table spaces, whose entries carry the space's definer and name:
  // IsDDLEntrySelected applies them to the tables alone.
  std::vector<HistoryEntry> found;
  const icu::UnicodeString any;
  if (span.byTime)
    m_pArch->AdvancedActivityCollector(found, span.from, span.to, m_nTID, -1, m_ustrNodegroup, m_ustrTablespace, any,
                                       any, nullptr);
  else
    m_pArch->AdvancedActivityCollector(found, span.fromId, span.toId, m_nTID, -1, m_ustrNodegroup, m_ustrTablespace,
                                       any, any, nullptr);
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

void DB2DetLogReport::KeepStatementRow() {
  Lane& lane = CurrentLane();
  if (lane.capture == nullptr) {
    WriteStatementRow(lane.statementRow);
    return;
  }
  Lane::Capture& capture = *lane.capture;
  if (lane.streamRows) {
    // The row as the output file takes it; the COMMIT lines are counted
    // where the rows are written.
    if (lane.statementRow.size() != static_cast<size_t>(ITEM_COUNT)) QEV_INTERNAL_ERROR();
    AppendRowText(capture.scriptText, lane.statementRow.data(), IsCSVMode());
    capture.scriptRowEnds.push_back(capture.scriptText.size());
    return;
  }
  if (capture.rowCount == capture.rows.size()) capture.rows.emplace_back();
  // Assigned item by item: the row's buffers are used again.
  std::vector<std::string>& to = capture.rows[capture.rowCount++];
  to.resize(lane.statementRow.size());
  for (size_t i = 0; i < to.size(); ++i) to[i].assign(lane.statementRow[i]);
}

void DB2DetLogReport::WriteStatementRow(const std::vector<std::string>& row) {
  if (!m_bStreamRows) {
    m_rusqlStorage.Add(row);
    return;
  }
  if (row.size() != static_cast<size_t>(ITEM_COUNT) || !m_script) QEV_INTERNAL_ERROR();
  AppendScriptRow(m_scriptOut, row.data(), IsCSVMode(), m_nScriptRows, m_nCommitScope);
  WriteScriptBlock();
}

void DB2DetLogReport::WriteStatementText(const Lane::Capture& capture) {
  if (capture.scriptRowEnds.empty()) return;
  if (!m_bStreamRows || !m_script) QEV_INTERNAL_ERROR();
  const bool csv = IsCSVMode();
  size_t from = 0;
  for (size_t end : capture.scriptRowEnds) {
    m_scriptOut.append(capture.scriptText, from, end - from);
    from = end;
    CountScriptRow(m_scriptOut, csv, m_nScriptRows, m_nCommitScope);
  }
  WriteScriptBlock();
}

void DB2DetLogReport::WriteScriptBlock() {
  if (m_scriptOut.size() < c_nWriteBlock) return;
  try {
    m_script->WriteTaking(m_scriptOut);
  } catch (...) {
    // The file is gone; the rows of the pass are not kept anywhere else.
    DropScript();
    throw;
  }
}

void DB2DetLogReport::OpenScript(const std::string& name) {
  m_script.emplace();
  if (!m_script->Open(name)) {
    const int err = errno;
    m_script.reset();
    Exception e("QEV0113E", name.c_str());
    e.AddParm(std::strerror(err));
    throw e;
  }
}

void DB2DetLogReport::DropScript() {
  m_script.reset();
  m_bStreamRows = false;
  m_nScriptRows = 0;
  std::string().swap(m_scriptOut);
}

void DB2DetLogReport::BeginUndoRedo() {
  DropScript();
  if (m_nSQLGen == fgNone) return;
  const std::string name = GetSQLFileName();
  // A target that is not a regular file (a device, a pipe, the console) is
  // written in place: its bytes wait for the end of the report, as the
  // report's own lines may go to the same place.
  struct stat st;
  const bool inPlace = stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  OpenScript(name);
  // Rows already buffered come first, so they keep the buffer's way.
  if (!IsRedoMode() || inPlace || m_rusqlStorage.GetNumRecords() != 0) return;
  m_bStreamRows = true;
  m_scriptOut.reserve(c_nWriteBlock + 4096);
  if (IsCSVMode()) m_scriptOut += c_csvHeader;
}

void DB2DetLogReport::PrintUndoRedo() {
  BoundLogger bl("DB2DetLogReport::PrintUndoRedo", "%p()", static_cast<void*>(this));
  if (m_nSQLGen == fgNone) return;
  const std::string name = GetSQLFileName();
  const bool csv = IsCSVMode();
  try {
    if (!m_bStreamRows) {
      if (!m_script) OpenScript(name);
      // The rows hold their items as they are written; they are gathered
      // into large writes.
      m_scriptOut.clear();
      m_scriptOut.reserve(c_nWriteBlock + 4096);
      if (csv) m_scriptOut += c_csvHeader;
      m_nScriptRows = 0;
      m_rusqlStorage.Visit(IsRedoMode(), [&](std::vector<std::string_view>& row) {
        if (row.size() != static_cast<size_t>(ITEM_COUNT)) QEV_INTERNAL_ERROR();
        AppendScriptRow(m_scriptOut, row.data(), csv, m_nScriptRows, m_nCommitScope);
        if (m_scriptOut.size() >= c_nWriteBlock) m_script->WriteTaking(m_scriptOut);
      });
    }
    if (!csv && m_nScriptRows > 0) m_scriptOut += "COMMIT;\n";
    m_script->Write(m_scriptOut);
    m_script->Commit();
  } catch (...) {
    DropScript();
    throw;
  }
  DropScript();
  ReportSQLFile(name);
}
