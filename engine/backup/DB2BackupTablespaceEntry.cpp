/*
 * Turns a table-space list entry of either image layout, V7 or V8, into one common form and prints
 * it. Both constructors hand the entry to Take, which copies the numbers and converts the name to
 * Unicode, so the object does not refer to the entry afterwards.
 */
#include "backup/DB2BackupTablespaceEntry.h"

#include <string>

#include "foundation/ConverterManager.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"

QEV_REVISION(DB2BackupTablespaceEntry);

DB2BackupTablespaceEntry::DB2BackupTablespaceEntry(const BACKUP_TABLESPACE_LIST_ENTRY_V7* entry) {
  // A null entry leaves the name empty and all numbers 0.
  if (entry != nullptr) Take(*entry);
}

DB2BackupTablespaceEntry::DB2BackupTablespaceEntry(const BACKUP_TABLESPACE_LIST_ENTRY_V8* entry) {
  if (entry != nullptr) Take(*entry);
}

DB2BackupTablespaceEntry::~DB2BackupTablespaceEntry() = default;

// One template serves both layouts because their fields are read under the same names.
template <class Entry>
void DB2BackupTablespaceEntry::Take(const Entry& entry) {
  const unsigned char* name = reinterpret_cast<const unsigned char*>(entry.name);
  // The length is bounded by the field, since a name that fills it has no NUL.
  const std::string bytes(entry.name, backupfmt::TextLength(name, sizeof entry.name));
  m_strName = ConverterManager::toUnicodeString(ConverterManager::DATABASE, bytes);
  m_nId = entry.id;
  m_nType = entry.type;
  m_nDatatype = entry.dataType;
  m_nUsedPages = entry.usedPages;
  m_nContainers = entry.containers;
}

void DB2BackupTablespaceEntry::Dump(Registrator& reg) const {
  reg.Write("DB2BackupTablespaceEntry::Dump(...) {\n");
  reg.NextLevel();
  reg.Write("Name: %s\n", ToString(m_strName, ConverterManager::CONSOLE).c_str());
  reg.Write("Type: %s\n", IsSMS() ? "SMS" : "DMS");
  // Each test compares the whole value, so a sum such as 48 (16 + 32) matches none and gets the
  // last text.
  const char* datatype = IsDatatypeAny()      ? "Any"
                         : IsDatatypeLong()   ? "Long"
                         : IsDatatypeSysTmp() ? "System Temporary"
                         : IsDatatypeUsrTmp() ? "User Temporary"
                                              : "Unknonw";
  reg.Write("Datatype: %s\n", datatype);
  reg.Write("Used Pages: %u\n", m_nUsedPages);
  reg.Write("Number of Containers: %u\n", m_nContainers);
  reg.PrevLevel();
  reg.Write("} DB2BackupTablespaceEntry::Dump\n");
}
