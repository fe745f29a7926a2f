/*
 * Folds two state bits of a committed transaction into one flag, writing a note for each bit set.
 */
#include "reports/PartialCheckCB.h"

#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "logs/XAction.h"

QEV_REVISION(PartialCheckCB);

PartialCheckCB::~PartialCheckCB() = default;

bool PartialCheckCB::operator()(XAction* transaction, bool committed) {
  if (!committed) {
    Reg.Write("not commit\n");
    return true;
  }
  const bool headless = transaction->State.bStartedBefore;
  const bool unfinished = transaction->State.bOpen;
  if (headless) Reg.Write("= headless =\n");
  if (unfinished) Reg.Write("= unfinished =\n");
  // Overwritten, not accumulated: a whole commit after a partial one turns it back to false.
  if (m_pPartial != nullptr) *m_pPartial = headless || unfinished;
  return true;
}
