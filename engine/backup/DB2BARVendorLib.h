#ifndef QEV_BACKUP_DB2BARVENDORLIB_H
#define QEV_BACKUP_DB2BARVENDORLIB_H

#include <sqluvend.h>

#include <string>

#include "backup/XlateMedia.h"

class SharedLib;

// One session of a backup vendor library (TSM or another vendor's), loaded
// by path at run time and called through the DB2 backup vendor interface.
// Every failure is a return code of the vendor, never an exception:
//   0 success, 21 more data, 22 end of the media (no data in this call),
//   23 end of the media (data in this call); anything else is an error.
// The stream's own codes: 30 nothing done yet.
class DB2BARVendorLib : public XlateMedia {
 public:
  enum {
    RC_OK = 0,
    RC_MORE_DATA = 21,
    RC_END_NO_DATA = 22,
    RC_END_WITH_DATA = 23,
    RC_NOTHING_DONE = 30,
    NO_SESSION = 1000,
    LOG_TRANSFER_SIZE = 4096,
    PAGE_SIZE = 4096
  };

  DB2BARVendorLib();
  // Unloads the library; a session still open is not ended (Close first).
  ~DB2BARVendorLib() override;
  DB2BARVendorLib(const DB2BARVendorLib&) = delete;
  DB2BARVendorLib& operator=(const DB2BARVendorLib&) = delete;

  // Starts reading the archived log object `file` of a database (session 1,
  // 4096-byte transfers). The library must export db2VendorQueryApiVersion,
  // sqluvint and sqluvget. True when the vendor starts the session.
  bool Open(std::string library, std::string database, std::string alias, std::string file);
  // Starts reading session `session` of a backup image. The library path is
  // prefix + library; db2version is DB2's 8-character version text
  // (SQLvvrrm); type "0" database, "3" table-space backup; timestamp 14
  // digits; bufferPages of 4096 bytes per transfer; the TSM texts may be
  // empty. True when the vendor starts the session.
  bool Open(unsigned long session, std::string library, std::string prefix, std::string db2version,
            std::string type, std::string instance, std::string database, std::string alias,
            std::string timestamp, unsigned long bufferPages, std::string tsmNode, std::string tsmPassword,
            std::string tsmOwner, std::string tsmManagementClass, unsigned long node);

  // Reads up to n bytes: the count the vendor transferred when it answered
  // 0, 21 or 23, else 0.
  long Read(char* buffer, long n) override;
  // Writes n bytes; the vendor's return code.
  int Write(const char* buffer, long n);
  long GetReadCount() override { return m_nReadCount; }
  long GetWriteCount() const { return m_nWriteCount; }
  // Ends the session with the vendor (0 commit, 1 abort); the last return
  // code. The library stays loaded.
  int Close(int action) override;

  int GetRC() override { return m_nRC; }
  Return_code GetVendorReturnCode() const { return m_ReturnCode; }
  bool IsBad() override;
  bool IsAtEof() const { return m_nRC == RC_END_NO_DATA || m_nRC == RC_END_WITH_DATA; }
  bool IsOpen() override { return m_nSession != NO_SESSION; }
  // The loader's text when the library could not be loaded or lacks an
  // entry point.
  const std::string& GetLoadError() const { return m_strLoadError; }

 private:
  // Loads the library and looks up the entry points; false (library
  // released) when it cannot be loaded or lacks what a session needs.
  bool Load(const std::string& path, bool needQueryVersion);
  void ReleaseLibrary();
  void ClearRecords();
  // Starts the session described by m_Info; keeps the return code.
  bool Start(unsigned long session);

  SharedLib* m_pLib = nullptr;
  int m_nRC = RC_NOTHING_DONE;
  db2VendorQueryApiVersion_fn m_pQueryApiVersion = nullptr;
  sqluvint_fn m_pInit = nullptr;
  sqluvget_fn m_pGet = nullptr;
  sqluvput_fn m_pPut = nullptr;
  sqluvend_fn m_pEnd = nullptr;
  sqluvdel_fn m_pDelete = nullptr;
  unsigned int m_nSession = NO_SESSION;
  Init_output m_InitOut;
  Data m_Data;
  Return_code m_ReturnCode;
  long m_nReadCount = 0;
  long m_nWriteCount = 0;
  std::string m_strLoadError;

  // The session description and the texts it points to; they live as long
  // as the session.
  Init_input m_InitIn;
  DB2_info m_Info;
  std::string m_strDB2Id, m_strVersion, m_strRelease, m_strLevel, m_strAction, m_strFile, m_strInstance,
      m_strType, m_strDatabase, m_strAlias, m_strTimestamp, m_strSequence, m_strTsmNode, m_strTsmPassword,
      m_strTsmOwner, m_strTsmClass;
};

#endif
