#ifndef QEV_LOGS_DB2LOGSPLITTER_H
#define QEV_LOGS_DB2LOGSPLITTER_H

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/SQLU_LSN.h"
#include "logs/XAction.h"

class DB2LogRecord;
class DataReceiver;
class FilterRules;
class RecordSink;
class Registrator;
class Storage;
class XActionCallback;
class XActionStore;

// Groups the records of the log, fed one at a time in log order, into
// transactions by their URID. Each open transaction keeps its records in a
// store of its own. At a commit every record of the transaction that no
// compensation record undid goes, in log order and stamped with the commit
// time, to each registered receiver; then the callbacks are told that the
// transaction committed. At a rollback only the callbacks are told. The open
// transactions can be saved to a state file and restored from it, so that a
// walk through the log can stop and resume.
//
// Stores of open transactions are memory stores (XActionStore: the records
// as objects, moved in from the reader and moved on to the receivers), or
// file stores (the records packed) when memory economy is on. A memory
// store holds at most the memory limit: a transaction whose records pass it
// goes on in a file store, its records so far written there. File
// stores are made in a private directory that the splitter creates under its
// work directory (mkdtemp, owner only) when the first one is needed; each
// store is removed when its transaction ends, the directory when the
// splitter is reset or destroyed.
//
// A pointer to an open transaction stays valid until that transaction ends
// or is forgotten. Callbacks must not finish or forget the transaction they
// are told of.
class DB2LogSplitter : public Object {
 public:
  DB2LogSplitter();
  ~DB2LogSplitter() override;

  DB2LogSplitter(const DB2LogSplitter&) = delete;
  DB2LogSplitter& operator=(const DB2LogSplitter&) = delete;

  // Forgets every open transaction (freeing its store, telling no
  // callback), frees the registered receivers (with their rules) and
  // callbacks, and sets memory economy off and the last-seen LSN to zero.
  // The work directory stays.
  void Reset() override;
  void Dump(Registrator& reg) const override;

  // Feeds one record. Records chkrec refuses and records at or below the
  // last-seen LSN are dropped.
  void ProcessRecord(const DB2LogRecord& record);
  // The same, taking the record's body over where ProcessRecord would copy
  // it: a record kept in a memory store that does not end its transaction
  // is left reset. A record dropped, or one that ends its transaction (the
  // caller mostly still needs the commit), is left as it was.
  void TakeRecord(DB2LogRecord& record);

  // A receiver for the store under the rules (null: every record); the
  // receiver owns the rules, the store stays the caller's.
  void RegisterStorage(Storage* storage, FilterRules* rules);
  // Frees the first receiver of the store, with its rules.
  void UnregisterStorage(Storage* storage);
  // A receiver that takes the records the rules allow as objects (null
  // rules: every record), in registration order with the stores; the
  // receiver owns the rules, the sink stays the caller's.
  void RegisterSink(RecordSink* sink, FilterRules* rules);
  // The splitter owns the callback from then on. A null callback is an
  // internal error.
  void RegisterCallback(XActionCallback* callback);
  // Frees the callback when it is registered; otherwise nothing happens.
  void UnregisterCallback(XActionCallback* callback);

  // Finish the open transaction of the URID; without one only the trace
  // says so.
  void CommitXAction(const SQLU_LSN& urid, long commitTime);
  void RollbackXAction(const SQLU_LSN& urid);
  // Rolls back every open transaction, lowest URID first, each with the
  // callbacks told that it did not commit.
  void RollbackAll();

  // The open transaction of the URID; when there is none, a new one with an
  // empty store when create is set, else null.
  XAction* GetXAction(const SQLU_LSN& urid, bool create);
  Storage* GetXActionStorage(const SQLU_LSN& urid);
  XActionState* GetXActionState(const SQLU_LSN& urid);
  int GetNumXActions() const { return static_cast<int>(m_Transactions.size()); }

