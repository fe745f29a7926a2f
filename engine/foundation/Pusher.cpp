/*
 * Appends bytes to a buffer that Grow enlarges by moving it, so pointers into it last only until
 * the next growth.
 */
#include "foundation/Pusher.h"

#include <cstring>
#include <new>

#include "foundation/Block.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"

QEV_REVISION(Pusher);

Pusher::Pusher(unsigned int n) { Grow(n); }

Pusher::~Pusher() { Clear(); }

void Pusher::Clear() {
  delete[] m_pData;
  m_pData = nullptr;
  m_nCapacity = 0;
  m_nSize = 0;
}

void Pusher::Reset() { m_nSize = 0; }

void Pusher::Grow(uint64_t n) {
  if (n <= m_nCapacity) return;
  if (n > UINT32_MAX) throw Exception("QEV0187E");
  // An empty pusher gets exactly n bytes; otherwise the capacity doubles, so 4096 becomes 16384
  // for n = 10000.
  uint64_t cap = m_nCapacity ? m_nCapacity : n;
  while (cap < n) cap *= 2;
  // The cut still leaves room for n, which was checked against the same limit.
  if (cap > UINT32_MAX) cap = UINT32_MAX;
  char* fresh = new (std::nothrow) char[static_cast<size_t>(cap)];
  if (!fresh) throw Exception("QEV0187E");
  if (m_nSize) memcpy(fresh, m_pData, m_nSize);
  delete[] m_pData;
  m_pData = fresh;
  m_nCapacity = static_cast<unsigned int>(cap);
}

void Pusher::PushGrowing(const void* p, unsigned int n) {
  if (n == 0) return;
  const char* src = static_cast<const char*>(p);
  if (m_pData && src >= m_pData && src < m_pData + m_nCapacity) {
    // Bytes of this pusher's own buffer: growing may move them.
    size_t at = static_cast<size_t>(src - m_pData);
    // The offset is taken first because Grow deletes the buffer src points into.
    Grow(static_cast<uint64_t>(m_nSize) + n);
    src = m_pData + at;
  } else {
    Grow(static_cast<uint64_t>(m_nSize) + n);
  }
  memmove(m_pData + m_nSize, src, n);
  m_nSize += n;
}

void Pusher::PushString(const std::string& s) {
  if (s.size() > UINT32_MAX) throw Exception("QEV0187E");
  unsigned int n = static_cast<unsigned int>(s.size());
  // Growing once for length and text means a failed allocation leaves no length without its bytes.
  Grow(static_cast<uint64_t>(m_nSize) + 4 + n);
  PushSize(n);
  Push(s.data(), n);
}

void Pusher::Push(const Block& b) {
  Grow(static_cast<uint64_t>(m_nSize) + 4 + b.GetSize());
  PushSize(b.GetSize());
  Push(b.GetPtr(), b.GetSize());
}
