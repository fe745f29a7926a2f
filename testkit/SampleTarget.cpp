/*
 * Creates the TARGET database, fills its two table spaces and writes disk backups of it. One list
 * of catalog rows drives both the table images and the database's catalog, so the ids in the pages
 * and in the catalog agree. The blocks, images and pool pages from the table-space writers are
 * then gathered into a SampleTablespaceContent, from which the backup images are built. Each image
 * also gets an entry in the recovery history.
 */
#include "SampleTarget.h"

#include <filesystem>

#include "BackupImageWriter.h"
#include "DmsTablespaceWriter.h"
#include "HostBytes.h"
#include "SampleCatalog.h"
#include "SmsTablespaceWriter.h"
#include "SystemCatalog.h"

namespace testkit {

namespace {

constexpr uint16_t kSmsTid = 5, kDmsTid = 6;

// Keeps the creator and the columns and changes only name, ids and table spaces. Rows encoded for
// the original table therefore still fit the renamed one.
CatalogTable Renamed(const CatalogTable& from, const std::string& name, int tid, int fid, const std::string& space) {
  CatalogTable t = from;
  t.name = name;
  t.tid = tid;
  t.fid = fid;
  t.tbspace = t.indexTbspace = t.longTbspace = space;
  return t;
}

CatalogTable Odd(const std::string& creator, const std::string& name, int tid, int fid, const std::string& space) {
  CatalogTable t;
  t.creator = creator;
  t.name = name;
  t.tid = tid;
  t.fid = fid;
  t.tbspace = t.indexTbspace = t.longTbspace = space;
  CatalogColumn a;
  // ID is given no type, so it takes the defaults of CatalogColumn.
  a.name = "ID";
  CatalogColumn b;
  b.name = "NOTE";
  b.typeName = "VARCHAR";
  b.length = 40;
  t.columns = {a, b};
  return t;
}

}  // namespace

std::vector<TargetBackup> DefaultTargetBackups() {
  // Only the first three members are given; the buffer size and the 16384 log buffer bytes come
  // from the defaults. The offline backup thus has a log buffer object as well.
  return {{"20040305100000", false, 7}, {"20040306100000", true, 5}, {"20040307100000", true, 7}};
}

BackupObjectSpec TargetLogBuffer(uint16_t layout, uint32_t bytes) {
  BackupObjectSpec log;
  log.type = BackupLayout::kLogBuffer;
  log.data = Bytes(bytes, 0);
  PutU16(log.data, 2, layout);
  const uint8_t positions[][6] = {{0, 0, 0, 0, 0x46, 0x40}, {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3}};
  // The last two positions overlap, so the order of writing decides. Position 34 fills bytes 34 to
  // 39, then position 36 overwrites 36 to 41. In the end bytes 34 and 35 hold 2, bytes 36 to 41
  // hold 3 and bytes 42 to 47 hold 1.
  const size_t at[] = {464, 42, 34, 36};
  // Stops at the first position that does not fit. As 464 comes first, a buffer of fewer than 470
  // bytes gets none of the four, not even the low ones.
  for (size_t k = 0; k < 4 && at[k] + 6 <= log.data.size(); ++k)
    for (size_t b = 0; b < 6; ++b) log.data[at[k] + b] = positions[k][b];
  return log;
}

SampleTarget AddSampleTarget(SampleInstance& instance, const std::vector<TargetBackup>& backups) {
  SampleTarget target;
  DatabaseOptions options;
  options.sampleTables = false;
  options.seed = 0x5EED0077;
  target.database = instance.CreateDatabase("TARGET", options);
  const SampleDatabase& db = target.database;
  std::string creator = instance.Name();
  for (char& c : creator) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const SampleCatalogContent user = SampleCatalog(creator);
  const SampleCatalogContent dms = SampleDmsCatalog(creator);
  const std::vector<SampleTable> sample = SampleTablespaceTables(creator);
  // Returns a copy of the rows, or an empty list for a name the sample does not have.
  auto rowsOf = [&](const std::string& name) {
    for (const SampleTable& t : sample)
      if (t.name == name) return t.rows;
    return std::vector<Bytes>{};
  };
  std::vector<CatalogTable> catalog = {
      Renamed(FindTable(user, "DEPARTMENT"), "DEPT2", kSmsTid, 7, "TGTSMS"),
      Odd(creator, "ODDSMS", kSmsTid, 8, "TGTSMS"),
      Renamed(FindTable(dms, "ORDERS"), "ORD2", kDmsTid, 9, "TGTDMS"),
      Renamed(FindTable(dms, "ORDERLOG"), "ORDLOG2", kDmsTid, 40, "TGTDMS"),
      Odd(creator, "ODDDMS", kDmsTid, 10, "TGTDMS"),
      Renamed(FindTable(dms, "PARTS"), "PARTS", kDmsTid, 12, "TGTDMS"),
  };
  const std::string dir = db.Path(db.catalogNode);
  SmsTablespaceSpec sms;
  sms.tid = kSmsTid;
  sms.name = "TGTSMS";
  sms.extentSize = 2;
  sms.containers = {dir + "TGTSMS.C0"};
  SmsTablespaceWriter smsWriter(sms);
  DmsTablespaceSpec dmsSpec;
  dmsSpec.tid = kDmsTid;
  dmsSpec.name = "TGTDMS";
  dmsSpec.extentSize = 2;
  dmsSpec.seed = db.seed;
  dmsSpec.objtabV8 = true;
  dmsSpec.objectTableControl = true;
  dmsSpec.containers = {dir + "TGTDMS.C0"};
  DmsTablespaceWriter dmsWriter(dmsSpec);

  std::vector<TableImage> images;
  for (const CatalogTable& t : catalog) {
    SampleTable table = FromCatalog(t);
    RowWriter w(table.columns);
    // Only DEPT2 holds rows; the other five tables are created empty.
    table.rows = t.name == "DEPT2" ? rowsOf("DEPARTMENT") : std::vector<Bytes>{};
    TableImageOptions o;
    o.tid = table.tid;
    o.fid = table.fid;
    o.seed = db.seed;
    images.push_back(TableImageWriter::Build(o, w, table.rows));
    if (table.tid == kSmsTid)
      smsWriter.AddTable(images.back().objects);
    else
      dmsWriter.AddTable(images.back().objects);
    target.tables.push_back(table);
  }
  const std::vector<PoolBlockSpec> blocks = {smsWriter.Write(), dmsWriter.Write()};
  AddTablespaces(instance, db, blocks);
  instance.AddTables(db, catalog);

  // The target's backups: its catalog table space and its two table spaces.
  SampleTablespaceContent content;
  content.blocks = blocks;
  content.tables = target.tables;
  // Images and tables come from the same loop, which gives the matching order that
  // SampleTablespaceContent requires.
  content.images = images;
  content.dmsPool = dmsWriter.Pool();
  const std::vector<BackupTablespace> spaces = SampleBackupTablespaces(db, content);
  const std::string home = instance.Home();
  // Does nothing if the directory is there already. All images share it, so their timestamps have
  // to tell them apart.
  std::filesystem::create_directories(home + "/tbackups");
  for (const TargetBackup& b : backups) {
    MediaHeaderSpec header = SampleBackupHeader(db, b.timestamp, b.online);
    BackupImageWriter writer(header, b.bufferSize);
    // The initial data describes all the table spaces before the data of the first one follows;
    // the log buffer comes after the data, and the tail closes the image.
    writer.AddInitialData(spaces);
    for (const BackupTablespace& space : spaces) writer.AddTablespaceData(space);
    // Depends on the byte count alone and not on b.online, so 0 is the only way to leave the
    // object out.
    if (b.logBufferBytes > 0) writer.Add(TargetLogBuffer(b.logLayout, b.logBufferBytes));
    writer.AddTail();
    SampleBackup backup;
    backup.timestamp = b.timestamp;
    backup.online = b.online;
    backup.files = writer.WriteDisk({home + "/tbackups"}, 1);
    target.backups.push_back(backup);

    HistoryEntry entry;
    // N marks an online and F an offline backup. The start, the end and the backup id are one
    // timestamp, which must equal the image's for the entry to lead to it.
    entry.opType = b.online ? 'N' : 'F';
    entry.start = entry.backupId = b.timestamp;
    entry.end = b.timestamp;
    entry.firstLog = entry.lastLog = "S0000000.LOG";
    entry.location = home + "/tbackups";
    entry.tablespaces = {"SYSCATSPACE", "TGTSMS", "TGTDMS"};
    entry.commandText = "BACKUP DATABASE TARGET TO " + home + "/tbackups";
    instance.AddHistory(db.name, entry);
  }
  return target;
}

}  // namespace testkit
