#ifndef QEV_DB2ACCESS_DB2TABLESPACE_H
#define QEV_DB2ACCESS_DB2TABLESPACE_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "db2access/Tablespace.h"
#include "foundation/auto_p.h"

class DB2CLIConnection;
class DB2Page;
class DB2Tables;
class DB2TablePage;

// A table space of a live database, opened on a connection by identifier or
// by name: identity, kind and sizes from DB2's table-space query, the
// containers from its container query and, for DMS, the range map and the
// container control blocks from the database's table-space file
// "SQLSPCS.1". Reads and writes single pool pages in open container files.
class DB2Tablespace : public Tablespace {
 public:
  DB2Tablespace();
  DB2Tablespace(const DB2Tablespace& that);
  ~DB2Tablespace() override;

  // Clears the connection, the container query result and the container
  // control blocks, then the base reset.
  void Reset() override;
  void Dump(Registrator& reg) const override;
  Tablespace& operator=(const Tablespace& that) override;
  virtual DB2Tablespace& operator=(const DB2Tablespace& that);

  bool Open(DB2CLIConnection* connection, unsigned short tid);
  bool Open(DB2CLIConnection* connection, const icu::UnicodeString& name);
  bool GetTidByName();
  bool GetTbsInfoByTid();
  bool GetContainersInfo();

  int GetType() override;
  int GetPageSize() override { return m_nPageSize; }
  int GetExtentSize() override { return m_nExtentSize; }
  int GetContainers() override { return m_nContainers; }
  SQLB_TBSCONTQRY_DATA* GetContainer(unsigned short i) override;
  bool GetContPool(uint32_t container, SQLB_POOLCONT_CB& cb) override;
  std::vector<TBS_RANGE*>* GetTbsMap() override;

  bool ReadDMSTbsPage(uint32_t page, DB2Page* target, std::vector<FILE*>& files);
  bool WriteDMSTbsPage(uint32_t page, DB2Page* source, std::vector<FILE*>& files);
  int GetTablespaceTable();
  DB2CLIConnection* GetConnection() const { return m_pConnection; }

  // Changes to a DMS table space in its container files (opened for update
  // for the operation). Each answers false on any failure; pages written
  // before a failure stay written.
  //
  // Gives the tables of the map's old identifiers the new ones: the pages
  // of every object of a table get the new identifier, and the table's
  // object-table record, its objects renamed, goes to the new identifier's
  // slot (which the object table's page must already have); the old slot
  // keeps its record. The records are those before the call.
  bool ChangeFIDs(std::map<unsigned short, unsigned short>& fids);
  // Stamps the identifier on the extent map page at extentMapPage and on
  // every page of the extents it lists.
  bool ChangeDMSTbsPageFIDs(uint32_t extentMapPage, unsigned short fid, std::vector<FILE*>& files);
  // The data pages of the source table (object page by object page) become
  // those of the table fid, whose data object must have exactly the extents
  // the source's pages need. False also when the table has index,
  // long-field or LOB objects (its data pages are loaded then all the same).
  bool LoadTable(unsigned short fid, DB2Tables* source);

  // The extent bitmap of a space-map page: the first free extent from the
  // search word on (extent 0 is never one), and marking an extent in use or
  // free (extent n: bitmap word n / 8, group n % 8). False for a null bitmap
  // and for extents beyond it.
  static bool GetFreeExt(const PCP_SMP* smp, uint32_t& extent);
  static bool SetExtOccup(PCP_SMP* smp, uint32_t extent);
  static bool SetExtFree(PCP_SMP* smp, uint32_t extent);
  // The 8 in-use bits of a bitmap word, most significant group first, and
  // the word of 8 bits.
  static void UnPackSMPBmp(std::vector<bool>& bits, uint32_t word);
  static void PackSMPBmp(const std::vector<bool>& bits, uint32_t& word);

  // The table-space file of a database directory.
  static std::string TablespaceFilePath(const std::string& databasePath);

 private:
  class Containers;
  // The object table's extents (the first pool page of each), from its
  // extent map at pool page 1; its header page is read and traced too.
  bool ReadObjectTable(std::vector<FILE*>& files, std::vector<uint32_t>& extents);
  // Object-table page n, a data page; false beyond the object table.
  bool ReadObjectTablePage(const std::vector<uint32_t>& extents, std::vector<FILE*>& files, uint32_t page,
                           DB2TablePage& target);
  // The object-table record of a table (traced).
  bool FindRecord(const std::vector<uint32_t>& extents, std::vector<FILE*>& files, unsigned short fid,
                  std::vector<char>& record);
  // LoadTable's work on the data object whose extent map page is given.
  bool LoadDataPages(uint32_t extentMapPage, DB2Tables& source, std::vector<FILE*>& files);
  // The open container file of a pool page, positioned at the page, with
  // the container and byte position; null when the page has no place, its
  // file is not open or the seek fails.
  FILE* SeekPage(uint32_t page, std::vector<FILE*>& files, uint32_t& container, int64_t& position);

  DB2CLIConnection* m_pConnection = nullptr;
  auto_p<SQLB_TBSCONTQRY_DATA> m_apContainers;
  uint32_t m_nFetchedContainers = 0;
};

#endif
