/*
 * Assembles an offline and an online backup image from a sample database and its table space
 * content. WriteSampleBackups builds the table spaces once and feeds them to both images, so both
 * carry the same table data. The catalog table space comes first and holds a SYSTABLES table built
 * from the sample catalogs; the others follow in the order of content.blocks, as tables for SMS
 * and as pool pages for DMS.
 */
#include "SampleBackups.h"

#include <cstdio>

#include "SampleCatalog.h"

namespace testkit {

std::string BackupObjectName(uint16_t fid) {
  char name[16];
  // A uint16_t has at most five digits, so the name is eight characters for any fid: 2 gives
  // SQL00002.
  std::snprintf(name, sizeof name, "SQL%05u", static_cast<unsigned>(fid));
  return name;
}

TableImage BackupSysTables(const std::vector<CatalogTable>& tables, uint32_t seed) {
  std::vector<Bytes> rows;
  for (const CatalogTable& t : tables) rows.push_back(SystemCatalog::Image("SYSTABLES", SystemCatalog::TableRow(t)));
  TableImageOptions o;
  o.tid = 0;
  o.fid = static_cast<uint16_t>(SystemCatalog::Fid("SYSTABLES"));
  o.seed = seed;
  // The description carries a LOB descriptor for each LOB column, as DB2's do.
  const std::vector<Column> layout = SystemCatalog::Layout("SYSTABLES");
  // Lengths are gathered in column order, the order in which RowWriter::DescriptionRecord takes
  // such a list; without a LOB column the descriptors stay switched off.
  for (const Column& c : layout)
    if (FieldType::IsLob(c.type)) o.lobMaxLengths.push_back(c.length);
  o.lobDescriptors = !o.lobMaxLengths.empty();
  return TableImageWriter::Build(o, RowWriter(layout), std::move(rows));
}

std::vector<CatalogTable> SampleCatalogTables(const std::string& creator) {
  std::vector<CatalogTable> tables = SampleCatalog(creator).tables;
  for (const CatalogTable& t : SampleDmsCatalog(creator).tables) tables.push_back(t);
  return tables;
}

// A fixed list that has to match SampleBackupTablespaces, which puts the catalog first and then
// the content's blocks.
std::vector<std::string> SampleBackupTablespaceNames() { return {"SYSCATSPACE", "USERSPACE1", "DMSSPACE1"}; }

BackupTablespace CatalogBackupTablespace(const SampleDatabase& database) {
  BackupTablespace catalog;
  PoolBlockSpec catalogBlock;
  catalogBlock.id = 0;
  catalogBlock.name = "SYSCATSPACE";
  catalogBlock.extentSize = 32;
  // The file name is joined on directly, so Path has to end in a separator.
  catalogBlock.containers = {PoolContainerSpec{database.Path(database.catalogNode) + "SQLT0000.0", 0, 0, 0}};
  catalog.entry = {"SYSCATSPACE", 0, 1, 0, 0, 1};
  catalog.definitionBlock = TablespaceFileWriter::Block(catalogBlock);
  return catalog;
}

BackupObjectSpec OnlineLogBuffer() {
  BackupObjectSpec log;
  log.type = BackupLayout::kLogBuffer;
  log.data = Bytes(4096, 0);
  PutU16(log.data, 2, 7);
  return log;
}

std::vector<BackupTablespace> SampleBackupTablespaces(const SampleDatabase& database,
                                                      const SampleTablespaceContent& content) {
  std::vector<BackupTablespace> spaces{CatalogBackupTablespace(database)};
  // The catalog table space carries SYSIBM.SYSTABLES, which names the tables.
  BackupTablespace& catalog = spaces.front();
  // The first table's creator stands for all of them; the fixed name serves only when the content
  // has no tables.
  const std::string creator = content.tables.empty() ? std::string("DB2INST1") : content.tables.front().creator;
  const TableImage systables = BackupSysTables(SampleCatalogTables(creator), database.seed);
  catalog.tables.push_back({BackupObjectName(static_cast<uint16_t>(SystemCatalog::Fid("SYSTABLES"))), systables.objects});
  catalog.entry.usedPages = systables.PageCount();

  for (const PoolBlockSpec& block : content.blocks) {
    BackupTablespace space;
    space.pageSize = block.pageSize;
    space.definitionBlock = TablespaceFileWriter::Block(block);
    space.entry.name = block.name;
    space.entry.id = block.id;
    space.entry.type = block.dms ? 2 : 1;
    space.entry.containers = static_cast<uint32_t>(block.containers.size());
    if (block.dms) {
      // A DMS space is handed over as pool pages, not table by table. The content has one dmsPool,
      // so every DMS block gets the same pages.
      space.poolPages = content.dmsPool;
      space.entry.usedPages = static_cast<uint32_t>(content.dmsPool.size());
    } else {
      for (size_t i = 0; i < content.tables.size(); ++i) {
        // tables and images run in parallel: images[i] must be the image of tables[i].
        if (content.tables[i].tid != block.id) continue;
        space.tables.push_back({BackupObjectName(content.tables[i].fid), content.images[i].objects});
        space.entry.usedPages += content.images[i].PageCount();
      }
    }
    spaces.push_back(space);
  }
  return spaces;
}

MediaHeaderSpec SampleBackupHeader(const SampleDatabase& database, const std::string& timestamp, bool online) {
  MediaHeaderSpec h;
  h.alias = database.alias;
  h.clientAlias = database.alias;
  h.database = database.name;
  h.instance = database.instance;
  h.timestamp = timestamp;
  // Derived from the same timestamp string, so the two fields name one moment.
  h.startTime = LocalSeconds(timestamp);
  h.node = static_cast<int16_t>(database.catalogNode);
  h.catalogNode = static_cast<int16_t>(database.catalogNode);
  h.seed = database.seed;
  h.mode = online ? 1 : 0;
  h.logPath = database.Path(database.catalogNode) + "SQLOGDIR/";
  h.logId = 0x40439d80;
  h.comment = online ? "online sample backup" : "sample backup";
  return h;
}

std::vector<SampleBackup> WriteSampleBackups(const std::string& home, const SampleDatabase& database,
                                             const SampleTablespaceContent& content) {
  const std::vector<BackupTablespace> spaces = SampleBackupTablespaces(database, content);
  std::vector<SampleBackup> backups;
  // Offline comes first, so the first entry of the result is the offline backup.
  for (bool online : {false, true}) {
    SampleBackup backup;
    backup.online = online;
    backup.timestamp = online ? kSampleOnlineBackup : kSampleOfflineBackup;
    BackupImageWriter writer(SampleBackupHeader(database, backup.timestamp, online), kSampleBackupBuffer);
    writer.AddInitialData(spaces);
    // Keep the order of the calls: initial data, table spaces, the log buffer if online, then the
    // tail, and WriteDisk last.
    for (const BackupTablespace& space : spaces) writer.AddTablespaceData(space);
    if (online) writer.Add(OnlineLogBuffer());
    writer.AddTail();
    backup.files = online ? writer.WriteDisk({home + "/backups"}, 1)
                          : writer.WriteDisk({home + "/backups", home + "/backups2"}, 2);
    backups.push_back(backup);
  }
  return backups;
}

}  // namespace testkit
