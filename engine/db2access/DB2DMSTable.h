#ifndef QEV_DB2ACCESS_DB2DMSTABLE_H
#define QEV_DB2ACCESS_DB2DMSTABLE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db2access/STableContainer.h"
#include "db2access/Table.h"
#include "foundation/auto_p.h"

// A table of a live database in a DMS table space. It finds the table's
// record in the table space's object table, keeps a copy of it, opens every
// container of the table space for reading, and reads the pages of the
// table's five objects (data, index, long field, LOB data, LOB allocation)
// from the container files through the objects' extent maps. It never
// writes: every write is refused and the containers are opened read-only.
class DB2DMSTable : public Table {
 public:
  DB2DMSTable();
  ~DB2DMSTable() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;
  bool Open(Tablespace* tablespace, unsigned short fid) override;
  bool Close() override;
  void GetTableContainersPath(std::vector<std::string>& paths) override;

  bool ReadDatPage(DB2TablePage& page, uint32_t objectPage) override;
  bool ReadInxPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLfPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLOBAPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLBPage(DB2Page& page, uint32_t objectPage) override;
  bool WriteDatPage(DB2TablePage&, bool, bool) override { return false; }
  bool WriteInxPage(DB2Page&, bool) override { return false; }
  bool WriteLfPage(DB2Page&, uint32_t, bool) override { return false; }
  bool WriteLBPage(DB2Page&, uint32_t) override { return false; }
  bool WriteLOBAPage(DB2Page&, bool) override { return false; }
  bool ChangeFID(unsigned short) { return false; }

  // Reads pool page poolPage (not an object page) of the table space.
  bool ReadPoolPage(DB2TablePage& page, uint32_t poolPage) override;
  bool FileOpen() override;
  bool GetTableName() override;
  void CheckSplitAcross(std::vector<unsigned short>& tablespaces) override;
  virtual bool GetIsIndex() { return GetInxObjState() != 0; }
  virtual bool GetIsLOB() { return GetLbaObjState() != 0 && GetLbObjState() != 0; }
  virtual bool GetIsLF() { return GetLfObjState() != 0; }

  bool RelativePage(uint32_t poolPage, uint32_t& container, uint32_t& containerPage);
  // One pool page of the table space; the backup kind reads it from its
  // image.
  virtual bool ReadDMSPage(uint32_t poolPage, DB2Page* page);

  // Fields of the object-table record; 0 without a record or beyond it.
  uint32_t GetDataExtA() const;
  uint32_t GetInxExtA() const;
  uint32_t GetLfExtA() const;
  uint32_t GetLbExtA() const;
  uint32_t GetLbaExtA() const;
  uint16_t GetInxObjState() const;
  uint16_t GetLfObjState() const;
  uint16_t GetLbObjState() const;
  uint16_t GetLbaObjState() const;
  uint16_t GetDataObjState() const;
  uint16_t GetDataPoolId() const;
  bool IsFirstLayout() const;
  const char* GetObjTabRecord() const { return m_apObjTab.get(); }
  size_t GetObjTabLength() const { return m_nObjTabLength; }

 protected:
  // Where the internal errors of LoadObjectTableRecord point: pool page 1
  // is no object-table extent map, the table's object-table extent lies
  // beyond it, the object-table page is no object-table data page.
  struct ErrorPoints {
    int map, extent, page;
  };
  // Finds the table's object-table record through pool page 1 and keeps a
  // copy of it; true when its data object is in use.
  bool LoadObjectTableRecord(unsigned short fid, const ErrorPoints& points);
  // Entry count of an extent map page, checked against the page; -1 for a
  // page that cannot hold its count.
  int64_t MapEntries(DB2Page& map, uint32_t poolPage);
  uint16_t Read16(size_t at) const;

 private:
  uint32_t Read32(size_t at) const;
  // Object page of the object whose first extent map page lies at anchor.
  bool ReadObjectPage(uint32_t anchor, uint32_t objectPage, DB2Page& page, bool checkPoolPage);
  void CloseContainers();
  void FreeContainers();

  auto_p<char> m_apObjTab;
  size_t m_nObjTabLength = 0;
  std::map<unsigned short, STableContainer*> m_Containers;
};

#endif
