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
};

#endif
