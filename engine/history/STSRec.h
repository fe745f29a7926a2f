// One catalog table of table space 0: its table identifier, its name
// without schema and the column structure of the SYSIBM table of that name.
// The catalog-history walk recognises the log records of the catalog tables
// by these identifiers and decodes their rows with these structures.
//
// Packed form, items of a non-raw block: FID [4], Name in UTF-8, the column
// count [4], then one item per column holding its packed form.
#ifndef QEV_HISTORY_STSREC_H
#define QEV_HISTORY_STSREC_H

#include <unicode/unistr.h>

#include <cstdint>
#include <vector>

#include "logs/SDB2LogRecordDataField.h"

class Block;
class Registrator;

struct STSRec {
  STSRec() = default;
  STSRec(int fid, const icu::UnicodeString& name) : FID(fid), Name(name) {}

  void Pack(Block& block) const;
  // Replaces all three fields with the next record of the block; damage
  // fails with the block's keys.
  void Unpack(Block& block);
  // "structure of SYSIBM.<name> [0/<fid>]" and the columns one level deeper.
  void Dump(Registrator& reg) const;

  int32_t FID = 0;
  icu::UnicodeString Name;  // without trailing blanks
  std::vector<SDB2LogRecordDataField> structure;
};

// Both compare the identifier alone.
bool operator<(const STSRec& a, const STSRec& b);
bool operator==(const STSRec& a, const STSRec& b);

#endif
