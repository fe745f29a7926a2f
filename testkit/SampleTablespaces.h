// Table spaces of a stand-in database: their records in the instance state
// (tablespaces, containers), their blocks in the database's table-space
// file "SQLSPCS.1", and the tables the sample database holds in them. Also
// what tests arrange and read of the utilities: log positions, arranged
// SQLCODEs and the journal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DmsTablespaceWriter.h"
#include "RowWriter.h"
#include "SampleInstance.h"
#include "TableImageWriter.h"
#include "TablespaceFileWriter.h"

namespace testkit {

// Registers each table space and its containers in the instance state
// (DMS containers as files, SMS containers as directories), writes its
// block into the table-space file of every partition of the database,
// keeping the blocks already there, and its row into the database's
// SYSIBM.SYSTABLESPACES (replacing the row of the same identifier).
void AddTablespaces(SampleInstance& instance, const SampleDatabase& database, const std::vector<PoolBlockSpec>& blocks);
// <database path of the partition>SQLSPCS.1
std::string TablespaceFile(const SampleDatabase& database, int partition);

// The positions the read-log query gives, twelve hexadecimal digits each.
void SetLogPositions(SampleInstance& instance, const SampleDatabase& database, const std::string& initial,
                     const std::string& current);
// The next `times` calls of api with this action answer sqlcode (-1: every
// call).
void ArrangeResult(SampleInstance& instance, const std::string& api, int action, int sqlcode, int times = -1);

struct JournalEntry {
  std::string api;
  std::string dbname;
  std::string args;
};
std::vector<JournalEntry> ReadJournal(SampleInstance& instance);
void ClearJournal(SampleInstance& instance);

// One table of the sample's table spaces, with its rows; its identity and
// layout come from its catalog rows (SampleCatalog.h).
struct SampleTable {
  std::string creator;
  std::string name;
  std::string tablespace;
  uint16_t tid = 0;
  uint16_t fid = 0;
  std::vector<Column> columns;
  std::vector<Bytes> rows;
  // LONG VARCHAR, LONG VARGRAPHIC and LOB values: the long-field and LOB
  // objects that the rows' descriptors name, the maximum length of each LOB
  // column (the table description's LOB descriptors), and per row the value
  // of each such column that is not NULL.
  Bytes longField;
  Bytes lob;
  std::vector<uint32_t> lobMaxLengths;
  std::vector<std::map<size_t, Bytes>> longValues;
};

// A table's identity and row layout from its catalog rows, without rows.
SampleTable FromCatalog(const CatalogTable& t);

// What the sample's table spaces were written from.
struct SampleTablespaceContent {
  std::vector<PoolBlockSpec> blocks;  // USERSPACE1, DMSSPACE1
  std::vector<SampleTable> tables;
  std::vector<TableImage> images;     // one per table, in the same order
  std::map<uint32_t, DmsTablespaceWriter::PoolPage> dmsPool;  // DMSSPACE1's pool pages
};

// The sample database's user table spaces:
//   USERSPACE1 (2)  SMS, two container directories, extent size 2, 4 KiB
//                   pages: DEPARTMENT (4), EMPLOYEE (5), STAFF (6)
//   DMSSPACE1 (3)   DMS, three container files, extent size 2, 4 KiB pages,
//                   object-table records of the second layout: ORDERS (4),
//                   ALLTYPES (5, every field type, with its long-field and
//                   LOB objects), ORDERLOG (33), and INV.PARTS (6, of a
//                   schema shorter than 8 characters)
// Their files lie in the database directory of the catalog partition.
std::vector<SampleTable> SampleTablespaceTables(const std::string& creator);
// Writes the container files of those table spaces below the database's
// directory of its catalog partition.
SampleTablespaceContent WriteSampleTablespaces(const SampleDatabase& database, const std::string& creator);
// Writes the files and records of those table spaces and their catalog rows.
SampleTablespaceContent AddSampleTablespaces(SampleInstance& instance, const SampleDatabase& database);

}  // namespace testkit
