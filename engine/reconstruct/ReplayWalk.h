#ifndef QEV_RECONSTRUCT_REPLAYWALK_H
#define QEV_RECONSTRUCT_REPLAYWALK_H

#include <memory>
#include <vector>

#include "foundation/MemoryStorage.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"

// One walk of a rebuild over an open log reader: records pass the splitter
// and each committed transaction is handed over whole, its normal records
// (and with passRedo its redo records too) in log order. Records the
// consistency check refuses are passed over. The reader is closed and the
// splitter cleared when the walk finishes or dies.
class ReplayWalk {
 public:
  ReplayWalk(std::unique_ptr<DB2Log> log, bool passRedo = false);
  ~ReplayWalk();
  ReplayWalk(const ReplayWalk&) = delete;
  ReplayWalk& operator=(const ReplayWalk&) = delete;

  DB2Log& Log() { return *m_pLog; }
  // The next committed transaction: false at the end of the log. Its
  // records stay until the next call.
  bool NextTransaction(long& commitTime);
  // The commit record of the transaction handed over last.
  const DB2LogRecord& Commit() const { return m_Commit; }
  int Count() const { return static_cast<int>(m_vRecords.size()); }
  DB2LogRecord& Record(int i) { return m_vRecords[static_cast<size_t>(i)]; }
  // Records the reader delivered so far.
  long RecordsRead() const { return m_nRead; }
  // Closes the reader and clears the splitter (again a no-op).
  void Finish();

  // A normal data-manager record of a kind a replay applies to a row:
  // insert, delete, full or masked update.
  static bool IsRowChange(const DB2LogRecord& rec);
  // Its row images can be applied (inserts, deletes and full updates
  // checked; masks are checked where they are applied).
  static bool IsUsable(DB2LogRecord& rec);

 private:
  std::unique_ptr<DB2Log> m_pLog;
  DB2LogSplitter m_Splitter;
  MemoryStorage m_Bulk;
  DB2LogRecord m_Commit;
  std::vector<DB2LogRecord> m_vRecords;
  long m_nRead = 0;
  bool m_bFinished = false;
};

#endif
