// Questions the catalog history asks the live catalog of the connected
// database: the column structure of one table, a complete history entry
// describing one live table, and the pieces the alive-tables snapshot
// shares with them (a SYSCOLUMNS row as a column definition, the constraint
// kind of an index's unique rule, catalog time stamps). Also the copying of
// column structures that the history code shares.
//
// Outside names are always bound as parameters, never written into a
// statement's text.
#ifndef QEV_HISTORY_CATALOGQUERIES_H
#define QEV_HISTORY_CATALOGQUERIES_H

#include <unicode/unistr.h>

#include <vector>

#include "logs/EUniqColType.h"
#include "logs/SColConstraint.h"
#include "logs/SDB2LogRecordDataField.h"

class DB2CLIConnection;
class DB2SQLStatement;
class HistoryEntry;

// Replaces *out with the columns of the live table creator.name in column
// order, each with the unique and primary-key constraints it takes part in.
// A table that does not exist gives an empty structure. A null out or an
// empty or unset name: "QEV0183E".
void GetAliveTableStructure(DB2CLIConnection& conn, const icu::UnicodeString& creator,
                            const icu::UnicodeString& name, std::vector<SDB2LogRecordDataField>* out);

// Fills *out as a CREATE TABLE entry of the live table creator.name: its
// identifiers, creation time, table spaces and present columns; true when
// the table exists, else false with TID and FID -1. A null out or an empty
// or unset name: "QEV0183E".
bool GetHistoryEntryFromDB(DB2CLIConnection& conn, const icu::UnicodeString& creator,
                           const icu::UnicodeString& name, HistoryEntry* out);

// dst becomes a copy of src, element by element.
void Copy(std::vector<SDB2LogRecordDataField>& dst, const std::vector<SDB2LogRecordDataField>& src);
// The same through pointers; a null one: "QEV0183E".
void CopyTableStructure(std::vector<SDB2LogRecordDataField>* dst, const std::vector<SDB2LogRecordDataField>* src);

// Seconds since 1970 (local time) of a catalog TIMESTAMP value (CTIME,
// CREATE_TIME) as the CLI returns it, "yyyy-mm-dd hh:mm:ss.ffffff". A value
// that does not read as such a time: "QEV0443E" with the value, so that no
// table is ever taken as created at the start of time.
long CatalogTimestamp(const char* text);

// Where a statement's row holds the SYSCOLUMNS values of one column
// (result columns numbered from 1).
struct SysColumnsPositions {
  unsigned short name, typeName, nulls, length, scale, generated, codepage, dbcsCodepage, identity;
};

// The column definition of the current row of a statement: NAME and
// TYPENAME as returned, nullable when NULLS begins with 'Y', LENGTH and
// SCALE as numbers, the first character of GENERATED, the code page from
// DBCSCODEPG for graphic types and DBCLOB and from CODEPAGE otherwise,
// identity when IDENTITY begins with 'Y', binary when the code page text
// begins with '0'; with the given constraints.
SDB2LogRecordDataField ColumnFromCatalogRow(const DB2SQLStatement& row, const SysColumnsPositions& at,
                                            std::vector<SColConstraint>& constraints);

// GRAPHIC, VARGRAPHIC, LONG VARGRAPHIC and DBCLOB: the types whose code page
// is SYSCOLUMNS.DBCSCODEPG rather than CODEPAGE.
bool IsGraphicTypeName(const icu::UnicodeString& typeName);

// The constraint kind of an index's UNIQUERULE: 'P' a primary key, 'U' a
// unique constraint; false for any other rule ('D' allows duplicates), whose
// index is no constraint.
bool ConstraintOfRule(const char* uniqueRule, EUniqColType& type);

#endif
