#ifndef QEV_LOGS_DATARECEIVER_H
#define QEV_LOGS_DATARECEIVER_H

class DB2LogRecord;
class FilterRules;
class RecordSink;
class Storage;

// A receiver of the records of committed transactions: a store or a record
// sink (neither owned) and optional filter rules (owned) that choose the
// records it keeps.
class DataReceiver {
 public:
  DataReceiver(Storage* storage, FilterRules* rules) : m_pRules(rules), m_pStorage(storage) {}
  DataReceiver(RecordSink* sink, FilterRules* rules) : m_pRules(rules), m_pSink(sink) {}
  // Deletes the rules and raises the killed flag.
  ~DataReceiver();

  DataReceiver(const DataReceiver&) = delete;
  DataReceiver& operator=(const DataReceiver&) = delete;

  // Appends the record with the time when there is a store and the rules,
  // if any, allow the record.
  void AddRecord(const DB2LogRecord& record, long time);
  // Whether AddRecord would keep the record (for a sink: whether the sink
  // takes it).
  bool Wants(const DB2LogRecord& record) const;

  Storage* GetStorage() const { return m_pStorage; }
  RecordSink* GetSink() const { return m_pSink; }
  FilterRules* GetRules() const { return m_pRules; }
  bool IsKilled() const { return m_bKilled; }

 private:
  bool m_bKilled = false;
  FilterRules* m_pRules;
  Storage* m_pStorage = nullptr;
  RecordSink* m_pSink = nullptr;
};

#endif
