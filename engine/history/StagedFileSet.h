// A set of files in one directory, and in its direct subdirectories, that is
// replaced as a whole. New versions are written into a private stage
// directory beside them (a file of a subdirectory in the stage subdirectory
// of the same name); committing renames the stage to a fixed name (one
// atomic step), and installing renames each file over its old version. A
// crash or a failure before the commit leaves the old files untouched; after
// it, Recover (run before every read and save) finishes the install. So a
// reader finds either all old or all new files, never a mixture.
//
// For tests, a write hook is asked before every write step of a save (each
// record, each file, the commit, each install rename); when it answers false
// the step fails as a failed write would.
#ifndef QEV_HISTORY_STAGEDFILESET_H
#define QEV_HISTORY_STAGEDFILESET_H

#include <functional>
#include <string>

class StagedFileSet {
 public:
  using WriteHook = std::function<bool(const char* step)>;

  // The files of dir saved under the set's name: stages are ".<name>.XXXXXX",
  // the committed stage "<name>.commit".
  StagedFileSet(const std::string& dir, const std::string& name);
  // A stage that was not committed is removed with what it holds.
  ~StagedFileSet();
  StagedFileSet(const StagedFileSet&) = delete;
  StagedFileSet& operator=(const StagedFileSet&) = delete;

  // Finishes installing a committed stage of the set in dir, if there is
  // one. A file that cannot be moved throws "QEV0722E".
  static void Recover(const std::string& dir, const std::string& name);
  // Whether a committed stage of the set waits in dir to be installed.
  static bool Pending(const std::string& dir, const std::string& name);
  // Removes a committed stage that cannot be installed, with what it holds.
  static void Discard(const std::string& dir, const std::string& name);

  // Recover, remove stages that earlier saves abandoned, and create a new
  // stage. Throws "QEV0201E" when the stage cannot be created.
  void Begin();
  // Where a file of the set is written in the stage.
  std::string StagePath(const std::string& file) const;
  // Creates the stage subdirectory for files of the subdirectory sub (a
  // plain name) and returns its path ("QEV0201E" when it cannot be made).
  std::string StageDir(const std::string& sub) const;
  // Makes the staged files durable and commits them ("QEV0201E" on failure,
  // the old files stay in force).
  void Commit();
  // Moves the committed files over the old ones.
  void Install();

  // Asks the write hook about one write step; throws "QEV0201E" when the
  // hook refuses it.
  static void BeforeWrite(const char* step);
  // nullptr: no hook.
  static void SetWriteHook(WriteHook hook);

  // Flushes a file or directory to the disk; "QEV0201E" when it cannot.
  static void Sync(const std::string& path, const char* what);

 private:
  std::string CommittedPath() const { return m_strDir + "/" + m_strName + ".commit"; }
  void RemoveAbandonedStages() const;

  std::string m_strDir;
  std::string m_strName;
  std::string m_strStage;  // empty when no stage is open
};

#endif
