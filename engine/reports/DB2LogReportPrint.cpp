// The summary report's header and footer, and the log catalog and table
// history printouts of the information mode.
#include <unicode/fmtable.h>

#include <ctime>
#include <map>
#include <memory>

#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/SigHandler.h"
#include "foundation/TextUtils.h"
#include "foundation/UIDirector.h"
#include "history/Archeologist.h"
#include "history/ArcheologistFactory.h"
#include "history/MetaInformer.h"
#include "history/MetaInformerFactory.h"
#include "reports/DB2LogReport.h"
#include "reports/ReportWriter.h"

namespace {

// While the filters are described (DescribeFilters), the lines are kept
// here instead of being printed.
std::vector<icu::UnicodeString>* g_pDescribed = nullptr;

// The single exit for report lines in this code: while g_pDescribed is set, the line's message
// text is added to that list and no event is raised. A line fired past this function would reach
// the user during DescribeFilters and be absent from its result.
void Fire(ReportWriter& writer) {
  if (g_pDescribed != nullptr) {
    icu::UnicodeString text;
    g_pDescribed->push_back(writer.GetMessage(text));
    return;
  }
  UIDirector::fireStatusEvent(writer);
}

void FireLine(ReportWriter& writer, const char* key) {
  writer.NewReport(key);
  Fire(writer);
}

// time_t counts seconds while ICU's UDate counts milliseconds as a double, hence the factor:
// 1700000000 becomes 1700000000000.0. The kIsDate tag makes the message format it as a date
// instead of a plain number.
icu::Formattable DateParameter(time_t time) {
  return icu::Formattable(static_cast<UDate>(time) * 1000.0, icu::Formattable::kIsDate);
}

void FireDateLine(ReportWriter& writer, const char* key, time_t time) {
  writer.NewReport(key);
  writer.AddParm(DateParameter(time));
  Fire(writer);
}

void FireTextLine(ReportWriter& writer, const char* key, const icu::UnicodeString& text) {
  writer.NewReport(key);
  writer.AddParm(icu::Formattable(text));
  Fire(writer);
}

void FireNumberLine(ReportWriter& writer, const char* key, int number) {
  writer.NewReport(key);
  writer.AddParm(number);
  Fire(writer);
}

// The key with the names joined by ", " and a line end appended.
void FireListLine(ReportWriter& writer, const char* key, const std::vector<icu::UnicodeString>& names) {
  // For the names A and B the appended text is "A, B" and a line end. An empty list would append
  // the line end alone, so the callers test for emptiness first.
  writer.NewReport(key);
  icu::UnicodeString text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += u", ";
    text += names[i];
  }
  text += u"\n";
  writer.Append(text);
  Fire(writer);
}

}  // namespace

// At verbosity 4 this returns before m_nCurrentTime is set; SaveSummaryStamp then falls back to
// the clock when the member is still 0.
void DB2LogReport::PrintHeader() {
  if (m_nVerbose == 4) return;
  m_nCurrentTime = std::time(nullptr);
  // A period that starts in the future is refused before any line goes out; a begin time equal to
  // the current second still passes.
  if (m_nBeginTime > m_nCurrentTime) throw Exception("QEV0120E");
  ReportWriter writer;
  FireDateLine(writer, "REP_HEADER", m_nCurrentTime);
  FireLine(writer, "FILTERS");
  PrintHeaderSelection();
  if (!m_URIDSet.empty()) FireTextLine(writer, "REP_URID", icu::UnicodeString::fromUTF8(m_URIDSet.ToString()));
  PrintHeaderPositions();
  PrintHeaderOptions();
}

// Runs the same steps as PrintHeader from the selection on, in the same order, but collects the
// texts. The report time and the FILTERS heading are not part of the result. SaveSummaryStamp
// stores these lines, so a filter line added to PrintHeader itself must be added here too.
std::vector<icu::UnicodeString> DB2LogReport::DescribeFilters() {
  std::vector<icu::UnicodeString> lines;
  // The pointer is shared by the whole file and refers to a local vector. It has to be cleared on
  // the normal path and on a throw alike, otherwise the next Fire would write into a vector that
  // no longer exists.
  g_pDescribed = &lines;
  try {
    PrintHeaderSelection();
    ReportWriter writer;
    if (!m_URIDSet.empty()) FireTextLine(writer, "REP_URID", icu::UnicodeString::fromUTF8(m_URIDSet.ToString()));
    PrintHeaderPositions();
    PrintHeaderOptions();
  } catch (...) {
    g_pDescribed = nullptr;
    throw;
  }
  g_pDescribed = nullptr;
  return lines;
}

