#ifndef QEV_DB2ACCESS_DB2FILESMSTABLE_H
#define QEV_DB2ACCESS_DB2FILESMSTABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "db2access/DB2SMSTable.h"

class DB2LogRecord;

// A table held in loose files of the SMS layout, outside any database: a
// copy of a table's data file (with its index, long-field and LOB files
// beside it) opened from one path, or a set of container directories with
// the geometry given by the caller. It reads and writes pages like a live
// SMS table and changes rows of its data pages in memory until Save writes
// them back.
class DB2FileSMSTable : public DB2SMSTable {
 public:
  DB2FileSMSTable();
  ~DB2FileSMSTable() override;

  void Reset() override;
  bool Open(Tablespace*, unsigned short) override { return false; }
  bool Open(const char* path);
  bool Open(std::vector<std::string>& directories, uint32_t containers, uint32_t extentSize, uint32_t pageSize,
            unsigned short tablespaceId, unsigned short fid, uint32_t seed);
  void OpenFirstContainer(const std::string& base);
  void GetTableContainersPath(std::vector<std::string>& paths) override { paths = m_Directories; }
  int GetPageSize() override { return static_cast<int>(m_nPageSize); }
  int GetTID() override { return m_nTablespaceId; }
  bool GetTableName() override { return false; }

  bool ReadInxPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLfPage(DB2Page& page, uint32_t objectPage) override;
  bool ReadLOBAPage(DB2Page& page, uint32_t objectPage) override;

  bool GetIsIndex();
  bool GetIsLF();
  bool GetIsLOB();

  // Data-manager functions that change rows.
  enum EFunction {
    IF_DELETE_RECORD = 106,
    IF_FULL_MASKED_UPDATE_RECORD = 108,
    IF_PARTIAL_MASKED_UPDATE_RECORD = 114,
    IF_INSERT_RECORD = 118,
    IF_UPDATE_RECORD = 120
  };
  // Applies one data-manager log record to the pages in memory: inserts
  // and updates store their final image, deletes empty the slot, masked
  // updates XOR their mask over the row; other functions change nothing.
  bool ApplyLogRecord(DB2LogRecord* record);
  // The change a record asks for: an insert or update with its final image,
  // a delete, or a masked update (mask XORed over the old row from
  // maskOffset on).
  bool ApplyChange(unsigned short function, uint32_t rid, const char* image, uint32_t imageLength,
                   uint32_t maskOffset, const char* mask, uint32_t maskLength);
  bool InsertRecord(uint32_t rid, const char* data, uint32_t length);
  bool DeleteRecord(uint32_t rid);
  bool Save();

 protected:
  bool IsLive() const override { return false; }

 private:
  void FreePages();

  uint32_t m_nPageSize = 0;
  unsigned short m_nTablespaceId = 0xFFFF;
  std::vector<DB2TablePage*> m_Pages;
  std::vector<std::string> m_Directories;
};

#endif
