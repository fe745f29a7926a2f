/*
 * Turns the records of one transaction's store into history entries with a state machine. Run
 * settles the time and URID, then calls Step until Nop meets the end of the store. A step may
 * fetch and classify one record, then runs the handler of the current state: the Collect states
 * gather columns or key columns, the Store states complete m_Entry and hand it over, and CleanUp
 * empties the shared working members before the next chain. m_bFetch, m_bHold and m_Pending decide
 * whether a step sees a new record or the previous one again, so a new transition has to set them
 * with care.
 */
#include "history/TransactionParser.h"

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/LogUtils.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/Storage.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "history/Archeologist.h"
#include "history/CatalogQueries.h"

QEV_REVISION(TransactionParser);

namespace {

// Positions of the values read from the catalog rows.
namespace TablesAt {
const size_t name = 0, creator = 1, fid = 8, tid = 9, tbspace = 22, indexTbspace = 23, longTbspace = 24;
}
namespace ColumnsAt {
const size_t name = 0, tbname = 1, tbcreator = 2, nulls = 5, codepage = 6, dbcsCodepage = 7, length = 8, scale = 9,
             colno = 10, typeName = 16, generated = 29, identity = 35;
}
namespace TablespacesAt {
const size_t name = 0, definer = 1, id = 3, ngname = 11;
}
namespace IndexesAt {
const size_t name = 0, tbname = 2, tbcreator = 3, uniqueRule = 5;
}
namespace IndexColUseAt {
const size_t indname = 1, colname = 2, colseq = 3, colorder = 4;
}

// The table a store's open-ended time stands for.
const long c_Present = 0x7fffffff;

std::string Text(const icu::UnicodeString& s) { return ToString(s, nullptr); }

}  // namespace

TransactionParser::TransactionParser(Archeologist& tracker, Storage& transaction, BoundLogger& trace)
    : m_Tracker(tracker), m_Store(transaction), m_Trace(trace), m_Tables(tracker.m_SysTables) {}

void TransactionParser::Run() {
  m_Count = m_Store.GetNumRecords();
  if (m_Count <= 0) return;
  m_Store.Read(0, &m_Record, nullptr);
  // The splitter stamps each record it collects with the commit time. A
  // transaction's own store holds its records unstamped, its commit record
  // last: then that record's time is the transaction's.
  m_Time = m_Store.GetTime(0);
  if (m_Time < 0) {
    // Read into a local record: m_Record has to stay the first record, whose URID is taken below.
    DB2LogRecord last;
    m_Store.Read(m_Count - 1, &last, nullptr);
    if (IsCommitType(last.GetType())) m_Time = last.GetTimestamp();
  }
  const SQLU_LSN urid = m_Record.GetRawURID();
  // With a meta informer attached the set is neither asked nor extended, so the same transaction
  // can be parsed more than once.
  if (m_Tracker.m_pMetaInformer == nullptr) {
    if (m_Tracker.m_URIDSet.exists(urid)) {
      m_Trace("transaction %s parsed before: skipped", ToString(urid).c_str());
      return;
    }
    m_Tracker.m_URIDSet.add(urid);
  }
  if (m_Tracker.m_pConnection != nullptr && !m_Tracker.m_pConnection->GetCodeset().empty())
    m_Record.SetCodeset(m_Tracker.m_pConnection->GetCodeset());
  m_Trace("transaction %s of %d records at %ld", ToString(urid).c_str(), m_Count, m_Time);
  while (!m_bFinished) Step();
}

// Past the last record only the class changes, to sre_EOS: m_Index and m_Record stay on the last
// record, so a handler that takes the URID or PLSN at the end of the store still reads that
// record. With 3 records, indexes 0 to 2 are read and the fourth call yields sre_EOS. The first
// call reads record 0 again, since Run leaves m_Index at -1.
void TransactionParser::Fetch() {
  if (m_Index >= m_Count - 1) {
    m_Class = sre_EOS;
    return;
  }
  ++m_Index;
  m_Store.Read(m_Index, &m_Record, nullptr);
  // Taken from ignored records too, and only ever raised, so an older transaction parsed later
  // does not move it back.
  if (m_Record.GetRawLSN() > m_Tracker.m_LastLSN) m_Tracker.m_LastLSN = m_Record.GetRawLSN();
  m_Class = m_Tables.Classify(m_Record);
}

