// One table space of the live catalog as the alive-tables snapshot keeps
// it: identifier, creation time, page size, name and node group.
#ifndef QEV_HISTORY_TSSENTRY_H
#define QEV_HISTORY_TSSENTRY_H

#include <cstdint>

class Registrator;

struct TSSEntry {
  // The names are cut to their fields (18 and 17 bytes) and terminated.
  TSSEntry(int tsid, long ctime, uint32_t pageSize, const char* tbspace, const char* ngname);

  // "<id>: ts:'<name>' ng:'<group>' pg:<page size> ct:<creation time>".
  void Dump(Registrator& reg) const;

  int32_t TSID;
  long CTime;  // seconds since 1970
  uint32_t PageSize;
  char Tbspace[19];
  char NGName[18];
};

#endif
