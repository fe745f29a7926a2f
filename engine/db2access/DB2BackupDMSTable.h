#ifndef QEV_DB2ACCESS_DB2BACKUPDMSTABLE_H
#define QEV_DB2ACCESS_DB2BACKUPDMSTABLE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db2access/DB2DMSTable.h"

class DB2BackupImage;

// A table of a DMS table space inside a backup image. It finds the table's
// object-table record as the live DMS table does, but every page comes from
// the image (the table space's pool pages, by pool page number); the first
// extent map page of each object is read once and kept. It never writes and
// holds no open files.
class DB2BackupDMSTable : public DB2DMSTable {
 public:
  DB2BackupDMSTable();
  ~DB2BackupDMSTable() override;

  // Drops the kept extent map pages, then the table's reset.
  void Reset() override;
  void Dump(Registrator& reg) const override;
  bool Open(Tablespace* tablespace, unsigned short fid) override;
  bool Close() override { return true; }
  // A table in an image has no container paths: empties the list.
  void GetTableContainersPath(std::vector<std::string>& paths) override;

  bool ReadDatPage(DB2TablePage& page, uint32_t objectPage) override;
  bool ReadInxPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLfPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLOBAPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLBPage(DB2Page& page, uint32_t objectPage) override;

  // The stored seed, else the seed of the image's media header (its read
  // may throw "QEV0103E").
  uint32_t GetDBSeed() override;
  bool ReadPoolPage(DB2TablePage& page, uint32_t poolPage) override { return ReadDMSPage(poolPage, &page); }
  // True when the table has its identifier and a table space; nothing opens.
  bool FileOpen() override;
  // The names are whatever the opener set.
  bool GetTableName() override { return true; }
  bool ReadDMSPage(uint32_t poolPage, DB2Page* page) override;

  DB2BackupImage* GetBackupImage() const;

 private:
  enum EObject { eData, eIndex, eLongField, eLobAlloc, eLob, eObjects };
  // Object page of an object through its kept extent map page; refuseZero
  // refuses an extent the map leaves out (entry 0).
  bool ReadObject(EObject object, uint32_t anchor, uint32_t objectPage, DB2Page& page, bool refuseZero);

  std::unique_ptr<DB2Page> m_Maps[eObjects];
};

#endif
