#ifndef QEV_DB2ACCESS_STABLECONTAINER_H
#define QEV_DB2ACCESS_STABLECONTAINER_H

#include <cstdint>
#include <cstdio>
#include <string>

struct SQLB_TBSCONTQRY_DATA;

// One container file of a table: its path, the open file, the container's
// description record (for a live table space its container query record),
// and the byte position of the container's page 0 in the file. Whoever
// opens the file closes it; destruction frees only the path.
struct STableContainer {
  std::string strPath;
  FILE* pFile = nullptr;
  SQLB_TBSCONTQRY_DATA* pContainer = nullptr;
  int64_t nBaseOffset = 0;
  uint32_t nReserved = 0;
  // The file was opened for writing (a read-only file is reopened before
  // the first write).
  bool bWritable = false;

  void CloseFile() {
    if (pFile != nullptr) std::fclose(pFile);
    pFile = nullptr;
    bWritable = false;
  }
};

#endif
