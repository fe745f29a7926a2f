/*
 * Chooses who builds new backup managers: Get reads the shared pointer afresh at each call and
 * returns the factory that Replace stored there, or a built-in one when it is null.
 */
#include "backup/BackupManagerFactory.h"

#include "backup/BackupManager.h"

namespace {

BackupManagerFactory*& Current() {
  static BackupManagerFactory* current = nullptr;
  return current;
}

}  // namespace

BackupManagerFactory::~BackupManagerFactory() = default;

BackupManager* BackupManagerFactory::Create() { return new BackupManager(); }

BackupManagerFactory& BackupManagerFactory::Get() {
  static BackupManagerFactory standard;
  BackupManagerFactory* f = Current();
  return f != nullptr ? *f : standard;
}

void BackupManagerFactory::Replace(BackupManagerFactory* factory) { Current() = factory; }
