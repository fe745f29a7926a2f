// The rows of a table opened through the table facade, as the tests of live
// and backup tables compare them with what testkit wrote.
#ifndef QEV_TESTS_TABLEROWS_H
#define QEV_TESTS_TABLEROWS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db2access/DB2TablePage.h"
#include "db2access/DB2Tables.h"

namespace qevtest {

// Every row record of an open table's data pages, in page and slot order:
// page 0 from slot 4 on, control records left out.
inline std::vector<std::vector<uint8_t>> TableRows(DB2Tables& table) {
  std::vector<std::vector<uint8_t>> rows;
  const uint32_t pages = table.GetPageCount();
  for (uint32_t p = 0; p < pages; ++p) {
    DB2TablePage page;
    EXPECT_TRUE(table.ReadDatPage(page, p)) << "page " << p;
    for (unsigned s = p == 0 ? 4 : 0; s < page.GetSlotCount(); ++s) {
      const unsigned short size = page.GetSlotSize(static_cast<unsigned short>(s));
      if (size == 0) continue;
      std::vector<uint8_t> record(size);
      page.GetSlotImage(static_cast<unsigned short>(s), reinterpret_cast<char*>(record.data()));
      const uint8_t type = record[0] & 0x0F;
      if (type == 0 || type == 4) rows.push_back(record);
    }
  }
  return rows;
}

}  // namespace qevtest

#endif
