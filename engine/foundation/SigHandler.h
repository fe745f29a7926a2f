#ifndef QEV_FOUNDATION_SIGHANDLER_H
#define QEV_FOUNDATION_SIGHANDLER_H

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <utility>

// The process-wide exit flag: set, every record loop and file read stops as
// soon as it can. Set by the signal handler on an interrupt or termination
// signal and by the bridge's cancel call; lock-free, so a signal handler may
// write it.
extern std::atomic<bool> g_bExitSignalReceived;
static_assert(std::atomic<bool>::is_always_lock_free, "the exit flag must be lock-free");

// The handler for SIGTERM, SIGINT, SIGHUP and SIGQUIT. The first SIGINT or
// SIGTERM sets the exit flag, the second and third are only traced, the
// fourth ends the process; SIGHUP and SIGQUIT end it at once. The end is
// "execution terminated." on standard error and exit status 1, after the
// files named with AddExitFile are removed.
// It only touches the flag, its counter, the trace file and standard error,
// all with async-signal-safe calls.
extern "C" void sig_handler(int sig);

// A host process that owns the signals (the Java VM that loads the bridge)
// defines this to return true; the engine then installs no handler of its
// own and leaves the host's in place. The tools do not define it.
extern "C" bool qev_host_owns_signals() __attribute__((weak));

// Constructing one clears the exit flag and installs sig_handler, unless the
// host owns the signals. The engine holds one, sighandler_autostart, built
// when it is loaded.
class SigHandler {
 public:
  explicit SigHandler(int unused);

  // Installs sig_handler for the four signals.
  static void Install();
  // Names the file the handler appends its trace line to (null or "NULL":
  // none). Taken from REGISTRATOR_FILE when a SigHandler is constructed.
  static void SetTraceFile(const char* path);

  // Files the end by signal removes (unlink(2)) before the process ends: a
  // run's temporary files, named here beforehand because the handler can
  // build no name. AddExitFile keeps a copy of the path and returns its
  // slot for RemoveExitFile; -1 when every slot is taken or the path is
  // too long (that file then stays after such an end). A slot is taken
  // and given back by the thread that runs the files' owner.
  static int AddExitFile(const char* path);
  static void RemoveExitFile(int slot);
};

extern SigHandler sighandler_autostart;

// Starts f on a thread that takes no signal (it inherits the mask it is
// created with: all blocked), so signals go to the threads that handle
// them; std::system_error when no thread can be had.
template <class F>
std::thread ThreadWithoutSignals(F&& f) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread thread(std::forward<F>(f));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
}

#endif
