// The catalog content of the sample database: its table spaces, tables
// with their columns, keys and indexes, and views, as SYSIBM.SYSTABLES,
// SYSCOLUMNS, SYSINDEXES, SYSINDEXCOLUSE and SYSTABLESPACES hold them. The
// layouts of the sample's table rows (SampleTablespaces.h) come from the
// column lists here.
#pragma once

#include <string>
#include <vector>

#include "SystemCatalog.h"

namespace testkit {

class StandinCatalog;

struct SampleCatalogContent {
  std::vector<CatalogTablespace> tablespaces;
  std::vector<CatalogTable> tables;
  std::vector<CatalogIndex> indexes;
};

// What CreateDatabase writes for a database with sample tables:
//   table spaces  SYSCATSPACE (0), TEMPSPACE1 (1), USERSPACE1 (2, SMS)
//   tables        the catalog's own (SystemCatalog::Tables(), table space 0),
//                 in USERSPACE1 DEPARTMENT (2/4, primary key DEPTNO),
//                 EMPLOYEE (2/5, primary key EMPNO, index XEMP2 on
//                 WORKDEPT allowing duplicates), STAFF (2/6, no key)
//   views         SYSIBM.SYSDUMMY1, VSTAFF
// creator: the owner of the user tables (the instance owner).
SampleCatalogContent SampleCatalog(const std::string& creator);
// What AddSampleTablespaces adds in DMSSPACE1 (3), whose SYSTABLESPACES row
// AddTablespaces writes: ORDERS (3/4, primary key ORDERNO), ALLTYPES (3/5, a
// column of every type), ORDERLOG (3/33, unique index XORDERLOG on CODE
// ascending and LOGID descending, with TEXT included), and INV.PARTS (3/6,
// a table whose schema is not the creator's and shorter than 8 characters).
SampleCatalogContent SampleDmsCatalog(const std::string& creator);
// Writes the content into a catalog: table spaces, tables, then indexes.
void AddToCatalog(StandinCatalog& catalog, const SampleCatalogContent& content);
// A table of the content by name; throws when there is none.
const CatalogTable& FindTable(const SampleCatalogContent& content, const std::string& name);

}  // namespace testkit
