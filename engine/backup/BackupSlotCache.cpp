/*
 * Builds the file names of a cache of row slots and page LSNs, and reads single entries back.
 * ImageDir makes the path of one backup image, TableDir extends it for one table, and SlotFile and
 * LSNFile add the file name. The readers run through that chain and hand the result to
 * ReadSmallFile. An alias unfit as a directory name yields an empty path, which each step must
 * pass on, so that nothing is looked up outside the tree. No state is kept between calls.
 */
#include "backup/BackupSlotCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/FileHelpers.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(BackupSlotCache);

const char* const BackupSlotCache::kSlotsDir = "cachedbackups";
const char* const BackupSlotCache::kPagesDir = "edatcachedir";

namespace {

// A database alias is one level of the cache's tree: it cannot name a
// directory outside it.
bool PlainName(const std::string& name) {
  return name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Reads the whole file into the buffer; its length, or -1 when it cannot
// be read or does not fit.
int ReadSmallFile(const std::string& path, char* buffer, size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int result = -1;
  // The size test comes before any read, so a file larger than the buffer is refused whole and
  // never cut short.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= size) {
    const size_t want = static_cast<size_t>(st.st_size);
    size_t got = 0;
    while (got < want) {
      const ssize_t r = ::read(fd, buffer + got, want - got);
      // A signal may interrupt the read before any byte arrives; the same piece is then asked for
      // again.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    // An empty file gives 0, not -1. A file that ends before the size fstat reported counts as
    // unreadable.
    if (got == want) result = static_cast<int>(want);
  }
  ::close(fd);
  return result;
}

}  // namespace

std::string BackupSlotCache::ImageDir(const std::string& cachePath, const char* dir, const std::string& alias,
                                      long start) {
  if (!PlainName(alias)) return std::string();
  std::string path = cachePath + "/" + dir;
  // An empty alias passes PlainName; the time stamp then follows dir directly.
  if (!alias.empty()) path += "/" + alias;
  return path + "/" + tstamp2str(start, 1);
}

std::string BackupSlotCache::TableDir(const std::string& cachePath, const std::string& alias, long start,
                                      unsigned long tid, unsigned long fid) {
  const std::string image = ImageDir(cachePath, kSlotsDir, alias, start);
  if (image.empty()) return image;
  // Table space 2 and table 5 give "[2].[5]" below the image's directory.
  return image + "/[" + std::to_string(tid) + "].[" + std::to_string(fid) + "]";
}

// The name holds the RID in decimal: page 3, slot 4 is 3 * 256 + 4, so "[772]".
std::string BackupSlotCache::SlotFile(const std::string& tableDir, unsigned long rid) {
  return tableDir + "/[" + std::to_string(rid) + "]";
}

std::string BackupSlotCache::LSNFile(const std::string& tableDir, unsigned long page) {
  return tableDir + "/[" + std::to_string(page) + "].LSN";
}

int BackupSlotCache::ReadCachedSlot(const std::string& cachePath, unsigned long tid, unsigned long fid,
                                    unsigned long rid, const std::string& alias, long start, char* buffer,
                                    size_t size) {
  const std::string dir = TableDir(cachePath, alias, start, tid, fid);
  if (dir.empty() || buffer == nullptr) return -1;
  return ReadSmallFile(SlotFile(dir, rid), buffer, size);
}

SQLU_LSN BackupSlotCache::ReadCachedLSN(const std::string& cachePath, unsigned long tid, unsigned long fid,
                                        unsigned long page, const std::string& alias, long start) {
  SQLU_LSN lsn{};
  const std::string dir = TableDir(cachePath, alias, start, tid, fid);
  char bytes[sizeof lsn] = {};
  // Only a file of exactly the LSN's size is taken; a shorter one returns a smaller count and
  // leaves lsn zero.
  if (!dir.empty() && ReadSmallFile(LSNFile(dir, page), bytes, sizeof bytes) == static_cast<int>(sizeof bytes))
    std::memcpy(&lsn, bytes, sizeof lsn);
  return lsn;
}

void BackupSlotCache::Remove(const std::string& cachePath) {
  // Both trees go, for all aliases and images; cachePath itself stays.
  for (const char* dir : {kSlotsDir, kPagesDir}) rmRF(cachePath + "/" + dir);
}
