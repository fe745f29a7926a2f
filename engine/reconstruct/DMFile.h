#ifndef QEV_RECONSTRUCT_DMFILE_H
#define QEV_RECONSTRUCT_DMFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// One open file of a long-data store. Every read and write names its byte
// offset and goes to the file in one positioned call (repeated only when the
// system hands back part of a transfer); nothing is buffered.
class DMFile {
 public:
  DMFile() = default;
  ~DMFile() { Close(); }
  DMFile(const DMFile&) = delete;
  DMFile& operator=(const DMFile&) = delete;

  // Creates the file for writing, replacing any file of that name.
  bool Create(const std::string& path);
  // Opens an existing file for reading and writing.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // True when all count bytes were transferred.
  bool ReadAt(uint64_t offset, void* buffer, size_t count);
  bool WriteAt(uint64_t offset, const void* buffer, size_t count);
  // The file's length.
  bool End(uint64_t& end);

 private:
  int m_fd = -1;
};

#endif
