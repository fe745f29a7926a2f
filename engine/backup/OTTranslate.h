#ifndef QEV_BACKUP_OTTRANSLATE_H
#define QEV_BACKUP_OTTRANSLATE_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db2access/DB2TablePage.h"

// The object table of one DMS table space as a backup image holds it (its
// extent map page and its data pages, by object page number), and the
// translated copy of it that a translated recovery hands to the translation
// library: a file with, at object page number x page size, every stored
// object-table page carrying the target table-space id, its control and
// free-space records, and only the records of the translated tables, each
// moved to the slot of its target table id and naming the target ids.
//
// Everything read from the pages is checked before it is used: extent map
// entries against the page, records against the page and their fields
// against the record's length. Translate checks every table-id pair before
// it creates the file, so a pair that cannot be translated leaves nothing
// behind.
class OTTranslate {
 public:
  // (source FID, target FID)
  using FidPair = std::pair<uint16_t, uint16_t>;

  OTTranslate() = default;
  OTTranslate(const OTTranslate& that) = default;
  OTTranslate& operator=(const OTTranslate& that) = default;
  virtual ~OTTranslate();

  void SetPageSize(uint32_t size) { m_nPageSize = static_cast<uint16_t>(size); }
  uint32_t GetPageSize() const { return m_nPageSize; }
  void SetExtentSize(uint32_t size) { m_nExtentSize = size; }
  uint32_t GetExtentSize() const { return m_nExtentSize; }

  // Takes the object table's extent map page: a loaded page of pool page 1,
  // object id 0xFFFF, object type 0 and class 64. Any other page is an
  // internal error ("QEV0181E").
  void SetObjTblEMP(DB2TablePage& page);
  // Keeps a copy of an object-table data page (object id 0xFFFF, type 0,
  // class 0) under its object page number; a later page of the same number
  // replaces it. Any other page is an internal error.
  void AddObjTblPage(DB2TablePage& page);
  const std::map<uint32_t, DB2TablePage>& GetObjTblPages() const { return m_mPages; }

  // The extents the map page lists cover the stored pages. Internal error
  // without a map page.
  bool ValidateEMPPage();
  // The page lies where the extent map puts its object page.
  bool ValidateOTPage(DB2TablePage& page);

  // Writes the translated object table into a new file (created for its
  // owner only; an existing name is refused). Sorts the pairs by target
  // FID, then source FID. Throws "QEV0113E" when the file cannot be
  // created, "QEV0355E" with the system's error when it cannot be written
  // (a full disk), "QEV0256E" for a record whose objects lie in other
  // table spaces than its table, "QEV0257E" for a record that is missing or
  // too short for its fields, "QEV0259E" for a pair whose target slot is
  // not on a stored page (or is a control slot), and "QEV0181E" when the
  // pages disagree with the extent map. The file is removed when writing
  // fails.
  bool Translate(const std::string& fileName, uint16_t targetTid, std::vector<FidPair>& pairs);

  // Orders pairs by target FID, then source FID.
  static bool PairFidSortCriterion(const FidPair& a, const FidPair& b);

  // Deletes the records of the page from its first table slot on (4 on
  // object page 0, 1 on other multiples of 500, 0 elsewhere), keeping the
  // free-space record of fscrPage current.
  void ClearPage(DB2TablePage& page, DB2TablePage& fscrPage);
  // One page of the file at n x page size.
  bool ReadPage(FILE* file, DB2TablePage& page, uint32_t n);
  // The page at its object page number x page size, in its on-disk form.
  bool WritePage(FILE* file, DB2Page& page);
  // Writes the free-space record of the FSCR page into that page as the
  // file holds it.
  bool UpdateFSCR(FILE* file, DB2TablePage& fscrPage);

 private:
  struct Move;
  // The translated record of one pair, checked against its page.
  Move Prepare(const FidPair& pair, uint16_t targetTid);

  uint16_t m_nPageSize = 0;
  uint32_t m_nExtentSize = 0;
  DB2TablePage m_EMP;
  std::map<uint32_t, DB2TablePage> m_mPages;
};

#endif
