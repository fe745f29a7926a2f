#ifndef QEV_HISTORY_METAINFORMERFACTORY_H
#define QEV_HISTORY_METAINFORMERFACTORY_H

class MetaInformer;

// Where the engine's objects get their log catalogs: Get().Create(lite)
// builds a new MetaInformer owned by the caller. A test replaces the
// factory to hand out catalogs of its own; Replace(nullptr) restores the
// default. The replacement is not owned.
class MetaInformerFactory {
 public:
  virtual ~MetaInformerFactory();
  virtual MetaInformer* Create(bool lite);

  static MetaInformerFactory& Get();
  static void Replace(MetaInformerFactory* factory);
};

#endif
