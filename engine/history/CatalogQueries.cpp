/*
 * Reads one table's definition from the SYSIBM catalog tables and turns the rows into column
 * definitions and a history entry. GetHistoryEntryFromDB takes the columns from
 * GetAliveTableStructure and then adds identifiers, creation time and table spaces with a
 * statement of its own. GetAliveTableStructure runs two queries in a fixed order: the key columns
 * first, gathered by column name, then the columns, so that each row can be built together with
 * its constraints.
 */
#include "history/CatalogQueries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "history/HistoryEntry.h"

QEV_REVISION(CatalogQueries);

namespace {

// The key columns of the unique and primary-key indexes of one table. An
// index is joined to its key columns by its schema and its name: an index
// of the same name in another schema lends the table no key columns.
const char c_TableConstraintsSQL[] =
    "SELECT  B.COLNAME, A.UNIQUERULE, B.INDNAME, B.COLSEQ FROM  SYSIBM.SYSINDEXES A,  SYSIBM.SYSINDEXCOLUSE B "
    "WHERE  A.TBCREATOR = ? AND  A.TBNAME = ? AND  A.CREATOR=B.INDSCHEMA AND A.NAME=B.INDNAME AND "
    "B.COLORDER<>'I'";

const char c_TableColumnsSQL[] =
    "SELECT NAME, TYPENAME, NULLS, LENGTH, SCALE, GENERATED, COLNO, CODEPAGE, DBCSCODEPG, IDENTITY FROM "
    "SYSIBM.SYSCOLUMNS WHERE  TBCREATOR = ? AND TBNAME = ? ORDER BY COLNO";

// Follows the select list above: COLNO is its seventh column and only orders the rows, so the
// positions jump from 6 to 8. A change to the list must be made here too.
const SysColumnsPositions c_TableColumnsAt = {1, 2, 3, 4, 5, 6, 8, 9, 10};

// TYPE = 'T' keeps out views and aliases, which share SYSTABLES with tables, so their names find
// no row here.
const char c_TableRowSQL[] =
    "SELECT TID, FID, CTIME, TBSPACE, INDEX_TBSPACE, LONG_TBSPACE FROM SYSIBM.SYSTABLES WHERE TYPE = 'T' AND "
    "CREATOR = ? AND NAME = ?";

bool IsUnset(const icu::UnicodeString& s) { return s.isBogus() || s.isEmpty(); }

// A name bound to a catalog query: DB2 ignores its trailing blanks when it
// compares, and so does the query.
std::string CatalogName(const icu::UnicodeString& s) {
  return ConverterManager::fromUnicodeString(ConverterManager::SYSTEM, WithoutTrailingBlanks(s));
}

}  // namespace

bool IsGraphicTypeName(const icu::UnicodeString& typeName) {
  return typeName.indexOf(icu::UnicodeString("GRAPHIC")) >= 0 || typeName == icu::UnicodeString("DBCLOB");
}

long CatalogTimestamp(const char* text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, end = 0;
  // The %n is not counted among the six results; it puts the length read so far into end.
  // Requiring 19 insists on full-width fields: 2024-01-05 10:20:30 gives 19, while 2024-1-5
  // 10:20:30 gives 17 and is refused. A fraction behind the seconds is not examined here.
  const bool fields = text != nullptr &&
                      std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                                  &end) == 6 &&
                      end == 19;
  const bool ranges = fields && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
                      minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
  const long t = ranges ? packtimestamp(text, 5) : TIME_UNASSIGNED;
  // Catches both failures at once: text that did not pass the checks, and text for which
  // packtimestamp itself gives TIME_UNASSIGNED.
  if (t == TIME_UNASSIGNED) throw Exception("QEV0443E", text ? text : "");
  return t;
}

bool ConstraintOfRule(const char* uniqueRule, EUniqColType& type) {
  // A null or empty rule lands in the default branch, which leaves type unwritten, so callers must
  // test the result before they read it.
  switch (uniqueRule ? uniqueRule[0] : '\0') {
    case 'P':
      type = ePKConstraint;
      return true;
    case 'U':
      type = eUConstraint;
      return true;
    default:
      return false;
  }
}

SDB2LogRecordDataField ColumnFromCatalogRow(const DB2SQLStatement& row, const SysColumnsPositions& at,
                                            std::vector<SColConstraint>& constraints) {
  const icu::UnicodeString typeName = row.getValue(at.typeName);
  const std::string codepage = row[IsGraphicTypeName(typeName) ? at.dbcsCodepage : at.codepage];
  const char generated = row[at.generated][0] ? row[at.generated][0] : ' ';
  return SDB2LogRecordDataField(row.getValue(at.name), typeName, icu::UnicodeString(), row[at.nulls][0] == 'Y',
                                std::atoi(row[at.length]), std::atoi(row[at.scale]), constraints, generated,
                                icu::UnicodeString(), false, codepage, row[at.identity][0] == 'Y',
                                !codepage.empty() && codepage[0] == '0');
}

