/*
 * Pulls records from a log reader through a splitter that writes into a temporary storage, and
 * copies that storage into a vector whenever a commit record arrives. Each NextTransaction call
 * replaces the previous records, and after Finish it returns false without touching the reader.
 * The two static checks let a caller pick out the row changes to apply.
 */
#include "reconstruct/ReplayWalk.h"

#include "foundation/Exception.h"
#include "foundation/LogUtils.h"
#include "foundation/Revisor.h"
#include "logs/FilterRules.h"
#include "logs/Rule_Generic.h"
#include "logs/Rule_NormalOnly.h"
#include "logs/Rule_PassREDO.h"

QEV_REVISION(ReplayWalk);

ReplayWalk::ReplayWalk(std::unique_ptr<DB2Log> log, bool passRedo) : m_pLog(std::move(log)) {
  m_Bulk.Open("bulk", somTemporary);
  auto rules = std::make_unique<FilterRules>(true);
  if (passRedo) rules->Add(new Rule_PassREDO());
  rules->Add(new Rule_NormalOnly());
  rules->Add(new Rule_Generic(false));
  m_Splitter.RegisterStorage(&m_Bulk, rules.release());
}

ReplayWalk::~ReplayWalk() {
  try {
    Finish();
  } catch (...) {
  }
}

bool ReplayWalk::NextTransaction(long& commitTime) {
  m_vRecords.clear();
  if (m_bFinished) return false;
  // Reopened before reading, because the copy below takes the storage from index 0 up to its
  // record count as one transaction.
  m_Bulk.Close();
  m_Bulk.Open("bulk", somTemporary);
  DB2LogRecord rec;
  while (m_pLog->Read(rec)) {
    // Counted before the consistency check, so refused records are included in RecordsRead.
    ++m_nRead;
    if (!chkrec(rec)) continue;
    m_Splitter.ProcessRecord(rec);
    if (!IsCommitType(rec.GetType())) continue;
    commitTime = rec.GetTimestamp();
    m_Commit = rec;
    const int n = m_Bulk.GetNumRecords();
    m_vRecords.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) m_Bulk.Read(i, &m_vRecords[static_cast<size_t>(i)], nullptr);
    return true;
  }
  return false;
}

void ReplayWalk::Finish() {
  if (m_bFinished) return;
  // Set before closing, so a Close that throws is not tried again by the destructor.
  m_bFinished = true;
  m_pLog->Close();
  m_Splitter.RollbackAll();
  m_Splitter.Clear();
}

bool ReplayWalk::IsRowChange(const DB2LogRecord& rec) {
  if (rec.GetType() != DB2LogRecord::RT_NORMAL || rec.GetComponentId() != DB2LogRecord::COMP_DATA_MANAGER)
    return false;
  const unsigned short f = rec.GetFunctionId();
  return f == DB2LogRecord::IF_FULL_MASKED_UPDATE_RECORD || f == DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD ||
         f == DB2LogRecord::IF_UPDATE_RECORD || f == DB2LogRecord::IF_INSERT_RECORD ||
         f == DB2LogRecord::IF_DELETE_RECORD;
}

// Function ids not tested here also give true, so the record kind has to be established with
// IsRowChange first.
bool ReplayWalk::IsUsable(DB2LogRecord& rec) {
  const unsigned short f = rec.GetFunctionId();
  if (f == DB2LogRecord::IF_INSERT_RECORD || f == DB2LogRecord::IF_DELETE_RECORD) return rec.IsValidInsDel();
  if (f == DB2LogRecord::IF_UPDATE_RECORD) return rec.IsValidUpdate();
  return true;
}
