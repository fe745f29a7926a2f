#ifndef QEV_BACKUP_STBSENTRY_H
#define QEV_BACKUP_STBSENTRY_H

#include "db2access/TablespaceFormat.h"

// One table-space definition block of a backup image's initial data: the
// 65536-byte stored pool control block of the table space, copied whole.
struct STbsEntry : public SQLB_POOL_CB_ON_DISK {};
static_assert(sizeof(STbsEntry) == poolcb::kSize, "a definition block is 65536 bytes");

#endif
