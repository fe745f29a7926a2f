#ifndef QEV_BACKUP_STABCHECK_H
#define QEV_BACKUP_STABCHECK_H

#include <cstdint>
#include <string>

// The column check of one column of a target table, taken from the target's
// catalog: the column's field type code and its code pages. The export
// writers compare these with the columns of the backed-up table and convert
// character data to the target's code pages only when every column matches.
struct STabCheck {
  // Field type code of the column's catalog type; -1 until set, which
  // matches no column.
  int16_t nColType = -1;
  // The column's CODEPAGE and DBCSCODEPG texts, trimmed.
  std::string strCodePage;
  std::string strDBCSCodePage;
};

#endif