  void SetLastSeenLSN(const SQLU_LSN& lsn) { m_LastSeenLSN = lsn; }
  const SQLU_LSN& GetLastSeenLSN() const { return m_LastSeenLSN; }
  // The kind of store of transactions created from then on: file stores
  // (true) or memory stores (false).
  void SetMemoryEconomy(bool on) { m_bMemoryEconomy = on; }
  bool GetMemoryEconomy() const { return m_bMemoryEconomy; }
  // Bytes (record objects and bodies) the memory store of one open
  // transaction may hold; c_nMemoryLimit unless set. (A limit on the stores
  // together would send many transactions of a busy log to files at once.)
  static constexpr size_t c_nMemoryLimit = 16 << 20;
  void SetMemoryLimit(size_t bytes) { m_nMemoryLimit = bytes; }
  size_t GetMemoryLimit() const { return m_nMemoryLimit; }
  // Bytes the memory stores of the open transactions hold now.
  size_t GetHeldBytes() const { return m_nHeldBytes; }
  // Where the private directory of the file stores is made; "." until set.
  // Applies to a directory not yet made: set it before the first file store.
  void SetWorkDirectory(const std::string& dir);
  const std::string& GetWorkDirectory() const { return m_strWorkDir; }
  // The private directory of the file stores; empty while none is made.
  const std::string& GetStoreDirectory() const { return m_strStoreDir; }

  // Writes the last-seen LSN and the open transactions with their records
  // to the file, replacing it whole (written beside it and renamed into
  // place). False, with the reason in the trace and the error text, when
  // the file cannot be made; a failed write throws and leaves the file as it
  // was.
  bool SaveState(const char* path);
  // Reads a state file written by SaveState. The file is read and checked
  // whole before anything changes; then its transactions and last-seen LSN
  // replace those of the splitter (open transactions are forgotten without
  // telling the callbacks). False, with the reason in the trace and the
  // error text, when the file cannot be opened; a short or damaged file
  // throws "QEV0660E" and leaves the splitter as it was.
  bool RestoreState(const char* path);

  // Frees every receiver (and so its rules) and every callback, then Reset.
  void Clear();

 private:
  using XActionMap = std::map<SQLU_LSN, XAction>;

  // A new open transaction of the URID, inserted at the hint.
  XActionMap::iterator Create(XActionMap::iterator hint, const SQLU_LSN& urid);
  // A new, open store for a transaction of the URID: a file store when
  // memory economy is on or file is set, else a memory store.
  Storage* CreateStore(const SQLU_LSN& urid, bool file = false);
  // Frees a transaction's store (a memory store is kept for reuse).
  void FreeStore(Storage* store);
  // Moves the records of a transaction's memory store to a new file store.
  void Spill(XAction& transaction);
  void Feed(const DB2LogRecord& record, DB2LogRecord* takeable);
  void EnsureStoreDirectory();
  void RemoveStoreDirectory();
  void ForgetAll();
  void FreeReceiversAndCallbacks();

  // Marks the record of the transaction at the target LSN of a compensation
  // record (whose PrevTranLSN the trace names when there is none).
  void MarkCompensated(XAction& transaction, const SQLU_LSN& target, const SQLU_LSN& prevTran);
  void Commit(XActionMap::iterator it, long commitTime);
  void Rollback(XActionMap::iterator it, bool tell);
  void Tell(XAction& transaction, bool committed);
  // Frees the store and removes the transaction.
  void Finish(XActionMap::iterator it);

  // Hands one record of a committed transaction to the receivers: packed
  // (its bytes in the transaction's store, null when the store keeps none in
  // memory) to the stores, the object to the sinks.
  // A sink may take the record over when take is set.
  void Deliver(DB2LogRecord& record, const char* packed, unsigned int length, long commitTime, bool take);

  XActionMap m_Transactions;
  std::vector<XActionCallback*> m_Callbacks;  // owned
  std::vector<DataReceiver*> m_Receivers;     // owned
  bool m_bMemoryEconomy = false;
  SQLU_LSN m_LastSeenLSN{};
  std::string m_strWorkDir = ".";
  std::string m_strStoreDir;
  std::vector<char> m_wants;  // per receiver, of the record being delivered
  size_t m_nMemoryLimit = c_nMemoryLimit;
  size_t m_nHeldBytes = 0;
  // Memory stores of finished transactions, kept for the next ones.
  std::vector<std::unique_ptr<XActionStore>> m_spareStores;
  // Nodes of finished transactions (with their entries' room), likewise.
  std::vector<XActionMap::node_type> m_spareNodes;
};

#endif
