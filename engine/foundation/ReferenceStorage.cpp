/*
 * Turns a position in the list into the target's own record number and forwards the read, with
 * both reads passing through Target(), which throws when no target is set or the position lies
 * past the list.
 */
#include "foundation/ReferenceStorage.h"

#include <climits>

#include "foundation/Exception.h"
#include "foundation/Storage.h"
#include "foundation/Revisor.h"

QEV_REVISION(ReferenceStorage);

ReferenceStorage::ReferenceStorage(Storage* target) : m_pTarget(target) {}

ReferenceStorage::~ReferenceStorage() { Close(); }

void ReferenceStorage::Attach(Storage* target) {
  // The list goes too, since its numbers refer to records of the former target.
  Close();
  m_pTarget = target;
}

void ReferenceStorage::Close() {
  m_pTarget = nullptr;
  m_refs.clear();
}

void ReferenceStorage::AddReference(unsigned int record) { m_refs.push_back(record); }

int ReferenceStorage::Target(unsigned int i) const {
  if (!m_pTarget) throw Exception("QEV0317E", static_cast<int>(i));
  if (i >= m_refs.size()) throw Exception("QEV0316E", static_cast<int>(i));
  // A number beyond the target's range fails there as an invalid index.
  unsigned int r = m_refs[i];
  return r > static_cast<unsigned int>(INT_MAX) ? -1 : static_cast<int>(r);
}

void ReferenceStorage::ReadBlock(unsigned int i, Block* block, long* time) {
  int r = Target(i);
  m_pTarget->ReadBlock(r, block, time);
}

long ReferenceStorage::GetTime(unsigned int i) {
  int r = Target(i);
  return m_pTarget->GetTime(r);
}
