#ifndef QEV_BACKUP_BACKUPSLOTCACHE_H
#define QEV_BACKUP_BACKUPSLOTCACHE_H

#include <cstddef>
#include <string>

#include "foundation/SQLU_LSN.h"

// The slot cache: the row slots (and the LSNs of their pages) that row
// reconstruction needs from a backup image, written once per image by
// DB2BackupImage::CacheSlots and read here one file at a time. Below the
// cache path:
//   cachedbackups/<alias>/<yyyymmddhhmmss>/[T].[F]/[RID]       a slot's record
//   cachedbackups/<alias>/<yyyymmddhhmmss>/[T].[F]/[P].LSN     a page's LSN
//   edatcachedir/<alias>/<yyyymmddhhmmss>/<T>.XXXXXX/[n].dat   pool pages of
//                                                              a DMS table space
//                                                              (mkdtemp) while
//                                                              its slots are
//                                                              written, removed
//                                                              afterwards
// The time is the image's start in local time. An image without a database
// alias leaves that level out; an alias that is no plain directory name
// ("." or "..", or one holding "/") has no place in the cache.
class BackupSlotCache {
 public:
  static const char* const kSlotsDir;  // "cachedbackups"
  static const char* const kPagesDir;  // "edatcachedir"

  // cache/<dir>/<alias>/<stamp>; "" for an alias without a place.
  static std::string ImageDir(const std::string& cachePath, const char* dir, const std::string& alias, long start);
  // The directory of a table's slots; "" for an alias without a place.
  static std::string TableDir(const std::string& cachePath, const std::string& alias, long start, unsigned long tid,
                              unsigned long fid);
  static std::string SlotFile(const std::string& tableDir, unsigned long rid);
  static std::string LSNFile(const std::string& tableDir, unsigned long page);

  // The cached record of the slot (RID = page * 256 + slot) copied into the
  // buffer of `size` bytes: its length (0 for a slot that was empty), or -1
  // when the slot is not in the cache or does not fit the buffer.
  static int ReadCachedSlot(const std::string& cachePath, unsigned long tid, unsigned long fid, unsigned long rid,
                            const std::string& alias, long start, char* buffer, size_t size);
  // The cached LSN of the page; six zero bytes when none is cached.
  static SQLU_LSN ReadCachedLSN(const std::string& cachePath, unsigned long tid, unsigned long fid,
                                unsigned long page, const std::string& alias, long start);
  // Removes the slot cache and its page caches below the path; symbolic
  // links inside are removed, never followed.
  static void Remove(const std::string& cachePath);
};

#endif
