#ifndef QEV_RECONSTRUCT_REPLAYPLAN_H
#define QEV_RECONSTRUCT_REPLAYPLAN_H

#include <functional>
#include <string>
#include <vector>

// The replays a masked update is rebuilt by, in the order they are tried:
// the choice between rolling forward from the earlier base (time A, 0 for
// none) and rolling back from the later one (time B, 0x7fffffff for the
// live table), given what the catalog history bars and, when both ways are
// open, the number of log records each side has to replay.
class ReplayPlan {
 public:
  struct Attempt {
    bool forward;
    long baseTime;
    bool operator==(const Attempt& o) const { return forward == o.forward && baseTime == o.baseTime; }
  };
  // Log records between two times (the log catalog's count).
  using Counter = std::function<int(long from, long to)>;

  // The attempts for the direction (1 forward, 2 backward, any other value
  // automatic). Throws "QEV0147E" (backward asked and barred), "QEV0146E"
  // (forward asked and barred) or "QEV0145E" with the table space, the
  // table and the URID text (automatic and no way open).
  static std::vector<Attempt> Choose(int direction, long recordTime, long forwardBase, long backwardBase,
                                     bool forwardBarred, bool backwardBarred, const Counter& count, long now,
                                     unsigned short tid, unsigned short fid, const std::string& urid);
};

#endif
