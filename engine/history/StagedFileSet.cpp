#include "history/StagedFileSet.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"

QEV_REVISION(StagedFileSet);

namespace {

StagedFileSet::WriteHook& Hook() {
  static StagedFileSet::WriteHook hook;
  return hook;
}

[[noreturn]] void ThrowFileError(const std::string& what, int err) {
  throw Exception("QEV0201E", format("%s error# %d: \"%s\"", what.c_str(), err, strerror(err)).c_str());
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the plain files directly in dir, sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Flushes a file or directory to the disk.
void Sync(const std::string& path, const char* what) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError(std::string(what) + " open(\"" + path + "\")", errno);
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    int err = errno;
    close(fd);
    ThrowFileError(std::string(what) + " fsync(\"" + path + "\")", err);
  }
  close(fd);
}

// Moves every file of the committed stage into dir; ENOENT means another
// process moved it already.
void MoveCommittedFiles(const std::string& committed, const std::string& dir, bool askHook) {
  for (const std::string& name : FilesIn(committed)) {
    if (askHook) StagedFileSet::BeforeWrite(("install " + name).c_str());
    const std::string from = committed + "/" + name, to = dir + "/" + name;
    if (rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
      const int err = errno;
      Exception e("QEV0722E", dir.c_str());
      e.AddParm(format("rename(\"%s\", \"%s\") error# %d: \"%s\"", from.c_str(), to.c_str(), err, strerror(err)));
      throw e;
    }
  }
  Sync(dir, "StagedFileSet");
  if (rmdir(committed.c_str()) != 0 && errno != ENOENT)
    Reg.Write("StagedFileSet: rmdir(\"%s\") failed: %s\n", committed.c_str(), strerror(errno));
}

}  // namespace

StagedFileSet::StagedFileSet(const std::string& dir, const std::string& name) : m_strDir(dir), m_strName(name) {}

StagedFileSet::~StagedFileSet() {
  if (!m_strStage.empty()) rmRF(m_strStage);
}

void StagedFileSet::SetWriteHook(WriteHook hook) { Hook() = std::move(hook); }

void StagedFileSet::BeforeWrite(const char* step) {
  if (Hook() && !Hook()(step)) ThrowFileError(std::string("write of ") + step, EIO);
}

void StagedFileSet::Recover(const std::string& dir, const std::string& name) {
  const std::string committed = dir + "/" + name + ".commit";
  if (!IsDirectory(committed)) return;
  Reg.Write("StagedFileSet: finishing the install of \"%s\"\n", committed.c_str());
  MoveCommittedFiles(committed, dir, false);
}

void StagedFileSet::RemoveAbandonedStages() const {
  const std::string prefix = "." + m_strName + ".";
  DIR* d = opendir(m_strDir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0 &&
        IsDirectory(m_strDir + "/" + entry))
      stale.push_back(m_strDir + "/" + entry);
  }
  closedir(d);
  for (const std::string& path : stale) rmRF(path);
}

void StagedFileSet::Begin() {
  Recover(m_strDir, m_strName);
  RemoveAbandonedStages();
  std::string path = m_strDir + "/." + m_strName + ".XXXXXX";
  if (mkdtemp(path.data()) == nullptr) ThrowFileError("StagedFileSet mkdtemp(\"" + path + "\")", errno);
  m_strStage = path;
}

std::string StagedFileSet::StagePath(const std::string& file) const { return m_strStage + "/" + file; }

void StagedFileSet::Commit() {
  for (const std::string& name : FilesIn(m_strStage)) Sync(m_strStage + "/" + name, "StagedFileSet");
  Sync(m_strStage, "StagedFileSet");
  BeforeWrite("commit");
  const std::string committed = CommittedPath();
  if (rename(m_strStage.c_str(), committed.c_str()) != 0)
    ThrowFileError("StagedFileSet rename(\"" + m_strStage + "\", \"" + committed + "\")", errno);
  m_strStage.clear();
  Sync(m_strDir, "StagedFileSet");
}

void StagedFileSet::Install() { MoveCommittedFiles(CommittedPath(), m_strDir, true); }
