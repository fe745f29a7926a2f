// The working state of one call of Archeologist::ParseTransaction: a state
// machine that reads the records of one committed catalog transaction in
// log order and recognises the chains of catalog-row changes DB2 writes for
// one DDL statement:
//   CREATE TABLE   SYSTABLES insert, a SYSCOLUMNS insert per column
//   ADD COLUMN     SYSCOLUMNS inserts, then the SYSTABLES row's update
//   DROP TABLE     SYSCOLUMNS deletes then the SYSTABLES delete, or the
//                  SYSTABLES delete first
//   constraint     SYSINDEXES insert or delete, its SYSINDEXCOLUSE rows,
//                  ending at the SYSTABLES row's update (or delete)
//   table space    one SYSTABLESPACES insert or delete
//   REORG          the reorganisation record of a table
// Each chain recognised becomes one history entry handed to the tracker's
// MemorizeAction; a broken chain (a row of another table, a record out of
// place, a row that cannot be decoded) is dropped with a trace line and
// recognition starts again at the record that broke it.
#ifndef QEV_HISTORY_TRANSACTIONPARSER_H
#define QEV_HISTORY_TRANSACTIONPARSER_H

#include <cstdint>
#include <vector>

#include "history/AutomateState.h"
#include "history/Constraints.h"
#include "history/HistoryEntry.h"
#include "history/SysRecEnum.h"
#include "history/SysTables.h"
#include "logs/DB2LogRecord.h"
#include "logs/SDB2LogRecordDataField.h"

class Archeologist;
class BoundLogger;
class Storage;

class TransactionParser {
 public:
  // DB2 allows at most this many columns in a table; a larger column number
  // is a damaged row.
  static constexpr int c_MaxColumns = 1012;

  TransactionParser(Archeologist& tracker, Storage& transaction, BoundLogger& trace);
  TransactionParser(const TransactionParser&) = delete;
  TransactionParser& operator=(const TransactionParser&) = delete;

  // Parses the whole store. Returns at once when the transaction was parsed
  // before (its URID in the tracker's set, without a log catalog attached).
  void Run();

 private:
  void Step();
  void Fetch();

  // One handler per state.
  void OnNop();
  void OnCollectCreate();
  void OnCollectDrop();
  void OnCollectDrop2();
  void OnCollectAlter();
  void OnCollectAddConst();
  void OnCollectDropConst();
  void OnStoreAlter();
  void OnStoreConstraint(HistoryAction action);
  void OnCleanUp();
  void OnError();

  // Next state; fetch says whether the next step reads a new record.
  void Go(AutomateState next, bool fetch);
  // The chain is broken: drop what was collected and go to Error, then
  // examine the current record again in Nop.
  void Broken(const char* why);
  // Decodes the current record's row into its table's structure; a row that
  // does not decode breaks the chain and is not examined again.
  bool Decode();
  // The current SYSCOLUMNS (or SYSTABLES) row belongs to the entry's table.
  bool OfEntryTable(ESysTable table) const;
  // The entry takes the SYSTABLES row's names, table spaces and identifiers.
  void TakeTableRow();
  // Collects the current SYSCOLUMNS row as a column; false (chain broken)
  // for a column number out of range.
  bool CollectColumn();
  // Adds the key column of the current SYSINDEXCOLUSE row to the collected
  // constraints (INCLUDE columns are no key columns).
  void CollectKeyColumn();
  // The collected columns placed into the structure by column number.
  void PlaceColumns(std::vector<SDB2LogRecordDataField>& structure) const;
  void Memorize();
  void TakeTime() { m_Entry.tstamp = m_Time; }
  void TakeURID() { m_Entry.URID = m_Record.GetRawURID(); }
  void TakePLSN() { m_Entry.PLSN = m_Record.GetRawPrevTranLSN(); }
  void TakeRID() { m_Entry.RID = m_Record.GetRID(); }

  Archeologist& m_Tracker;
  Storage& m_Store;
  BoundLogger& m_Trace;
  SysTables& m_Tables;

  HistoryEntry m_Entry;
  std::vector<SDB2LogRecordDataField> m_Columns;
  std::vector<uint32_t> m_ColumnNumbers;
  Constraints m_Constraints;
  std::vector<SColConstraint> m_NoConstraints;
  long m_Time = 0;
  DB2LogRecord m_Record;
  int m_Index = -1;
  int m_Count = 0;
  SysRecEnum m_Class = sre_IGNORE;
  AutomateState m_State = Nop;
  AutomateState m_Pending = Nop;
  bool m_bFetch = true;
  bool m_bHold = false;
  bool m_bFinished = false;
  bool m_bTableUpdate = false;
  uint32_t m_UpdateRID = 0;
  // The constraint chain named its table's SYSTABLES row (by an update or
  // the delete), so the entry's RID is that row's.
  bool m_bRowNamed = false;
  int m_Steps = 0;
};

#endif
