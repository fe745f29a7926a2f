// Signal handling: the exit flag that asks long runs to stop, and the end of
// the process on repeated or fatal signals.
//
// Everything the handler does is async-signal-safe: it reads fixed tables,
// writes lock-free atomics, formats its trace line by hand into a stack
// buffer, and uses only open(2), write(2), close(2), unlink(2), sigaction(2)
// and _exit(2). It never calls stdio, the trace registry or exit().
#include "foundation/SigHandler.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/Revisor.h"

QEV_REVISION(SigHandler);

std::atomic<bool> g_bExitSignalReceived{false};

namespace {

struct SignalRow {
  int number;
  const char* description;
  bool fatal;
};

const SignalRow kSignals[] = {
    {SIGILL, "SIGILL: Illegal instruction", true},
    {SIGINT, "SIGINT: Process interrupt", false},
    {SIGSEGV, "SIGSEGV: memory access violation", true},
    {SIGTERM, "SIGTERM: Process termination", false},
    {SIGKILL, "SIGKILL: Process kill", true},
    {SIGHUP, "SIGHUP: Hangup.", true},
    {SIGPIPE, "SIGPIPE: broken pipe", true},
    {SIGQUIT, "SIGQUIT: Process quit", true},
};

const int kHandled[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Further interrupt or termination signals allowed after the first.
std::atomic<int> g_nSerialSignals{3};
static_assert(std::atomic<int>::is_always_lock_free, "the signal counter must be lock-free");

// The trace file path lives in one of two fixed buffers; the handler reads the
// one the atomic pointer names, and a new path is written into the other one
// before the pointer moves, so the handler never sees a half-written path.
constexpr size_t kPathMax = 4096;
char g_traceBuffers[2][kPathMax];
std::atomic<const char*> g_pTracePath{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the trace path must be lock-free");

size_t Length(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, Length(text)); }

// Appends text to the buffer at pos, never past its end.
void Append(char* buffer, size_t size, size_t& pos, const char* text) {
  for (; *text != '\0' && pos + 1 < size; ++text) buffer[pos++] = *text;
}

void AppendNumber(char* buffer, size_t size, size_t& pos, int value) {
  char digits[16];
  size_t n = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && n < sizeof digits);
  if (value < 0 && pos + 1 < size) buffer[pos++] = '-';
  while (n > 0 && pos + 1 < size) buffer[pos++] = digits[--n];
}

// Appends the line "got [fatal ]signal #N: description" to the trace file.
void TraceSignal(int sig, const char* description, bool fatal) {
  const char* path = g_pTracePath.load();
  if (path == nullptr) return;
  char line[160];
  size_t pos = 0;
  Append(line, sizeof line, pos, "got ");
  if (fatal) Append(line, sizeof line, pos, "fatal ");
  Append(line, sizeof line, pos, "signal #");
  AppendNumber(line, sizeof line, pos, sig);
  Append(line, sizeof line, pos, ": ");
  Append(line, sizeof line, pos, description);
  line[pos++] = '\n';
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, line, pos);
  close(fd);
}

// The files the end removes: each slot is free, being written or given
// back (the handler leaves it alone), or holds a path.
enum : int { kSlotFree = 0, kSlotBusy = 1, kSlotReady = 2 };
constexpr int kExitFiles = 32;
struct ExitFile {
  std::atomic<int> state{kSlotFree};
  char path[kPathMax];
};
static_assert(std::atomic<int>::is_always_lock_free, "the exit file slots must be lock-free");
ExitFile g_exitFiles[kExitFiles];

[[noreturn]] void Terminate() {
  for (ExitFile& file : g_exitFiles)
    if (file.state.load() == kSlotReady) unlink(file.path);
  WriteText(STDERR_FILENO, "execution terminated.\n");
  _exit(1);
}

}  // namespace

extern "C" void sig_handler(int sig) {
  const int savedErrno = errno;
  const char* description = "unlisted signal";
  bool fatal = false;
  for (const SignalRow& row : kSignals) {
    if (row.number == sig) {
      description = row.description;
      fatal = row.fatal;
      break;
    }
  }
  TraceSignal(sig, description, fatal);
  if (!fatal) {
    if (!g_bExitSignalReceived.load()) {
      g_nSerialSignals.store(3);
      g_bExitSignalReceived.store(true);
      SigHandler::Install();
    } else if (g_nSerialSignals.fetch_sub(1) - 1 <= 0) {
      WriteText(STDERR_FILENO, "maximum of serial signals reached.\n");
      fatal = true;
    }
  }
  if (fatal) Terminate();
  errno = savedErrno;
}

void SigHandler::Install() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = sig_handler;
  // The four signals are held back while the handler runs, so the counter
  // is never changed by two handlers at once.
  sigemptyset(&action.sa_mask);
  for (int sig : kHandled) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (int sig : kHandled) sigaction(sig, &action, nullptr);
}

void SigHandler::SetTraceFile(const char* path) {
  if (path == nullptr || strcmp(path, "NULL") == 0 || path[0] == '\0' ||
      strlen(path) >= kPathMax) {
    g_pTracePath.store(nullptr);
    return;
  }
  const char* current = g_pTracePath.load();
  char* target = current == g_traceBuffers[0] ? g_traceBuffers[1] : g_traceBuffers[0];
  memcpy(target, path, strlen(path) + 1);
  g_pTracePath.store(target);
}

int SigHandler::AddExitFile(const char* path) {
  if (path == nullptr || path[0] == '\0' || strlen(path) >= kPathMax) return -1;
  for (int slot = 0; slot < kExitFiles; ++slot) {
    int expected = kSlotFree;
    if (!g_exitFiles[slot].state.compare_exchange_strong(expected, kSlotBusy)) continue;
    memcpy(g_exitFiles[slot].path, path, strlen(path) + 1);
    g_exitFiles[slot].state.store(kSlotReady);
    return slot;
  }
  return -1;
}

void SigHandler::RemoveExitFile(int slot) {
  if (slot < 0 || slot >= kExitFiles) return;
  int expected = kSlotReady;
  if (g_exitFiles[slot].state.compare_exchange_strong(expected, kSlotBusy)) g_exitFiles[slot].state.store(kSlotFree);
}

SigHandler::SigHandler(int) {
  g_bExitSignalReceived.store(false);
  g_nSerialSignals.store(3);
  SetTraceFile(getenv("REGISTRATOR_FILE"));
  if (qev_host_owns_signals != nullptr && qev_host_owns_signals()) return;
  Install();
}

SigHandler sighandler_autostart(0);
