/*
 * Hands out the factory that makes log catalogs: a replacement pointer when one is set, else a
 * built-in instance.
 */
#include "history/MetaInformerFactory.h"

#include "history/MetaInformer.h"

namespace {

MetaInformerFactory*& Current() {
  static MetaInformerFactory* current = nullptr;
  return current;
}

}  // namespace

MetaInformerFactory::~MetaInformerFactory() = default;

MetaInformer* MetaInformerFactory::Create(bool lite) { return new MetaInformer(lite); }

MetaInformerFactory& MetaInformerFactory::Get() {
  // Constructed on the first call even if a replacement is active.
  static MetaInformerFactory standard;
  MetaInformerFactory* f = Current();
  return f != nullptr ? *f : standard;
}

void MetaInformerFactory::Replace(MetaInformerFactory* factory) { Current() = factory; }
