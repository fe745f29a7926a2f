// Small backup images for the backup tests, written by testkit: an SMS
// table space with one table and a DMS table space with one table, their
// definition blocks and list entries, and what each page should read as.
#ifndef QEV_TESTS_BACKUP_BACKUPTESTUTIL_H
#define QEV_TESTS_BACKUP_BACKUPTESTUTIL_H

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BackupImageWriter.h"
#include "DmsTablespaceWriter.h"
#include "PageWriter.h"
#include "RowWriter.h"
#include "SampleTablespaces.h"
#include "TableImageWriter.h"
#include "TablespaceFileWriter.h"
#include "TestUtil.h"
#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupObject.h"
#include "db2access/DB2Page.h"

namespace backuptest {

using testkit::Bytes;

constexpr uint32_t kSeed = 0x5EED0007;
constexpr uint16_t kSmsTid = 2, kSmsFid = 4;
constexpr uint16_t kDmsTid = 3, kDmsFid = 5;

// The sample's table spaces as the sample's backups hold them, written
// again below dir by the sample's own writer (creator DB2INST1).
inline testkit::SampleTablespaceContent SampleContent(const std::string& dir) {
  testkit::SampleDatabase db;
  db.instance = "db2inst1";
  db.name = "SAMPLE";
  db.drive = dir;
  db.dirName = "SQL00001";
  db.seed = testkit::DatabaseOptions{}.seed;
  db.partitions = {0};
  std::filesystem::create_directories(db.Path(0));
  return testkit::WriteSampleTablespaces(db, "DB2INST1");
}

// The session files of a backup of the sample below the instance home:
// session 1 in backups/, session 2 in backups2/.
inline std::vector<std::string> SampleBackupFiles(const std::string& home, const std::string& timestamp,
                                                  int sessions) {
  std::vector<std::string> files;
  for (int s = 1; s <= sessions; ++s) {
    const std::string dir = home + (s == 1 ? "/backups/" : "/backups2/");
    files.push_back(dir + "SAMPLE.0.db2inst1.NODE0000.CATN0000." + timestamp + ".00" + std::to_string(s));
  }
  return files;
}

// A table of n sample rows in a table space.
inline testkit::TableImage Table(uint16_t tid, uint16_t fid, uint32_t rows, bool compressed = false,
                                 std::vector<testkit::Column> columns = {
                                     testkit::Column::Of(testkit::FieldType::kInteger),
                                     testkit::Column::Of(testkit::FieldType::kVarchar, 40, true)}) {
  testkit::RowWriter layout(columns);
  std::vector<Bytes> records;
  for (uint32_t i = 0; i < rows; ++i) records.push_back(testkit::SampleRow(layout, i, compressed));
  testkit::TableImageOptions o;
  o.tid = tid;
  o.fid = fid;
  o.seed = kSeed;
  return testkit::TableImageWriter::Build(o, layout, records);
}

// The table spaces of a small database backup; DMS containers go to dir.
struct SmallDatabase {
  std::vector<testkit::BackupTablespace> spaces;
  testkit::TableImage sms;
  std::map<uint32_t, testkit::DmsTablespaceWriter::PoolPage> pool;

