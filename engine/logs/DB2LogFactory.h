#ifndef QEV_LOGS_DB2LOGFACTORY_H
#define QEV_LOGS_DB2LOGFACTORY_H

class DB2Log;

// Where the engine's objects get their log readers: Get().Create() builds a
// new DB2Log owned by the caller. A test replaces the factory to hand out
// readers of its own (a scripted log); Replace(nullptr) restores the default.
// The replacement is not owned.
class DB2LogFactory {
 public:
  virtual ~DB2LogFactory();
  virtual DB2Log* Create();

  static DB2LogFactory& Get();
  static void Replace(DB2LogFactory* factory);
};

#endif
