#ifndef QEV_TESTS_TERMINALRUN_H
#define QEV_TESTS_TERMINALRUN_H

// A child process on a pseudo-terminal of its own, answering what it asks.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "foundation/Exception.h"

namespace qevtest {

// What a child on a pseudo-terminal did: everything the terminal showed, and
// the text the child reported through a pipe.
struct TerminalRun {
  std::string shown;
  std::string reported;
  int status = -1;
};

// Runs body in a child whose controlling terminal is a new pseudo-terminal;
// types answer once the terminal shows waitFor. The body returns its report.
inline TerminalRun RunOnTerminal(const std::function<std::string()>& body, const std::string& waitFor,
                          const std::string& answer) {
  TerminalRun run;
  int report[2];
  if (pipe(report) != 0) return run;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    alarm(30);
    close(report[0]);
    std::string text;
    try {
      text = body();
    } catch (Exception& e) {
      text = std::string("exception ") + e.GetKey();
    }
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  if (pid < 0) return run;
  bool answered = false;
  for (int waited = 0; waited < 200;) {
    struct pollfd p = {master, POLLIN, 0};
    const int ready = poll(&p, 1, 50);
    if (ready == 0) {
      ++waited;
      continue;
    }
    char buf[256];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the child closed the terminal
    run.shown.append(buf, static_cast<size_t>(n));
    if (!answered && run.shown.find(waitFor) != std::string::npos) {
      (void)!write(master, answer.data(), answer.size());
      answered = true;
    }
  }
  waitpid(pid, &run.status, 0);
  char buf[256];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) run.reported.append(buf, static_cast<size_t>(n));
  close(report[0]);
  close(master);
  return run;
}

}  // namespace qevtest

#endif
