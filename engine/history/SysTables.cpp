/*
 * Tells which catalog table's row a log record changes and decodes such rows for reading by column
 * position. Load takes table identifiers and column structures from a package; Classify compares a
 * record's table with those identifiers, and Decode writes the row's values into the structure of
 * its table. The value getters read that structure in place, so a second decode into the same
 * table replaces the first row, and a caller must check Decode's result before reading. MakeSRE
 * classifies in the same way without a loaded set.
 */
#include "history/SysTables.h"

#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "history/STSPackage.h"
#include "logs/DB2LogRecord.h"

QEV_REVISION(SysTables);

namespace {

const char16_t* const c_Names[est_Count] = {u"SYSTABLES", u"SYSCOLUMNS", u"SYSTABLESPACES", u"SYSINDEXCOLUSE",
                                            u"SYSINDEXES"};

// Columns a row of each table must have: one more than the largest
// position the parser reads.
const size_t c_ColumnsRead[est_Count] = {25, 36, 12, 5, 6};

// Function identifier of a table reorganisation.
const unsigned short c_ReorgFunction = 35;

using FIDs = std::array<int32_t, est_Count>;

FIDs LookUp(const STSPackage& package) {
  FIDs fids{};
  for (int t = 0; t < est_Count; ++t) fids[t] = package[icu::UnicodeString(c_Names[t])].FID;
  return fids;
}

SysRecEnum ClassOf(ESysTable table, unsigned short function) {
  const bool insert = function == DB2LogRecord::IF_INSERT_RECORD;
  const bool remove = function == DB2LogRecord::IF_DELETE_RECORD;
  const bool update = function == DB2LogRecord::IF_UPDATE_RECORD ||
                      function == DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD;
  switch (table) {
    case est_SYSTABLES:
      return insert ? sre_SYSTABLES_INSERT : remove ? sre_SYSTABLES_DELETE : update ? sre_SYSTABLES_UPDATE : sre_IGNORE;
    case est_SYSCOLUMNS:
      return insert   ? sre_SYSCOLUMNS_INSERT
             : remove ? sre_SYSCOLUMNS_DELETE
             : update ? sre_SYSCOLUMNS_UPDATE
                      : sre_IGNORE;
    case est_SYSTABLESPACES:
      return insert   ? sre_SYSTABLESPACES_INSERT
             : remove ? sre_SYSTABLESPACES_DELETE
             : update ? sre_SYSTABLESPACES_UPDATE
                      : sre_IGNORE;
    case est_SYSINDEXCOLUSE:
      // Rows of this table and of SYSINDEXES have no update class, so an update function ends in
      // sre_IGNORE.
      return insert ? sre_SYSINDEXCOLUSE_INSERT : remove ? sre_SYSINDEXCOLUSE_DELETE : sre_IGNORE;
    case est_SYSINDEXES:
      return insert ? sre_SYSINDEXES_INSERT : remove ? sre_SYSINDEXES_DELETE : sre_IGNORE;
    default:
      return sre_IGNORE;
  }
}

SysRecEnum Classify(const DB2LogRecord& record, const FIDs& fids) {
  if (record.GetType() != DB2LogRecord::RT_NORMAL) return sre_IGNORE;
  const unsigned short function = record.GetFunctionId();
  // Tested before the table space, so a reorganisation is reported whatever table it concerns,
  // even when the record is too short to name one.
  if (function == c_ReorgFunction) return sre_REORG;
  unsigned short tablespace = 0, table = 0;
  try {
    tablespace = record.GetTablespaceId();
    // The identifiers looked up hold only within table space 0; the same number elsewhere is
    // another table. Leaving here also spares the record the read of its table identifier, which
    // could throw.
    if (tablespace != 0) return sre_IGNORE;
    table = record.GetTableId();
  } catch (Exception& e) {
    Reg.Write("record %s too short to name its table (%s): ignored\n", record.GetLSN().c_str(), e.GetErrorMessage());
    return sre_IGNORE;
  }
  for (int t = 0; t < est_Count; ++t)
    if (fids[t] == table) return ClassOf(static_cast<ESysTable>(t), function);
  return sre_IGNORE;
}

}  // namespace

// The bounds check covers est_Count, which TableOf returns for classes without a row: it gives "?"
// instead of a read past the array.
const char16_t* SysTables::Name(ESysTable table) { return table >= 0 && table < est_Count ? c_Names[table] : u"?"; }

