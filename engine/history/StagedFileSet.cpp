/*
 * Replaces a set of files through a stage directory that is renamed as one step and then emptied
 * into the target directory. A save runs Begin, writes files under StagePath or StageDir, then
 * calls Commit and Install in that order. The committed directory itself is the only record that
 * an install is due: Recover looks for it and repeats the same move loop as Install, which
 * tolerates files already moved. The write hook is shared by the whole process.
 */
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

// A function-local static is built on first use, so the hook does not depend on the initialization
// order of other files.
StagedFileSet::WriteHook& Hook() {
  static StagedFileSet::WriteHook hook;
  return hook;
}

[[noreturn]] void ThrowFileError(const std::string& what, int err) {
  throw Exception("QEV0201E", format("%s error# %d: \"%s\"", what.c_str(), err, strerror(err)).c_str());
}

// Because lstat does not follow links, a symbolic link to a directory does not count as one.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the plain files (or with subdirs, of the subdirectories)
// directly in dir, sorted.
std::vector<std::string> EntriesIn(const std::string& dir, bool subdirs) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened gives the same empty list as an empty one, so a stage that
  // another process has just removed leaves nothing to move.
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && (subdirs ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
      names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The plain files of dir and of its direct subdirectories, each as its path
// relative to dir ("name" or "sub/name"), sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
  // Files directly in dir come before those of subdirectories: files b and c with a subdirectory a
  // holding x give b, c, a/x.
  std::vector<std::string> files = EntriesIn(dir, false);
  for (const std::string& sub : EntriesIn(dir, true))
    for (const std::string& name : EntriesIn(dir + "/" + sub, false)) files.push_back(sub + "/" + name);
  return files;
}

// Moves every file of the committed stage into dir (a file of a stage
// subdirectory into the subdirectory of dir of the same name); ENOENT means
// another process moved it already.
void MoveCommittedFiles(const std::string& committed, const std::string& dir, bool askHook) {
  // A target subdirectory that is missing is made first: a rename into it
  // would fail as one whose file was moved already.
  for (const std::string& sub : EntriesIn(committed, true))
    if (mkdir((dir + "/" + sub).c_str(), 0770) != 0 && errno != EEXIST)
      ThrowFileError("StagedFileSet mkdir(\"" + dir + "/" + sub + "\")", errno);
  for (const std::string& name : FilesIn(committed)) {
    if (askHook) StagedFileSet::BeforeWrite(("install " + name).c_str());
    const std::string from = committed + "/" + name, to = dir + "/" + name;
    if (rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
      // errno is saved first, as building the exception and its strings may change it.
      const int err = errno;
      Exception e("QEV0722E", dir.c_str());
      e.AddParm(format("rename(\"%s\", \"%s\") error# %d: \"%s\"", from.c_str(), to.c_str(), err, strerror(err)));
      throw e;
    }
  }
  // Each target subdirectory is flushed before its emptied stage counterpart is removed. A failed
  // rmdir is only traced, since the files are already in place.
  for (const std::string& sub : EntriesIn(committed, true)) {
    if (IsDirectory(dir + "/" + sub)) StagedFileSet::Sync(dir + "/" + sub, "StagedFileSet");
    if (rmdir((committed + "/" + sub).c_str()) != 0 && errno != ENOENT)
      Reg.Write("StagedFileSet: rmdir(\"%s/%s\") failed: %s\n", committed.c_str(), sub.c_str(), strerror(errno));
  }
  // The renames are made durable before the committed directory goes, because once it is gone
  // Recover has nothing left to find.
  StagedFileSet::Sync(dir, "StagedFileSet");
  if (rmdir(committed.c_str()) != 0 && errno != ENOENT)
    Reg.Write("StagedFileSet: rmdir(\"%s\") failed: %s\n", committed.c_str(), strerror(errno));
}

}  // namespace

StagedFileSet::StagedFileSet(const std::string& dir, const std::string& name) : m_strDir(dir), m_strName(name) {}

StagedFileSet::~StagedFileSet() {
  // After a successful Commit the path is empty, so a committed stage is not deleted here and
  // stays for Install or Recover.
  if (!m_strStage.empty()) rmRF(m_strStage);
}

void StagedFileSet::SetWriteHook(WriteHook hook) { Hook() = std::move(hook); }

