#ifndef QEV_DB2ACCESS_HISTORYDATA_H
#define QEV_DB2ACCESS_HISTORYDATA_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <db2ApiDf.h>

// An owned copy of one recovery-history entry, to keep in containers, copy,
// and save to and load from a file. The entry's last log sequence number,
// its entry identifier and its event result are not kept.
class HistoryData {
 public:
  HistoryData();
  HistoryData(const HistoryData& other);
  // A copy of a DB2 entry: each text with the length DB2 reports, never
  // more than its buffer holds; the filled table-space names.
  explicit HistoryData(const db2HistoryData& entry);
  ~HistoryData();

  HistoryData& operator=(const HistoryData& other);
  // Replaces the whole contents by a copy of the DB2 entry.
  HistoryData& operator=(const db2HistoryData& entry);
  bool operator==(const HistoryData& other) const = default;

  // The saved form: strings as a 32-bit length and the bytes, numbers in
  // the host's byte order. False at the first failed write.
  bool Unload(FILE* f) const;
  // Replaces the contents by a saved form. False at the first failed or
  // short read or a negative count; what was read so far stays.
  bool Open(FILE* f);

  // The text DB2 placed in a member: its output length, cut to the buffer's
  // size; empty without a buffer.
  static std::string TextOf(const db2Char& member);

  std::string m_strHistDataID;
  std::string m_strObjectPart;
  std::string m_strEndTime;
  std::string m_strFirstLog;
  std::string m_strLastLog;
  std::string m_strID;
  std::string m_strTableQualifier;
  std::string m_strTableName;
  std::string m_strLocation;
  std::string m_strComment;
  std::string m_strCommandText;
  std::vector<std::string> m_vTablespaces;
  std::int32_t m_nAllocTablespaces = 0;
  std::int32_t m_nUsedTablespaces = 0;
  char m_cOperation = 0;
  char m_cObject = 0;
  char m_cOptype = 0;
  char m_cStatus = 0;
  char m_cDeviceType = 0;

 private:
  void Clear();
  // The ten text members from the object part to the command text, in the
  // order of the saved form.
  std::array<std::string*, 10> Texts();
  std::array<const std::string*, 10> Texts() const;
};

#endif