void TransactionParser::Step() {
  ++m_Steps;
  // Three things keep the current record: m_bFetch being false, which lasts until a handler sets
  // it; m_bHold, which covers one step and is cleared below; and a pending Error, which keeps
  // CleanUp from reading past the record that broke the chain.
  if (m_bFetch && !m_bHold && m_Pending == Nop) Fetch();
  m_bHold = false;
  m_Trace("step %d: record %d %s in %s", m_Steps, m_Index, ToString(m_Class).c_str(), ToString(m_State).c_str());
  switch (m_State) {
    case Nop:
      OnNop();
      break;
    case Collect_CREATE:
      OnCollectCreate();
      break;
    case Collect_DROP:
      OnCollectDrop();
      break;
    case Collect_DROP2:
      OnCollectDrop2();
      break;
    case Collect_ALTER:
      OnCollectAlter();
      break;
    case Collect_ADDCONST:
      OnCollectAddConst();
      break;
    case Collect_DROPCONST:
      OnCollectDropConst();
      break;
    // m_bFetch is false on entry, since the transitions to Store_CREATE ask for no new record. It
    // stays so through CleanUp, and Nop then examines the record that ended the chain.
    case Store_CREATE:
      PlaceColumns(m_Entry.structure);
      Memorize();
      m_State = CleanUp;
      m_bHold = true;
      break;
    case Store_DROP:
      // The record that ended the chain, or the one read while storing, is
      // examined again: it may begin the next statement.
      PlaceColumns(m_Entry.structure);
      Memorize();
      m_State = CleanUp;
      m_bFetch = false;
      m_bHold = true;
      break;
    case Store_ALTER:
      OnStoreAlter();
      break;
    case Store_ADDCONST:
      OnStoreConstraint(ha_AddConstraint);
      break;
    case Store_DROPCONST:
      OnStoreConstraint(ha_DropConstraint);
      break;
    case CleanUp:
      OnCleanUp();
      break;
    case Error:
      OnError();
      break;
    default:
      // No transition leads to the other states.
      Reg.Write("parser in state %s: record %d not parsed\n", ToString(m_State).c_str(), m_Index);
      Go(Nop, true);
      break;
  }
}

void TransactionParser::Go(AutomateState next, bool fetch) {
  m_State = next;
  m_bFetch = fetch;
}

// Nothing is memorized on this path. The steps that follow are CleanUp, Error and Nop, and none of
// them fetches first. A caller that wants the record passed over sets m_Class to sre_IGNORE after
// the call, not before, because the trace line prints the class.
void TransactionParser::Broken(const char* why) {
  m_Trace("chain broken at record %d (%s): %s", m_Index, ToString(m_Class).c_str(), why);
  m_State = CleanUp;
  m_Pending = Error;
  m_bFetch = false;
}

bool TransactionParser::Decode() {
  const ESysTable table = SysTables::TableOf(m_Class);
  if (table != est_Count && m_Tables.Decode(m_Record, table)) return true;
  Broken("the row cannot be decoded");
  // The record is of no use: Nop passes over it.
  m_Class = sre_IGNORE;
  return false;
}

// Compares values of the row decoded last for that table, so it needs a successful Decode of the
// current record first. Both creator and name must match, as tables of different schemas may share
// a name.
bool TransactionParser::OfEntryTable(ESysTable table) const {
  if (table == est_SYSCOLUMNS)
    return m_Tables.Text(table, ColumnsAt::tbcreator) == m_Entry.Creator &&
           m_Tables.Text(table, ColumnsAt::tbname) == m_Entry.Name;
  return m_Tables.Text(table, TablesAt::creator) == m_Entry.Creator &&
         m_Tables.Text(table, TablesAt::name) == m_Entry.Name;
}

void TransactionParser::TakeTableRow() {
  m_Entry.Creator = m_Tables.Text(est_SYSTABLES, TablesAt::creator);
  m_Entry.Name = m_Tables.Text(est_SYSTABLES, TablesAt::name);
  m_Entry.Tablespace = m_Tables.Text(est_SYSTABLES, TablesAt::tbspace);
  m_Entry.IndexTSpace = m_Tables.Text(est_SYSTABLES, TablesAt::indexTbspace);
  m_Entry.LongTSpace = m_Tables.Text(est_SYSTABLES, TablesAt::longTbspace);
  m_Entry.TID = m_Tables.Int(est_SYSTABLES, TablesAt::tid);
  m_Entry.FID = m_Tables.Int(est_SYSTABLES, TablesAt::fid);
}

