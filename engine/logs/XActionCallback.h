#ifndef QEV_LOGS_XACTIONCALLBACK_H
#define QEV_LOGS_XACTIONCALLBACK_H

#include "foundation/Object.h"

struct XAction;

// Told by the splitter of every finished transaction, in registration order.
// During the call the transaction is still whole: its records, store and
// state are intact. The result tells the splitter whether to go on with the
// next callback for this transaction.
class XActionCallback : public Object {
 public:
  enum { TYPE_ID = 3 };

  XActionCallback() = default;
  ~XActionCallback() override;

  int TypeOf() const override;
  // The base goes on (returns true).
  virtual bool operator()(XAction* transaction, bool committed);
  // Whether the call reads the transaction's records (its store). When no
  // callback does, the splitter hands a committed transaction's records to
  // its receivers by moving them out of the store. The base does.
  virtual bool ReadsRecords() const { return true; }
};

#endif
