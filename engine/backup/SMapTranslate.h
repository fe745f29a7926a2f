#ifndef QEV_BACKUP_SMAPTRANSLATE_H
#define QEV_BACKUP_SMAPTRANSLATE_H

#include <cstdint>
#include <utility>
#include <vector>

// One translated table space of a translated recovery: its id in the source
// image and in the target database, and the (source FID, target FID) pair of
// each mapped table, in translation-map order.
struct SMapTranslate {
  uint32_t nSourceTid = 0;
  uint32_t nTargetTid = 0;
  std::vector<std::pair<uint16_t, uint16_t>> vFids;
};

// The record of a source table space.
struct FindTid {
  uint32_t tid;
  explicit FindTid(uint32_t t) : tid(t) {}
  bool operator()(const SMapTranslate& record) const { return record.nSourceTid == tid; }
};

// The pair of a source FID.
struct FindFids {
  uint16_t fid;
  explicit FindFids(uint16_t f) : fid(f) {}
  bool operator()(const std::pair<uint16_t, uint16_t>& pair) const { return pair.first == fid; }
};

#endif
