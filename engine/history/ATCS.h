// The alive-tables snapshot: every table of the live catalog with its
// identifiers, creation time, table spaces and full column structure, and
// every table space, read in three queries. The catalog history falls back
// on it for what the recovery log cannot tell.
//
// Each table is a CREATE TABLE history entry of its present form: action
// ha_CreateTable, zero URID, PLSN and RID, TID, FID, Creator, Name, tstamp
// (the creation time), the three table spaces and the columns in column
// order with their unique and primary-key constraints.
#ifndef QEV_HISTORY_ATCS_H
#define QEV_HISTORY_ATCS_H

#include <cstdint>
#include <map>
#include <memory>

#include "history/HistoryEntry.h"
#include "history/TSSEntry.h"
#include "logs/TIDFID.h"

class DB2CLIConnection;
class Registrator;

class ATCS {
 public:
  ATCS() = default;
  ~ATCS() { Clear(); }
  ATCS(const ATCS&) = delete;
  ATCS& operator=(const ATCS&) = delete;

  // Replaces the snapshot with the catalog as it is now. A database error,
  // or a catalog time stamp that cannot be read ("QEV0443E"), leaves what
  // was stored before it and propagates.
  void Init(DB2CLIConnection* conn);
  void Clear();

  // The table's or table space's entry, or null. Valid until the next Init
  // or Clear.
  const HistoryEntry* Get(const TIDFID& id) const;
  const HistoryEntry* Get(int tid, int fid) const { return Get(TIDFID(tid, fid)); }
  const TSSEntry* Get(int tsid) const;

  void Dump(Registrator& reg) const;

  const std::map<TIDFID, std::unique_ptr<HistoryEntry>>& Tables() const { return TGS; }
  const std::map<uint32_t, std::unique_ptr<TSSEntry>>& Tablespaces() const { return TSS; }

 private:
  std::map<TIDFID, std::unique_ptr<HistoryEntry>> TGS;
  std::map<uint32_t, std::unique_ptr<TSSEntry>> TSS;
};

#endif