void GetAliveTableStructure(DB2CLIConnection& conn, const icu::UnicodeString& creator, const icu::UnicodeString& name,
                            std::vector<SDB2LogRecordDataField>* out) {
  BoundLogger bl("::GetAliveTableStructure", "%s.%s", ToString(creator, nullptr).c_str(),
                 ToString(name, nullptr).c_str());
  if (out == nullptr || IsUnset(creator) || IsUnset(name)) throw Exception("QEV0183E");
  out->clear();
  const std::string schema = CatalogName(creator);
  const std::string table = CatalogName(name);

  DB2SQLStatement st(conn);
  // One column can take part in several keys: with a primary key on (A, B) and a unique index on
  // A, the entry for A holds two constraints and the one for B holds one.
  std::map<icu::UnicodeString, std::vector<SColConstraint>> keys;  // by column name
  st.Prepare(c_TableConstraintsSQL);
  st.BindParam(1, schema.c_str());
  st.BindParam(2, table.c_str());
  st.Execute();
  while (st.FetchRow()) {
    EUniqColType type;
    if (!ConstraintOfRule(st[2], type)) continue;
    // Names are trimmed here and again at the lookup below, so blank padding cannot part a column
    // from its constraints.
    keys[rtrim(st.getValue(1))].emplace_back(type, rtrim(st.getValue(3)), static_cast<short>(std::atoi(st[4])));
  }
  st.Finish();

  st.Prepare(c_TableColumnsSQL);
  st.BindParam(1, schema.c_str());
  st.BindParam(2, table.c_str());
  st.Execute();
  std::vector<SColConstraint> none;
  while (st.FetchRow()) {
    auto it = keys.find(rtrim(st.getValue(c_TableColumnsAt.name)));
    out->push_back(ColumnFromCatalogRow(st, c_TableColumnsAt, it != keys.end() ? it->second : none));
  }
  st.Finish();
  bl.SetValue_int(static_cast<int>(out->size()));
}

bool GetHistoryEntryFromDB(DB2CLIConnection& conn, const icu::UnicodeString& creator, const icu::UnicodeString& name,
                           HistoryEntry* out) {
  BoundLogger bl("::GetHistoryEntryFromDB", "%s.%s", ToString(creator, nullptr).c_str(),
                 ToString(name, nullptr).c_str());
  if (out == nullptr || IsUnset(creator) || IsUnset(name)) throw Exception("QEV0183E");
  out->Reset();
  out->action = ha_CreateTable;
  out->Creator = creator;
  out->Name = name;
  // Runs before the table row is looked up and without a test of TYPE, so a false result can still
  // come with a filled structure, as for a view.
  GetAliveTableStructure(conn, creator, name, &out->structure);

  const std::string schema = CatalogName(creator);
  const std::string table = CatalogName(name);
  DB2SQLStatement st(conn);
  st.Prepare(c_TableRowSQL);
  st.BindParam(1, schema.c_str());
  st.BindParam(2, table.c_str());
  st.Execute();
  if (st.FetchRow()) {
    out->TID = std::atoi(st[1]);
    out->FID = std::atoi(st[2]);
    // Throws on an unreadable CTIME when TID and FID are already set, so after an exception *out
    // is only partly filled.
    out->tstamp = CatalogTimestamp(st[3]);
    out->Tablespace = st.getValue(4);
    out->IndexTSpace = st.getValue(5);
    out->LongTSpace = st.getValue(6);
  } else {
    out->TID = -1;
    out->FID = -1;
  }
  st.Finish();
  bl.SetValue_bool(out->TID != -1);
  return out->TID != -1;
}

void Copy(std::vector<SDB2LogRecordDataField>& dst, const std::vector<SDB2LogRecordDataField>& src) {
  // Without this test, clear() would empty the source as well and a self-copy would lose the
  // columns.
  if (&dst == &src) return;
  dst.clear();
  dst.reserve(src.size());
  for (const SDB2LogRecordDataField& f : src) dst.push_back(f);
}

void CopyTableStructure(std::vector<SDB2LogRecordDataField>* dst, const std::vector<SDB2LogRecordDataField>* src) {
  if (dst == nullptr || src == nullptr) throw Exception("QEV0183E");
  Copy(*dst, *src);
}
