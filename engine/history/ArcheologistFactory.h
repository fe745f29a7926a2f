#ifndef QEV_HISTORY_ARCHEOLOGISTFACTORY_H
#define QEV_HISTORY_ARCHEOLOGISTFACTORY_H

#include <string>

class Archeologist;
class DB2CLIConnection;

// Where the engine's objects get their catalog-history trackers:
// Get().Create(...) builds a new Archeologist owned by the caller, with the
// constructor's arguments. A test replaces the factory to hand out trackers
// of its own; Replace(nullptr) restores the default. The replacement is not
// owned.
class ArcheologistFactory {
 public:
  virtual ~ArcheologistFactory();
  virtual Archeologist* Create(DB2CLIConnection& conn, short node, const std::string& sysStoragePath,
                               bool readOnly);

  static ArcheologistFactory& Get();
  static void Replace(ArcheologistFactory* factory);
};

#endif
