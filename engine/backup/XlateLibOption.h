#ifndef QEV_BACKUP_XLATELIBOPTION_H
#define QEV_BACKUP_XLATELIBOPTION_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "backup/XlateTablespaceMap.h"
#include "foundation/SQLU_LSN.h"

// The option block of a translated recovery: everything the translation
// library needs to know of the source image, the target image and database
// and the translated table spaces. It is written once, with operator<<, into
// the option file that the restore hands to the library as its vendor
// options; the program never reads it back.
//
// Stream form: numbers as their bytes in the host's order, nothing aligned,
// no header; a string is its byte count (32 bits) and its bytes; a string
// list is its count (32 bits) and each string. The order is that of the
// writer in XlateLibOption.cpp.
//
// The TSM password fields hold the password in the clear because the
// library reads it from the file: the file is created for its owner only
// and removed after the restore, and the password is never traced.
class XlateLibOption {
 public:
  // The thirteen values kept for each of the source and the target: the
  // instance and database they come from, as the library reads them for
  // images held by TSM or a vendor library.
  struct Side {
    std::string instPath;
    std::string db2Version;
    std::string dbType;
    std::string instance;
    std::string dbName;
    std::string alias;
    std::string time;
    uint32_t restBufSize = 0;
    std::string tsmNodeName;
    std::string tsmPassword;
    std::string tsmOwner;
    std::string tsmMgmtClass;
    uint32_t nodeNum = 0;
  };

  XlateLibOption() = default;
  XlateLibOption(const XlateLibOption&) = delete;
  XlateLibOption& operator=(const XlateLibOption&) = delete;
  virtual ~XlateLibOption();

#define QEV_XLATE_NUMBER(Name, member, Type) \
  void Set##Name(Type value) { member = value; } \
  Type Get##Name() const { return member; }
#define QEV_XLATE_TEXT(Name, member) \
  void Set##Name(const std::string& value) { member = value; } \
  void Get##Name(std::string& value) const { value = member; }
#define QEV_XLATE_SIDE(Suffix, side)                     \
  QEV_XLATE_TEXT(InstPath##Suffix, side.instPath)        \
  QEV_XLATE_TEXT(DB2Version##Suffix, side.db2Version)    \
  QEV_XLATE_TEXT(DBType##Suffix, side.dbType)            \
  QEV_XLATE_TEXT(Instance##Suffix, side.instance)        \
  QEV_XLATE_TEXT(DBName##Suffix, side.dbName)            \
  QEV_XLATE_TEXT(Alias##Suffix, side.alias)              \
  QEV_XLATE_TEXT(Time##Suffix, side.time)                \
  QEV_XLATE_NUMBER(RestBufSize##Suffix, side.restBufSize, uint32_t) \
  QEV_XLATE_TEXT(TSMNodeName##Suffix, side.tsmNodeName)  \
  QEV_XLATE_TEXT(TSMPassword##Suffix, side.tsmPassword)  \
  QEV_XLATE_TEXT(TSMOwner##Suffix, side.tsmOwner)        \
  QEV_XLATE_TEXT(TSMMgmtClass##Suffix, side.tsmMgmtClass) \
  QEV_XLATE_NUMBER(NodeNum##Suffix, side.nodeNum, uint32_t)

  QEV_XLATE_NUMBER(MediaTypeSrc, m_cMediaTypeSrc, unsigned char)
  QEV_XLATE_NUMBER(DBSeedSrc, m_nDBSeedSrc, uint32_t)
  QEV_XLATE_NUMBER(SessionsSrc, m_nSessionsSrc, uint32_t)
  QEV_XLATE_NUMBER(MediaTypeTgt, m_cMediaTypeTgt, unsigned char)
  QEV_XLATE_NUMBER(DBSeedTgt, m_nDBSeedTgt, uint32_t)
  QEV_XLATE_NUMBER(BackupBufferSizeTgt, m_nBackupBufferSizeTgt, uint32_t)
  QEV_XLATE_NUMBER(Sessions, m_nSessions, uint32_t)
  QEV_XLATE_SIDE(Src, m_Src)
  QEV_XLATE_SIDE(Tgt, m_Tgt)

#undef QEV_XLATE_SIDE
#undef QEV_XLATE_TEXT
#undef QEV_XLATE_NUMBER

  void SetLocalsSrc(const std::vector<std::string>& locations) { m_vLocalsSrc = locations; }
  void GetLocalsSrc(std::vector<std::string>& locations) const { locations = m_vLocalsSrc; }
  void SetLocalsTgt(const std::vector<std::string>& locations) { m_vLocalsTgt = locations; }
  void GetLocalsTgt(std::vector<std::string>& locations) const { locations = m_vLocalsTgt; }
  void SetCurrLSNTgt(const SQLU_LSN& lsn) { m_CurrLSNTgt = lsn; }
  void GetCurrLSNTgt(SQLU_LSN& lsn) const { lsn = m_CurrLSNTgt; }
  // Keeps a copy of the bytes.
  void SetLogBufferTgt(uint32_t size, const char* bytes);
  uint32_t GetLogBufferSizeTgt() const { return static_cast<uint32_t>(m_LogBufferTgt.size()); }
  const char* GetLogBufferTgt() const { return m_LogBufferTgt.data(); }
  void SetTablespaceMap(const std::vector<XlateTablespaceMap>& map) { m_vTablespaceMap = map; }
  void GetTablespaceMap(std::vector<XlateTablespaceMap>& map) const { map = m_vTablespaceMap; }

  void SetSource(const Side& side) { m_Src = side; }
  void SetTarget(const Side& side) { m_Tgt = side; }
  const Side& Source() const { return m_Src; }
  const Side& Target() const { return m_Tgt; }

 private:
  friend std::ostream& operator<<(std::ostream& out, const XlateLibOption& option);
  friend std::istream& operator>>(std::istream& in, XlateLibOption& option);

  unsigned char m_cMediaTypeSrc = 0;
  uint32_t m_nDBSeedSrc = 0;
  std::vector<std::string> m_vLocalsSrc;
  uint32_t m_nSessionsSrc = 0;
  unsigned char m_cMediaTypeTgt = 0;
  uint32_t m_nDBSeedTgt = 0;
  std::vector<std::string> m_vLocalsTgt;
  uint32_t m_nBackupBufferSizeTgt = 0;
  SQLU_LSN m_CurrLSNTgt{};
  std::vector<char> m_LogBufferTgt;
  std::vector<XlateTablespaceMap> m_vTablespaceMap;
  uint32_t m_nSessions = 0;
  Side m_Src;
  Side m_Tgt;
};

// The stream forms. The readers mirror the writers; a stream that ends
// early is left failed.
std::ostream& operator<<(std::ostream& out, const XlateLibOption& option);
std::ostream& operator<<(std::ostream& out, const XlateTablespaceMap& entry);
std::ostream& operator<<(std::ostream& out, const std::vector<std::string>& list);
std::istream& operator>>(std::istream& in, XlateLibOption& option);
std::istream& operator>>(std::istream& in, XlateTablespaceMap& entry);
std::istream& operator>>(std::istream& in, std::vector<std::string>& list);

#endif
