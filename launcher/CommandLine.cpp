/*
 * Finds the program a name refers to and turns it into a resolved absolute path. The char*
 * overload copies its argument and passes it to the string overload, which searches with the help
 * of IsExecutable. Nothing is kept between calls.
 */
#include "CommandLine.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

const char* const szNotParam = "";

CommandLine::CommandLine() = default;

CommandLine::~CommandLine() = default;

bool CommandLine::IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool CommandLine::FindProgram(std::string& name) {
  if (name.size() > c_nMaxPath) return false;
  std::string taken;
  if (name.find('/') != std::string::npos) {
    if (!IsExecutable(name)) return false;
    taken = name;
  } else {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    for (const char* entry = path; *entry != '\0';) {
      const char* colon = std::strchr(entry, ':');
      // With the name "ls" and a PATH of "/a::/b" the candidates are "/a/ls", "./ls" and "/b/ls",
      // in that order.
      std::string dir = colon ? std::string(entry, colon) : std::string(entry);
      if (dir.empty()) dir.assign(1, '.');
      std::string candidate = dir;
      candidate += '/';
      candidate += name;
      if (candidate.size() > c_nMaxPath) return false;
      if (IsExecutable(candidate)) {
        taken = candidate;
        break;
      }
      if (colon == nullptr) break;
      entry = colon + 1;
    }
    if (taken.empty()) return false;
  }
  char real[PATH_MAX];
  if (realpath(taken.c_str(), real) == nullptr) return false;
  // Written only once realpath has succeeded, so a failed lookup leaves the caller's text as it
  // was.
  name = real;
  return true;
}

char* CommandLine::FindProgram(const char* name) {
  if (name == nullptr) return nullptr;
  std::string path = name;
  if (!FindProgram(path)) return nullptr;
  char* copy = new (std::nothrow) char[path.size() + 1];
  if (copy != nullptr) std::memcpy(copy, path.c_str(), path.size() + 1);
  return copy;
}
