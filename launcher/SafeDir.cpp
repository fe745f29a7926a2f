/*
 * Resolves an absolute path with one descriptor for the directory reached so far and a queue of
 * components still to visit. WalkExistingDir does the work: the target of an accepted link goes to
 * the front of the queue, and the walk continues through it. OpenDirNoUserLinks runs the same walk
 * but turns an incomplete one into ENOENT. A descriptor that is returned belongs to the caller,
 * who must close it.
 */
#include "SafeDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

namespace {

// More links than this on one walk is a loop.
const int MAX_LINKS = 40;

// Empty parts and "." are dropped while ".." stays a component: "/a//./../b" gives "a", "..", "b".
void SplitInto(const std::string& path, std::deque<std::string>& parts, bool front) {
  std::deque<std::string> split;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") split.push_back(part);
    start = slash + 1;
  }
  // A link's target must come before the rest: target "x/y" with "c" still queued gives x, y, c.
  if (front)
    parts.insert(parts.begin(), split.begin(), split.end());
  else
    parts.insert(parts.end(), split.begin(), split.end());
}

std::string Join(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path != "/") path += '/';
  path += name;
  return path;
}

int OpenRoot() { return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// Closes fd and fails with error, keeping errno as given.
int Fail(int fd, int error) {
  // close may change errno, so it runs first.
  close(fd);
  errno = error;
  return -1;
}

}  // namespace

int WalkExistingDir(const std::string& path, std::string& reached, std::vector<std::string>& missing) {
  missing.clear();
  reached.clear();
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  std::deque<std::string> todo;
  SplitInto(path, todo, false);
  int fd = OpenRoot();
  if (fd < 0) return -1;
  std::string at = "/";
  int links = 0;
  while (!todo.empty()) {
    const std::string name = todo.front();
    todo.pop_front();
    const std::string here = Join(at, name);
    const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next >= 0) {
      close(fd);
      fd = next;
      at = here;
      continue;
    }
    const int error = errno;
    // With only /a present, "/a/b/c" returns a descriptor of /a, reached "/a" and missing "b",
    // "c".
    if (error == ENOENT) {
      reached = at;
      missing.push_back(name);
      missing.insert(missing.end(), todo.begin(), todo.end());
      return fd;
    }
    reached = here;
    struct stat link;
    if (fstatat(fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return Fail(fd, error);
    if (!S_ISLNK(link.st_mode)) return Fail(fd, S_ISDIR(link.st_mode) ? error : ENOTDIR);
    // Only a link that root placed where only root may is followed.
    struct stat dir;
    if (fstat(fd, &dir) != 0) return Fail(fd, errno);
    // The count is tested last, so only links that pass the ownership checks add to it; the 41st
    // fails.
    if (link.st_uid != 0 || dir.st_uid != 0 || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 || ++links > MAX_LINKS)
      return Fail(fd, ELOOP);
    char target[PATH_MAX];
    // readlinkat writes no terminator, so one byte is kept for it.
    const ssize_t length = readlinkat(fd, name.c_str(), target, sizeof target - 1);
    if (length <= 0) return Fail(fd, length < 0 ? errno : ENOENT);
    target[length] = '\0';
    SplitInto(target, todo, true);
    // A relative target continues from fd, the directory holding the link.
    if (target[0] == '/') {
      close(fd);
      fd = OpenRoot();
      if (fd < 0) return -1;
      at.assign(1, '/');
    }
  }
  reached = at;
  return fd;
}

int OpenDirNoUserLinks(const std::string& path) {
  std::string reached;
  std::vector<std::string> missing;
  const int fd = WalkExistingDir(path, reached, missing);
  if (fd >= 0 && !missing.empty()) return Fail(fd, ENOENT);
  return fd;
}
