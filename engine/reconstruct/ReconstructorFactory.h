#ifndef QEV_RECONSTRUCT_RECONSTRUCTORFACTORY_H
#define QEV_RECONSTRUCT_RECONSTRUCTORFACTORY_H

class Archeologist;
class BackupManager;
class DB2CLIConnection;
class Reconstructor;

// Where the reports get their row reconstructors: Get().Create(...) builds
// a new Reconstructor, owned by the caller, from the constructor's
// arguments. A test replaces the factory to count the reconstructors a
// pass makes or to hand out ones with scripted base rows; Replace(nullptr)
// restores the default. The replacement is not owned.
class ReconstructorFactory {
 public:
  virtual ~ReconstructorFactory();
  virtual Reconstructor* Create(DB2CLIConnection* connection, Archeologist* history, short node,
                                BackupManager* backups, long recordTime);

  static ReconstructorFactory& Get();
  static void Replace(ReconstructorFactory* factory);
};

#endif
