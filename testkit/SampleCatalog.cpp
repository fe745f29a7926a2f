/*
 * Builds descriptions of table spaces, tables, views and indexes in memory and passes them to a
 * catalog writer. Two builder functions each return a content value without touching a file, and
 * small helpers fill in the fields that user tables and indexes have in common. AddToCatalog is
 * the step that writes such a value, while FindTable looks up a table's column list in it. Both
 * builders take the creator from the caller, so pass the same string to both when their tables
 * should belong to one owner.
 */
#include "SampleCatalog.h"

#include <iterator>
#include <stdexcept>

#include "StandinCatalog.h"
#include "TableImageWriter.h"

namespace testkit {
namespace {

// The schema of INV.PARTS.
const char* kPartsSchema = "INV";

// The user tables were created the day after the catalog.
const char* kUserTime = "2004-03-02 09:30:00.000000";

CatalogColumn Col(const char* name, const Column& layout) { return CatalogColumn::Of(name, layout); }

// tid has to agree with the named table space, 2 for USERSPACE1 and 3 for DMSSPACE1, and no two
// user tables here share a tid and fid pair.
CatalogTable UserTable(const std::string& creator, const char* name, int tid, int fid, const char* tablespace,
                       std::vector<CatalogColumn> columns) {
  return {creator, name, "T", tid, fid, tablespace, tablespace, tablespace, kUserTime, std::move(columns)};
}

// schema is the index's own and creator is the table's; they differ for the primary key indexes,
// which sit in SYSIBM.
CatalogIndex Index(const std::string& schema, const char* name, const std::string& creator, const char* table,
                   char rule, std::vector<CatalogKeyColumn> columns, int iid) {
  return {schema, name, creator, table, rule, std::move(columns), iid, kUserTime};
}

}  // namespace

SampleCatalogContent SampleCatalog(const std::string& creator) {
  using namespace FieldType;
  SampleCatalogContent c;
  c.tablespaces = {
      {"SYSCATSPACE", 0, 'S', 'A', 4096, 32, 32, "IBMCATGROUP"},
      {"TEMPSPACE1", 1, 'S', 'T', 4096, 32, 32, "IBMTEMPGROUP"},
      {"USERSPACE1", 2, 'S', 'A', 4096, 2, 2, "IBMDEFAULTGROUP"},
  };
  c.tables = SystemCatalog::Tables();
  // A view has no storage, so its ids are 0 and its table space names are empty.
  c.tables.push_back({"SYSIBM", "SYSDUMMY1", "V", 0, 0, "", "", "", kCatalogCreated,
                      {Col("IBMREQD", Column::Of(kChar, 1))}});
  c.tables.push_back(UserTable(creator, "DEPARTMENT", 2, 4, "USERSPACE1",
                               {Col("DEPTNO", Column::Of(kChar, 3)), Col("DEPTNAME", Column::Of(kVarchar, 36)),
                                Col("MGRNO", Column::Of(kChar, 6, true)), Col("ADMRDEPT", Column::Of(kChar, 3))}));
  c.tables.push_back(UserTable(creator, "EMPLOYEE", 2, 5, "USERSPACE1",
                               {Col("EMPNO", Column::Of(kChar, 6)), Col("FIRSTNME", Column::Of(kVarchar, 12)),
                                Col("LASTNAME", Column::Of(kVarchar, 15)), Col("WORKDEPT", Column::Of(kChar, 3, true)),
                                Col("HIREDATE", Column::Of(kDate, 0, true)), Col("SALARY", Column::Decimal(9, 2, true))}));
  // Held in a variable because VSTAFF reuses the first three entries, ID, NAME and DEPT;
  // reordering this list changes the view too.
  const std::vector<CatalogColumn> staff = {
      Col("ID", Column::Of(kSmallint)),           Col("NAME", Column::Of(kVarchar, 9, true)),
      Col("DEPT", Column::Of(kSmallint, 0, true)), Col("JOB", Column::Of(kChar, 5, true)),
      Col("YEARS", Column::Of(kSmallint, 0, true)), Col("SALARY", Column::Decimal(7, 2, true)),
      Col("COMM", Column::Decimal(7, 2, true))};
  c.tables.push_back(UserTable(creator, "STAFF", 2, 6, "USERSPACE1", staff));
  c.tables.push_back({creator, "VSTAFF", "V", 0, 0, "", "", "", kUserTime, {staff[0], staff[1], staff[2]}});
  // iid counts within one table: EMPLOYEE has 1 for its key and 2 for XEMP2, while DEPARTMENT
  // starts at 1 again.
  c.indexes = {
      Index("SYSIBM", "SQL040302093000100", creator, "DEPARTMENT", 'P', {{"DEPTNO"}}, 1),
      Index("SYSIBM", "SQL040302093000200", creator, "EMPLOYEE", 'P', {{"EMPNO"}}, 1),
      Index(creator, "XEMP2", creator, "EMPLOYEE", 'D', {{"WORKDEPT"}}, 2),
  };
  return c;
}

SampleCatalogContent SampleDmsCatalog(const std::string& creator) {
  using namespace FieldType;
  SampleCatalogContent c;
  c.tables.push_back(UserTable(creator, "ORDERS", 3, 4, "DMSSPACE1",
                               {Col("ORDERNO", Column::Of(kInteger)), Col("NOTE", Column::Of(kVarchar, 40, true)),
                                Col("ORDERED", Column::Of(kTimestamp)), Col("AMOUNT", Column::Of(kDouble))}));
  // Entry i names column i of AllTypeColumns(), so both lists must keep the same order.
  const char* names[] = {"C_INTEGER",  "C_SMALLINT",  "C_DECIMAL",  "C_DOUBLE",          "C_REAL",
                         "C_BIGINT",   "C_CHAR",      "C_VARCHAR",  "C_LONG_VARCHAR",    "C_DATE",
                         "C_TIME",     "C_TIMESTAMP", "C_BLOB",     "C_CLOB",            "C_DATALINK",
                         "C_GRAPHIC",  "C_VARGRAPHIC", "C_LONG_VARGRAPHIC", "C_DBCLOB"};
  const std::vector<Column> every = AllTypeColumns();
  // Compares the counts only. With 19 names and 20 columns it throws here, before the loop could
  // read past the end of names.
  if (every.size() != std::size(names)) throw std::logic_error("testkit: a name for every ALLTYPES column");
  std::vector<CatalogColumn> alltypes;
  for (size_t i = 0; i < every.size(); ++i) alltypes.push_back(Col(names[i], every[i]));
  c.tables.push_back(UserTable(creator, "ALLTYPES", 3, 5, "DMSSPACE1", alltypes));
  c.tables.push_back(UserTable(creator, "ORDERLOG", 3, 33, "DMSSPACE1",
                               {Col("LOGID", Column::Of(kBigint)), Col("CODE", Column::Of(kChar, 8)),
                                Col("TEXT", Column::Of(kVarchar, 100, true))}));
  c.tables.push_back(UserTable(kPartsSchema, "PARTS", 3, 6, "DMSSPACE1",
                               {Col("PARTNO", Column::Of(kInteger)), Col("NAME", Column::Of(kVarchar, 30, true)),
                                Col("PRICE", Column::Decimal(7, 2, true))}));
  c.indexes = {
      Index("SYSIBM", "SQL040302093000300", creator, "ORDERS", 'P', {{"ORDERNO"}}, 1),
      Index(creator, "XORDERLOG", creator, "ORDERLOG", 'U', {{"CODE", 'A'}, {"LOGID", 'D'}, {"TEXT", 'I'}}, 1),
  };
  return c;
}

// Appends each part in turn and does not look for entries that an earlier call has written.
void AddToCatalog(StandinCatalog& catalog, const SampleCatalogContent& content) {
  for (const CatalogTablespace& ts : content.tablespaces) catalog.AddTablespace(ts);
  catalog.AddTables(content.tables);
  for (const CatalogIndex& ix : content.indexes) catalog.AddIndex(ix);
}

// Compares the name alone, case-sensitively and without the creator, and returns the first match.
// The reference points into content, so it must not be kept after content is destroyed or its
// tables change; a temporary passed here is gone at the end of the statement.
const CatalogTable& FindTable(const SampleCatalogContent& content, const std::string& name) {
  for (const CatalogTable& t : content.tables) {
    if (t.name == name) return t;
  }
  throw std::invalid_argument("testkit: the sample has no table " + name);
}

}  // namespace testkit
