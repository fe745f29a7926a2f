/*
 * Decides the order of replay attempts for one update. An explicit direction gives a single
 * attempt or an exception; otherwise the bars are applied first, then a missing forward base, and
 * record counts matter only while both sides remain open.
 */
#include "reconstruct/ReplayPlan.h"

#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(ReplayPlan);

namespace {

constexpr long kNow = 0x7fffffff;

[[noreturn]] void BothBarred(const char* why, unsigned short tid, unsigned short fid, const std::string& urid) {
  Reg.Write("CHECKPOINT AT %s:%d: %s\n", __FILE__, __LINE__, why);
  Exception e("QEV0145E", static_cast<int>(tid), static_cast<int>(fid));
  e.AddParm(urid.c_str());
  throw e;
}

}  // namespace

std::vector<ReplayPlan::Attempt> ReplayPlan::Choose(int direction, long R, long A, long B, bool forwardBarred,
                                                    bool backwardBarred, const Counter& count, long now,
                                                    unsigned short tid, unsigned short fid,
                                                    const std::string& urid) {
  const Attempt forward{true, A};
  const Attempt backward{false, B};
  if (direction == 2) {
    if (backwardBarred) throw Exception("QEV0147E");
    return {backward};
  }
  if (direction == 1) {
    if (forwardBarred) throw Exception("QEV0146E");
    return {forward};
  }
  if (forwardBarred && backwardBarred) BothBarred("die: bRollBackNotAllowed && bRollForwardNotAllowed", tid, fid, urid);
  if (backwardBarred) {
    // Forward is the only way left here, and a time of 0 means it has no base to start from.
    if (A == 0) BothBarred("die: bRollBackNotAllowed && tsRollForward == TIME_BEGIN_UNIX_EPOCH", tid, fid, urid);
    return {forward};
  }
  if (forwardBarred) return {backward};
  // Both ways open: the side with fewer records to replay first; a tie
  // goes forward.
  if (A == 0) return {backward, forward};
  // With R = 100, A = 40, B = kNow and now = 130, backward counts 100 to 130 and forward 40 to
  // 100; results of 5 and 9 put backward first.
  const long end = B == kNow ? now : B;
  // Without a counter both counts are 0, and the tie goes forward.
  const int nB = count ? count(R, end) : 0;
  const int nF = count ? count(A, R) : 0;
  if (nB < nF) return {backward, forward};
  return {forward, backward};
}
