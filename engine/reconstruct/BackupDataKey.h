#ifndef QEV_RECONSTRUCT_BACKUPDATAKEY_H
#define QEV_RECONSTRUCT_BACKUPDATAKEY_H

#include <cstdint>

// The key of one long value read from a backup image: table space, table,
// row, the backup's time and a number the caller chooses.
// Raw form, 18 bytes in host order: table-space id (u32), table id (u32),
// RID (u32), backup time (s32), number (u16).
class BackupDataKey {
 public:
  enum { RAW_SIZE = 18 };

  // Every field zero.
  BackupDataKey();
  BackupDataKey(unsigned long tid, unsigned long fid, unsigned long rid, long timestamp, unsigned short number);

  static unsigned int GetSize() { return RAW_SIZE; }
  void GetRawData(char* out) const;
  void SetRawData(const char* in);

  uint32_t GetTID() const { return m_nTID; }
  uint32_t GetFID() const { return m_nFID; }
  uint32_t GetRID() const { return m_nRID; }
  int32_t GetTimestamp() const { return m_nTimestamp; }
  unsigned short GetNumber() const { return m_nNumber; }
  void SetNumber(unsigned short number) { m_nNumber = number; }

  // Table space, table and RID as unsigned numbers, then the backup time as
  // a signed number, then the number.
  bool operator<(const BackupDataKey& other) const;
  bool operator>(const BackupDataKey& other) const { return other < *this; }
  bool operator==(const BackupDataKey& other) const;

 private:
  uint32_t m_nTID;
  uint32_t m_nFID;
  uint32_t m_nRID;
  int32_t m_nTimestamp;
  uint16_t m_nNumber;
};

#endif
