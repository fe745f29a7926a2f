#ifndef QEV_REPORTS_PARTIALCHECKCB_H
#define QEV_REPORTS_PARTIALCHECKCB_H

#include "logs/XActionCallback.h"

// Tells the summary pass whether a committed transaction was seen whole: the
// flag it points to becomes true when the transaction began before the
// first record read (headless) or is still open, false otherwise. A
// rollback leaves the flag alone. The flag is not owned.
class PartialCheckCB : public XActionCallback {
 public:
  explicit PartialCheckCB(bool* partial) : m_pPartial(partial) {}
  ~PartialCheckCB() override;

  bool operator()(XAction* transaction, bool committed) override;
  // Only the transaction's state is looked at.
  bool ReadsRecords() const override { return false; }

 private:
  bool* m_pPartial;
};

#endif
