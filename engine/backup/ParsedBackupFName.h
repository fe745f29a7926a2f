#ifndef QEV_BACKUP_PARSEDBACKUPFNAME_H
#define QEV_BACKUP_PARSEDBACKUPFNAME_H

#include <string>

// One session file name of a disk backup taken apart:
//   <dir>/<alias>.<type>.<instance>.NODEnnnn.CATNnnnn.<yyyymmddhhmmss>.<sequence>
// The fields are taken from the right, so an alias holding periods stays
// whole; a name without a directory part is refused.
class ParsedBackupFName {
 public:
  ParsedBackupFName();
  explicit ParsedBackupFName(const std::string& path);

  // Not parsed, texts empty, node, catalog node and sequence -1, time 0;
  // the type stays.
  void Reset();
  // False (with the fields taken so far) when the name does not follow the
  // scheme.
  bool Parse(const std::string& path);

  bool IsParsed() const { return m_bParsed; }
  const std::string& GetPath() const { return m_strPath; }
  const std::string& GetDirectory() const { return m_strDirectory; }
  const std::string& GetInstance() const { return m_strInstance; }
  const std::string& GetAlias() const { return m_strAlias; }
  short GetType() const { return m_nType; }
  short GetNode() const { return m_nNode; }
  short GetCatalogNode() const { return m_nCatalogNode; }
  // The start of the backup, read as local time.
  long GetTimestamp() const { return m_tTimestamp; }
  short GetSequence() const { return m_nSequence; }

 private:
  bool m_bParsed = false;
  std::string m_strPath;
  std::string m_strDirectory;
  std::string m_strInstance;
  std::string m_strAlias;
  short m_nType = -1;
  short m_nNode = -1;
  short m_nCatalogNode = -1;
  long m_tTimestamp = 0;
  short m_nSequence = -1;
};

#endif
