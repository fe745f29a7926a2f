#ifndef QEV_LOGS_XACTION_H
#define QEV_LOGS_XACTION_H

#include <unicode/unistr.h>

#include <vector>

#include "foundation/SQLU_LSN.h"
#include "logs/XActionState.h"
#include "logs/XRecInfo.h"

class Storage;

// One open transaction of the splitter: its records packed in a private
// store, one entry per record in arrival order, and its bookkeeping. The
// splitter creates and frees the store; copies of an XAction share the
// store pointer and never free it.
struct XAction {
  XAction() = default;
  explicit XAction(const SQLU_LSN& urid) : URID(urid) { State.URID = urid; }

  // A copy of the authorisation id; empty unless a record carried one.
  icu::UnicodeString GetAuthID() const { return AuthID; }

  SQLU_LSN URID{};
  Storage* pStorage = nullptr;    // not owned by the structure
  std::vector<XRecInfo> Records;  // ascending by LSN
  XActionState State;
  icu::UnicodeString AuthID;
};

// Transactions compare by their URID alone.
inline bool operator<(const XAction& a, const XAction& b) { return a.URID < b.URID; }
inline bool operator>(const XAction& a, const XAction& b) { return a.URID > b.URID; }
inline bool operator==(const XAction& a, const XAction& b) { return a.URID == b.URID; }
inline bool operator!=(const XAction& a, const XAction& b) { return a.URID != b.URID; }

#endif
