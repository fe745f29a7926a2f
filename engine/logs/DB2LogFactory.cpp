/*
 * Hands out the factory that makes log readers: a default one, built on first use, unless a
 * replacement pointer has been set.
 */
#include "logs/DB2LogFactory.h"

#include "logs/DB2Log.h"

namespace {

DB2LogFactory*& Current() {
  static DB2LogFactory* current = nullptr;
  return current;
}

}  // namespace

DB2LogFactory::~DB2LogFactory() = default;

DB2Log* DB2LogFactory::Create() { return new DB2Log(); }

DB2LogFactory& DB2LogFactory::Get() {
  static DB2LogFactory standard;
  DB2LogFactory* f = Current();
  return f != nullptr ? *f : standard;
}

void DB2LogFactory::Replace(DB2LogFactory* factory) { Current() = factory; }
