#ifndef QEV_RECONSTRUCT_SRECONPARAMS_H
#define QEV_RECONSTRUCT_SRECONPARAMS_H

#include <cstdint>
#include <string>
#include <vector>

#include "reconstruct/STIDFIDts.h"
#include "reconstruct/TFRT.h"

// A report's settings as every Reconstructor of one print pass takes them.
// The vectors are shared by pointer: the caller owns them.
struct SReconParams {
  uint8_t bRemoteDatabase = 0;    // remote-database mode (option X)
  uint8_t bAmnesic = 0;           // amnesic mode
  uint8_t bVersion7 = 0;          // the instance is DB2 version 7
  uint8_t bNeverReadBackups = 0;  // never read slots from backups or the slot cache
  uint8_t bNeverReadPageFiles = 0;  // never read the live table's pages
  std::string strLFIDs;           // log file ID range text
  std::string strUserLogPath;     // extra log directories
  std::string strSysStoragePath;  // catalog-history storages
  long nStartALFID = static_cast<long>(0x80000000u);  // first log file; 0x80000000 none
  long tBegin = 0;                // the report's begin time
  std::string strCachePath;       // log cache path (slot cache below it)
  long nCacheSize = 0;            // log cache size in MiB; 0 leaves the default
  std::vector<TFRT>* pTFRT = nullptr;              // every masked update of the report
  std::vector<long>* pCachedBackups = nullptr;     // images whose slots are cached
  std::vector<STIDFIDts>* pCachedLBData = nullptr;  // LOB objects written in this pass
};

#endif
