/*
 * Checks paths, makes directories, builds heap strings and runs helper programs for a launcher
 * that may still hold root rights. CheckPath takes a file's status and leaves the verdict to
 * CheckStatus; RecursiveMakePath applies the same tests to an open descriptor and then builds
 * downwards from that descriptor. Its failed checks go to MakePathFailed, which turns result codes
 * into messages. The short SpawnAndWait fills a SpawnSetup for the long one, which forks, collects
 * output and waits.
 */
#include "LaunchHelpers.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Launcher.h"
#include "SafeDir.h"

namespace {

// Covers the set-id and sticky bits besides rwx, and keeps file type bits out of the mode tests.
const unsigned int PERMISSION_BITS = 07777;
// Owners up to this id are the system's own accounts.
const unsigned int LAST_SYSTEM_ID = 9;

std::string JoinPath(const std::string& dir, const std::string& name) {
  std::string path = dir;
  // Keeps a parent of "/" from giving "//var".
  if (path != "/") path += '/';
  path += name;
  return path;
}

// The message of a failed check of RecursiveMakePath.
[[noreturn]] void MakePathFailed(int code, const std::string& path, int error) {
  // Only -1 uses error. The cases need no break because ArgExit ends the program, which
  // [[noreturn]] relies on here.
  switch (code) {
    case -1: {
      // The system's text becomes part of the format: keep its percent signs.
      std::string text;
      for (const char* c = std::strerror(error); *c != '\0'; ++c) {
        text += *c;
        if (*c == '%') text += '%';
      }
      ArgExit(("stat() error: " + text + "\non: %s").c_str(), path.c_str());
    }
    case -2:
      ArgExit("Error: incorrect file type for: %s", path.c_str());
    case -3:
      ArgExit("Error: required owner mode not set on: %s", path.c_str());
    case -4:
      ArgExit("Error: write mode set on: %s", path.c_str());
    case -5:
      ArgExit("Error: invalid owner set on: %s", path.c_str());
    default:
      ArgExit("Unexpected error creating system data directory: %s", path.c_str());
  }
}

}  // namespace

// The effective id is read at each call: in a run with root rights the flag has no effect before
// BecomeInstanceUser and takes effect after it.
bool ChecksRelaxed() { return theData.noWarnings != 0 && geteuid() != 0; }

int CheckStatus(const struct stat& status, unsigned int typeMask, unsigned int required, unsigned int forbidden,
                unsigned int owner, bool relaxed) {
  const unsigned int mode = status.st_mode;
  if ((mode & S_IFMT & typeMask) == 0) return -2;
  required &= PERMISSION_BITS;
  // The first failed test decides the code. Mode 0775 has the required bits 0500, but forbidden
  // bits 022 leave 020 and give -4 below.
  if ((mode & required) != required) return -3;
  if (!relaxed && (mode & forbidden & PERMISSION_BITS) != 0) return -4;
  if (!relaxed && owner != UNKNOWN_ID && status.st_uid != owner && status.st_uid > LAST_SYSTEM_ID) return -5;
  return 1;
}

int CheckPath(const char* path, unsigned int typeMask, unsigned int required, unsigned int forbidden,
              unsigned int owner, int access, int follow) {
  std::unique_ptr<struct stat> status(new (std::nothrow) struct stat);
  if (!status) ErrExit("Out of memory.");
  if (path == nullptr) return -1;
  // A missing parent directory also reports ENOENT and gives 0. Without follow, a link at the end
  // of the path is judged itself, not its target.
  if ((follow != 0 ? stat(path, status.get()) : lstat(path, status.get())) != 0) return errno == ENOENT ? 0 : -1;
  const int result = CheckStatus(*status, typeMask, required, forbidden, owner, ChecksRelaxed());
  if (result != 1) return result;
  // access() answers for the real user and group: the login user while the
  // launcher is still root.
  if (access != 0 && ::access(path, access) != 0) return -6;
  return 1;
}

int RecursiveMakePath(const char* path, unsigned int owner) {
  if (path == nullptr || *path == '\0' || std::strcmp(path, "/") == 0) return -1;
  std::string reached;
  std::vector<std::string> missing;
  int fd = WalkExistingDir(path, reached, missing);
  if (fd < 0) {
    // Saved at once, because building the string below may change errno.
    const int error = errno;
    const std::string where = reached.empty() ? std::string(path) : reached;
    MakePathFailed(error == ELOOP || error == ENOTDIR ? -2 : -1, where, error);
  }
  struct stat status;
  if (fstat(fd, &status) != 0) MakePathFailed(-1, reached, errno);
  // The deepest existing directory; only path itself must have the owner.
  const int code = CheckStatus(status, S_IFDIR, 0700, 0, missing.empty() ? owner : UNKNOWN_ID, false);
  if (code != 1) MakePathFailed(code, missing.empty() ? std::string(path) : reached, 0);

  // With reached "/var/opt" and the missing names "x" and "inst1", at becomes "/var/opt/x" and
  // then "/var/opt/x/inst1", while fd moves down in step.
  std::string at = reached;
  for (const std::string& name : missing) {
    at = JoinPath(at, name);
    // A name that already exists fails here too, so a directory that appeared since the walk is
    // not taken over. The umask narrows 0755; CreateDataDir sets it to 022 for this.
    if (mkdirat(fd, name.c_str(), 0755) != 0) ArgExit("Cannot create system data directory: %s", at.c_str());
    // O_NOFOLLOW with O_DIRECTORY rejects a link put in place of the new directory. fchown does
    // not accept an O_PATH descriptor, hence the second one below.
    const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
    if (fd < 0) ArgExit("Cannot create system data directory: %s", at.c_str());
    // Changed through a descriptor of what was made, not by its name. Made
    // by another user, it is that user's already.
    const int made = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool owned = made >= 0 && (geteuid() != 0 || fchown(made, 0, 0) == 0);
    if (made >= 0) close(made);
    if (!owned) ArgExit("Cannot set group of system data directory: %s", at.c_str());
  }
  // A descriptor that can change the directory (the walk's can only name it).
  const int result = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(fd);
  if (result < 0) MakePathFailed(-1, path, errno);
  return result;
}

