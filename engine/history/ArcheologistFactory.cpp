/*
 * Keeps one process-wide factory pointer that Replace() sets and Get() reads, falling back to a
 * built-in instance while it is null.
 */
#include "history/ArcheologistFactory.h"

#include "history/Archeologist.h"

namespace {

// Returns a reference to the pointer itself, so that Replace() can assign through the call.
ArcheologistFactory*& Current() {
  static ArcheologistFactory* current = nullptr;
  return current;
}

}  // namespace

ArcheologistFactory::~ArcheologistFactory() = default;

Archeologist* ArcheologistFactory::Create(DB2CLIConnection& conn, short node, const std::string& sysStoragePath,
                                          bool readOnly) {
  return new Archeologist(conn, node, sysStoragePath, readOnly);
}

ArcheologistFactory& ArcheologistFactory::Get() {
  static ArcheologistFactory standard;
  ArcheologistFactory* f = Current();
  return f != nullptr ? *f : standard;
}

void ArcheologistFactory::Replace(ArcheologistFactory* factory) { Current() = factory; }
