#ifndef QEV_RECONSTRUCT_SRECOUTPARAMS_H
#define QEV_RECONSTRUCT_SRECOUTPARAMS_H

#include <string>

class LongDataKey;
template <class Key>
class DataManager;

// The output parameters a log record carries for the formatting of its long
// values: what kind of operation the record is, where the rebuilt values
// are kept and how much of each to show.
struct SRecOutParams {
  // Operation kinds.
  enum { OP_INSERT = 0, OP_DELETE = 1, OP_UPDATE = 2 };

  int nOperation = OP_INSERT;
  std::string strDatabase;
  std::string strWorkPath;
  bool bLongOutput = true;
  int nLongSize = -1;  // bytes of a long value to show; -1 for all
  DataManager<LongDataKey>* pLFDataManager = nullptr;   // LONG VARCHAR values; not owned
  DataManager<LongDataKey>* pLOBDataManager = nullptr;  // LOB values; not owned

  // The defaults above, field by field: every log record resets its
  // parameters, and building a fresh structure costs two strings each time.
  void Reset() {
    nOperation = OP_INSERT;
    strDatabase.clear();
    strWorkPath.clear();
    bLongOutput = true;
    nLongSize = -1;
    pLFDataManager = nullptr;
    pLOBDataManager = nullptr;
  }
};

#endif
