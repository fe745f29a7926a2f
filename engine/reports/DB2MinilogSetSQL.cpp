// What a minilog set does with minilogs that exist: redo and undo output
// through an inner detailed report that reads a minilog (or all of them
// merged) in place of the log, the catalog report, and operation counts.
#include <unicode/fmtable.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileStorage.h"
#include "foundation/LogUtils.h"
#include "foundation/Registrator.h"
#include "foundation/TextUtils.h"
#include "foundation/UIDirector.h"
#include "logs/DB2LogRecord.h"
#include "reports/DB2LRStorage.h"
#include "reports/DB2MinilogSet.h"
#include "reports/MinilogFiles.h"
#include "reports/ReportWriter.h"
#include "reports/SMergeItem.h"

namespace {

std::string UTF8(const icu::UnicodeString& text) {
  std::string out;
  return text.toUTF8String(out);
}

void Fire(ReportWriter& writer) { UIDirector::fireStatusEvent(writer); }

// The kind letter of a data record the action mask selects; 0 when the
// mask leaves it out or it is no row operation.
char KindLetter(unsigned short function, int actions) {
  // The mask is tested per kind, so with ACTION_INSERT alone both insert functions give 'I' while
  // updates and deletes give 0. Several function ids share a letter because the names rows tell
  // apart only the kind of change.
  switch (function) {
    case DB2LogRecord::IF_INSERT_RECORD:
    case DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE:
      return (actions & DB2LogReport::ACTION_INSERT) ? 'I' : 0;
    case DB2LogRecord::IF_UPDATE_RECORD:
    case DB2LogRecord::IF_FULL_MASKED_UPDATE_RECORD:
    case DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD:
      return (actions & DB2LogReport::ACTION_UPDATE) ? 'U' : 0;
    case DB2LogRecord::IF_DELETE_RECORD:
    case DB2LogRecord::IF_DELETE_FROM_EMPTY_PAGE:
      return (actions & DB2LogReport::ACTION_DELETE) ? 'D' : 0;
    default:
      return 0;
  }
}

// One minilog in a merge: its store and the transaction group in hand,
// records [position, commit] with the commit record at commit.
struct MergeCursor {
  // Copies of a cursor share the raw store pointer in the item and none of them frees it.
  // MergeMinilogs deletes the store when it drops the cursor.
  SMergeItem item;
  // Stays -1 until NextGroup finds a commit record, so a cursor may be merged only after NextGroup
  // has returned true for it.
  int commit = -1;
  // The merge key: cursors with equal values are taken to hold parts of the same transaction.
  SQLU_LSN commitLsn{};
};

// Finds the group that starts at the cursor's position: false when the
// minilog holds no further commit record (a group never closed is not
// merged).
bool NextGroup(MergeCursor& cursor, DB2LogRecord& record) {
  // The caller's record serves as scratch space and holds the commit record on success. The
  // cursor's position is left alone; the caller moves it past the commit once the group is
  // written. With position 5 and the commit at 8, the operations are 5 to 7 and the next search
  // starts at 9.
  FileStorage& store = *cursor.item.m_pStorage;
  for (int i = cursor.item.m_nPosition; i < store.GetNumRecords(); ++i) {
    store.Read(i, &record, nullptr);
    if (IsCommitType(record.GetType())) {
      cursor.commit = i;
      cursor.commitLsn = record.GetRawLSN();
      return true;
    }
  }
  return false;
}

}  // namespace

// GenerateSQL calls this before it writes anything, so one absent or unfinished minilog stops the
// whole run rather than leaving a partial set of scripts. The first failing entry is the one
// reported.
void DB2MinilogSet::CheckMinilogsForSQL() const {
  for (const SCatalogItem& item : m_catalog) {
    const std::string name = MinilogName(item);
    if (!MinilogFiles::Exist(name)) {
      // A script that silently lacks a table is worse than none.
      Exception e("QEV0935E");
      e.AddParm(item.GetTableOwner());
      e.AddParm(item.GetTableName());
      e.AddParm(name);
      throw e;
    }
    // CommittedRecords also fills in the total. With 120 records of which 100 are committed, the
    // message carries the 20 that no catalog entry covers.
    int count = 0;
    const int committed = CommittedRecords(item, name, count);
    if (committed < count) {
      // Groups of a build that never saved its catalog: the next build
      // removes them; until then the minilog says more than its entry.
      Exception e("QEV0937E", name.c_str());
      e.AddParm(count - committed);
      throw e;
    }
  }
}