ESysTable SysTables::TableOf(SysRecEnum cls) {
  switch (cls) {
    case sre_SYSTABLES_INSERT: case sre_SYSTABLES_DELETE: case sre_SYSTABLES_UPDATE: return est_SYSTABLES;
    case sre_SYSCOLUMNS_INSERT: case sre_SYSCOLUMNS_DELETE: case sre_SYSCOLUMNS_UPDATE: return est_SYSCOLUMNS;
    case sre_SYSTABLESPACES_INSERT: case sre_SYSTABLESPACES_DELETE: case sre_SYSTABLESPACES_UPDATE:
      return est_SYSTABLESPACES;
    case sre_SYSINDEXCOLUSE_INSERT: case sre_SYSINDEXCOLUSE_DELETE: return est_SYSINDEXCOLUSE;
    case sre_SYSINDEXES_INSERT: case sre_SYSINDEXES_DELETE: return est_SYSINDEXES;
    default: return est_Count;
  }
}

void SysTables::Load(const STSPackage& package) {
  // All five lookups go into a local first, so a missing table fails here, before any member has
  // changed.
  const FIDs fids = LookUp(package);
  for (int t = 0; t < est_Count; ++t) m_Rows[t] = package[icu::UnicodeString(c_Names[t])].structure;
  m_FIDs = fids;
  m_bLoaded = true;
}

void SysTables::Clear() {
  m_FIDs.fill(0);
  // With no columns left, every table fails the size check in Decode until the next Load.
  for (auto& row : m_Rows) row.clear();
  m_bLoaded = false;
}

SysRecEnum SysTables::Classify(const DB2LogRecord& record) const { return ::Classify(record, m_FIDs); }

bool SysTables::Decode(DB2LogRecord& record, ESysTable table) {
  std::vector<SDB2LogRecordDataField>& row = m_Rows[table];
  // Guarantees that the fixed positions read later exist: SYSINDEXCOLUSE needs 5 columns, for
  // positions 0 to 4.
  if (row.size() < c_ColumnsRead[table]) {
    Reg.Write("the structure of %s has %zu columns, too few for its rows to be read: record %s not decoded\n",
              ToString(icu::UnicodeString(Name(table)), nullptr).c_str(), row.size(), record.GetLSN().c_str());
    return false;
  }
  // Stays false when the decoder throws, so such a record leaves two trace lines: the exception's
  // message and the general one below.
  bool decoded = false;
  try {
    decoded = record.GetFullDetailsInsDel(&row);
  } catch (Exception& e) {
    Reg.Write("record %s: %s\n", record.GetLSN().c_str(), e.GetErrorMessage());
  }
  if (!decoded)
    Reg.Write("the row of record %s does not decode as a row of %s\n", record.GetLSN().c_str(),
              ToString(icu::UnicodeString(Name(table)), nullptr).c_str());
  return decoded;
}

const SDB2LogRecordDataField& SysTables::Value(ESysTable table, size_t position) const {
  // The position is checked against the structure's columns, not against a decoded row: after Load
  // and before any Decode it passes, though no row has been read.
  if (position >= m_Rows[table].size()) QEV_INTERNAL_ERROR();
  return m_Rows[table][position];
}

icu::UnicodeString SysTables::Text(ESysTable table, size_t position) const {
  const SDB2LogRecordDataField& v = Value(table, position);
  return v.isNull() ? icu::UnicodeString() : v.getValueRTrim();
}

icu::UnicodeString SysTables::RawText(ESysTable table, size_t position) const {
  const SDB2LogRecordDataField& v = Value(table, position);
  return v.isNull() ? icu::UnicodeString() : v.getValue();
}

int SysTables::Int(ESysTable table, size_t position) const {
  const SDB2LogRecordDataField& v = Value(table, position);
  // NULL and a stored 0 look alike here; a caller that must tell them apart has to ask the field
  // itself through Row.
  return v.isNull() ? 0 : v.getValueAsInt();
}

char SysTables::Char(ESysTable table, size_t position) const {
  const SDB2LogRecordDataField& v = Value(table, position);
  // An empty text is treated like NULL, so getValueAsChar is called only when there is a first
  // character.
  return v.isNull() || v.getValue().isEmpty() ? ' ' : v.getValueAsChar();
}

SysRecEnum MakeSRE(const DB2LogRecord& record, const STSPackage& package) {
  // Looks up all five tables again for each record, where a loaded SysTables does it once.
  return Classify(record, LookUp(package));
}