bool TransactionParser::CollectColumn() {
  const int colno = m_Tables.Int(est_SYSCOLUMNS, ColumnsAt::colno);
  // The valid range is 0 to 1011. The check comes before the cast to unsigned, where -1 would
  // become 4294967295, an index PlaceColumns would then write to.
  if (colno < 0 || colno >= c_MaxColumns) {
    Reg.Write("record %d: column number %d out of range\n", m_Index, colno);
    Broken("column number out of range");
    // Nop passes over the row, which would otherwise start the same broken
    // chain again.
    m_Class = sre_IGNORE;
    return false;
  }
  const icu::UnicodeString typeName = m_Tables.Text(est_SYSCOLUMNS, ColumnsAt::typeName);
  // Graphic types take their code page from the double-byte column of the row, other types from
  // the ordinary one. The last constructor argument below is true only for code page text that
  // begins with '0': "0" gives true, while "1208" and empty text give false.
  const icu::UnicodeString codepageText =
      m_Tables.RawText(est_SYSCOLUMNS, IsGraphicTypeName(typeName) ? ColumnsAt::dbcsCodepage : ColumnsAt::codepage);
  const std::string codepage = ConverterManager::fromUnicodeString(ConverterManager::SYSTEM, codepageText);
  m_ColumnNumbers.push_back(static_cast<uint32_t>(colno));
  m_Columns.emplace_back(
      m_Tables.Text(est_SYSCOLUMNS, ColumnsAt::name), typeName, icu::UnicodeString(),
      m_Tables.Char(est_SYSCOLUMNS, ColumnsAt::nulls) == 'Y', m_Tables.Int(est_SYSCOLUMNS, ColumnsAt::length),
      m_Tables.Int(est_SYSCOLUMNS, ColumnsAt::scale), m_NoConstraints,
      m_Tables.Char(est_SYSCOLUMNS, ColumnsAt::generated), icu::UnicodeString(), false, codepage,
      m_Tables.Char(est_SYSCOLUMNS, ColumnsAt::identity) == 'Y', !codepage.empty() && codepage[0] == '0');
  return true;
}

void TransactionParser::CollectKeyColumn() {
  const char order = m_Tables.Char(est_SYSINDEXCOLUSE, IndexColUseAt::colorder);
  if (order == 'I') return;
  m_Constraints.addColumn(m_Tables.Text(est_SYSINDEXCOLUSE, IndexColUseAt::indname),
                          m_Tables.Text(est_SYSINDEXCOLUSE, IndexColUseAt::colname),
                          static_cast<short>(m_Tables.Int(est_SYSINDEXCOLUSE, IndexColUseAt::colseq)),
                          order == 'A' ? eksdAscend : eksdDescend);
}

void TransactionParser::PlaceColumns(std::vector<SDB2LogRecordDataField>& structure) const {
  // Rows may arrive in any column order, and the structure may already hold columns. Numbers 2 and
  // then 0 on an empty structure give three slots, with slot 1 left at its default; a slot that is
  // already filled is overwritten by the later row.
  for (size_t i = 0; i < m_Columns.size(); ++i) {
    const uint32_t n = m_ColumnNumbers[i];
    if (structure.size() <= n) structure.resize(n + 1);
    structure[n] = m_Columns[i];
  }
}

void TransactionParser::Memorize() { m_Tracker.MemorizeAction(m_Entry); }

// --- States ---