void DB2LogReport::PrintHeaderSelection() {
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  ReportWriter writer;
  FireTextLine(writer, "REP_DATABASE", icu::UnicodeString::fromUTF8(m_pConnection->GetDatabaseAlias()));
  // A begin time of 0 and an end time of c_nOpenEndTime stand for an open period and print
  // nothing. A set limit is passed twice, once under the date key and once under the time key.
  if (m_nBeginTime != 0) {
    FireDateLine(writer, "REP_START_DATE", m_nBeginTime);
    FireDateLine(writer, "REP_START_TIME", m_nBeginTime);
  }
  if (m_nEndTime != c_nOpenEndTime) {
    FireDateLine(writer, "REP_END_DATE", m_nEndTime);
    FireDateLine(writer, "REP_END_TIME", m_nEndTime);
  }
  // One line holds all selected actions: each flag set in m_nAction adds its word, and the line is
  // fired once after the three tests.
  writer.NewReport("REP_ACTION");
  if (m_nAction & ACTION_UPDATE) writer.AddRBKey("MISC_U");
  if (m_nAction & ACTION_INSERT) writer.AddRBKey("MISC_I");
  if (m_nAction & ACTION_DELETE) writer.AddRBKey("MISC_D");
  Fire(writer);
  if (m_pConnection->GetNodeNumber() != -1) FireNumberLine(writer, "REP_NODENUMBER", m_pConnection->GetNodeNumber());
  const std::pair<const char*, const icu::UnicodeString*> nameFilters[] = {{"REP_NODEGROUP", &m_ustrNodegroup},
                                                                           {"REP_TABLESPACE", &m_ustrTablespace},
                                                                           {"REP_OWNER", &m_ustrOwner},
                                                                           {"REP_TABLENAME", &m_ustrTablename}};
  for (const auto& [key, filter] : nameFilters)
    if (!filter->isEmpty()) FireTextLine(writer, key, *filter);
  if (!m_tableList.empty()) FireListLine(writer, "REP_TABLELIST", m_tableList);
  if (!m_authIdList.empty()) FireListLine(writer, "REP_AUTHID_LIST", m_authIdList);
}

// For both ids -1 means that no filter is set, so an id of 0 is still printed.
void DB2LogReport::PrintHeaderPositions() {
  ReportWriter writer;
  if (!m_LSNSet.empty()) FireTextLine(writer, "REP_LSN", icu::UnicodeString::fromUTF8(m_LSNSet.ToString()));
  if (m_nTID != -1) FireNumberLine(writer, "REP_TID", m_nTID);
  if (m_nFID != -1) FireNumberLine(writer, "REP_FID", m_nFID);
}

void DB2LogReport::PrintHeaderOptions() {
  ReportWriter writer("REP_OPTIONS");
  if (m_bSysIgnore) writer.AddRBKey("REP_IGNORE_CAT");
  // Fired outside the test, so the options line appears even when no option is set.
  Fire(writer);
}

// Only sets up the columns and fires nothing; PrintFooter fires once per row. The order of name,
// updates, inserts, deletes must stay the same as that of the cells there, because values are
// assigned by position.
void DB2LogReport::PrintHeaderSummary(const char* nameColumn, ReportWriter& writer) {
  if (g_bExitSignalReceived) return;
  writer.NewReport("");
  writer.AddColumn(nameColumn);
  if (m_nAction & ACTION_UPDATE) writer.AddColumn("UPDATES_COL");
  if (m_nAction & ACTION_INSERT) writer.AddColumn("INSERTS_COL");
  if (m_nAction & ACTION_DELETE) writer.AddColumn("DELETES_COL");
}

