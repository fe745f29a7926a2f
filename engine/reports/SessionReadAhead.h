#ifndef QEV_REPORTS_SESSIONREADAHEAD_H
#define QEV_REPORTS_SESSIONREADAHEAD_H

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logs/DB2LogRecord.h"

class Storage;

// The records of a session store with their names rows, read on a thread
// of its own ahead of the pass that takes them one after another. A
// failure to read a record reaches the pass where it takes that record,
// as it would have met it reading itself; what lies beyond the pass's end
// is read for nothing.
class SessionReadAhead {
 public:
  // Records [0, count) of session, each with the row of names at its index
  // (none without names). Starts the thread; std::system_error when it
  // cannot be had.
  SessionReadAhead(Storage& session, Storage* names, int count);
  // Stops the reading where it is.
  ~SessionReadAhead();
  SessionReadAhead(const SessionReadAhead&) = delete;
  SessionReadAhead& operator=(const SessionReadAhead&) = delete;

  // The next record and its row, swapped with record and row (whose room
  // the reading uses again); the record converts its texts through the
  // calling thread's converter. Throws the reading's failure of that record.
  void Take(DB2LogRecord& record, std::vector<std::string>& row);

 private:
  struct Slot {
    DB2LogRecord record;
    std::vector<std::string> row;
    std::exception_ptr error;
  };
  static constexpr uint64_t kSlots = 1024;
  static constexpr uint64_t kBatch = 64;

  void Read();

  Storage& m_session;
  Storage* m_pNames;
  const uint64_t m_nCount;
  std::vector<Slot> m_slots;
  // The taking side's own: the next record, the records it may take
  // without asking, and the records whose places it last gave back.
  uint64_t m_nTaken = 0;
  uint64_t m_nReadSeen = 0;
  uint64_t m_nReleasedSeen = 0;

  std::mutex m_mutex;
  std::condition_variable m_readWakes;
  std::condition_variable m_takeWakes;
  uint64_t m_nRead = 0;      // records read (or failed) and handed over
  uint64_t m_nReleased = 0;  // records taken, whose places are free again
  bool m_bStop = false;
  std::thread m_thread;
};

#endif
