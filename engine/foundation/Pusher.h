// A growable write buffer for packed structures: primitives are appended raw
// in the host's byte order (bool and char 1 byte, short 2, int and
// enumerations 4, a log sequence number 6), strings and blocks behind a 4-byte length. The packed form
// leaves it as a block: Block(pusher.GetSize(), pusher.GetBase()).
#ifndef QEV_FOUNDATION_PUSHER_H
#define QEV_FOUNDATION_PUSHER_H

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "foundation/SQLU_LSN.h"

class Block;

class Pusher {
 public:
  explicit Pusher(unsigned int n = 4096);
  ~Pusher();
  Pusher(const Pusher&) = delete;
  Pusher& operator=(const Pusher&) = delete;

  // Releases the buffer.
  void Clear();
  // Forgets what was written and keeps the buffer.
  void Reset();
  // Makes the capacity at least n bytes.
  void Grow(uint64_t n);
  // Forgets what was written from byte n on (nothing when n is past the end).
  void Truncate(unsigned int n) {
    if (n < m_nSize) m_nSize = n;
  }

  // Bytes that fit the room left are copied at once (they may lie in the
  // pusher's own buffer: without growing, nothing moves); others go the
  // way that grows the buffer first.
  void Push(const void* p, unsigned int n) {
    if (n <= m_nCapacity - m_nSize) {
      if (n != 0) std::memmove(m_pData + m_nSize, p, n);
      m_nSize += n;
      return;
    }
    PushGrowing(p, n);
  }
  // Makes room for n more bytes and counts them as written: the caller
  // writes them at the place returned (valid until the next push).
  char* Extend(unsigned int n) {
    if (n > m_nCapacity - m_nSize) Grow(static_cast<uint64_t>(m_nSize) + n);
    char* at = m_pData + m_nSize;
    m_nSize += n;
    return at;
  }
  void PushInt(int v) { Push(&v, 4); }
  void PushSize(unsigned int v) { Push(&v, 4); }
  void PushString(const std::string& s);
  void Push(const Block& b);

  char* GetBase() { return m_pData; }
  const char* GetBase() const { return m_pData; }
  unsigned int GetSize() const { return m_nSize; }
  unsigned int GetCapacity() const { return m_nCapacity; }
  char* GetPos() { return m_pData ? m_pData + m_nSize : nullptr; }

 private:
  void PushGrowing(const void* p, unsigned int n);

  char* m_pData = nullptr;
  unsigned int m_nCapacity = 0;
  unsigned int m_nSize = 0;
};

// The values a pusher and a shifter carry raw: integers up to 4 bytes and
// 4-byte enumerations. Wider integers are left out on purpose: the on-disk
// widths are fixed, whatever the width of long on the host.
template <class T>
concept PackedPrimitive = (std::is_integral_v<T> && sizeof(T) <= 4) ||
                          (std::is_enum_v<T> && sizeof(T) == 4);

template <PackedPrimitive T>
Pusher& PushPrimitive(Pusher& p, const T& v) {
  p.Push(&v, sizeof(T));
  return p;
}

template <PackedPrimitive T>
Pusher& operator<<(Pusher& p, const T& v) {
  return PushPrimitive(p, v);
}

// A log sequence number goes as its six bytes.
inline Pusher& operator<<(Pusher& p, const SQLU_LSN& lsn) {
  p.Push(lsn.lsnChar, sizeof lsn.lsnChar);
  return p;
}

#endif