void DB2LogReport::PrintFooter() {
  if (g_bExitSignalReceived || m_nVerbose == 4) return;
  ReportWriter writer;
  if (!m_tableCounts.empty()) {
    FireLine(writer, "SUMMARY_HEAD");
    // Sums by node group, by table space and by table, each in name order.
    std::map<icu::UnicodeString, STableCountActions> byNodegroup;
    std::map<icu::UnicodeString, STableCountActions> byTablespace;
    std::map<icu::UnicodeString, STableCountActions> byTable;
    for (const auto& [names, counts] : m_tableCounts) {
      // Each table's counts go into three sums at once, and operator[] makes an entry at the first
      // use of a name. Two tables in one table space with 2 and 3 inserts give one table space row
      // of 5 and two table rows of 2 and 3.
      for (STableCountActions* sum : {&byNodegroup[names.m_ustrNodegroup], &byTablespace[names.m_ustrTablespace],
                                      &byTable[getFullTableName(names.m_ustrSchema, names.m_ustrTable)]}) {
        sum->m_nInserts += counts.m_nInserts;
        sum->m_nUpdates += counts.m_nUpdates;
        sum->m_nDeletes += counts.m_nDeletes;
      }
    }
    const std::pair<const char*, const std::map<icu::UnicodeString, STableCountActions>*> tables[] = {
        {"SUMMARY_NGNAME_COL", &byNodegroup}, {"SUMMARY_TSNAME_COL", &byTablespace}, {"SUMMARY_TABLE_COL", &byTable}};
    for (const auto& [column, sums] : tables) {
      PrintHeaderSummary(column, writer);
      for (const auto& [name, counts] : *sums) {
        int i = 0;
        writer.SetColumnValue(i++, name);
        const std::pair<int, int> cells[] = {{ACTION_UPDATE, counts.m_nUpdates},
                                             {ACTION_INSERT, counts.m_nInserts},
                                             {ACTION_DELETE, counts.m_nDeletes}};
        for (const auto& [action, count] : cells) {
          // A skipped action must not advance i, since PrintHeaderSummary made no column for it.
          // With updates and deletes selected, the name is column 0, updates 1 and deletes 2.
          if (!(m_nAction & action)) continue;
          // A zero is shown as an empty cell, but the column is still filled and counted; leaving
          // it out would move the next count under the wrong heading.
          if (count != 0)
            writer.SetColumnValue(i++, count);
          else
            writer.SetColumnValue(i++, "");
        }
        Fire(writer);
      }
    }
  }
  // The totals come from their own counters, not from the sums above, and are printed even when
  // m_tableCounts is empty.
  FireLine(writer, "LREP_TOTAL_SUMMARY");
  if (m_nAction & ACTION_UPDATE) FireNumberLine(writer, "LREP_TOTAL_UPDATES", m_nTotalUpdates);
  if (m_nAction & ACTION_INSERT) FireNumberLine(writer, "LREP_TOTAL_INSERTS", m_nTotalInserts);
  if (m_nAction & ACTION_DELETE) FireNumberLine(writer, "LREP_TOTAL_DELETES", m_nTotalDeletes);
  PrintLeftOut();
  FireLine(writer, "REP_FOOT_LINE");
}

void DB2LogReport::PrintLeftOut() {
  if (m_nLeftOut == 0) return;
  ReportWriter writer("QEV0778W");
  // The cast picks Formattable's 64-bit constructor, so a count beyond the int range keeps its
  // value.
  writer.AddParm(icu::Formattable(static_cast<int64_t>(m_nLeftOut)));
  Fire(writer);
}

// Works without Open: it needs only a connection and the system storage path, and uses a
// MetaInformer of its own that is released on return or on a throw.
void DB2LogReport::PrintCatalog() {
  if (!m_bMetaInfPrint) return;
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  std::unique_ptr<MetaInformer> catalog(MetaInformerFactory::Get().Create(false));
  catalog->SetBasePath(m_strSysStoragePath, static_cast<short>(m_pConnection->GetCurrentNodeNumber()));
  catalog->OpenCatalog(m_pConnection->GetDatabase());
  catalog->PrintContents(m_nBeginTime, m_nEndTime);
}

void DB2LogReport::PrintHistory() {
  if (!m_bHistoryPrint) return;
  // A tracker made by Open is used as it stands, without a further catch-up.
  if (m_pArch != nullptr) {
    m_pArch->PrintHistory(stdout, true, m_nBeginTime, m_nEndTime);
    return;
  }
  // Not open: a read-only tracker of its own, brought up to date first.
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  std::unique_ptr<Archeologist> tracker(ArcheologistFactory::Get().Create(
      *m_pConnection, static_cast<short>(m_pConnection->GetCurrentNodeNumber()), m_strSysStoragePath, true));
  // The start must be set before PrepareHistory, which may walk the log. The flags there mean no
  // rebuild, a walk that is incremental, and not the lite form.
  tracker->SetStartALFID(m_nStartALFID);
  PrepareHistory(*tracker, false, true, true, false);
  tracker->PrintHistory(stdout, true, m_nBeginTime, m_nEndTime);
}
