/*
 * Builds, compares and serialises the key of a long value. GetRawData and SetRawData must agree on
 * each offset and width, since one reads back what the other wrote. The caller supplies a buffer
 * of at least RAW_SIZE bytes.
 */
#include "reconstruct/BackupDataKey.h"

#include <cstring>
#include <tuple>

#include "foundation/Revisor.h"

QEV_REVISION(BackupDataKey);

BackupDataKey::BackupDataKey() : m_nTID(0), m_nFID(0), m_nRID(0), m_nTimestamp(0), m_nNumber(0) {}

BackupDataKey::BackupDataKey(unsigned long tid, unsigned long fid, unsigned long rid, long timestamp,
                             unsigned short number)
    : m_nTID(static_cast<uint32_t>(tid)),
      m_nFID(static_cast<uint32_t>(fid)),
      m_nRID(static_cast<uint32_t>(rid)),
      m_nTimestamp(static_cast<int32_t>(timestamp)),
      m_nNumber(number) {}

void BackupDataKey::GetRawData(char* out) const {
  // Copied field by field because the object may carry padding that the 18 bytes leave out; memcpy
  // also accepts an unaligned buffer.
  std::memcpy(out, &m_nTID, 4);
  std::memcpy(out + 4, &m_nFID, 4);
  std::memcpy(out + 8, &m_nRID, 4);
  std::memcpy(out + 12, &m_nTimestamp, 4);
  std::memcpy(out + 16, &m_nNumber, 2);
}

void BackupDataKey::SetRawData(const char* in) {
  std::memcpy(&m_nTID, in, 4);
  std::memcpy(&m_nFID, in + 4, 4);
  std::memcpy(&m_nRID, in + 8, 4);
  std::memcpy(&m_nTimestamp, in + 12, 4);
  std::memcpy(&m_nNumber, in + 16, 2);
}

bool BackupDataKey::operator<(const BackupDataKey& o) const {
  // The first differing field decides: with equal ids, time -1 sorts before time 0, whatever the
  // numbers.
  return std::tie(m_nTID, m_nFID, m_nRID, m_nTimestamp, m_nNumber) <
         std::tie(o.m_nTID, o.m_nFID, o.m_nRID, o.m_nTimestamp, o.m_nNumber);
}

bool BackupDataKey::operator==(const BackupDataKey& o) const {
  return m_nTID == o.m_nTID && m_nFID == o.m_nFID && m_nRID == o.m_nRID && m_nTimestamp == o.m_nTimestamp &&
         m_nNumber == o.m_nNumber;
}
