/*
 * Builds one table-space record with its names cut to fixed fields, and prints it.
 */
#include "history/TSSEntry.h"

#include <cstring>

#include "foundation/Registrator.h"
#include "foundation/TimeStamps.h"

namespace {

template <size_t N>
void CopyCut(char (&field)[N], const char* text) {
  // The zero fill leaves the last byte as terminator, as strncpy writes at most N - 1; null text
  // gives an empty name.
  std::memset(field, 0, N);
  if (text != nullptr) std::strncpy(field, text, N - 1);
}

}  // namespace

TSSEntry::TSSEntry(int tsid, long ctime, uint32_t pageSize, const char* tbspace, const char* ngname)
    : TSID(tsid), CTime(ctime), PageSize(pageSize) {
  CopyCut(Tbspace, tbspace);
  CopyCut(NGName, ngname);
}

void TSSEntry::Dump(Registrator& reg) const {
  reg.Write("%d: ts:'%s' ng:'%s' pg:%d ct:%s\n", TSID, Tbspace, NGName, static_cast<int>(PageSize),
            tstamp2str(CTime, 1).c_str());
}