// The name is filled in even when the result is false. Callers skip such an entry and go on with
// the next, unlike CheckMinilogsForSQL, which throws.
bool DB2MinilogSet::MinilogPresent(const SCatalogItem& item, std::string& name) const {
  name = MinilogName(item);
  if (MinilogFiles::Exist(name)) return true;
  WarnMissingMinilog(item, name);
  return false;
}

void DB2MinilogSet::GenerateSQL() {
  BoundLogger bl("DB2MinilogSet::GenerateSQL", "%p()", static_cast<void*>(this));
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  // The word goes into the announcements and into the names of the per-table output files. The
  // initial value survives only for a mode that is neither redo, undo nor fgNone, as fgNone throws
  // below.
  const char* mode = "OOPS";
  if (m_nSQLGen == fgRedoSQL || m_nSQLGen == fgRedoCSV) mode = "REDO";
  if (m_nSQLGen == fgUndoSQL || m_nSQLGen == fgUndoCSV) mode = "UNDO";
  if (m_nSQLGen == fgNone) throw Exception("QEV0847E", "");
  CheckMinilogsForSQL();
  // Reset here because both branches below add the count of each inner report, and PrintLeftOut
  // reports the sum once at the end.
  m_nLeftOut = 0;

  // The inner report takes the set's options; it announces nothing. Each
  // output gets a report of its own (an output file's directory is fixed
  // once a report has asked for it).
  auto inner = [this]() {
    // These are the set's general options. Callers may override them afterwards, but must do so
    // before Open, as the per-table branch does with its names and ids.
    auto report = std::make_unique<DB2DetLogReport>();
    report->SetConnection(m_pConnection);
    report->PreConfigure();
    report->SetBeginDateTime(m_nBeginTime);
    report->SetEndDateTime(m_nEndTime);
    report->SetSQLGen(m_nSQLGen);
    report->SetCommitScope(m_nCommitScope);
    report->SetSysStoragePath(m_strSysStoragePath);
    report->SetBackupBasePaths(m_backupBasePaths);
    report->SetWorkPath(m_strWorkPath);
    report->SetTablename(m_ustrTablename);
    report->SetNodegroup(m_ustrNodegroup);
    report->SetOwner(m_ustrOwner);
    report->SetTablespace(m_ustrTablespace);
    report->SetTableList(&m_tableList);
    report->SetTID(m_nTID);
    report->SetFID(m_nFID);
    report->SetSysIgnore(m_bSysIgnore);
    report->SetNeverAccessBackups(m_bNeverAccessBackups);
    report->SetNeverAccessPageFiles(m_bNeverAccessPageFiles);
    // The mask is turned back into the letters SetAction takes: insert and delete without update
    // give "id".
    report->SetAction(std::string(m_nAction & ACTION_INSERT ? "i" : "") + (m_nAction & ACTION_UPDATE ? "u" : "") +
                      (m_nAction & ACTION_DELETE ? "d" : ""));
    // With any other direction value neither setter is called and the inner report keeps its own
    // default.
    if (m_nReconstructionDirection == 1) report->SetReconstructionDirection("f");
    if (m_nReconstructionDirection == 2) report->SetReconstructionDirection("b");
    report->SetDetail(true);
    report->SetUseDetailStorage(false);
    // Level 4 is the quiet level: this class, too, tests for it to suppress its announcements and
    // PrintInfo.
    report->SetVerbose(4);
    return report;
  };

  if (m_strSQLFileName.empty()) {
    for (const SCatalogItem& item : m_catalog) {
      // The minilog must cover the whole requested period. A begin time of 0 and c_nOpenEndTime
      // mean no bound on that side. With a begin of 1000, coverage from 1000 passes and coverage
      // from 1200 throws. The check runs entry by entry, so outputs of earlier entries may already
      // exist when it throws.
      if ((m_nBeginTime != 0 && item.GetBeginOfCoverageTS() > m_nBeginTime) ||
          (m_nEndTime != c_nOpenEndTime && item.GetEndOfCoverageTS() < m_nEndTime)) {
        Exception e("QEV0157E");
        e.AddParm(item.GetTableOwner());
        e.AddParm(item.GetTableName());
        throw e;
      }
      char ids[48];
      std::snprintf(ids, sizeof ids, "(%lu.%lu)", item.GetTID(), item.GetFID());
      if (m_nVerbose != 4) {
        ReportWriter announce("MINILOG_BUILDING_SQL");
        announce.AddParm(mode);
        announce.AddParm(icu::Formattable(getFullTableName(item.GetTableOwner(), item.GetTableName()) +
                                          icu::UnicodeString::fromUTF8(ids)));
        Fire(announce);
      }
      // Set before the presence check, so an entry whose minilog is gone still counts as activity
      // and keeps MINILOG_NO_ACT from being printed.
      m_bActivity = true;
      // The files of a minilog that is gone are not created here.
      std::string session;
      if (!MinilogPresent(item, session)) continue;
      // The output lies beside the minilog and extends its name: one ending in "T(2.4)" gives
      // "T(2.4).REDO.sql" for redo.
      std::string output = session + "." + mode + ".sql";
      SingularizeQuotes(&output, nullptr);
      std::unique_ptr<DB2DetLogReport> report = inner();
      // Replaces the set's filters, which inner() has just copied, with the exact table of this
      // entry; these calls must therefore follow inner().
      report->SetNodegroup(item.GetNodeGroup());
      report->SetTablespace(item.GetTableSpace());
      report->SetOwner(item.GetTableOwner());
      report->SetTablename(item.GetTableName());
      report->SetTID(static_cast<int>(item.GetTID()));
      report->SetFID(static_cast<int>(item.GetFID()));
      // Every record of this minilog belongs to one table, so the names are given once. The merged
      // branch passes a names store instead, since there the table changes from record to record.
      report->SetConstantNames(item.GetNodeGroup(), item.GetTableSpace(), item.GetTableOwner(), item.GetTableName());
      report->SetSessionStorage(session.c_str());
      report->SetSQLFileName(output.c_str());
      report->Open();
      report->Print();
      report->Close();
      m_nLeftOut += report->GetLeftOutCount();
    }
  } else {
    // One output file for all tables: the minilogs are first merged into two work stores, the log
    // records and, row for row, the names that go with them.
    const std::string result = m_strWorkPath + "/mrgres";
    const std::string names = m_strWorkPath + "/mrgnam";
    MergeMinilogs(result, names);
    std::unique_ptr<DB2DetLogReport> report = inner();
    report->SetSessionStorage(result.c_str());
    report->SetNamesStorage(names.c_str());
    report->SetSQLFileName(m_strSQLFileName.c_str());
    if (m_nVerbose != 4) {
      ReportWriter announce("MINILOG_BUILDING_MERGED");
      announce.AddParm(mode);
      Fire(announce);
    }
    m_bActivity = true;
    report->Open();
    report->Print();
    report->Close();
    m_nLeftOut += report->GetLeftOutCount();
  }
  // The inner reports print no footer: what they left out is said here.
  PrintLeftOut();
  // Cleared for the next call. The message below appears when nothing was processed, as with an
  // empty catalog in the per-table branch.
  if (m_bActivity) {
    m_bActivity = false;
  } else if (m_nVerbose != 4) {
    ReportWriter none("MINILOG_NO_ACT");
    Fire(none);
  }
}

