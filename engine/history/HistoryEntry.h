// One change of the database catalog found in the recovery log: a table
// created, altered (columns added), dropped or reorganised, a unique or
// primary-key constraint added or dropped, a table space created, altered or
// dropped. Entries are appended as records to the History store and read
// back by record number.
//
// Record form: one non-raw block of items (a u32 length, then the bytes,
// host byte order):
//   action [4], tstamp [4], URID [6], RID [4], PLSN [6], Creator, Name,
//   Tablespace, IndexTSpace, LongTSpace, constraintName (UTF-8, no
//   terminator), TID [4], FID [4], old_structure and structure (each a count
//   item and one item per column), the packed constraints as one item.
// The record carries no version of its own; the store file's header has it.
#ifndef QEV_HISTORY_HISTORYENTRY_H
#define QEV_HISTORY_HISTORYENTRY_H

#include <unicode/unistr.h>

#include <cstdint>
#include <vector>

#include "foundation/Block.h"
#include "foundation/SQLU_LSN.h"
#include "history/Constraints.h"
#include "history/HistoryAction.h"
#include "logs/SDB2LogRecordDataField.h"
#include "logs/SUniqueID.h"

class Registrator;

class HistoryEntry {
 public:
  HistoryEntry() { Reset(); }
  HistoryEntry(const HistoryEntry& other) = default;
  HistoryEntry& operator=(const HistoryEntry& other) = default;

  // Every field back to its unassigned value: no action, time -1, zero
  // LSNs, RID, TID and FID 0, empty texts, columns and constraints.
  void Reset();
  // The entry's identity: its URID and PLSN.
  SUniqueID GetUniqueID() const { return SUniqueID(URID, PLSN); }
  void Dump(Registrator& reg) const;

  // The SQL statement that redoes the entry's change. Every name is
  // delimited (inner double quotes doubled); where the entry does not hold
  // what a statement needs, the text is an SQL comment saying so instead.
  icu::UnicodeString GenerateDDLStatement() const;
  // "-- DDL OPERATION FROM URID " and the URID in twelve hexadecimal digits.
  icu::UnicodeString GenerateDDLComment() const;
  // "-- operation <action> on <creator>.<name>  tfid: [t/f]  uid: {..}  at
  // <time>", the names as stored.
  icu::UnicodeString GenerateInfoComment() const;

  HistoryAction action;
  long tstamp;  // seconds since 1970; -1 unassigned
  SQLU_LSN URID;
  uint32_t RID;  // record identifier of the catalog row of the object
  SQLU_LSN PLSN;
  icu::UnicodeString Creator;      // schema of the table, definer of the table space
  icu::UnicodeString Name;         // table or table-space name
  icu::UnicodeString Tablespace;   // table space of the table's data
  icu::UnicodeString IndexTSpace;  // of its indexes
  icu::UnicodeString LongTSpace;   // of its long data
  icu::UnicodeString constraintName;
  Constraints constraints;
  int32_t TID;  // table-space identifier
  int32_t FID;  // table identifier within the table space
  std::vector<SDB2LogRecordDataField> old_structure;  // columns before the event
  std::vector<SDB2LogRecordDataField> structure;      // columns after it
};

// Appends the record form's items.
Block& operator<<(Block& block, const HistoryEntry& entry);
// Reads the record form's items into the entry, replacing its columns and
// constraints. A damaged record fails with the block's keys ("QEV0188E",
// "QEV0189E", "QEV0191E"; a fixed-width item of another width is
// "QEV0191E"), or with "QEV0680E" for a constraint count its bytes cannot
// hold; the entry is then partly filled.
Block& operator>>(Block& block, HistoryEntry& entry);

// An identity as two 6-byte items: the URID, then the previous-transaction
// LSN.
Block& operator<<(Block& block, const SUniqueID& id);
Block& operator>>(Block& block, SUniqueID& id);

// Trace lines of a column structure: "#n: type name = 'value'" per column
// and, one level deeper, its constraints. The flag has no effect.
void Dump(Registrator& reg, const std::vector<SDB2LogRecordDataField>& columns, bool withValues);

// The definition of a column in a CREATE TABLE or ADD COLUMN: its delimited
// name, its type name with size, FOR BIT DATA, NOT NULL and the generation
// clause. A column generated always from an expression the log does not
// hold gets no clause but an SQL comment line saying so.
icu::UnicodeString ToUnicodeString(const SDB2LogRecordDataField& column);
std::string ToString(const SDB2LogRecordDataField& column);  // in UTF-8
// The definitions of all columns in order, separated by ", ".
icu::UnicodeString ToUnicodeString(const std::vector<SDB2LogRecordDataField>& columns);
std::string ToString(const std::vector<SDB2LogRecordDataField>& columns);  // in UTF-8

#endif
