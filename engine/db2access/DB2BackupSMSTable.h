#ifndef QEV_DB2ACCESS_DB2BACKUPSMSTABLE_H
#define QEV_DB2ACCESS_DB2BACKUPSMSTABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "db2access/Table.h"

class DB2BackupImage;

// A table of an SMS table space inside a backup image: each of its objects
// (data, index, long field) is a run of backup objects of its own, and a
// page is found in the image by its place in its object. Reads data, index
// and long-field pages; LOB objects of SMS tables are not read from images.
// Never writes and holds no open files.
class DB2BackupSMSTable : public Table {
 public:
  DB2BackupSMSTable();
  ~DB2BackupSMSTable() override;

  void Dump(Registrator& reg) const override;
  // The table open, then: an image is needed, and data page 0 of the table
  // must be in it.
  bool Open(Tablespace* tablespace, unsigned short fid) override;
  bool Close() override { return true; }
  void GetTableContainersPath(std::vector<std::string>& paths) override;

  bool ReadDatPage(DB2TablePage& page, uint32_t objectPage) override;
  bool ReadInxPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLfPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLOBAPage(DB2Page&, uint32_t) override { return false; }
  bool ReadLBPage(DB2Page&, uint32_t) override { return false; }
  bool WriteDatPage(DB2TablePage&, bool, bool) override { return false; }
  bool WriteInxPage(DB2Page&, bool) override { return false; }
  bool WriteLfPage(DB2Page&, uint32_t, bool) override { return false; }
  bool WriteLBPage(DB2Page&, uint32_t) override { return false; }
  bool WriteLOBAPage(DB2Page&, bool) override { return false; }

  // The stored seed, else the seed of the image's media header.
  uint32_t GetDBSeed() override;
  bool FileOpen() override;
  // Names set by the opener stay; an image of DB2 version 7 names the
  // table's objects ("SCHEMA.TABLE"), one of version 8 does not (true, the
  // names stay empty).
  bool GetTableName() override;
  // Appends the table's table space.
  void CheckSplitAcross(std::vector<unsigned short>& tablespaces) override;

  // A page of one of the table's objects (backup object types 0 data, 1
  // index, 2 long field) by its place in the object.
  bool ReadSourcePage(uint32_t objectPage, unsigned char objectType, DB2Page* page);
  DB2BackupImage* GetBackupImage() const;
};

#endif
