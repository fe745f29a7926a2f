/*
 * Builds, packs and orders the store key of one long value; GetRawData and SetRawData must keep
 * the same byte offsets, because a key is rebuilt from the bytes the other one wrote.
 */
#include "reconstruct/LongDataKey.h"

#include <cstring>

LongDataKey::LongDataKey() : m_URID(ZeroLSN), m_LSN(ZeroLSN), m_bPost(false), m_nColumn(0) {}

LongDataKey::LongDataKey(SQLU_LSN urid, SQLU_LSN lsn, bool post, unsigned short column)
    : m_URID(urid), m_LSN(lsn), m_bPost(post), m_nColumn(column) {}

void LongDataKey::GetRawData(char* out) const {
  std::memcpy(out, m_URID.lsnChar, 6);
  std::memcpy(out + 6, m_LSN.lsnChar, 6);
  out[12] = m_bPost ? 1 : 0;
  std::memcpy(out + 13, &m_nColumn, 2);
}

void LongDataKey::SetRawData(const char* in) {
  std::memcpy(m_URID.lsnChar, in, 6);
  std::memcpy(m_LSN.lsnChar, in + 6, 6);
  m_bPost = in[12] != 0;
  std::memcpy(&m_nColumn, in + 13, 2);
}

bool LongDataKey::operator<(const LongDataKey& o) const {
  if (m_URID != o.m_URID) return m_URID < o.m_URID;
  if (m_LSN != o.m_LSN) return m_LSN < o.m_LSN;
  // The flags differ here, so testing this key's flag is enough: if it is clear, the other's is
  // set and this key sorts first.
  if (m_bPost != o.m_bPost) return !m_bPost;
  return m_nColumn < o.m_nColumn;
}

bool LongDataKey::operator==(const LongDataKey& o) const {
  return m_URID == o.m_URID && m_LSN == o.m_LSN && m_bPost == o.m_bPost && m_nColumn == o.m_nColumn;
}
