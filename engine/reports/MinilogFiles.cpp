/*
 * Replaces a store's two files by renames that can be resumed after an interruption. Switch moves
 * the staged data file to an intermediate name that marks a switch under way, and Finish moves the
 * index and then the data into place. CompleteSwitch looks for that marker and runs Finish again.
 * Switch syncs only the directory, so the staged files need Sync beforehand to be durable.
 */
#include "reports/MinilogFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"

namespace {

const char* const c_data = ".mlg";
const char* const c_index = ".mlx";

[[noreturn]] void Fail(const std::string& path, int error) {
  Exception e("QEV0932E", path.c_str());
  e.AddParm(std::strerror(error));
  throw e;
}

void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) Fail(path, errno);
  const bool ok = ::fsync(fd) == 0;
  // Kept before close, which may change errno.
  const int error = errno;
  ::close(fd);
  if (!ok) Fail(path, error);
}

bool Present(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string MinilogFiles::OnDisk(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '"') c = '\'';
  return out;
}

bool MinilogFiles::Exist(const std::string& name) {
  const std::string file = OnDisk(name);
  return FileExists((file + c_data).c_str()) && FileExists((file + c_index).c_str());
}

void MinilogFiles::Sync(const std::string& name) {
  const std::string file = OnDisk(name);
  SyncPath(file + c_data, O_RDONLY);
  SyncPath(file + c_index, O_RDONLY);
}

void MinilogFiles::Remove(const std::string& name) {
  const std::string file = OnDisk(name);
  ::unlink((file + c_data).c_str());
  ::unlink((file + c_index).c_str());
}

// The staged data file is first renamed to a name of its own ("<name>.sw"),
// which exists only once the staged pair was written whole; from then on a
// load completes the switch (CompleteSwitch).
void MinilogFiles::Switch(const std::string& staged, const std::string& name,
                          const std::function<void(const char*)>& step) {
  const std::string switching = name + ".sw";
  if (::rename((staged + c_data).c_str(), (switching + c_data).c_str()) != 0) {
    const int error = errno;
    // The store's own files are still untouched here, so dropping the staged pair leaves the old
    // one whole.
    Remove(staged);
    Fail(switching + c_data, error);
  }
  if (step) step("switch");
  Finish(staged, switching, name, step);
}

void MinilogFiles::Finish(const std::string& staged, const std::string& switching, const std::string& name,
                          const std::function<void(const char*)>& step) {
  // A missing staged index is taken as already moved by an interrupted run, so a resume skips it.
  // The data must go last: moving it first would remove the marker, and a cut would leave the old
  // index beside new data.
  if (Present(staged + c_index) && ::rename((staged + c_index).c_str(), (name + c_index).c_str()) != 0)
    Fail(name + c_index, errno);
  if (step) step("index");
  if (::rename((switching + c_data).c_str(), (name + c_data).c_str()) != 0) Fail(name + c_data, errno);
  if (step) step("data");
  SyncPath(DirectoryOf(name), O_RDONLY | O_DIRECTORY);
}

void MinilogFiles::CompleteSwitch(const std::string& name) {
  const std::string switching = name + ".sw";
  if (!Present(switching + c_data)) return;
  Reg.Write("completing the interrupted replacement of %s\n", name.c_str());
  // The index is looked for under StagedName, so Switch must have been given that same staged
  // name.
  Finish(StagedName(name), switching, name, nullptr);
}
