/*
 * Replays the log once to rebuild many masked updates together. Each distinct row gets a running
 * image, seeded from the backup image when one is given, and the later changes to that row are
 * applied to it as the walk delivers them. When a target is met, the running image is copied out
 * just before and just after its change.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "foundation/Revisor.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogRecord.h"
#include "reconstruct/Reconstructor.h"
#include "reconstruct/ReplayWalk.h"

QEV_REVISION(ReconstructorBatch);

namespace {

using RowKey = std::tuple<unsigned short, unsigned short, uint32_t>;

RowKey KeyOf(const DB2LogRecord& r) { return RowKey(r.GetTablespaceId(), r.GetTableId(), r.GetRID()); }

// The state of one row during the pass.
struct RowState {
  std::vector<char> image = std::vector<char>(Reconstructor::IMAGE_SIZE, 0);
  uint16_t size = 0;
  bool known = false;
  bool damaged = false;
  SQLU_LSN pageLSN = ZeroLSN;
};

}  // namespace

std::vector<Reconstructor::MaskedImages> Reconstructor::RollForwardMany(DB2BackupImage* image,
                                                                        const std::vector<DB2LogRecord*>& targets) {
  std::vector<MaskedImages> results(targets.size());
  m_nRecordsRead = 0;
  if (targets.empty()) return results;
  const long A = m_tBase;
  long end = m_tRecord;
  std::map<RowKey, RowState> rows;
  // Targets by identity (URID, PrevTranLSN).
  std::map<std::pair<SQLU_LSN, SQLU_LSN>, size_t> pending;
  CacheImageSlots(image);
  for (size_t i = 0; i < targets.size(); ++i) {
    DB2LogRecord* t = targets[i];
    // Targets must differ in this pair: a repeated one would take over the index of the earlier
    // one, whose result then stays unknown.
    pending[{t->GetRawURID(), t->GetRawPrevTranLSN()}] = i;
    auto [it, added] = rows.try_emplace(KeyOf(*t));
    if (added && image != nullptr) {
      bool found = false;
      m_pRecord = t;
      it->second.known = ReadImageRow(image, it->second.image.data(), it->second.size, it->second.pageLSN, found,
                                      "Reconstructor::RollForward:Table.Open(m_pBImage, %d, %d)\n");
    }
  }
  ReplayWalk walk(OpenLog(A, end, m_nStartALFID));
  long commitTime = 0;
  while (!pending.empty() && walk.NextTransaction(commitTime)) {
    if (commitTime <= A) continue;
    for (int i = 0; i < walk.Count(); ++i) {
      DB2LogRecord& rec = walk.Record(i);
      if (!ReplayWalk::IsRowChange(rec)) continue;
      auto row = rows.find(KeyOf(rec));
      if (row == rows.end()) continue;
      RowState& s = row->second;
      // The base row already holds changes up to its page LSN, and an XOR mask applied a second
      // time would cancel itself. With a page LSN of 500, records at 480 and 500 are skipped and
      // one at 520 is applied.
      if (s.pageLSN != ZeroLSN && !(s.pageLSN < rec.GetRawLSN())) continue;
      auto target = pending.find({rec.GetRawURID(), rec.GetRawPrevTranLSN()});
      if (target != pending.end()) {
        MaskedImages& out = results[target->second];
        out.before.assign(s.image.begin(), s.image.begin() + s.size);
        pending.erase(target);
        // Works on a copy of the flag, so the result counts as known only if the row was known
        // before the target's own change.
        bool known = s.known;
        s.damaged = s.damaged || !ApplyForward(rec, s.image.data(), s.size, known);
        out.after.assign(s.image.begin(), s.image.begin() + s.size);
        out.known = s.known && !s.damaged;
        continue;
      }
      if (!ReplayWalk::IsUsable(rec)) continue;
      s.damaged = s.damaged || !ApplyForward(rec, s.image.data(), s.size, s.known);
    }
  }
  m_nRecordsRead = walk.RecordsRead();
  return results;
}
