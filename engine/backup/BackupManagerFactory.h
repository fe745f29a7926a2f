#ifndef QEV_BACKUP_BACKUPMANAGERFACTORY_H
#define QEV_BACKUP_BACKUPMANAGERFACTORY_H

class BackupManager;

// Where the engine's objects get their backup managers: Get().Create()
// builds a new, empty BackupManager owned by the caller. A test replaces
// the factory to hand out managers of its own; Replace(nullptr) restores
// the default. The replacement is not owned.
class BackupManagerFactory {
 public:
  virtual ~BackupManagerFactory();
  virtual BackupManager* Create();

  static BackupManagerFactory& Get();
  static void Replace(BackupManagerFactory* factory);
};

#endif
