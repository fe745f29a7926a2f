#ifndef QEV_DB2ACCESS_TABLESPACE_H
#define QEV_DB2ACCESS_TABLESPACE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "db2access/TablespaceFormat.h"
#include "foundation/Object.h"

struct SQLB_TBSCONTQRY_DATA;

// A DB2 table space as the rest of the system sees it: identifier, name,
// kind (1 SMS, 2 DMS), page and extent size, containers and, for DMS, the
// range map that stripes the pool's extents over the containers with one
// control block per container. The live and the backup table spaces derive
// from it; the tables read their pages through it.
class Tablespace : public Object {
 public:
  Tablespace();
  Tablespace(const Tablespace& that);
  ~Tablespace() override;

  // The base reset: name emptied, identifier and sizes -1, type 0, ranges
  // deleted; the container pool stays.
  void Reset() override = 0;
  void Dump(Registrator& reg) const override;

  virtual int GetType() = 0;
  virtual int GetPageSize() = 0;
  virtual int GetExtentSize() = 0;
  virtual int GetContainers() = 0;
  virtual SQLB_TBSCONTQRY_DATA* GetContainer(unsigned short i) = 0;
  virtual bool GetContPool(uint32_t container, SQLB_POOLCONT_CB& cb) = 0;
  virtual std::vector<TBS_RANGE*>* GetTbsMap() = 0;
  virtual icu::UnicodeString GetTalespaceName() const { return m_strName; }
  virtual Tablespace& operator=(const Tablespace& that);

  int GetTID() const { return m_nTID; }

  // Container and container page of a DMS pool page. False (outputs
  // untouched) for another kind of table space, an extent size of 0, a page
  // that no range of the map holds, or a range that cannot place it.
  bool CalcPageAddress(uint32_t page, uint32_t& contPage, uint32_t& cont);
  // The same arithmetic on a given map, without the kind check and trace.
  static bool MapPage(const std::vector<TBS_RANGE*>& map, uint32_t extentSize, uint32_t page, uint32_t& contPage,
                      uint32_t& cont);

 protected:
  // Builds the map and the container control blocks from a stored pool
  // control block: the range entries and the first `containers` packed
  // container records, replacing what the table space held. Every count, stride, container number and
  // record is checked against the block first; a damaged block throws
  // "QEV0641E" naming `source` and changes nothing.
  void LoadPoolBlock(const SQLB_POOL_CB_ON_DISK& block, uint32_t containers, const std::string& source);
  void ClearMap();

  icu::UnicodeString m_strName;
  int32_t m_nTID = -1;
  int32_t m_nType = 0;
  int32_t m_nPageSize = -1;
  int32_t m_nExtentSize = -1;
  int32_t m_nContainers = -1;
  std::vector<TBS_RANGE*> m_Map;
  std::vector<SQLB_POOLCONT_CB> m_ContPool;
};

// Unpacks the packed container record at `from` into `to` (all 308 bytes
// cleared first, the 52 fixed bytes and the path copied) and returns the
// next packed record. `end` bounds the packed record: a record whose path
// has no NUL before it, or a path longer than the path field holds, gives
// null and leaves `to` cleared.
const unsigned char* CopyPoolContCB(SQLB_POOLCONT_CB* to, const unsigned char* from, const unsigned char* end);

// Object-table page and slot of a DMS table's record by its object
// identifier and the page size; outputs untouched for a page size other
// than 2048, 4096, 8192, 16384 or 32768.
void CalcDmsTbsOtrRid(uint32_t fid, uint32_t pageSize, uint32_t& page, uint32_t& slot);

// Writes an object-table record of `length` bytes to the trace; fields that
// lie beyond the record read as 0.
void RegObjTAB(const void* record, size_t length);

#endif
