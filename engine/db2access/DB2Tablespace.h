#ifndef QEV_DB2ACCESS_DB2TABLESPACE_H
#define QEV_DB2ACCESS_DB2TABLESPACE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "db2access/Tablespace.h"
#include "foundation/auto_p.h"

class DB2CLIConnection;
class DB2Page;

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

  // The table-space file of a database directory.
  static std::string TablespaceFilePath(const std::string& databasePath);

 private:
  // The open container file of a pool page, positioned at the page, with
  // the container and byte position; null when the page has no place, its
  // file is not open or the seek fails.
  FILE* SeekPage(uint32_t page, std::vector<FILE*>& files, uint32_t& container, int64_t& position);

  DB2CLIConnection* m_pConnection = nullptr;
  auto_p<SQLB_TBSCONTQRY_DATA> m_apContainers;
  uint32_t m_nFetchedContainers = 0;
};

#endif