void TransactionParser::OnNop() {
  switch (m_Class) {
    case sre_SYSTABLES_INSERT:
    case sre_SYSTABLES_DELETE: {
      if (!Decode()) return;
      const bool create = m_Class == sre_SYSTABLES_INSERT;
      m_Entry.Reset();
      m_Entry.action = create ? ha_CreateTable : ha_DropTable;
      TakeTime();
      TakeURID();
      TakeRID();
      TakePLSN();
      TakeTableRow();
      // A table row deleted first already gives the whole identity, so Collect_DROP2 has only
      // columns left to gather, unlike Collect_DROP, which still waits for the table row.
      Go(create ? Collect_CREATE : Collect_DROP2, true);
      return;
    }
    case sre_SYSTABLES_UPDATE:
      m_bTableUpdate = true;
      m_UpdateRID = m_Record.GetRID();
      Go(Nop, true);
      return;
    case sre_SYSCOLUMNS_INSERT:
    case sre_SYSCOLUMNS_DELETE: {
      if (!Decode()) return;
      const bool insert = m_Class == sre_SYSCOLUMNS_INSERT;
      m_Entry.Reset();
      m_Entry.Creator = m_Tables.Text(est_SYSCOLUMNS, ColumnsAt::tbcreator);
      m_Entry.Name = m_Tables.Text(est_SYSCOLUMNS, ColumnsAt::tbname);
      if (insert) TakeURID();
      TakePLSN();
      // No fetch: the collecting state has to see this same row, or the chain would lose its first
      // column.
      Go(insert ? Collect_ALTER : Collect_DROP, false);
      return;
    }
    case sre_SYSTABLESPACES_INSERT:
    case sre_SYSTABLESPACES_DELETE:
      if (!Decode()) return;
      m_Entry.Reset();
      m_Entry.action = m_Class == sre_SYSTABLESPACES_INSERT ? ha_CreateTablespace : ha_DropTablespace;
      TakeTime();
      TakeURID();
      TakeRID();
      TakePLSN();
      // A table space reuses the table fields: Creator holds the definer, IndexTSpace the node
      // group and TID the table-space identifier.
      m_Entry.Creator = m_Tables.Text(est_SYSTABLESPACES, TablespacesAt::definer);
      m_Entry.Name = m_Tables.Text(est_SYSTABLESPACES, TablespacesAt::name);
      m_Entry.IndexTSpace = m_Tables.Text(est_SYSTABLESPACES, TablespacesAt::ngname);
      m_Entry.TID = m_Tables.Int(est_SYSTABLESPACES, TablespacesAt::id);
      m_Entry.structure = m_Tables.Row(est_SYSTABLESPACES);
      Memorize();
      Go(Nop, true);
      return;
    case sre_SYSINDEXES_INSERT:
    case sre_SYSINDEXES_DELETE: {
      const bool add = m_Class == sre_SYSINDEXES_INSERT;
      m_Entry.Reset();
      TakeURID();
      TakePLSN();
      if (!Decode()) return;
      m_Constraints.clear();
      m_bRowNamed = false;
      const icu::UnicodeString index = m_Tables.Text(est_SYSINDEXES, IndexesAt::name);
      const char rule = m_Tables.Char(est_SYSINDEXES, IndexesAt::uniqueRule);
      // Rule 'P' makes a primary key and 'U' a unique constraint; rows with another rule still run
      // through the same chain.
      const EUniqColType type = rule == 'P' ? ePKConstraint : rule == 'U' ? eUConstraint : static_cast<EUniqColType>(2);
      m_Constraints.addConstraint(index, type, !add);
      m_Entry.Creator = m_Tables.Text(est_SYSINDEXES, IndexesAt::tbcreator);
      m_Entry.Name = m_Tables.Text(est_SYSINDEXES, IndexesAt::tbname);
      m_Constraints.linkToTable(index, m_Entry.Creator, m_Entry.Name);
      m_Entry.action = add ? ha_AddConstraint : ha_DropConstraint;
      Go(add ? Collect_ADDCONST : Collect_DROPCONST, true);
      return;
    }
    case sre_REORG: {
      int tid = 0, fid = 0;
      try {
        tid = m_Record.GetTablespaceId();
        fid = m_Record.GetTableId();
      } catch (Exception& e) {
        Reg.Write("reorganisation record %d names no table (%s): nothing recorded\n", m_Index, e.GetErrorMessage());
        Go(Nop, true);
        return;
      }
      // Looked up into a local, so a failed lookup leaves m_Entry alone. On success the entry
      // keeps the RID it was found with; only action, time, URID and PLSN are replaced.
      HistoryEntry found;
      const ArcheoRet ret = m_Tracker.GetHistoryEntry(found, tid, fid, c_Present);
      if (ret == aret_Success) {
        m_Entry = found;
        m_Entry.action = ha_ReorgTable;
        TakeTime();
        TakeURID();
        TakePLSN();
        Memorize();
      } else {
        m_Trace("reorganisation of [%d/%d], which the History does not hold: %s", tid, fid, ToString(ret).c_str());
      }
      Go(Nop, true);
      return;
    }
    case sre_EOS:
      m_bFinished = true;
      return;
    default:
      Go(Nop, true);
      return;
  }
}

