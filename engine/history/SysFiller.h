// The callback through which the catalog-history walk hears of every
// finished transaction from its splitter. The splitter collects the
// catalog records of a committing transaction into the walk's store just
// before the callbacks; for a committed transaction seen from its start the
// filler has the tracker parse them into History entries, empties the store
// and raises the walk's flag, which tells the walk that a catalog
// transaction was processed.
#ifndef QEV_HISTORY_SYSFILLER_H
#define QEV_HISTORY_SYSFILLER_H

#include "logs/XActionCallback.h"

class Archeologist;
class Storage;

class SysFiller : public XActionCallback {
 public:
  // tracker: the tracker that parses, null on partitions other than the
  // catalog partition (nothing is parsed there); flag: the walk's flag;
  // storage: the store the splitter collects the catalog records into, null
  // to parse each transaction's own store. None is owned.
  SysFiller(Archeologist* tracker, bool* flag, Storage* storage);
  ~SysFiller() override;

  // Always true (the splitter goes on). Nothing for a rollback. A
  // transaction that began before the records read, or is still open, may
  // lack catalog records: it is not parsed and the flag stays down. With a
  // store, a transaction that left no catalog record in it is no catalog
  // transaction: nothing happens. Otherwise the tracker (when set) parses
  // the store, or the transaction's own store, and the flag is raised. The
  // store is emptied after every commit, so the next transaction's parse
  // never sees these records; when the parse throws, the exception passes
  // on and the store is left as it is.
  bool operator()(XAction* transaction, bool committed) override;

 private:
  Archeologist* m_pTracker;
  bool* m_pFlag;
  Storage* m_pStorage;
};

#endif