// A merge of all minilogs by commit LSN. Each round writes one transaction: its operations, then a
// single commit record. The two stores run in step: row n of the names describes record n of the
// result, so every Add to one needs its Add to the other.
void DB2MinilogSet::MergeMinilogs(const std::string& result, const std::string& names) {
  BoundLogger bl("DB2MinilogSet::MergeMinilogs", "%p(%s, %s)", static_cast<void*>(this), result.c_str(),
                 names.c_str());
  FileStorage records;
  records.SetWriteBehind(DB2LRStorage::c_nWorkStoreBuffer);
  records.Open(result.c_str(), somCreate);
  DB2LRStorage rows;
  rows.Open(names.c_str(), somCreate);

  std::vector<MergeCursor> cursors;
  // Frees the stores still open if a read or write throws. It is declared after the cursors, so it
  // is destroyed before them and the reference stays valid. On normal return the list is already
  // empty.
  struct Release {
    std::vector<MergeCursor>& cursors;
    ~Release() {
      for (MergeCursor& c : cursors) delete c.item.m_pStorage;
    }
  } release{cursors};
  DB2LogRecord record;
  for (const SCatalogItem& item : m_catalog) {
    std::string name;
    if (!MinilogPresent(item, name)) continue;
    // The unique_ptr frees the store if Open throws; release() then hands it to the cursor.
    auto store = std::make_unique<FileStorage>();
    store->Open(name.c_str(), somReadOnly);
    MergeCursor cursor{SMergeItem(store.release(), 0, item.GetNodeGroup(), item.GetTableSpace(),
                                  item.GetTableOwner(), item.GetTableName())};
    cursors.push_back(cursor);
    // A minilog without a commit record has nothing to merge. The cursor must leave the list along
    // with its store, or Release would delete the store a second time.
    if (!NextGroup(cursors.back(), record)) {
      delete cursors.back().item.m_pStorage;
      cursors.pop_back();
    }
  }

  // Transactions in the order of their commit records; one met in several
  // minilogs has its operations merged in log order.
  struct Operation {
    SQLU_LSN lsn;
    // An index into cursors, good only within one round, because the end of the round may erase
    // cursors and shift the rest.
    size_t cursor;
    int index;
  };
  std::vector<Operation> operations;
  std::vector<std::string> row;
  while (!cursors.empty()) {
    // The lowest commit LSN is next. With cursors at 50, 70 and 50, the first and third contribute
    // to this round and the second waits.
    SQLU_LSN next = cursors[0].commitLsn;
    for (const MergeCursor& c : cursors)
      if (c.commitLsn < next) next = c.commitLsn;
    operations.clear();
    // The list's size stands for "none found yet"; the first matching cursor later supplies the
    // commit record.
    size_t first = cursors.size();
    for (size_t k = 0; k < cursors.size(); ++k) {
      const MergeCursor& c = cursors[k];
      if (!(c.commitLsn == next)) continue;
      if (first == cursors.size()) first = k;
      // Stops short of the commit record, which is written once after the operations of all
      // matching cursors.
      for (int i = c.item.m_nPosition; i < c.commit; ++i) {
        c.item.m_pStorage->Read(i, &record, nullptr);
        operations.push_back({record.GetRawLSN(), k, i});
      }
    }
    // A stable sort keeps operations with equal LSNs in the order they were collected: by cursor,
    // then by position in the minilog.
    std::stable_sort(operations.begin(), operations.end(),
                     [](const Operation& a, const Operation& b) { return a.lsn < b.lsn; });
    for (const Operation& op : operations) {
      const SMergeItem& item = cursors[op.cursor].item;
      // Only LSNs and indexes were kept for sorting, so the record is read again here, which
      // spares holding a large transaction in memory.
      item.m_pStorage->Read(op.index, &record, nullptr);
      const char kind = KindLetter(record.GetFunctionId(), m_nAction);
      // Leaves the operation out of both stores, which keeps them in step. A transaction whose
      // operations are all left out still gets its commit record below.
      if (kind == 0) continue;
      row = {"N", UTF8(item.m_ustrNodeGroup), UTF8(item.m_ustrTableSpace), UTF8(item.m_ustrTableOwner),
             UTF8(item.m_ustrTableName), std::string(1, kind)};
      rows.Add(row, -1);
      records.Add(record, -1);
    }
    MergeCursor& owner = cursors[first];
    // Each matching minilog holds this commit; writing only the first one's keeps the transaction
    // from being closed more than once.
    owner.item.m_pStorage->Read(owner.commit, &record, nullptr);
    row = {"M", record.GetURID(), record.GetDate(), record.GetTime(), UTF8(record.GetAuthId())};
    rows.Add(row, -1);
    records.Add(record, -1);

    // Runs from the back so that an erase shifts only cursors already visited. If 0 and 2 match
    // and both are exhausted, 2 goes first and index 0 still holds.
    for (size_t k = cursors.size(); k-- > 0;) {
      MergeCursor& c = cursors[k];
      if (!(c.commitLsn == next)) continue;
      c.item.m_nPosition = c.commit + 1;
      if (!NextGroup(c, record)) {
        delete c.item.m_pStorage;
        cursors.erase(cursors.begin() + static_cast<long>(k));
      }
    }
  }
  // Both stores are closed before the inner report of GenerateSQL opens them by name.
  records.Close();
  rows.Close();
}

