#ifndef QEV_REPORTS_SCRIPTFILE_H
#define QEV_REPORTS_SCRIPTFILE_H

#include <cstdio>
#include <string>

// An output file that a report writes whole (a redo or undo script, a CSV
// file). The bytes go to a temporary file beside the target, which Commit
// renames over it, so a run that fails never leaves a cut-short file under
// the target's name: an earlier file of that name stays as it was. A target
// that exists and is not a regular file (a device, a pipe) is written
// directly, since renaming over it would replace the special file.
//
// Every write is checked: a failure closes the file, removes the temporary
// file and throws ExceptionFileSystem ("QEV0355E") with the target's path
// and the system error.
class ScriptFile {
 public:
  ScriptFile() = default;
  // A file not committed is closed and its temporary file removed.
  ~ScriptFile();
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  // Creates the file to write; false, with errno set, when it cannot be
  // created (the target's directory is missing or not writable).
  bool Open(const std::string& path);
  void Write(const std::string& bytes);
  // Flushes the bytes to disk, closes the file and puts it in place.
  void Commit();

 private:
  [[noreturn]] void Fail(int err);
  void Discard();

  std::string m_strPath;
  std::string m_strTemp;  // empty when the target is written directly
  std::FILE* m_pFile = nullptr;
};

#endif
