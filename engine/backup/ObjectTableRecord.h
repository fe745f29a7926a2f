#ifndef QEV_BACKUP_OBJECTTABLERECORD_H
#define QEV_BACKUP_OBJECTTABLERECORD_H

// A view of the object table record of a DMS table, as extraction reads it:
// the data, long-field and LOB object descriptors in the first layout
// ("OBJTAB00" and a NUL at bytes 6-14) or the second (any other bytes).
// A field that lies beyond the record reads as 0.
//
// An object exists when its descriptor has a non-zero object id and a
// non-zero state: the objects of one table carry the table's id whether
// they exist or not, so the id alone does not tell.

#include <cstdint>
#include <cstring>

#include "db2access/TablespaceFormat.h"

class ObjectTableRecord {
 public:
  ObjectTableRecord(const unsigned char* record, uint32_t length)
      : m_pRecord(record), m_nLength(record != nullptr ? length : 0) {}

  bool IsVersion7() const { return objtab::IsFirstLayout(m_pRecord, m_nLength); }

  uint16_t GetDataState() const { return U16(IsVersion7() ? 32 : 28); }
  uint32_t GetDataExtentAnchor() const { return U32(IsVersion7() ? 24 : 12); }
  uint32_t GetDataPoolPage0() const { return U32(IsVersion7() ? 28 : 20); }

  uint16_t GetLfPoolId() const { return U16(68); }
  uint16_t GetLfObjectId() const { return U16(70); }
  uint32_t GetLfExtentAnchor() const { return U32(72); }
  uint32_t GetLfPoolPage0() const { return U32(76); }
  uint16_t GetLfState() const { return U16(80); }
  bool HasLf() const { return GetLfObjectId() != 0 && GetLfState() != 0; }

  uint16_t GetLobPoolId() const { return U16(92); }
  uint16_t GetLobObjectId() const { return U16(94); }
  uint32_t GetLobExtentAnchor() const { return U32(96); }
  uint32_t GetLobPoolPage0() const { return U32(IsVersion7() ? 100 : 104); }
  uint16_t GetLobState() const { return U16(IsVersion7() ? 104 : 112); }
  bool HasLob() const { return GetLobObjectId() != 0 && GetLobState() != 0; }

 private:
  uint16_t U16(uint32_t at) const {
    uint16_t v = 0;
    if (at + sizeof v <= m_nLength) std::memcpy(&v, m_pRecord + at, sizeof v);
    return v;
  }
  uint32_t U32(uint32_t at) const {
    uint32_t v = 0;
    if (at + sizeof v <= m_nLength) std::memcpy(&v, m_pRecord + at, sizeof v);
    return v;
  }

  const unsigned char* m_pRecord;
  uint32_t m_nLength;
};

#endif