void StagedFileSet::Sync(const std::string& path, const char* what) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError(std::string(what) + " open(\"" + path + "\")", errno);
  // EINVAL and EROFS say that the file system or object does not support fsync, which is not
  // treated as a failed write.
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    int err = errno;
    close(fd);
    ThrowFileError(std::string(what) + " fsync(\"" + path + "\")", err);
  }
  close(fd);
}

void StagedFileSet::BeforeWrite(const char* step) {
  if (Hook() && !Hook()(step)) ThrowFileError(std::string("write of ") + step, EIO);
}

void StagedFileSet::Recover(const std::string& dir, const std::string& name) {
  const std::string committed = dir + "/" + name + ".commit";
  if (!IsDirectory(committed)) return;
  Reg.Write("StagedFileSet: finishing the install of \"%s\"\n", committed.c_str());
  // The hook is not asked here, so a test that refuses install steps does not also block the
  // recovery.
  MoveCommittedFiles(committed, dir, false);
}

bool StagedFileSet::Pending(const std::string& dir, const std::string& name) {
  return IsDirectory(dir + "/" + name + ".commit");
}

void StagedFileSet::Discard(const std::string& dir, const std::string& name) {
  const std::string committed = dir + "/" + name + ".commit";
  if (!IsDirectory(committed)) return;
  Reg.Write("StagedFileSet: giving up the install of \"%s\"\n", committed.c_str());
  rmRF(committed);
}

void StagedFileSet::RemoveAbandonedStages() const {
  const std::string prefix = "." + m_strName + ".";
  DIR* d = opendir(m_strDir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    // The entry must be the prefix plus exactly six characters: for the name "Log", ".Log.a1B2c3"
    // matches (5 + 6), while "Log.commit" lacks the leading dot and is left alone.
    if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0 &&
        IsDirectory(m_strDir + "/" + entry))
      stale.push_back(m_strDir + "/" + entry);
  }
  closedir(d);
  // Removal waits until the listing is closed, so the directory does not change while it is being
  // read.
  for (const std::string& path : stale) rmRF(path);
}

void StagedFileSet::Begin() {
  // A waiting commit is finished first: its files would otherwise be lost to this save's order,
  // and Commit cannot rename onto a directory that is not empty.
  Recover(m_strDir, m_strName);
  RemoveAbandonedStages();
  std::string path = m_strDir + "/." + m_strName + ".XXXXXX";
  if (mkdtemp(path.data()) == nullptr) ThrowFileError("StagedFileSet mkdtemp(\"" + path + "\")", errno);
  // Set only once mkdtemp has replaced the X characters in path, so a failed Begin does not record
  // the new path.
  m_strStage = path;
}

std::string StagedFileSet::StagePath(const std::string& file) const { return m_strStage + "/" + file; }

std::string StagedFileSet::StageDir(const std::string& sub) const {
  // Only one plain level is accepted, because FilesIn looks no deeper and would not sync or
  // install files below it.
  if (sub.empty() || sub == "." || sub == ".." || sub.find('/') != std::string::npos)
    ThrowFileError("StagedFileSet subdirectory \"" + sub + "\"", EINVAL);
  const std::string path = StagePath(sub);
  // A directory that exists already is accepted, so StageDir may be called for each file of the
  // same subdirectory.
  if (mkdir(path.c_str(), 0770) != 0 && !(errno == EEXIST && IsDirectory(path)))
    ThrowFileError("StagedFileSet mkdir(\"" + path + "\")", errno);
  return path;
}

void StagedFileSet::Commit() {
  // Contents are flushed before the rename, files first and then the directories naming them;
  // otherwise a crash could leave a committed name over incomplete files.
  for (const std::string& name : FilesIn(m_strStage)) Sync(m_strStage + "/" + name, "StagedFileSet");
  for (const std::string& sub : EntriesIn(m_strStage, true)) Sync(m_strStage + "/" + sub, "StagedFileSet");
  Sync(m_strStage, "StagedFileSet");
  BeforeWrite("commit");
  const std::string committed = CommittedPath();
  if (rename(m_strStage.c_str(), committed.c_str()) != 0)
    ThrowFileError("StagedFileSet rename(\"" + m_strStage + "\", \"" + committed + "\")", errno);
  m_strStage.clear();
  // The rename is an entry of the parent directory, so that directory is flushed too before the
  // commit counts as durable.
  Sync(m_strDir, "StagedFileSet");
}

void StagedFileSet::Install() { MoveCommittedFiles(CommittedPath(), m_strDir, true); }
