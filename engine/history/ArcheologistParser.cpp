// The catalog-transaction parser's entry point; the state machine itself is
// TransactionParser.
#include "foundation/BoundLogger.h"
#include "foundation/Revisor.h"
#include "foundation/Storage.h"
#include "history/Archeologist.h"
#include "history/TransactionParser.h"

QEV_REVISION(ArcheologistParser);

void Archeologist::ParseTransaction(Storage* transaction) {
  BoundLogger bl("Archeologist::ParseTransaction", "%p(%p)", static_cast<void*>(this),
                 static_cast<void*>(transaction));
  if (transaction == nullptr || transaction->GetNumRecords() == 0) return;
  // Checked before the system tables are loaded, so an amnesic tracker does not pay for them.
  if (m_bAmnesic) {
    bl("amnesic: nothing parsed");
    return;
  }
  // Loaded once, by the first transaction that gets this far, and needed before the parser runs on
  // this tracker.
  if (!m_SysTables.IsLoaded()) m_SysTables.Load(m_STSPackage);
  TransactionParser(*this, *transaction, bl).Run();
}
