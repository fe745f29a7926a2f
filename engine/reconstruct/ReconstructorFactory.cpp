/*
 * Hands out reconstructors through one process-wide factory pointer; while Replace has set none,
 * Get() answers a built-in factory.
 */
#include "reconstruct/ReconstructorFactory.h"

#include "reconstruct/Reconstructor.h"

namespace {

ReconstructorFactory*& Current() {
  static ReconstructorFactory* current = nullptr;
  return current;
}

}  // namespace

ReconstructorFactory::~ReconstructorFactory() = default;

Reconstructor* ReconstructorFactory::Create(DB2CLIConnection* connection, Archeologist* history, short node,
                                            BackupManager* backups, long recordTime) {
  return new Reconstructor(connection, history, node, backups, recordTime);
}

ReconstructorFactory& ReconstructorFactory::Get() {
  static ReconstructorFactory standard;
  ReconstructorFactory* f = Current();
  return f != nullptr ? *f : standard;
}

// Only the address is kept, so the factory must stay alive until another call replaces it.
void ReconstructorFactory::Replace(ReconstructorFactory* factory) { Current() = factory; }