// Null parts count as length 0. "/var", "/opt/x" and "/" give 4 + 6 + 1 = 11 characters in 12
// bytes.
char* MallocAndCopy(const char* a, const char* b, const char* c) {
  const size_t la = a ? std::strlen(a) : 0;
  const size_t lb = b ? std::strlen(b) : 0;
  const size_t lc = c ? std::strlen(c) : 0;
  const size_t total = la + lb + lc;
  if (total == 0) ErrExit("Null pathname detected.");
  if (total > MAX_PATH_LENGTH) ErrExit("Attempt to create a directory path that is too long.");
  char* text = static_cast<char*>(std::malloc(total + 1));
  if (text == nullptr) ErrExit("Out of memory.");
  if (la) std::memcpy(text, a, la);
  if (lb) std::memcpy(text + la, b, lb);
  if (lc) std::memcpy(text + la + lb, c, lc);
  text[total] = '\0';
  return text;
}

// "/opt/x/bin/run" gives "/opt/x/bin", but "/run" gives an empty text rather than null, so callers
// must test for both.
char* ChopFilename(const char* path) {
  if (path == nullptr) return nullptr;
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return nullptr;
  char* text = strndup(path, static_cast<size_t>(slash - path));
  if (text == nullptr) ErrExit("Out of memory.");
  return text;
}

char* SystemTypeOf(const char* name) {
  if (name == nullptr) return nullptr;
  std::string type;
  for (const char* c = name; *c != '\0'; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    // "HP-UX" becomes "hpux". The unsigned copy keeps bytes above 127 from reaching isalnum as
    // negative values.
    if (u < 0x80 && std::isalnum(u)) type += static_cast<char>(std::tolower(u));
  }
  if (type.empty()) return nullptr;
  return strdup(type.c_str());
}

char* SystemType() {
  struct utsname names;
  if (uname(&names) != 0) return nullptr;
  return SystemTypeOf(names.sysname);
}

int SpawnAndWait(const char* path, char* const* argv) {
  // Helpers run with an environment of their own, not the caller's.
  static char pathEntry[] = "PATH=/usr/bin:/bin";
  static char* const environment[] = {pathEntry, nullptr};
  SpawnSetup setup;
  setup.environment = environment;
  return SpawnAndWait(path, argv, setup);
}

int SpawnAndWait(const char* path, char* const* argv, const SpawnSetup& setup) {
  int output[2] = {-1, -1};
  if (setup.output != nullptr && pipe2(output, O_CLOEXEC) != 0) return -1;
  static char* const noEnvironment[] = {nullptr};
  char* const* environment = setup.environment != nullptr ? setup.environment : noEnvironment;
  const pid_t pid = fork();
  if (pid < 0) {
    if (output[0] >= 0) {
      close(output[0]);
      close(output[1]);
    }
    return -1;
  }
  if (pid == 0) {
    // Standard streams stay open (on /dev/null) so the program's own
    // writes cannot land in a file it opens; nothing else is inherited.
    const int null = open("/dev/null", O_RDWR);
    // _exit skips the exit handlers and the stdio buffers that fork copied from the parent.
    if (null < 0) _exit(1);
    if (dup2(null, STDIN_FILENO) < 0 || dup2(output[1] >= 0 ? output[1] : null, STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0)
      _exit(1);
    // This also closes the original pipe and /dev/null descriptors; their copies on 0 to 2 remain.
    close_range(3, ~0U, 0);
    if (setup.asRealUser) {
      const gid_t gid = getgid();
      const uid_t uid = getuid();
      // The group changes first, since the right to change it may go with the user id.
      if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(1);
      // Getting root back must fail. A real user id of 0 is exempt, as the calls would succeed for
      // it.
      if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) _exit(1);
    }
    execve(path, argv, environment);
    _exit(1);
  }
  bool tooLong = false;
  if (output[0] >= 0) {
    // While the parent held the write end open, read would not report the end of the output.
    close(output[1]);
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(output[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A block that would pass the bound is dropped whole. With maxOutput 5000, a first read of
      // 4096 bytes is kept and a second one would make 8192, so the result is -1.
      if (setup.output->size() + static_cast<size_t>(n) > setup.maxOutput)
        tooLong = true;  // read on to the end so the child is not stuck
      else
        setup.output->append(buffer, static_cast<size_t>(n));
    }
    close(output[0]);
  }
  // Waiting comes after the pipe is drained, because a child blocked on a full pipe would not
  // exit.
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid || !WIFEXITED(status) || tooLong) return -1;
  return WEXITSTATUS(status);
}
