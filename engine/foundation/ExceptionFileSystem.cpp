/*
 * Stores path, error number and system text as parameters in that order; the path-only form reads
 * errno, so construct it directly after the failed call.
 */
#include "foundation/ExceptionFileSystem.h"

#include <cerrno>
#include <cstring>

ExceptionFileSystem::ExceptionFileSystem(const char* path, int err)
    : ExceptionFileSystem("QEV0355E", path, err) {}

ExceptionFileSystem::ExceptionFileSystem(const char* key, const char* path, int err) : Exception(key) {
  AddParm(path);
  AddParm(err);
  AddParm(strerror(err));
}

ExceptionFileSystem::ExceptionFileSystem(const std::string& path)
    : ExceptionFileSystem("QEV0355E", path.c_str(), errno) {}
