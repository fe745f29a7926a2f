// A read cursor over the unread bytes of a block (or any viewed bytes) for
// packed structures. Every read is checked first: a shifter never reads
// outside the bytes it views. The viewed bytes are not owned; they must
// outlive the shifter and stay unchanged while it reads.
#ifndef QEV_FOUNDATION_SHIFTER_H
#define QEV_FOUNDATION_SHIFTER_H

#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Block.h"
#include "foundation/Pusher.h"

class Shifter {
 public:
  Shifter() = default;
  explicit Shifter(const Block& b);
  ~Shifter();

  void Assign(unsigned int n, const void* p);
  // Throws unless at least n bytes remain.
  void CheckSize(unsigned int n) const;

  void ShiftTo(void* p, unsigned int n);
  int ShiftInt();
  unsigned int ShiftSize();
  std::string ShiftString();
  // The next length-prefixed item where it lies, without a copy.
  std::string_view ShiftView();
  Block ShiftBlock();
  void Jump(unsigned int n);

  const char* GetPos() const { return m_pPos; }
  unsigned int GetSize() const { return m_nRemaining; }
  unsigned int GetTotal() const { return m_nTotal; }

 private:
  [[noreturn]] static void ThrowTooBig(unsigned int wanted, unsigned int left);
  unsigned int TakeLength();

  const char* m_pStart = nullptr;
  const char* m_pPos = nullptr;
  unsigned int m_nTotal = 0;
  unsigned int m_nRemaining = 0;
};

template <PackedPrimitive T>
Shifter& operator>>(Shifter& s, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    // Any non-zero byte reads as true; a bool never holds another value.
    unsigned char c;
    s.ShiftTo(&c, 1);
    v = c != 0;
  } else {
    s.ShiftTo(&v, sizeof(T));
  }
  return s;
}

inline Shifter& operator>>(Shifter& s, SQLU_LSN& lsn) {
  s.ShiftTo(lsn.lsnChar, sizeof lsn.lsnChar);
  return s;
}

#endif
