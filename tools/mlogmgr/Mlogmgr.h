#ifndef QEV_MLOGMGR_MLOGMGR_H
#define QEV_MLOGMGR_MLOGMGR_H

// The mlogmgr program: builds or extends the minilogs of the tables its
// filters select (the default), lists the minilog catalog (-I), or writes
// redo or undo SQL from the minilogs (-q). Report lines reach the console
// through the console listener.
class Mlogmgr {
 public:
  // The options string of the command line.
  static const char* const c_szOptions;
  // The whole program; its exit code: 0 after a run, -h or -v, 1 after any
  // failure or an interrupted run.
  static int Main(int argc, const char* const* argv);
};

#endif