  SmallDatabase(const std::string& dir, uint32_t smsRows, uint32_t dmsRows, bool withDms = true,
                const std::string& smsObjectName = "SQL00004") {
    testkit::PoolBlockSpec smsBlock;
    smsBlock.id = kSmsTid;
    smsBlock.name = "SMSSPACE";
    smsBlock.extentSize = 2;
    smsBlock.containers = {testkit::PoolContainerSpec{dir + "/sms.c0", 0, 0, 0}};
    testkit::BackupTablespace s;
    s.entry = {"SMSSPACE", kSmsTid, 1, 0, 0, 1};
    s.definitionBlock = testkit::TablespaceFileWriter::Block(smsBlock);
    sms = Table(kSmsTid, kSmsFid, smsRows);
    s.entry.usedPages = sms.PageCount();
    s.tables.push_back({smsObjectName, sms.objects});
    spaces.push_back(s);
    if (!withDms) return;

    testkit::DmsTablespaceSpec spec;
    spec.tid = kDmsTid;
    spec.name = "DMSSPACE";
    spec.extentSize = 2;
    spec.seed = kSeed;
    spec.containers = {dir + "/dms.c0"};
    testkit::DmsTablespaceWriter writer(spec);
    writer.AddTable(Table(kDmsTid, kDmsFid, dmsRows).objects);
    testkit::PoolBlockSpec block = writer.Write();
    pool = writer.Pool();
    testkit::BackupTablespace d;
    d.entry = {"DMSSPACE", kDmsTid, 2, 0, static_cast<uint32_t>(pool.size()), 1};
    d.definitionBlock = testkit::TablespaceFileWriter::Block(block);
    d.poolPages = pool;
    spaces.push_back(d);
  }
};

inline testkit::MediaHeaderSpec Header(bool v7 = false, const std::string& timestamp = "20050621153915") {
  testkit::MediaHeaderSpec h;
  h.v7 = v7;
  h.timestamp = timestamp;
  h.startTime = testkit::LocalSeconds(timestamp);
  h.seed = kSeed;
  return h;
}

// A writer holding a whole image of the database: initial data, every
// table space's data (in objects of at most maxUnits pages), the tail.
inline std::unique_ptr<testkit::BackupImageWriter> WholeImage(const SmallDatabase& db,
                                                             const testkit::MediaHeaderSpec& header,
                                                             uint32_t bufferSize, uint32_t maxUnits = 0) {
  auto writer = std::make_unique<testkit::BackupImageWriter>(header, bufferSize);
  writer->AddInitialData(db.spaces);
  for (const testkit::BackupTablespace& space : db.spaces) writer->AddTablespaceData(space, maxUnits);
  writer->AddTail();
  return writer;
}

// A disk image of the writer's sessions: the image object on the files.
inline DB2BackupImage DiskImage(const std::vector<std::string>& files, long start = 0) {
  DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, 0, start, 'D', {files.front()});
  for (size_t i = 1; i < files.size(); ++i) image.AddLocation(files[i].c_str());
  return image;
}

// What a walk of the image delivers, one line per object.
struct Walked {
  std::vector<std::string> objects;
  int rc = 0;
};

inline std::string Describe(const DB2BackupObject& o) {
  if (o.IsBackupTail()) return "tail";
  return std::to_string(o.GetType()) + "/" + std::to_string(o.GetTID()) + "/" + std::to_string(o.GetFID()) + "@" +
         std::to_string(o.GetFileOffset()) + "+" + std::to_string(o.GetDataSize());
}

inline std::string Describe(const testkit::PlacedObject& p) {
  if (p.type == 0xFF) return "tail";
  return std::to_string(p.type) + "/" + std::to_string(p.tid) + "/" + std::to_string(p.fid) + "@" +
         std::to_string(p.fileOffset) + "+" + std::to_string(p.dataSize);
}

inline Walked Walk(DB2BackupImage& image) {
  Walked w;
  w.rc = image.Open(true);
  if (w.rc != 0) return w;
  DB2BackupObject cursor(&image);
  while ((w.rc = image.GetNextObject(cursor, false)) == 21) w.objects.push_back(Describe(cursor));
  image.Close();
  return w;
}

// The objects the writer placed, in image order.
inline std::vector<std::string> Written(const testkit::BackupImageWriter& writer) {
  std::vector<std::string> out;
  for (const testkit::PlacedObject& p : writer.Placed()) out.push_back(Describe(p));
  return out;
}

// A page as it reads back from an image: the on-disk form with its
// consistency bits restored (the bit words stay as the disk had them).
inline Bytes AsRead(const Bytes& page, bool headered = true) {
  Bytes b = page;
  if (headered) {
    testkit::PageWriter::Encipher(b);
    testkit::PageWriter::Decipher(b);
  }
  return b;
}

inline Bytes PageBytes(const DB2Page& page) {
  return Bytes(reinterpret_cast<const uint8_t*>(page.GetPage()),
               reinterpret_cast<const uint8_t*>(page.GetPage()) + page.GetSize());
}

}  // namespace backuptest

#endif