void DB2MinilogSet::PrintInfo() {
  BoundLogger bl("DB2MinilogSet::PrintInfo", "%p()", static_cast<void*>(this));
  // The quiet level returns before the connection check, so a quiet run needs no connection here.
  if (m_nVerbose == 4) return;
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  ReportWriter writer("REP_HEAD_LINE");
  Fire(writer);
  writer.NewReport("MSET_HEAD_LINE1");
  Fire(writer);
  auto textLine = [&writer](const char* key, const icu::UnicodeString& text) {
    writer.NewReport(key);
    writer.AddParm(icu::Formattable(text));
    Fire(writer);
  };
  textLine("MSET_LOCATION", icu::UnicodeString::fromUTF8(m_strMinilogsPath));
  textLine("REP_DATABASE", icu::UnicodeString::fromUTF8(m_pConnection->GetDatabase()));
  // A node number of -1 means no particular node; IsSelected then accepts entries of every node,
  // so there is none to print.
  if (m_pConnection->GetNodeNumber() != -1) {
    writer.NewReport("REP_NODENUMBER");
    writer.AddParm(m_pConnection->GetNodeNumber());
    Fire(writer);
  }
  const std::pair<const char*, const icu::UnicodeString*> filters[] = {{"REP_NODEGROUP", &m_ustrNodegroup},
                                                                       {"REP_TABLESPACE", &m_ustrTablespace},
                                                                       {"REP_OWNER", &m_ustrOwner},
                                                                       {"REP_TABLENAME", &m_ustrTablename}};
  for (const auto& [key, filter] : filters)
    if (!filter->isBogus() && !filter->isEmpty()) textLine(key, *filter);
  if (!m_tableList.empty()) {
    writer.NewReport("REP_TABLELIST");
    icu::UnicodeString list;
    for (size_t i = 0; i < m_tableList.size(); ++i) list += (i ? u", " : u"") + m_tableList[i];
    writer.Append(list + u"\n");
    Fire(writer);
  }
  PrintHeaderPositions();

  ReportWriter table;
  table.close();
  // The order of this list fixes the column numbers 0 to 17 used below; a column inserted here
  // shifts every later number. URID_TIME_COL appears twice, after the first and after the last
  // URID.
  for (const char* column : {"DATABASE_COL", "NODENUMBER_COL", "NODEGROUP_COL", "TABLESPACE_COL", "OWNER_COL",
                             "TABLE_NAME_COL", "TID_COL", "FID_COL", "INSERTS_COL", "DELETES_COL", "UPDATES_COL",
                             "URIDS_COL", "FIRST_URID_COL", "URID_TIME_COL", "LAST_URID_COL", "URID_TIME_COL",
                             "BEGIN_COVERAGE_TIME_COL", "END_COVERAGE_TIME_COL"})
    table.AddColumn(column);
  // Minimum widths, indexed by column number. Column 1, the node number, is not measured and keeps
  // its default width. Table names of 6 and 14 characters make column 5 14 wide.
  int widths[6] = {10, 0, 10, 10, 10, 10};
  for (const SCatalogItem& item : m_catalog) {
    // Decoded from UTF-8 before measuring, so that a multibyte character does not count once per
    // byte.
    widths[0] = std::max(widths[0], static_cast<int>(icu::UnicodeString::fromUTF8(item.GetDataBase()).length()));
    widths[2] = std::max(widths[2], static_cast<int>(item.GetNodeGroup().countChar32()));
    widths[3] = std::max(widths[3], static_cast<int>(item.GetTableSpace().countChar32()));
    widths[4] = std::max(widths[4], static_cast<int>(item.GetTableOwner().countChar32()));
    widths[5] = std::max(widths[5], static_cast<int>(item.GetTableName().countChar32()));
  }
  for (int c : {0, 2, 3, 4, 5}) table.SetColumnWidth(c, widths[c]);
  // One writer serves all rows; each pass sets all 18 columns, so no value of the previous entry
  // remains.
  for (const SCatalogItem& item : m_catalog) {
    table.SetColumnValue(0, item.GetDataBase());
    table.SetColumnValue(1, item.GetNodeNumber());
    table.SetColumnValue(2, item.GetNodeGroup());
    table.SetColumnValue(3, item.GetTableSpace());
    table.SetColumnValue(4, item.GetTableOwner());
    table.SetColumnValue(5, item.GetTableName());
    table.SetColumnValue(6, static_cast<int>(item.GetTID()));
    table.SetColumnValue(7, static_cast<int>(item.GetFID()));
    table.SetColumnValue(8, item.GetInserts());
    table.SetColumnValue(9, item.GetDeletes());
    table.SetColumnValue(10, item.GetUpdates());
    table.SetColumnValue(11, item.GetTransactions());
    table.SetColumnValue(12, item.GetFirstURID());
    table.SetColumnValueDate(13, item.GetFirstTransactionTS());
    table.SetColumnValue(14, item.GetLastURID());
    table.SetColumnValueDate(15, item.GetLastTransactionTS());
    table.SetColumnValueDate(16, item.GetBeginOfCoverageTS());
    table.SetColumnValueDate(17, item.GetEndOfCoverageTS());
    Fire(table);
  }
  writer.NewReport("REP_FOOT_LINE");
  Fire(writer);
}

