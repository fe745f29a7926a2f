#ifndef QEV_REPORTS_SCRIPTFILE_H
#define QEV_REPORTS_SCRIPTFILE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "foundation/BackgroundWriter.h"

// An output file that a report writes whole (a redo or undo script, a CSV
// file). The bytes go to a temporary file beside the target, which Commit
// renames over it, so a run that fails never leaves a cut-short file under
// the target's name: an earlier file of that name stays as it was. Where
// the file system allows, the temporary file has no name until Commit, so
// not even a run killed outright leaves it behind. A target
// that exists and is not a regular file (a device, a pipe) is written
// directly, since renaming over it would replace the special file.
//
// The bytes are gathered in blocks that a writer thread writes while the
// report goes on; the system is asked to start putting the temporary file
// on disk as blocks are written, so that the flush before the rename has
// little left to wait for.
//
// Every write is checked: a failure closes the file, removes the temporary
// file and throws ExceptionFileSystem ("QEV0355E") with the target's path
// and the system error, from the Write or Commit that follows it.
class ScriptFile {
 public:
  ScriptFile();
  // A file not committed is closed and its temporary file removed.
  ~ScriptFile();
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  // Creates the file to write; false, with errno set, when it cannot be
  // created (the target's directory is missing or not writable).
  bool Open(const std::string& path);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  void Write(const char* bytes, size_t n);
  // Writes the bytes, taking a block of a write's size over instead of
  // copying it: bytes comes back empty, with room for the next block.
  void WriteTaking(std::string& bytes);
  // Flushes the bytes to disk, closes the file and puts it in place.
  void Commit();

 private:
  // Hands the gathered block to the writer thread.
  void HandOff();
  // Runs on the writer thread.
  int WriteBlock(const std::string& block);
  // Names the unnamed file beside the target; 0 or the system error.
  int NameFile();
  [[noreturn]] void Fail(int err);
  void Discard();

  std::string m_strPath;
  // Whether the bytes go aside and are renamed over the target on Commit
  // (not when the target is written directly), and the name they have
  // aside (empty while the file has none).
  bool m_bReplace = false;
  std::string m_strTemp;
  int m_fd = -1;
  std::string m_block;  // bytes not yet handed over
  // Blocks handed over, oldest first, with their tickets.
  std::deque<std::pair<std::string, uint64_t>> m_inFlight;
  // The writer thread's own: bytes written, and where the range not yet
  // sent to disk begins.
  uint64_t m_nWritten = 0;
  uint64_t m_nWriteback = 0;
  BackgroundWriter m_writer;
};

#endif
