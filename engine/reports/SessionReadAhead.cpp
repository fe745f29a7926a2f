// The session store's records read ahead of the detailed pass.
#include "reports/SessionReadAhead.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "foundation/ConverterManager.h"
#include "foundation/SigHandler.h"
#include "foundation/Storage.h"

// A negative count becomes 0, so the thread ends at once and the first Take throws.
SessionReadAhead::SessionReadAhead(Storage& session, Storage* names, int count)
    : m_session(session), m_pNames(names), m_nCount(count > 0 ? static_cast<uint64_t>(count) : 0), m_slots(kSlots) {
  m_thread = ThreadWithoutSignals([this] { Read(); });
}

SessionReadAhead::~SessionReadAhead() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  // The reader may be asleep waiting for free places; it must wake to see m_bStop, or the join
  // would not return.
  m_readWakes.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void SessionReadAhead::Read() {
  // The records are made with this thread's converters; Take points them at
  // the taking thread's.
  const ConverterManager::OwnThreadConverters converters;
  uint64_t released = 0;
  for (uint64_t i = 0; i < m_nCount;) {
    // The lock is needed only when the ring looks full by the last known release count: at i =
    // 1024 with released = 0, the reader sleeps until Take gives places back.
    if (i - released >= kSlots) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_readWakes.wait(lock, [&] { return m_bStop || i - m_nReleased < kSlots; });
      if (m_bStop) break;
      released = m_nReleased;
    }
    Slot& slot = m_slots[i % kSlots];
    bool failed = false;
    try {
      m_session.Read(static_cast<int>(i), &slot.record, nullptr);
      if (m_pNames != nullptr)
        m_pNames->Read(static_cast<int>(i), slot.row, nullptr);
      else
        slot.row.clear();
    } catch (...) {
      slot.error = std::current_exception();
      failed = true;
    }
    ++i;
    // Records are handed over 64 at a time to spare locking. A failure or the last, shorter batch
    // goes out at once, since Take would otherwise wait for it in vain.
    if (failed || i % kBatch == 0 || i == m_nCount) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nRead = i;
        if (m_bStop) failed = true;
      }
      m_takeWakes.notify_one();
      if (failed) break;
    }
  }
}

void SessionReadAhead::Take(DB2LogRecord& record, std::vector<std::string>& row) {
  if (m_nTaken >= m_nCount) throw std::logic_error("SessionReadAhead: no record left");
  // Places are given back before the wait, so a reader stopped by a full ring can go on and fill
  // the batch awaited here.
  if (m_nTaken >= m_nReadSeen || m_nTaken - m_nReleasedSeen >= kBatch) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The places of the records taken before are free again.
    m_nReleased = m_nTaken;
    m_nReleasedSeen = m_nTaken;
    m_readWakes.notify_one();
    m_takeWakes.wait(lock, [this] { return m_nTaken < m_nRead; });
    m_nReadSeen = m_nRead;
  }
  Slot& slot = m_slots[m_nTaken % kSlots];
  ++m_nTaken;
  if (slot.error) {
    std::exception_ptr error = std::move(slot.error);
    slot.error = nullptr;
    std::rethrow_exception(error);
  }
  record.Swap(slot.record);
  row.swap(slot.row);
  record.UseThreadConverter();
}
