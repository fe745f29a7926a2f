#ifndef QEV_REPORTS_MINILOGFILES_H
#define QEV_REPORTS_MINILOGFILES_H

#include <functional>
#include <string>

// The file pair of a store (name + ".mlg", name + ".mlx") as the minilog set
// handles it: checked, made durable, removed, and replaced whole by a staged
// pair written beside it.
//
// The names are store names: like FileStorage, the files are named with
// every double quote of the name written as a single quote (OnDisk). The
// catalog's own names hold no quotes.
class MinilogFiles {
 public:
  // The path of the store's files without extension, as FileStorage names
  // them.
  static std::string OnDisk(const std::string& name);
  // Both files of the store exist.
  static bool Exist(const std::string& name);
  // The name of the staged pair that replaces the store.
  static std::string StagedName(const std::string& name) { return name + ".new"; }
  // Forces both files to the disk ("QEV0932E" when that fails).
  static void Sync(const std::string& name);
  // Removes both files (a missing one is no error).
  static void Remove(const std::string& name);
  // Renames the staged pair into the store's place: the data file to
  // "<name>.sw.mlg", the index into place, the data file into place, then
  // the directory is synced. The step function is called after each rename
  // ("switch", "index", "data"). A failed rename throws "QEV0932E".
  static void Switch(const std::string& staged, const std::string& name,
                     const std::function<void(const char*)>& step);
  // Completes a switch cut off after its first rename; nothing when there
  // is none to complete.
  static void CompleteSwitch(const std::string& name);

 private:
  static void Finish(const std::string& staged, const std::string& switching, const std::string& name,
                     const std::function<void(const char*)>& step);
};

#endif
