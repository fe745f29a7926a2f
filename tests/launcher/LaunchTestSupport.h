#ifndef QEV_TESTS_LAUNCHER_LAUNCHTESTSUPPORT_H
#define QEV_TESTS_LAUNCHER_LAUNCHTESTSUPPORT_H

// Helpers of the launcher's tests: running a step of the launcher in a
// child process to see how it ends (the launcher ends the process on every
// failure), and making files with given owners and modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "Launcher.h"

namespace launchtest {

struct Ending {
  int code = -1;  // exit code; -1 when the child did not exit
  std::string err;
};

// Runs body in a child with theData freshly initialised; the child ends with
// exit code 0 when body returns.
inline Ending RunToEnd(const std::function<void()>& body) {
  Ending ending;
  int err[2];
  if (pipe(err) != 0) return ending;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(err[0]);
    dup2(err[1], STDERR_FILENO);
    // The fixture's data is released first, so a leak check at the child's
    // exit finds nothing that the new start dropped.
    FreeData();
    InitData();
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  close(err[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) ending.err.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ending.code = WEXITSTATUS(status);
  return ending;
}

inline bool IsRoot() { return geteuid() == 0; }

// The real path of a test's directory (its links resolved, as the launcher
// sees paths), opened to every user for search; empty on failure.
inline std::string SearchableRealPath(const std::string& dir) {
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr || chmod(real, 0755) != 0) return "";
  return real;
}

inline void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  chmod(path.c_str(), mode);
}

}  // namespace launchtest

#endif
