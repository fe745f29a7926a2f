// A view of another storage through a list of its record numbers, so that a
// selection of records reads like a storage of its own without copies. The
// target is not owned and must outlive the view.
#ifndef QEV_FOUNDATION_REFERENCESTORAGE_H
#define QEV_FOUNDATION_REFERENCESTORAGE_H

#include <vector>

#include "foundation/Object.h"

class Block;
class Storage;

class ReferenceStorage : public Object {
 public:
  explicit ReferenceStorage(Storage* target = nullptr);
  ~ReferenceStorage() override;

  void Attach(Storage* target);
  void Close();
  void AddReference(unsigned int record);
  unsigned int GetNumRecords() const { return static_cast<unsigned int>(m_refs.size()); }
  void ReadBlock(unsigned int i, Block* block, long* time);
  long GetTime(unsigned int i);

 private:
  int Target(unsigned int i) const;

  Storage* m_pTarget = nullptr;
  std::vector<unsigned int> m_refs;
};

#endif
