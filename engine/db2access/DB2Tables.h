#ifndef QEV_DB2ACCESS_DB2TABLES_H
#define QEV_DB2ACCESS_DB2TABLES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "db2access/DB2Page.h"
#include "db2access/DB2TablePage.h"
#include "foundation/Object.h"

class DB2BackupImage;
class DB2CLIConnection;
class DB2LogRecord;
class Table;
class Tablespace;
struct SFieldValue;

// The one object through which the system opens and reads a DB2 table,
// whatever holds it: a live database in a DMS or SMS table space, a backup
// image, or loose SMS-format files. It chooses the kind of table object,
// owns it together with its table space and passes every page, slot,
// long-field and description request on to it.
class DB2Tables : public Object {
 public:
  enum EKind { eNone = 0, eLiveDMS = 1, eLiveSMS = 2, eBackupDMS = 3, eBackupSMS = 4, eFileSMS = 5 };

  DB2Tables();
  ~DB2Tables() override;
  DB2Tables(const DB2Tables&) = delete;
  DB2Tables& operator=(const DB2Tables&) = delete;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  bool Open(DB2CLIConnection* connection, unsigned short tid, unsigned short fid);
  bool Open(DB2CLIConnection* connection, const icu::UnicodeString& schema, const icu::UnicodeString& name);
  bool Open(DB2BackupImage* image, unsigned short tid, unsigned short fid);
  bool Open(DB2BackupImage* image, const icu::UnicodeString& schema, const icu::UnicodeString& name);
  bool Open(const char* path);
  bool Open(std::vector<std::string>& directories, uint32_t containers, uint32_t extentSize, uint32_t pageSize,
            unsigned short tid, unsigned short fid, uint32_t seed);
  bool OpenTablespace(DB2CLIConnection* connection, unsigned short tid);
  bool OpenTablespace(DB2CLIConnection* connection, const icu::UnicodeString& tablespaceName);
  bool OpenTablespace(DB2BackupImage* image, unsigned short tid);

  bool GetInfoTableName(DB2CLIConnection* connection, const icu::UnicodeString& schema,
                        const icu::UnicodeString& name, icu::UnicodeString& tablespaceName, unsigned short& fid);
  bool GetInfoTableName(DB2BackupImage* image, const icu::UnicodeString& schema, const icu::UnicodeString& name,
                        unsigned short& tid, unsigned short& fid);

  // Visits the rows of a backup's catalog of tables (SYSIBM.SYSTABLES,
  // table 2 of table space 0) in page and slot order, each parsed with the
  // table's description; visit answers false to stop. False when the
  // catalog does not open or a row cannot be copied out.
  using CatalogVisitor = std::function<bool(bool parsed, const std::vector<SFieldValue*>& values)>;
  static bool ScanBackupCatalog(DB2BackupImage* image, const CatalogVisitor& visit);
  // A SMALLINT value; false for NULL or a value too short.
  static bool SmallintOf(const SFieldValue* value, int16_t& number);

  bool IsOpen() const { return m_bOpen; }
  int GetType() const { return m_nType; }
  int GetTbsType();
  bool Close();

  bool ReadDatPage(DB2TablePage& page, uint32_t objectPage);
  bool ReadInxPage(DB2Page& page, uint32_t objectPage);
  bool ReadLfPage(DB2Page& page, uint32_t objectPage);
  bool ReadLOBAPage(DB2Page& page, uint32_t objectPage);
  bool ReadLBPage(DB2Page& page, uint32_t block);
  bool WriteDatPage(DB2TablePage& page, bool lsnFlag, bool clearIndex);
  bool WriteInxPage(DB2Page& page, bool lsnFlag);
  bool WriteLfPage(DB2Page& page, uint32_t objectPage, bool lsnFlag);
  bool WriteLBPage(DB2Page& page, uint32_t block);
  bool WriteLOBAPage(DB2Page& page, bool lsnFlag);

  // Passed on to the table object; they need an open facade (without one
  // they throw the internal error).
  int GetTID();
  unsigned short GetFID();
  void GetTableContainersPath(std::vector<std::string>& paths);
  uint32_t GetContainers();
  void SetContainers(uint32_t n);
  uint32_t GetExtentSize();
  void SetExtentSize(uint32_t n);
  uint32_t GetDBSeed();
  void SetDBSeed(uint32_t seed);
  uint32_t GetPageCount();
  unsigned short GetSlotCount(uint32_t page);
  bool GetDatPage(uint32_t page, DB2TablePage& target);
  unsigned short GetSlotSize(uint32_t page, int slot);
  bool GetSlotImage(uint32_t page, int slot, char* buffer, size_t size);
  std::vector<char> GetSlotImage(uint32_t page, int slot);
  bool GetLFImage(uint32_t position, uint32_t length, char* target);
  SQLD_TDESCREC* GetTableDescription();
  bool PrepareToUnload();
  bool FinalizeUnload();
  bool PrepareToLoad();
  bool FinalizeLoad();

  // Only for the file kind; false for every other kind.
  bool ApplyLogRecord(DB2LogRecord* record);
  bool Save();

  Table* GetTable() const { return m_pTable; }
  Tablespace* GetTablespace() const { return m_pTablespace; }

 private:
  // Makes and opens the table object of the held table space's kind.
  bool OpenTable(unsigned short fid, const icu::UnicodeString* schema, const icu::UnicodeString* name);
  // Opens a table space of the kind on the source and holds it.
  template <class Kind, class Source, class Key>
  bool HoldTablespace(Source* source, const Key& key, bool traceFailure);
  // Replaces the table space; a table of the old one goes first, as it refers to it.
  void AdoptTablespace(Tablespace* tablespace);
  Table& Held();

  Table* m_pTable = nullptr;
  Tablespace* m_pTablespace = nullptr;
  int m_nType = eNone;
  bool m_bOpen = false;
};

// Copies a backup table (kind 3 or 4) into a writable table (kind 2 or 5)
// page by page: data, index and long-field pages, each object until its
// first page that does not read. True when every page read was written;
// false for other kinds or at the first failed write.
bool SaveTableTo(DB2Tables& source, DB2Tables& target, bool lsnFlag, bool clearIndex);

#endif