// Counts row operations in transactions that ended between the two times, both included. Neither
// the action mask nor the operations' own times matter, only the time of the record that closes
// the group.
int DB2MinilogSet::GetOpsCount(long from, long to) {
  BoundLogger bl("DB2MinilogSet::GetOpsCount", "%p(%ld, %ld)", static_cast<void*>(this), from, to);
  int total = 0;
  DB2LogRecord record;
  for (const SCatalogItem& item : m_catalog) {
    std::string name;
    if (!MinilogPresent(item, name)) continue;
    FileStorage store;
    store.Open(name.c_str(), somReadOnly);
    // Operations seen since the last closing record. Those after the final one are never added to
    // the total.
    int pending = 0;
    const int count = store.GetNumRecords();
    for (int i = 0; i < count; ++i) {
      store.Read(i, &record, nullptr);
      if (record.GetType() == DB2LogRecord::RT_NORMAL) {
        ++pending;
        continue;
      }
      const long time = record.GetTimestamp();
      // Ends this minilog at the first group past the range, which relies on groups being stored
      // in time order. For 100 to 200, three operations closed at 150 and one closed at 250 give
      // 3.
      if (time > to) break;
      if (time >= from) total += pending;
      // Also cleared for a group that closed before the range, so its operations do not spill into
      // the next one.
      pending = 0;
    }
  }
  return total;
}
