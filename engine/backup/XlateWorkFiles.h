#ifndef QEV_BACKUP_XLATEWORKFILES_H
#define QEV_BACKUP_XLATEWORKFILES_H

#include <cstdint>
#include <string>
#include <vector>

class XlateLibOption;

// The temporary files of one translated recovery in the work directory:
// the option file "SH_OP_<tag>.TMP" and the translated object-table files
// "OT_<table-space id>_<tag>.TMP". The tag (process id and a random part
// that mkstemps makes unique) is the run's own, so two runs in one work
// directory never meet. Files are created new, for their owner only, never
// through a symbolic link, and every file of the set is removed when the
// set is destroyed, whatever ended the run; an end by repeated or fatal
// signals removes them too (SigHandler::AddExitFile).
//
// The names are absolute: the restore hands them to the translation
// library inside the DB2 server, whose working directory is not this
// process's.
class XlateWorkFiles {
 public:
  // Creates the option file, empty, in the work directory (a relative one
  // is taken from the current directory; empty is the current directory);
  // "QEV0264E" with its name when it cannot be made.
  explicit XlateWorkFiles(const std::string& workDir);
  ~XlateWorkFiles();
  XlateWorkFiles(const XlateWorkFiles&) = delete;
  XlateWorkFiles& operator=(const XlateWorkFiles&) = delete;

  // The work directory, absolute.
  const std::string& GetDirectory() const { return m_strDir; }
  const std::string& GetOptionFileName() const { return m_strOptionFile; }
  // Writes the option block into the option file and syncs it; a failed
  // write throws "QEV0355E" with the file's name.
  void WriteOption(const XlateLibOption& option);
  // The run's tag, part of every file name of the set.
  const std::string& GetTag() const { return m_strTag; }
  // The name of the object-table file of a source table space.
  std::string ObjectTableFileName(uint32_t tid) const { return ObjectTableFileName(m_strDir, tid, m_strTag); }
  static std::string ObjectTableFileName(const std::string& dir, uint32_t tid, const std::string& tag);
  // A file this run creates, to be removed with the set: added before it is
  // created, so that no end leaves it behind.
  void Add(const std::string& name);
  // Every file of the set, the option file first.
  const std::vector<std::string>& GetFiles() const { return m_vFiles; }
  // Removes every file of the set.
  void RemoveAll();

 private:
  std::string m_strDir;
  std::string m_strTag;
  std::string m_strOptionFile;
  std::vector<std::string> m_vFiles;
  // The signal handler's slot of each file (-1: none).
  std::vector<int> m_vExitSlots;
};

#endif
