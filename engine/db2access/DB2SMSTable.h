#ifndef QEV_DB2ACCESS_DB2SMSTABLE_H
#define QEV_DB2ACCESS_DB2SMSTABLE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db2access/STableContainer.h"
#include "db2access/Table.h"

// A table of a live database in an SMS table space: every container is a
// directory holding one file per table object (SQLnnnnn.DAT, .INX, .LF,
// .LBA, .LB). Reads data pages; writes pages of all five objects, stamping
// their headers.
//
// Opening reads: the data files are opened read-only and must exist. A file
// is opened for writing only by the first write into it, and an index,
// long-field or LOB file is created only by the first write of that object.
class DB2SMSTable : public Table {
 public:
  enum EFile { eData = 0, eIndex = 1, eLongField = 2, eLobAlloc = 3, eLob = 4, eFileCount = 5 };

  DB2SMSTable();
  ~DB2SMSTable() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;
  bool Open(Tablespace* tablespace, unsigned short fid) override;
  bool Close() override;
  void GetTableContainersPath(std::vector<std::string>& paths) override;

  bool ReadDatPage(DB2TablePage& page, uint32_t objectPage) override;
  bool ReadInxPage(DB2Page&, uint32_t) override { return false; }
  bool ReadLfPage(DB2Page&, uint32_t) override { return false; }
  bool ReadLOBAPage(DB2Page&, uint32_t) override { return false; }
  bool ReadLBPage(DB2Page&, uint32_t) override { return false; }
  bool WriteDatPage(DB2TablePage& page, bool lsnFlag, bool clearIndex) override;
  bool WriteInxPage(DB2Page& page, bool lsnFlag) override;
  bool WriteLfPage(DB2Page& page, uint32_t objectPage, bool lsnFlag) override;
  bool WriteLBPage(DB2Page& page, uint32_t block) override;
  bool WriteLOBAPage(DB2Page& page, bool lsnFlag) override;

  bool FileOpen() override;
  bool GetTableName() override;
  void CheckSplitAcross(std::vector<unsigned short>& tablespaces) override;

  bool RelativePage(uint32_t objectPage, uint32_t& container, uint32_t& filePage);
  // "<dir>/SQL00012.DAT" and the like.
  static std::string FileName(const std::string& directory, unsigned short fid, EFile file);

 protected:
  // A live table's files are opened read-only until written and are never
  // created by opening; loose file tables open theirs for writing and create
  // them when missing.
  virtual bool IsLive() const { return true; }
  // One page of an object's file, by object page.
  bool ReadObject(EFile file, uint32_t objectPage, DB2Page& page);
  void EnterContainer(unsigned short number, const std::string& directoryOrBase, bool baseName,
                      SQLB_TBSCONTQRY_DATA* description);
  bool ShouldBeOpen(EFile file) const;
  // Opens one file; create allows a missing file to be created empty.
  bool OpenFile(STableContainer& entry, bool forWrite, bool create);
  // Makes every container's file of the object writable (created when
  // missing), after setting the object's flag.
  bool PrepareWrite(EFile file);
  // Stamps the page header; false for a page without one.
  bool StampHeader(DB2Page& page, bool lsnFlag, bool alwaysSeed);
  bool WriteAt(EFile file, uint32_t objectPage, uint32_t byteInPage, DB2Page& page);
  void CloseFiles();
  void FreeContainers();

  std::map<unsigned short, STableContainer*> m_Containers;  // arrays of eFileCount
};

#endif
