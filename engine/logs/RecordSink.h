#ifndef QEV_LOGS_RECORDSINK_H
#define QEV_LOGS_RECORDSINK_H

class DB2LogRecord;

// A receiver of the records of committed transactions that takes each
// record as an object rather than packed into a store: the splitter hands it
// the record it read back from the transaction's store, moved when no other
// receiver wants it after this one.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // One record of the committed transaction, in log order, with the commit
  // time.
  virtual void Take(DB2LogRecord&& record, long time) = 0;

  // A sink may offer a record of its own for the splitter to fill in place
  // of one moved in through Take (null: it offers none). The record is a
  // new one, as a record is made; the splitter fills it and then either
  // keeps it (as Take of that record would) or drops it (as if never
  // offered), before asking for the next.
  virtual DB2LogRecord* Offer() { return nullptr; }
  virtual void Keep(long) {}
  virtual void Drop() {}
};

#endif