void TransactionParser::OnCollectCreate() {
  switch (m_Class) {
    case sre_SYSCOLUMNS_INSERT:
      if (!Decode()) return;
      if (!OfEntryTable(est_SYSCOLUMNS)) {
        Go(Store_CREATE, false);
        return;
      }
      if (CollectColumn()) Go(Collect_CREATE, true);
      return;
    case sre_IGNORE:
    case sre_SYSTABLESPACES_INSERT:
    case sre_SYSTABLESPACES_DELETE:
    case sre_SYSTABLESPACES_UPDATE:
    case sre_EOT:
      Go(Collect_CREATE, true);
      return;
    // The end of the store lands here as well, so a table created last in the transaction is still
    // stored.
    default:
      Go(Store_CREATE, false);
      return;
  }
}

void TransactionParser::OnCollectDrop() {
  switch (m_Class) {
    case sre_SYSCOLUMNS_DELETE:
      if (!Decode()) return;
      if (OfEntryTable(est_SYSCOLUMNS)) {
        if (CollectColumn()) Go(Collect_DROP, true);
        return;
      }
      // The entry has no action yet: the store records nothing.
      m_Trace("columns of another table: chain broken at record %d", m_Index);
      Go(Store_CREATE, false);
      m_Pending = Error;
      return;
    case sre_SYSTABLES_DELETE:
      if (!Decode()) return;
      if (!OfEntryTable(est_SYSTABLES)) {
        Broken("the table row of another table");
        return;
      }
      // The table row supplies what Nop could not fill in; PLSN stays that of the first column's
      // delete, where the chain began.
      m_Entry.action = ha_DropTable;
      TakeTime();
      TakeURID();
      TakeRID();
      TakeTableRow();
      m_Entry.structure.clear();
      // Reading ahead loses nothing here: the entry has already taken what it needs from the table
      // row, and Store_DROP keeps the record just read for Nop.
      Go(Store_DROP, true);
      return;
    case sre_IGNORE:
    case sre_EOT:
      Go(Collect_DROP, true);
      return;
    default:
      Broken("a record out of place among the columns dropped");
      return;
  }
}

void TransactionParser::OnCollectDrop2() {
  switch (m_Class) {
    case sre_SYSCOLUMNS_DELETE:
      if (!Decode()) return;
      if (!OfEntryTable(est_SYSCOLUMNS)) {
        Go(Store_DROP, false);
        return;
      }
      if (CollectColumn()) Go(Collect_DROP2, true);
      return;
    case sre_IGNORE:
    case sre_EOT:
      Go(Collect_DROP2, true);
      return;
    default:
      Go(Store_DROP, false);
      return;
  }
}

void TransactionParser::OnCollectAlter() {
  switch (m_Class) {
    case sre_SYSCOLUMNS_INSERT:
      if (!Decode()) return;
      if (!OfEntryTable(est_SYSCOLUMNS)) {
        Broken("columns added to another table");
        return;
      }
      if (CollectColumn()) Go(Collect_ALTER, true);
      return;
    case sre_SYSTABLES_UPDATE:
      Go(Store_ALTER, false);
      return;
    case sre_IGNORE:
    case sre_EOT:
      Go(Collect_ALTER, true);
      return;
    default:
      Broken("columns added without the table row's update");
      return;
  }
}

void TransactionParser::OnCollectAddConst() {
  // Set before the switch because Broken and Go turn it off again on the paths that must keep the
  // record; setting it afterwards would skip that record.
  m_bFetch = true;
  switch (m_Class) {
    case sre_SYSCOLUMNS_UPDATE:
      return;
    case sre_SYSINDEXCOLUSE_INSERT:
      if (Decode()) CollectKeyColumn();
      return;
    case sre_SYSTABLES_UPDATE:
      TakeRID();
      m_bRowNamed = true;
      Go(Store_ADDCONST, false);
      return;
    default:
      // The record that broke the chain is examined again in Nop.
      Broken("a record out of place in an added constraint");
      return;
  }
}

