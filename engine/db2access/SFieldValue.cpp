/*
 * Allocates and recycles the buffers behind parsed column values. Give clears each value and keeps
 * it with its buffer, Take hands it out again, and Allocate then reuses that buffer when it is
 * large enough, which saves heap calls from row to row.
 */
#include "db2access/SFieldValue.h"

#include <cstring>

#include "foundation/Revisor.h"

QEV_REVISION(SFieldValue);

char* SFieldValue::Allocate(size_t n) {
  // A request for 0 bytes still gets one, so pchValue is not null for an empty value.
  const size_t bytes = n == 0 ? 1 : n;
  if (apValue.owned() && apValue.get() != nullptr && nCapacity >= bytes) {
    std::memset(apValue.get(), 0, bytes);
  } else {
    apValue.release();
    apValue.set(new char[bytes]());
    nCapacity = bytes;
  }
  pchValue = apValue.get();
  return pchValue;
}

void SFieldValue::Clear() {
  Field = SQLD_COLUMN_DESCR{};
  nSize = 0;
  pchValue = nullptr;
  bNULL = false;
  if (!apValue.owned()) {
    apValue.release();
    nCapacity = 0;
  }
}

namespace {

// Values kept, and the largest buffer kept with one.
constexpr size_t kSpareValues = 256;
// 256 kept values of at most 2048 bytes each bound the spare buffers at 512 KB.
constexpr size_t kSpareBuffer = 2048;

}  // namespace

FieldValuePool::~FieldValuePool() {
  for (SFieldValue* v : m_spare) delete v;
}

SFieldValue* FieldValuePool::Take() {
  if (m_spare.empty()) return new SFieldValue;
  SFieldValue* v = m_spare.back();
  m_spare.pop_back();
  return v;
}

void FieldValuePool::Give(std::vector<SFieldValue*>& values) {
  for (SFieldValue*& v : values) {
    if (v == nullptr) continue;
    if (m_spare.size() >= kSpareValues) {
      delete v;
    } else {
      v->Clear();
      if (v->nCapacity > kSpareBuffer) {
        v->apValue.release();
        v->nCapacity = 0;
      }
      m_spare.push_back(v);
    }
    v = nullptr;
  }
  values.clear();
}
