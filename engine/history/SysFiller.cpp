/*
 * Decides which committed transactions reach the tracker's parse, and keeps the record store and
 * the walk's flag in step with that decision.
 */
#include "history/SysFiller.h"

#include "foundation/BoundLogger.h"
#include "foundation/Revisor.h"
#include "foundation/Storage.h"
#include "history/Archeologist.h"
#include "logs/XAction.h"

QEV_REVISION(SysFiller);

SysFiller::SysFiller(Archeologist* tracker, bool* flag, Storage* storage)
    : m_pTracker(tracker), m_pFlag(flag), m_pStorage(storage) {}

SysFiller::~SysFiller() = default;

bool SysFiller::operator()(XAction* transaction, bool committed) {
  BoundLogger bl("SysFiller::operator()", "%p(%p, %d)", static_cast<void*>(this), static_cast<void*>(transaction),
                 committed);
  if (!committed || transaction == nullptr) return true;
  // With no store there is nothing to count, so every commit that passes the check below goes on
  // to the parse and raises the flag.
  const bool collected = m_pStorage == nullptr || m_pStorage->GetNumRecords() > 0;
  if (transaction->State.bStartedBefore || transaction->State.bOpen) {
    bl("transaction began before the records read or is open: not parsed");
    if (m_pStorage != nullptr) m_pStorage->Clear();
    return true;
  }
  if (!collected) return true;
  if (m_pTracker != nullptr) m_pTracker->ParseTransaction(m_pStorage != nullptr ? m_pStorage : transaction->pStorage);
  // Must follow the parse, which reads this very store.
  if (m_pStorage != nullptr) m_pStorage->Clear();
  if (m_pFlag != nullptr) *m_pFlag = true;
  return true;
}