void TransactionParser::OnCollectDropConst() {
  m_bFetch = true;
  switch (m_Class) {
    case sre_SYSTABLES_UPDATE:
      TakeRID();
      m_bRowNamed = true;
      return;
    case sre_SYSCOLUMNS_UPDATE:
      return;
    case sre_SYSINDEXCOLUSE_DELETE:
      if (Decode()) CollectKeyColumn();
      return;
    // The delete closes this chain but is not consumed: Nop examines it again and starts the DROP
    // TABLE chain with it.
    case sre_SYSTABLES_DELETE:
      TakeRID();
      m_bRowNamed = true;
      Go(Store_DROPCONST, false);
      return;
    // The SYSINDEXES delete of another index also ends up here, so constraints dropped one after
    // another each get their own entry.
    default:
      Go(Store_DROPCONST, false);
      return;
  }
}

void TransactionParser::OnStoreAlter() {
  // The SYSTABLES update that ended the chain names the altered table's row.
  // An update seen earlier in the transaction may be another table's.
  const uint32_t rid = m_Record.GetRID();
  if (m_bTableUpdate && m_UpdateRID != rid)
    m_Trace("table row %u updated earlier; the columns belong to row %u", m_UpdateRID, rid);
  m_Entry.action = ha_AlterTable;
  TakeTime();
  m_Entry.RID = rid;
  // Copying the known entry overwrites all fields, so action, time, URID and PLSN are set after
  // it. A table with columns 0 to 2 that gains column 3 keeps three in old_structure and has four
  // in structure.
  if (const HistoryEntry* found = m_Tracker.m_RIDMap.GetPtr(rid, false)) {
    m_Entry = *found;
    m_Entry.old_structure = found->structure;
    PlaceColumns(m_Entry.structure);
    m_Entry.action = ha_AlterTable;
    TakeTime();
    TakeURID();
    TakePLSN();
    Memorize();
  } else if (!m_Columns.empty() || !m_Entry.structure.empty()) {
    m_Trace("table row %u not in the RID map: incomplete entry of %s.%s", rid, Text(m_Entry.Creator).c_str(),
            Text(m_Entry.Name).c_str());
    m_Entry.old_structure.clear();
    PlaceColumns(m_Entry.structure);
    m_Entry.TID = m_Entry.FID = -1;
    Memorize();
  }
  // With both fetch and hold set, CleanUp runs without reading and Nop then reads the next record,
  // so the table update is consumed here.
  m_State = CleanUp;
  m_bFetch = true;
  m_bHold = true;
}

void TransactionParser::OnStoreConstraint(HistoryAction action) {
  // A chain that named no table row cannot be tied to its table by RID.
  const HistoryEntry* found = m_bRowNamed ? m_Tracker.m_RIDMap.GetPtr(m_Entry.RID, false) : nullptr;
  if (found != nullptr) {
    m_Entry = *found;
    m_Entry.action = action;
    m_Entry.old_structure = m_Entry.structure;
    m_Constraints.applicate(m_Entry.structure, false);
  } else {
    m_Trace("constraint of %s.%s without its table's row: incomplete entry", Text(m_Entry.Creator).c_str(),
            Text(m_Entry.Name).c_str());
    m_Entry.TID = m_Entry.FID = -1;
  }
  TakeTime();
  // The copied entry may still carry the name of an earlier constraint.
  m_Entry.constraintName.remove();
  if (!m_Constraints.getConstraints().empty())
    m_Entry.constraintName = m_Constraints.getConstraints().front().getConstraintName();
  TakeURID();
  TakePLSN();
  m_Entry.constraints = m_Constraints;
  Memorize();
  Go(CleanUp, false);
}

void TransactionParser::OnCleanUp() {
  m_Columns.clear();
  m_ColumnNumbers.clear();
  m_Entry.Reset();
  m_Constraints.clear();
  m_bRowNamed = false;
  // m_Pending sends a broken chain on to Error and a stored one back to Nop. m_Class, m_Record and
  // m_bFetch are left alone, because Nop may have to examine the same record again.
  m_State = m_Pending;
  m_Pending = Nop;
}

void TransactionParser::OnError() {
  Reg.Write("catalog transaction parser: chain broken at record %d of %d\n", m_Index, m_Count);
  if (m_Trace.IsActive() && m_Index >= 0) m_Record.Dump(Reg);
  m_State = Nop;
}
