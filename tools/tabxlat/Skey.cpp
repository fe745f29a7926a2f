/*
 * Orders option keys by ordinal number for the map in CommandLine, which can look them up under
 * szInitString because names are not compared.
 */
#include "tabxlat/Skey.h"

#include "foundation/Exception.h"
#include "foundation/Revisor.h"

QEV_REVISION(Skey);

const char* const szInitString = "Nothing";

namespace {

void MustBeNumbered(const Skey& a, const Skey& b) {
  if (a.m_nIndex == -1 || b.m_nIndex == -1) throw Exception("QEV0183E");
}

}  // namespace

bool operator<(const Skey& a, const Skey& b) {
  MustBeNumbered(a, b);
  return a.m_nIndex < b.m_nIndex;
}

bool operator>(const Skey& a, const Skey& b) {
  MustBeNumbered(a, b);
  return a.m_nIndex > b.m_nIndex;
}
