// The translated recovery of the object translator: the checks of the
// source and target tables, the object-table files, the option file and the
// restore that hands them to the translation library.
#include <sql.h>
#include <sqlutil.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "backup/BackupFormat.h"
#include "backup/BackupManager.h"
#include "backup/BackupManagerFactory.h"
#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupMediaHdr.h"
#include "backup/DB2BackupObject.h"
#include "backup/DB2ObjTranslator.h"
#include "backup/ExportHelpers.h"
#include "backup/OTTranslate.h"
#include "backup/XlateLibOption.h"
#include "backup/XlateWorkFiles.h"
#include "db2access/DB2BackupTablespace.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2PageFormat.h"
#include "db2access/DB2TablePage.h"
#include "db2access/DB2Tables.h"
#include "db2access/DB2Tablespace.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConfigFile.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/LogUtils.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(DB2ObjTranslatorRecover);

#define XLATE_INTERNAL_ERROR() throw Exception("QEV0181E", "DB2ObjTranslator", __LINE__)

namespace {

constexpr unsigned char kAny = 254;
// These two ids take the place of a table's id on pages that belong to the table space itself, so
// the page walk tests for them before it looks an id up among the mapped tables.
constexpr uint16_t kSpaceMapObject = 0xFFFE;
constexpr uint16_t kObjectTableObject = 0xFFFF;
constexpr unsigned char kExtentMapClass = 0x40;
// The log buffer object of an image and the layouts whose positions the
// restore must see as the target's.
constexpr size_t kObjectHeader = bobj::kHeaderSize;
// Offsets count from the start of the object's data, behind its header. The six bytes at kLsnFrom
// are the source of every patch; kLsnTo1 is written for both layouts, kLsnTo7 for layout 7 and
// kLsnTo5 for layout 5.
constexpr size_t kLayoutAt = 2, kLsnFrom = 464, kLsnTo1 = 42, kLsnTo7 = 34, kLsnTo5 = 36;
// The checksum is the last four bytes of the range it covers: 12284 + 4 = 12288.
constexpr size_t kChecksumAt = 12284, kChecksummed = 12288;

// Gives each API call a zeroed sqlca, so that no code left by an earlier call is taken for its
// result.
sqlca NewCa() {
  sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  return ca;
}

// The thirteen values the translation library reads of an image held by
// TSM or a vendor library, from the image, its instance and its database.
XlateLibOption::Side SideOf(DB2BackupImage& image, DB2CLIConnection& connection) {
  // The connection must be open to the image's own database: version, buffer size and the TSM
  // settings are read live from it, the rest from the image. instPath stays as constructed unless
  // the image is on TSM and the instance path is found.
  XlateLibOption::Side side;
  if (image.GetMediaType() == DB2BackupImage::MEDIA_TSM) {
    std::string path;
    if (DB2CLIConnection::GetInstancePath(path)) side.instPath = path + "/";
  }
  side.db2Version = connection.GetDBMVersionString();
  side.dbType.assign(1, image.IsDatabase() ? '0' : '3');
  side.instance = image.GetInstance();
  side.dbName = image.GetDatabase();
  side.alias = image.GetDatabase();
  side.time = tstamp2str(image.GetStartTimestamp(), 1);
  // The setting arrives as raw bytes, and memcpy takes the leading ones whatever their alignment.
  // The zeroed buffer makes the value 0 if the call writes nothing.
  char buffer[1024] = {};
  connection.GetDBMConfig(19, buffer);
  std::memcpy(&side.restBufSize, buffer, sizeof side.restBufSize);
  side.tsmNodeName = connection.GetDBConfig_Str(306);
  side.tsmPassword = connection.GetDBConfig_Str(501);
  side.tsmOwner = connection.GetDBConfig_Str(305);
  side.tsmMgmtClass = connection.GetDBConfig_Str(307);
  side.nodeNum = static_cast<uint32_t>(image.GetNode());
  return side;
}

// The bytes of the target image's log buffer object as the restore must
// see them: from the object's header to the end of its read buffer, with
// an online image's positions made those of its backup's log.
std::vector<char> LogBufferOf(DB2BackupImage& image) {
  std::vector<char> bytes;
  size_t dataSize = 0;
  bool found = false;
  const bool online = image.IsOnline();
  WalkImage(image, false, [&](DB2BackupObject& object, uint32_t) {
    // Returning true moves on to the next object and false ends the walk, so the first log buffer
    // object whose raw bytes lie within its buffer is the one used.
    if (object.GetType() != bobj::kLogBuffer || object.GetRawObject() == nullptr) return true;
    const char* from = object.GetRawObject();
    const int64_t offset = from - object.GetBuffer();
    if (offset < 0 || offset > object.GetBufSize()) return true;
    // The bytes are copied so that the patches below leave the image's buffer as it was. With a
    // buffer of 65536 bytes and the object at offset 4096, 61440 bytes are taken.
    bytes.assign(from, from + (object.GetBufSize() - offset));
    dataSize = object.GetDataSize();
    found = true;
    return false;
  });
  if (!found) throw Exception("QEV0268E");
  // An offline image's bytes go out unpatched, without a look at their layout.
  if (!online) return bytes;

  // The object's data lie inside the bytes (the cursor checked them); the
  // positions patched must lie inside the data.
  if (bytes.size() < kObjectHeader + dataSize) throw Exception("QEV0268E");
  char* data = bytes.data() + kObjectHeader;
  // The layout word ends at byte 4, so shorter data cannot even say which layout applies.
  if (dataSize < kLayoutAt + 2) throw Exception("QEV0268E");
  uint16_t layout;
  std::memcpy(&layout, data + kLayoutAt, sizeof layout);
  if (layout != 5 && layout != 7) throw Exception("QEV0198E", layout);
  // Every position read or written lies inside the bytes.
  const size_t needed = layout == 7 ? kChecksummed : kLsnFrom + 6;
  if (dataSize < needed) throw Exception("QEV0268E");
  std::memcpy(data + kLsnTo1, data + kLsnFrom, 6);
  if (layout == 7) {
    std::memcpy(data + kLsnTo7, data + kLsnFrom, 6);
    // The checksum field lies inside the range that is summed, so it is zeroed first; the old sum
    // would otherwise enter the new one. The sum also has to follow both position patches, since
    // it covers them.
    const int32_t zero = 0;
    std::memcpy(data + kChecksumAt, &zero, sizeof zero);
    const int32_t sum = sqlbCheckSum(data, kChecksummed);
    std::memcpy(data + kChecksumAt, &sum, sizeof sum);
  } else {
    // Layout 5 has no checksum to renew here, so copying the position is the last step.
    std::memcpy(data + kLsnTo5, data + kLsnFrom, 6);
  }
  return bytes;
}

// The table space's entry of the restore's list.
sqlu_tablespace_entry TablespaceEntry(const icu::UnicodeString& name) {
  sqlu_tablespace_entry entry;
  std::memset(&entry, 0, sizeof entry);
  const std::string bytes = ToString(name, "generic:system");
  // The check keeps the copy below inside the entry's fixed name field, and the memset leaves
  // zeros behind a shorter name.
  if (bytes.size() > SQLU_MAX_TBS_NAME_LEN) throw Exception("QEV0269E", bytes.c_str());
  entry.reserve_len = static_cast<sqluint32>(name.length());
  std::memcpy(entry.tablespace_entry, bytes.data(), bytes.size());
  return entry;
}

// Reads a word in the machine's byte order through memcpy, because column descriptors inside a
// page record need not be aligned.
uint16_t Get16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// Tells whether a mapped table has the same layout in the source image and in the live target. A
// false result means that the descriptions differ; a missing or too short description or a missing
// directory record throws QEV0250E, and a table marked as not movable throws QEV0255E. The mark is
// looked at only once the descriptions match.
bool DB2ObjTranslator::CompareTableDescriptions(DB2TablePage& page, DB2Tables& table) {
  BoundLogger bl("DB2ObjTranslator::CompareTableDescriptions", "%p(DB2TablePage& page=%p)", static_cast<void*>(this),
                 static_cast<void*>(&page));
  const int pool = static_cast<int>(page.GetPoolId()), object = page.GetObjectId();
  // A description must hold the column descriptors it counts.
  auto holdsColumns = [](const SQLD_TDESCREC* d) {
    // The comparison below steps through as many descriptors as numColumns says, so a record
    // shorter than that count implies would be read past its end.
    return d != nullptr && sizeof(SQLD_TDESCREC) + sizeof(SQLD_COLUMN) * static_cast<size_t>(d->numColumns) <=
                               d->rec_hdr.rec_length;
  };
  const SQLD_TDESCREC* source = page.GetTableDescriptionRecord(0, 3);
  if (!holdsColumns(source)) throw Exception("QEV0250E", pool, object);
  const SQLD_TDESCREC* target = table.GetTableDescription();
  if (!holdsColumns(target)) throw Exception("QEV0250E", table.GetTID(), table.GetFID());

  // The fixed parts include the column count, so once they match, the source's count bounds the
  // loop for both records.
  bool same = std::memcmp(source, target, sizeof(SQLD_TDESCREC)) == 0;
  const auto* sc = reinterpret_cast<const char*>(source) + sizeof(SQLD_TDESCREC);
  const auto* tc = reinterpret_cast<const char*>(target) + sizeof(SQLD_TDESCREC);
  for (unsigned i = 0; same && i < source->numColumns; ++i, sc += 8, tc += 8) {
    // Bits 4 and 8 of the word at offset 4 may differ between the two tables. For example 0x0005
    // and 0x0001 both mask to 0x0001 and match, while 0x0001 and 0x0003 do not.
    same = Get16(sc) == Get16(tc) && Get16(sc + 6) == Get16(tc + 6) && std::memcmp(sc + 2, tc + 2, 2) == 0 &&
           (Get16(sc + 4) & 0xFFF3) == (Get16(tc + 4) & 0xFFF3);
  }
  if (!same) {
    bl.SetValue_bool(false);
    return false;
  }
  // The directory record's word at 72 marks tables that cannot be moved; a
  // record too short to hold the word has no such mark.
  constexpr unsigned kFlagsAt = 72;
  if (page.GetTableDirectoryRecord() == nullptr) throw Exception("QEV0250E", pool, object);
  const unsigned short length = page.GetSlotSize(2);
  uint32_t flags = 0;
  // The flags word takes bytes 72 to 75, so a record needs at least 76 bytes to hold it.
  if (length >= kFlagsAt + sizeof flags) {
    std::vector<char> directory(length);
    page.GetSlotImage(2, directory.data());
    std::memcpy(&flags, directory.data() + kFlagsAt, sizeof flags);
  } else {
    Reg.Write("table directory record of %d bytes: no flags word\n", length);
  }
  if ((flags & 4) != 0) throw Exception("QEV0255E", pool, object);
  bl.SetValue_bool(true);
  return true;
}

// Walks the source image once, comparing the first page of each mapped table it meets with the
// target table and gathering the object table pages of each DMS table space. After the walk it
// writes one translated object-table file per such table space and enters its name in files under
// the source id. It returns false only for a null image or connection; other failures throw.
bool DB2ObjTranslator::PrepareToTranslate(DB2BackupImage* image, const std::string& workPath,
                                          std::vector<SMapTranslate>& records, DB2CLIConnection* target, SQLU_LSN&,
                                          const std::string& tag, std::map<unsigned long, std::string>& files) {
  BoundLogger bl("DB2ObjTranslator::PrepareToTranslate", "%p(void)", static_cast<void*>(this));
  if (target == nullptr || image == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  std::map<uint32_t, OTTranslate> objectTables;
  // Opens the target table of a pair and compares it with the source's
  // first page.
  auto compare = [&](DB2TablePage& page, const SMapTranslate& record, const std::pair<uint16_t, uint16_t>& pair) {
    DB2Tables table;
    const auto targetTid = static_cast<unsigned short>(record.nTargetTid);
    if (!table.Open(target, targetTid, pair.second)) throw Exception("QEV0250E", targetTid, pair.second);
    if (!CompareTableDescriptions(page, table)) {
      Exception e("QEV0251E", static_cast<int>(record.nSourceTid), pair.first);
      e.AddParm(targetTid).AddParm(pair.second);
      throw e;
    }
  };

  WalkImage(*image, false, [&](DB2BackupObject& object, uint32_t seed) {
    const uint16_t tid = object.GetTID();
    // Objects of table spaces without a translation record are passed over.
    auto record = std::find_if(records.begin(), records.end(), FindTid(tid));
    if (record == records.end()) return true;
    if (object.GetType() == bobj::kDmsPages) {
      const ObjectPages pages = PagesOf(*image, object);
      const STbsEntry* block = image->GetTablespaceInfo(tid);
      // nextExtent divides by the extent size, so a zero has to stop here.
      if (block == nullptr || block->GetExtentSize() == 0) XLATE_INTERNAL_ERROR();
      const uint32_t extent = block->GetExtentSize();
      // One OTTranslate per table space gathers pages over all of the space's page objects, as its
      // object table can be spread over several of them.
      OTTranslate& ot = objectTables[tid];
      ot.SetPageSize(pages.pageSize);
      ot.SetExtentSize(extent);
      // The sum is made in 64 bits, so that a range ending near the top of the 32-bit page numbers
      // cannot wrap and cut the loop short.
      const uint64_t end = static_cast<uint64_t>(pages.first) + pages.count;
      // Gives the first page of the following extent. With extents of 32 pages, both 64 and 70
      // lead to 96.
      const auto nextExtent = [extent](uint64_t n) { return n / extent * extent + extent; };
      for (uint64_t n = pages.first; n < end;) {
        DB2TablePage page;
        if (!page.Open(pages.Page(static_cast<uint32_t>(n - pages.first)), static_cast<unsigned short>(pages.pageSize)) ||
            !page.IsRealSQLBPage(seed, true)) {
          // A page that cannot be read or is not a real page says nothing about who owns its
          // extent, so the walk moves on by a single page.
          ++n;
          continue;
        }
        const uint16_t id = page.GetObjectId();
        if (id == kSpaceMapObject) {
          // Page 0 of the table space carries this id too, but the pages right behind it, among
          // them the object table's extent map at page 1, still have to be seen. Elsewhere the
          // rest of a space map extent is skipped.
          n = page.GetPoolPageNumber() == 0 ? n + 1 : nextExtent(n);
        } else if (id == kObjectTableObject && page.GetObjectClass() == kExtentMapClass) {
          if (page.GetPoolPageNumber() != 1) XLATE_INTERNAL_ERROR();
          ot.SetObjTblEMP(page);
          n = nextExtent(n);
        } else if (id == kObjectTableObject) {
          // The object table's data pages; the table space's own header
          // pages carry the id too and are passed over.
          if (page.GetObjectType() == 0 && page.GetObjectClass() == 0) ot.AddObjTblPage(page);
          ++n;
        } else {
          // An extent belongs to one object, so its first page seen decides for all of it. Only
          // page 0 of a table's data object holds the records to compare. A table that is not
          // mapped is passed over here, whereas in an SMS table space it raises QEV0252E.
          if (page.GetObjectPageNumber() == 0 && page.GetObjectType() == 0 && page.GetObjectClass() == 0) {
            auto pair = std::find_if(record->vFids.begin(), record->vFids.end(), FindFids(id));
            if (pair != record->vFids.end()) compare(page, *record, *pair);
          }
          n = nextExtent(n);
        }
      }
    } else if (object.GetType() == bobj::kSmsData && object.GetFileOffset() == 0) {
      const uint16_t fid = object.GetFID();
      auto pair = std::find_if(record->vFids.begin(), record->vFids.end(), FindFids(fid));
      if (pair == record->vFids.end()) throw Exception("QEV0252E", tid, fid);
      const ObjectPages pages = PagesOf(*image, object);
      DB2TablePage page;
      if (pages.count == 0 || !page.Open(pages.Page(0), static_cast<unsigned short>(pages.pageSize)))
        throw Exception("QEV0253E", tid, fid);
      compare(page, *record, *pair);
    }
    return true;
  });

  // The files written so far go when a later one fails.
  struct Written {
    // Shares the caller's map, so a failure also empties what the caller sees. A name enters the
    // map only after Translate has returned; the file being written when it throws is not removed
    // here.
    std::map<unsigned long, std::string>& files;
    bool done = false;
    ~Written() {
      if (done) return;
      for (const auto& [tid, name] : files) ::remove(name.c_str());
      files.clear();
    }
  } written{files};
  // Only table spaces with DMS page objects have an entry, so SMS ones get no file. Each id came
  // from a record matched during the walk, so the search below finds one.
  for (auto& [tid, ot] : objectTables) {
    auto record = std::find_if(records.begin(), records.end(), FindTid(tid));
    const std::string name = XlateWorkFiles::ObjectTableFileName(workPath, tid, tag);
    // Translate works on a copy, and the record's pairs stay as they are for the table space map
    // that Recover builds from them later.
    std::vector<OTTranslate::FidPair> pairs = record->vFids;
    ot.Translate(name, static_cast<uint16_t>(record->nTargetTid), pairs);
    files[tid] = name;
  }
  written.done = true;
  bl.SetValue_bool(true);
  return true;
}

// Runs the whole recovery: source image, target database, target image, translation files, then
// the restore. Problems found on the way throw; the result is true only when sqlurestore returns
// 0. m_nRestoreRC is reset at the start and set after the restore call, so a 0 there after an
// exception does not mean that a restore succeeded.
bool DB2ObjTranslator::Recover() {
  BoundLogger bl("DB2ObjTranslator::Recover", "%p(void)", static_cast<void*>(this));
  bl.SetValue_bool(false);
  m_nRestoreRC = 0;
  if (m_vTranslationMap.empty()) throw Exception("QEV0149E", "");
  CheckWorkDir();
  XlateWorkFiles temporary(GetWorkPath());
  XlateLibOption option;

  // The source image.
  Reg.Write("open source DB\n");
  Open();
  Reg.Write("get backup image for tstamp %d [%s]\n", static_cast<int>(m_tSourceTime),
            tstamp2str(m_tSourceTime, 2).c_str());
  m_pConnection->AttachToContext();
  // Both images come from this manager as plain pointers that are not deleted here, and the source
  // image is still walked after its connection is closed. The manager therefore has to live until
  // the object-table files are written.
  std::unique_ptr<BackupManager> manager(BackupManagerFactory::Get().Create());
  manager->AddLocation(m_pConnection->GetDatabaseAlias(), GetBackupBasePaths(), false,
                       static_cast<short>(m_pConnection->GetCurrentNodeNumber()), 0, BackupManager::MODE_ANY);
  manager->AddLocation(m_pConnection, false, BackupManager::MODE_ANY);
  DB2BackupImage* source = manager->Locate(m_tSourceTime, nullptr, kAny, kAny, kAny);
  if (source == nullptr) throw Exception("QEV0103E");
  DB2BackupMediaHdr& sourceHeader = source->GetMediaHeader();
  const uint32_t bufferSize = sourceHeader.GetBufferSize();
  const uint32_t sessions = sourceHeader.GetSessions();
  const std::string codeset = sourceHeader.GetCodepage();
  option.SetDBSeedSrc(sourceHeader.GetDatabaseSeed());
  option.SetLocalsSrc(source->Locations());
  // Two counts are passed on: the number of locations found for the image, and the session count
  // recorded in its header, which also sets the sessions of the restore call.
  option.SetSessions(static_cast<uint32_t>(source->Locations().size()));
  option.SetMediaTypeSrc(static_cast<unsigned char>(source->GetMediaType()));
  option.SetSessionsSrc(sessions);
  option.SetBackupBufferSizeTgt(bufferSize);
  // SideOf reads from the source connection, so this has to happen before Close.
  if (source->GetMediaType() != DB2BackupImage::MEDIA_DISK) option.SetSource(SideOf(*source, *m_pConnection));
  Close();

  // The target database.
  Reg.Write("open target DB\n");
  OpenTargetConn();
  ProcessTranslationMap();
  Reg.Write("target db has codeset=\"%s\"\n", m_pTargetConnection->GetCodeset().c_str());
  if (m_pTargetConnection->GetCodeset() != codeset) throw Exception("QEV0265E");

  m_pTargetConnection->AttachToContext();
  Reg.Write("call for sqlurlog(...)\n");
  // The query covers the whole log range and serves only to fill info, from which the current
  // position is taken.
  SQLU_LSN start = ZeroLSN, end = MaxLSN;
  char logBuffer[256] = {};
  SQLU_RLOG_INFO info;
  std::memset(&info, 0, sizeof info);
  sqlca ca = NewCa();
  sqlurlog_api(SQLU_RLOG_QUERY, &start, &end, logBuffer, sizeof logBuffer, &info, &ca);
  // The repeat code asks for the same call again, which is done once with fresh result structures.
  if (ca.sqlcode == SQLU_RLOG_REPEAT) {
    Reg.Write("We got SQL2653W warning - resubmit sqlurlog call\n");
    std::memset(&info, 0, sizeof info);
    ca = NewCa();
    sqlurlog_api(SQLU_RLOG_QUERY, &start, &end, logBuffer, sizeof logBuffer, &info, &ca);
  }
  std::string warning;
  if (ExceptionDataBase::CheckError(ca, warning)) Reg.Write("sqlurlog: %s\n", warning.c_str());
  const SQLU_LSN currentLSN = info.curActiveLSN;

  // Table spaces: each source table space goes to one target table space,
  // never the target's catalog table space.
  std::map<uint16_t, uint16_t> pairing;
  for (const SIDTableObject& entry : m_vTranslationMap) {
    if (entry.nTargetTablespaceId == 0)
      throw Exception("QEV0278E", m_strTargetDatabase.c_str()).AddParm(static_cast<int>(entry.nTargetTableId));
    // emplace leaves an existing entry alone, so a second, different target shows up as a
    // mismatch. Pairs 3 to 5 and 3 to 5 agree, 3 to 5 and then 3 to 6 throw, and 3 to 5 with 4 to
    // 5 is accepted, as two sources may share one target.
    auto [it, added] = pairing.emplace(entry.nSourceTablespaceId, entry.nTargetTablespaceId);
    if (!added && it->second != entry.nTargetTablespaceId)
      throw Exception("QEV0149E", (std::to_string(entry.nSourceTablespaceId) + ":" +
                                   std::to_string(entry.nSourceTableId) + "-" +
                                   std::to_string(entry.nTargetTablespaceId) + ":" +
                                   std::to_string(entry.nTargetTableId)).c_str());
  }
  std::vector<icu::UnicodeString> targetNames;
  std::map<uint16_t, std::pair<uint32_t, uint32_t>> geometry;  // page and extent size
  for (const auto& [sourceTid, targetTid] : pairing) {
    DB2Tablespace live;
    bool opened = false;
    // An exception from Open is only logged, so that it ends in the same QEV0266E as a plain
    // false.
    try {
      opened = live.Open(m_pTargetConnection.get(), targetTid);
    } catch (const Exception& e) {
      Reg.Write("target table space %d: %s\n", targetTid, e.GetKey().c_str());
    }
    // A table space the restore cannot name would be left out of it.
    if (!opened) throw Exception("QEV0266E", targetTid).AddParm(m_strTargetDatabase);
    const icu::UnicodeString name = live.GetTalespaceName();
    // Source table spaces that share a target would name it twice; the list feeds both the search
    // for a backup and the restore, and each name should appear once.
    if (std::find(targetNames.begin(), targetNames.end(), name) == targetNames.end()) targetNames.push_back(name);
    DB2BackupTablespace backed;
    if (!backed.Open(source, sourceTid)) throw Exception("QEV0159E");
    // Page and extent size are taken from the source's backup, because it is the source's pages
    // that the library has to cut up.
    geometry[sourceTid] = {static_cast<uint32_t>(backed.GetPageSize()), static_cast<uint32_t>(backed.GetExtentSize())};
  }

  // The target's latest backup that holds every target table space.
  Reg.Write("work with target backups\n");
  manager->AddLocation(m_pTargetConnection.get(), false, BackupManager::MODE_ANY);
  Reg.Write("search for a last backup image (?)\n");
  DB2BackupImage* target = manager->LocateLast(m_strTargetDatabase, targetNames, kAny, kAny, kAny);
  if (target == nullptr) throw Exception("QEV0104E");
  // The manager now knows the locations of both databases, so its search could come back with the
  // source image itself, as the same object or as an equal one.
  if (target == source || target->equal(*source)) throw Exception("QEV0267E");
  DB2BackupMediaHdr& targetHeader = target->GetMediaHeader();
  option.SetDBSeedTgt(targetHeader.GetDatabaseSeed());
  Reg.Write("write DBSeed: %d\n", static_cast<int>(targetHeader.GetDatabaseSeed()));
  // The option already holds the source's buffer size as the target's, and the restore is called
  // with the same value, so both images must agree on it.
  if (targetHeader.GetBufferSize() != bufferSize) {
    Reg.Write("Source backup buffer size = %u, target = %u\n", bufferSize, targetHeader.GetBufferSize());
    throw Exception("QEV0175E");
  }
  const std::string targetTime = targetHeader.GetTimestamp();
  if (target->GetMediaType() != DB2BackupImage::MEDIA_DISK) option.SetTarget(SideOf(*target, *m_pTargetConnection));
  // The bytes stay in scope until after WriteOption, so the pointer handed to the option remains
  // valid while the option is in use.
  const std::vector<char> log = LogBufferOf(*target);
  option.SetLogBufferTgt(static_cast<uint32_t>(log.size()), log.data());
  option.SetLocalsTgt(target->Locations());
  option.SetMediaTypeTgt(static_cast<unsigned char>(target->GetMediaType()));
  option.SetCurrLSNTgt(currentLSN);

  // The translation records and the object-table files.
  Reg.Write("translate tids\n");
  std::vector<SMapTranslate> records;
  // Yields one record per source table space, in rising order of source id, with the table pairs
  // of all map entries that belong to it.
  for (const auto& [sourceTid, targetTid] : pairing) {
    SMapTranslate record;
    record.nSourceTid = sourceTid;
    record.nTargetTid = targetTid;
    for (const SIDTableObject& entry : m_vTranslationMap)
      if (entry.nSourceTablespaceId == sourceTid && entry.nTargetTablespaceId == targetTid)
        record.vFids.emplace_back(entry.nSourceTableId, entry.nTargetTableId);
    records.push_back(record);
  }
  // The object-table files join the set before they are written: no end of
  // the run, not even one by signal, leaves them in the work directory.
  for (const SMapTranslate& record : records) temporary.Add(temporary.ObjectTableFileName(record.nSourceTid));
  std::map<unsigned long, std::string> objectTables;
  SQLU_LSN unused = currentLSN;
  if (!PrepareToTranslate(source, temporary.GetDirectory(), records, m_pTargetConnection.get(), unused,
                          temporary.GetTag(), objectTables))
    throw Exception("QEV0270E");
  Reg.Write("close target DB\n");
  // The target connection is needed up to here for comparing tables. User, password and
  // configuration are still read from the same connection object below, so closing must leave the
  // object in place.
  CloseTargetConn();

  std::vector<XlateTablespaceMap> map;
  for (const SMapTranslate& record : records) {
    XlateTablespaceMap entry;
    entry.SetTidSrc(record.nSourceTid);
    entry.SetTidTrg(record.nTargetTid);
    entry.SetTablesId(record.vFids);
    auto file = objectTables.find(record.nSourceTid);
    entry.SetOTFileName(file != objectTables.end() ? file->second : "");
    // The geometry map was filled from the same pairing as the records, so each lookup finds an
    // entry rather than creating one of zeros.
    entry.SetPageSize(geometry[static_cast<uint16_t>(record.nSourceTid)].first);
    entry.SetExtentSize(geometry[static_cast<uint16_t>(record.nSourceTid)].second);
    map.push_back(entry);
  }
  option.SetTablespaceMap(map);
  // The file is written once every option is set, and the restore receives only its name.
  temporary.WriteOption(option);

  // The restore.
  m_pTargetConnection->Attach();
  if (targetNames.empty()) throw Exception("QEV0271E");
  std::vector<sqlu_tablespace_entry> entries;
  for (const icu::UnicodeString& name : targetNames) entries.push_back(TablespaceEntry(name));
  sqlu_tablespace_bkrst_list tablespaces;
  tablespaces.num_entry = static_cast<sqlint32>(entries.size());
  // The list points into the vector, which must not grow or go away before the restore call
  // returns.
  tablespaces.tablespace = entries.data();

  std::string library = m_strSLPath;
  // A path set on the object wins over the configuration key, whose default depends on whether the
  // target instance is 64-bit.
  if (library.empty()) {
    const ConfigFile* config = m_pTargetConnection->GetDatabaseConfiguration();
    const char* fallback = m_pTargetConnection->IsDBMPlatform64Bit() ? "{INSTALL_DIR}{/}lib64{/}libpagexl.so"
                                                                      : "{INSTALL_DIR}{/}lib{/}libpagexl.so";
    // Without the key the default path of the library applies.
    if (config != nullptr) config->GetProperty(library, "xlate.lib", fallback, true);
  }
  sqlu_vendor vendor;
  std::memset(&vendor, 0, sizeof vendor);
  if (library.size() > SQLU_SHR_LIB_LEN) throw Exception("QEV0269E", library.c_str());
  vendor.reserve_len1 = static_cast<sqluint32>(library.size());
  std::memcpy(vendor.shr_lib, library.data(), library.size());
  sqlu_media_list media;
  std::memset(&media, 0, sizeof media);
  // DB2 loads the translation library as a vendor device and reads the backup through it, instead
  // of opening the image itself. That is why the call carries the target backup's timestamp while
  // the library gets both images from the option file.
  media.media_type = SQLU_OTHER_MEDIA;
  media.sessions = static_cast<sqlint32>(sessions);
  media.target.vendor = &vendor;

  std::string alias = m_strTargetDatabase;
  std::string timestamp = targetTime;
  std::string optionFile = temporary.GetOptionFileName();
  // A std::string cannot be built from a null pointer, so null becomes empty here and the call
  // below passes nullptr in that case.
  std::string user = m_pTargetConnection->GetUser() != nullptr ? m_pTargetConnection->GetUser() : "";
  std::string password = m_pTargetConnection->GetPassword() != nullptr ? m_pTargetConnection->GetPassword() : "";
  char applicationId[64] = {};
  Reg.Write("call for sqlurestore(\"%s\", NULL,...\n", alias.c_str());
  ca = NewCa();
  // The API counts the buffer in pages of 4096 bytes, so 4194304 bytes are passed as 1024. The
  // size given for the option file name includes its terminating zero.
  const int rc = sqlurestore(alias.data(), nullptr, bufferSize / 4096, 0, 1, 3, 1, 3, applicationId, timestamp.data(),
                             nullptr, 1, 0, &tablespaces, &media,
                             m_pTargetConnection->GetUser() != nullptr ? user.data() : nullptr,
                             m_pTargetConnection->GetPassword() != nullptr ? password.data() : nullptr, nullptr,
                             static_cast<sqluint32>(optionFile.size() + 1), optionFile.data(), 1, 0, 0, 0, &ca);
  std::fill(password.begin(), password.end(), '\0');
  // The code is stored before the cleanup and the error check, so it is kept even if one of them
  // throws.
  m_nRestoreRC = rc;
  // The option and object-table files must last until the restore has returned, since the library
  // works from them while it runs.
  temporary.RemoveAll();
  warning.clear();
  if (ExceptionDataBase::CheckError(ca, warning)) Reg.Write("sqlurestore: %s\n", warning.c_str());
  Reg.Write("nRC = %d\n", rc);
  bl.SetValue_bool(rc == 0);
  return rc == 0;
}
