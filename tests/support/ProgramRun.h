#ifndef QEV_TESTS_PROGRAMRUN_H
#define QEV_TESTS_PROGRAMRUN_H

// Runs a program of the build as a child process with an argument vector
// (never through a shell), standard input from /dev/null, and collects its
// standard output, standard error and exit code. The child inherits the
// test's environment (HOME, DB2INSTANCE of a SampleEnv).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace qevtest {

struct ProgramRun {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1: the child did not end normally
  int signal = 0;     // the signal that ended it, if one did
};

// poke, when given, is called with the output collected so far (standard
// output, then standard error) each time more arrives, and with the child's
// process id; it may signal the child.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::function<void(const ProgramRun&, pid_t)>& poke = nullptr,
                             const char* stdoutPath = nullptr) {
  ProgramRun run;
  int out[2], err[2];
  if (pipe(out) != 0) return run;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  std::vector<const char*> argv{program.c_str()};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(120);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    if (stdoutPath) {
      const int f = open(stdoutPath, O_WRONLY);
      dup2(f, STDOUT_FILENO);
    } else {
      dup2(out[1], STDOUT_FILENO);
    }
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    execv(program.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && pid > 0) {
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
      if (poke) poke(run, pid);
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace qevtest

#endif
