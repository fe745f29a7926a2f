#ifndef QEV_DB2ACCESS_DB2BACKUPTABLESPACE_H
#define QEV_DB2ACCESS_DB2BACKUPTABLESPACE_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "db2access/Tablespace.h"

class DB2BackupImage;
class DB2Page;

// A table space as a DB2 backup image describes it: identity, kind, sizes,
// range map and container control blocks all come from the table space's
// stored pool control block in the image's initial data. The backup tables
// read their pages through it from the image; it also tells which other
// table spaces the objects of a DMS table space reach into and how many
// tables the backup's catalog gives it.
class DB2BackupTablespace : public Tablespace {
 public:
  DB2BackupTablespace();
  // Keeps the image and fills the table space from the block.
  DB2BackupTablespace(DB2BackupImage* image, const SQLB_POOL_CB_ON_DISK& block);
  DB2BackupTablespace(const DB2BackupTablespace& that);
  ~DB2BackupTablespace() override;

  // The table-space reset alone: the image stays.
  void Reset() override;
  void Dump(Registrator& reg) const override;
  Tablespace& operator=(const Tablespace& that) override;
  virtual DB2BackupTablespace& operator=(const DB2BackupTablespace& that);

  // The table space of the identifier in the image; false (nothing
  // changed) without an image or when the image does not describe it.
  bool Open(DB2BackupImage* image, unsigned short tid);
  DB2BackupImage* GetBackupImage() const { return m_pImage; }

  int GetType() override { return m_nType; }
  int GetPageSize() override { return m_nPageSize; }
  int GetExtentSize() override { return m_nExtentSize; }
  int GetContainers() override { return m_nContainers; }
  // A backup has no container query records.
  SQLB_TBSCONTQRY_DATA* GetContainer(unsigned short) override { return nullptr; }
  bool GetContPool(uint32_t container, SQLB_POOLCONT_CB& cb) override;
  std::vector<TBS_RANGE*>* GetTbsMap() override { return &m_Map; }

  // Writes the page as the given pool page into the open container files,
  // placed by the range map; false for an SMS table space or a page, a
  // container or a file that cannot be had.
  bool WriteDMSTablespacePage(uint32_t poolPage, DB2Page& page, std::vector<FILE*>& files);

  // The number of rows of the backup's catalog (SYSIBM.SYSTABLES, table
  // space 0, table 2) that name this table space; 0 when the catalog cannot
  // be opened, a row cannot be read or does not parse.
  int GetTablespaceTable();

  // Appends to the list every other table space that the object-table
  // records of this DMS table space name, following each new one in turn.
  // Nothing for an SMS table space. Throws "QEV0171E" without an image,
  // when the object table's header or extent map page cannot be read, or a
  // named table space is not in the image.
  void CheckSplitAcross(std::vector<unsigned short>& tablespaces);

  // The image of a backup table space; null for any other table space.
  static DB2BackupImage* ImageOf(Tablespace* tablespace);
  // The seed of the image's media header (its read may throw "QEV0103E"),
  // kept in the table's seed: the database seed of a backup table.
  static uint32_t SeedOf(Tablespace* tablespace, int64_t& seed);

  // The first element of the list with the identifier; null when none.
  static DB2BackupTablespace* Find(std::vector<DB2BackupTablespace>& list, unsigned long tid);

 private:
  void Fill(const SQLB_POOL_CB_ON_DISK& block);

  DB2BackupImage* m_pImage = nullptr;
};

// True for a table space of the identifier.
struct FindTablespaceByTID {
  unsigned long tid;
  explicit FindTablespaceByTID(unsigned long id) : tid(id) {}
  bool operator()(const DB2BackupTablespace& tablespace) const {
    return static_cast<unsigned long>(tablespace.GetTID()) == tid;
  }
};

#endif
