#ifndef QEV_BACKUP_DB2BACKUPTABLESPACEENTRY_H
#define QEV_BACKUP_DB2BACKUPTABLESPACEENTRY_H

#include <cstdint>

#include <unicode/unistr.h>

#include "backup/BackupFormat.h"
#include "foundation/Object.h"

// One entry of a backup image's table-space list: name, id, kind (SMS or
// DMS), data type, used pages and number of containers. The stored name is
// 20 bytes, read up to its NUL or whole when it has none.
class DB2BackupTablespaceEntry : public Object {
 public:
  explicit DB2BackupTablespaceEntry(const BACKUP_TABLESPACE_LIST_ENTRY_V7* entry);
  explicit DB2BackupTablespaceEntry(const BACKUP_TABLESPACE_LIST_ENTRY_V8* entry);
  DB2BackupTablespaceEntry(const DB2BackupTablespaceEntry& that) = default;
  DB2BackupTablespaceEntry& operator=(const DB2BackupTablespaceEntry& that) = default;
  ~DB2BackupTablespaceEntry() override;

  void Dump(Registrator& reg) const override;

  icu::UnicodeString GetName() const { return m_strName; }
  uint32_t GetId() const { return m_nId; }
  uint32_t GetType() const { return m_nType; }
  uint32_t GetDatatype() const { return m_nDatatype; }
  uint32_t GetUsedPages() const { return m_nUsedPages; }
  uint32_t GetNumberOfContainers() const { return m_nContainers; }

  bool IsSMS() const { return m_nType == 1; }
  bool IsDMS() const { return m_nType == 2; }
  bool IsDatatypeAny() const { return m_nDatatype == 0; }
  bool IsDatatypeSysTmp() const { return m_nDatatype == 16; }
  bool IsDatatypeLong() const { return m_nDatatype == 32; }
  bool IsDatatypeUsrTmp() const { return m_nDatatype == 64; }

 private:
  template <class Entry>
  void Take(const Entry& entry);

  icu::UnicodeString m_strName;
  uint32_t m_nId = 0;
  uint32_t m_nType = 0;
  uint32_t m_nDatatype = 0;
  uint32_t m_nUsedPages = 0;
  uint32_t m_nContainers = 0;
};

#endif
