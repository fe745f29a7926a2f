// Writer of an SMS table space: container directories with the files of
// its tables, and its block of the table-space file (no range map; one
// container record per directory).
//
// Files of table f in every container directory D: D/SQLfffff.DAT (data),
// .INX (index), .LF (long field), .LBA (LOB allocation), .LB (LOB data),
// f in five decimal digits. An object's extent e (pages e*E to e*E+E-1, E
// the extent size) lies in container (f + e) mod n of the n containers, at
// file page (e / n) * E; object page p so lies at file page
// (p / E / n) * E + p mod E of container (f + p / E) mod n. Every container
// holds a data file of the table, empty when no extent falls in it; the
// other objects' files exist only when the table has that object. An empty
// page in an object's page list is a hole: nothing is written for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostBytes.h"
#include "TableImageWriter.h"
#include "TablespaceFileWriter.h"

namespace testkit {

struct SmsTablespaceSpec {
  uint16_t tid = 2;
  std::string name = "SMSSPACE";
  uint32_t pageSize = 4096;
  uint32_t extentSize = 4;
  std::vector<std::string> containers;  // directory paths, created when missing
};

class SmsTablespaceWriter {
 public:
  explicit SmsTablespaceWriter(SmsTablespaceSpec spec);

  void AddTable(TableObjects table);
  PoolBlockSpec Write();
  // The block of the table space in the table-space file.
  static PoolBlockSpec Block(const SmsTablespaceSpec& spec);

  const SmsTablespaceSpec& Spec() const { return m_spec; }
  // "<dir>/SQL00012.DAT" and the like; suffix with its point.
  static std::string FileName(const std::string& dir, uint16_t fid, const char* suffix);
  struct Place {
    uint32_t container = 0;
    uint32_t filePage = 0;
  };
  static Place PlacePage(uint16_t fid, uint32_t objectPage, uint32_t extentSize, uint32_t containers);

 private:
  SmsTablespaceSpec m_spec;
  std::vector<TableObjects> m_tables;
};

}  // namespace testkit
