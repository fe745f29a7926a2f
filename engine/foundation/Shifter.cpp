/*
 * Reads packed fields off the front of a byte range held elsewhere, moving the position forward
 * and the remaining count down by the same amount, so that the two together describe the unread
 * tail. TakeLength vouches for the bytes behind a length word, which lets the string, view and
 * block readers build their result first and step over it afterwards.
 */
#include "foundation/Shifter.h"

#include "foundation/Exception.h"
#include "foundation/Revisor.h"

QEV_REVISION(Shifter);

Shifter::Shifter(const Block& b) { Assign(b.GetSize(), b.GetPtr()); }

Shifter::~Shifter() { Assign(0, nullptr); }

void Shifter::Assign(unsigned int n, const void* p) {
  m_pStart = static_cast<const char*>(p);
  m_pPos = m_pStart;
  // A null pointer makes the range empty whatever n says, so a later read throws instead of
  // touching null.
  m_nTotal = p ? n : 0;
  m_nRemaining = m_nTotal;
}

void Shifter::ThrowTooBig(unsigned int wanted, unsigned int left) {
  Exception e("requested data size is too big (%u > %u)");
  e.AddParm(static_cast<int>(wanted));
  e.AddParm(static_cast<int>(left));
  throw e;
}

void Shifter::CheckSize(unsigned int n) const {
  if (n > m_nRemaining) ThrowTooBig(n, m_nRemaining);
}

void Shifter::Jump(unsigned int n) {
  CheckSize(n);
  m_pPos += n;
  m_nRemaining -= n;
}

void Shifter::ShiftTo(void* p, unsigned int n) {
  CheckSize(n);
  if (n) memcpy(p, m_pPos, n);
  m_pPos += n;
  m_nRemaining -= n;
}

int Shifter::ShiftInt() {
  int v;
  ShiftTo(&v, 4);
  return v;
}

unsigned int Shifter::ShiftSize() {
  unsigned int v;
  ShiftTo(&v, 4);
  return v;
}

unsigned int Shifter::TakeLength() {
  // The length word and the bytes it announces are checked before anything
  // is consumed.
  CheckSize(4);
  uint32_t len;
  memcpy(&len, m_pPos, 4);
  // CheckSize(4) keeps this subtraction from wrapping, as len + 4 could: with 10 bytes left, a len
  // of 7 fails against 6.
  if (len > m_nRemaining - 4) ThrowTooBig(len, m_nRemaining - 4);
  m_pPos += 4;
  m_nRemaining -= 4;
  return len;
}

std::string Shifter::ShiftString() {
  unsigned int len = TakeLength();
  std::string s(m_pPos, len);
  Jump(len);
  return s;
}

std::string_view Shifter::ShiftView() {
  unsigned int len = TakeLength();
  std::string_view view(m_pPos, len);
  Jump(len);
  return view;
}

Block Shifter::ShiftBlock() {
  unsigned int len = TakeLength();
  Block b(len, m_pPos);
  Jump(len);
  return b;
}
