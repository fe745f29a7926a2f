/*
 * Installs what a workload script produces into a sample database on disk. InstallWorkload lets
 * the script write all its log files into the archive directory, then passes the outcome on:
 * PlaceLogFiles divides the files between archive and log path, WriteBackup builds the image from
 * the state captured at the backup, and WriteContainers builds the table spaces from the state at
 * the end. Both states go through the same spec builders, so image and containers derive page
 * size, extent size and container names alike. The script has to finish first, because the states,
 * close times and expected values come from the writer's Finish.
 */
#include "Workload.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "DmsTablespaceWriter.h"
#include "LogFileWriter.h"
#include "SampleBackups.h"
#include "SampleTablespaces.h"
#include "SmsTablespaceWriter.h"
#include "StandinCatalog.h"

namespace fs = std::filesystem;

namespace testkit {
namespace {

std::string Node(int partition) {
  char node[16];
  std::snprintf(node, sizeof node, "NODE%04d", partition);
  return node;
}

// Pads with zeros to at least twelve upper-case digits: 0x2A0000 becomes "0000002A0000".
std::string Hex12(uint64_t lsn) {
  char text[16];
  std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(lsn));
  return text;
}

// Path's result serves as a bare prefix with no separator added here. Numbering starts at 0, so a
// space TS with two containers gets TS.C0 and TS.C1.
std::vector<std::string> Containers(const SampleDatabase& database, const WorkloadTablespace& ts) {
  std::vector<std::string> paths;
  for (uint32_t c = 0; c < ts.containers; ++c)
    paths.push_back(database.Path(database.catalogNode) + ts.name + ".C" + std::to_string(c));
  return paths;
}

SmsTablespaceSpec SmsSpec(const SampleDatabase& database, const WorkloadTablespace& ts) {
  SmsTablespaceSpec spec;
  spec.tid = ts.id;
  spec.name = ts.name;
  spec.pageSize = ts.pageSize;
  spec.extentSize = ts.extentSize;
  spec.containers = Containers(database, ts);
  return spec;
}

DmsTablespaceSpec DmsSpec(const SampleDatabase& database, const WorkloadTablespace& ts) {
  DmsTablespaceSpec spec;
  spec.tid = ts.id;
  spec.name = ts.name;
  spec.pageSize = ts.pageSize;
  spec.extentSize = ts.extentSize;
  spec.seed = database.seed;
  spec.objtabV8 = true;
  spec.containers = Containers(database, ts);
  return spec;
}

// The table spaces of a stored state as a backup holds them.
std::vector<BackupTablespace> BackupTablespaces(const SampleDatabase& database, const StoredState& state) {
  // The catalog table space comes first, and that order carries through to the image and to the
  // list of names in the history entry.
  std::vector<BackupTablespace> spaces{CatalogBackupTablespace(database)};
  for (const WorkloadTablespace& ts : state.tablespaces) {
    BackupTablespace space;
    space.pageSize = ts.pageSize;
    space.entry.name = ts.name;
    space.entry.id = ts.id;
    space.entry.type = ts.dms ? 2 : 1;
    space.entry.containers = ts.containers;
    if (ts.dms) {
      DmsTablespaceWriter writer(DmsSpec(database, ts));
      for (const StoredTable& t : state.tables) {
        if (t.spec.table.tid == ts.id) writer.AddTable(t.Objects(database.seed));
      }
      space.definitionBlock = TablespaceFileWriter::Block(writer.LayOut());
      // A DMS space has one pool of pages for all its tables, so the used count is the size of the
      // pool. The SMS branch instead keeps the objects apart by table, under a name made from the
      // fid.
      space.poolPages = writer.Pool();
      space.entry.usedPages = static_cast<uint32_t>(space.poolPages.size());
    } else {
      space.definitionBlock = TablespaceFileWriter::Block(SmsTablespaceWriter::Block(SmsSpec(database, ts)));
      for (const StoredTable& t : state.tables) {
        if (t.spec.table.tid != ts.id) continue;
        space.tables.push_back({BackupObjectName(static_cast<uint16_t>(t.spec.table.fid)), t.Objects(database.seed)});
        // Adds 1 for a data page with bytes and 0 for an empty one: five pages of which two are
        // empty count as 3. The table's other objects do not enter the count.
        for (const Bytes& page : space.tables.back().objects.data) space.entry.usedPages += !page.empty();
      }
    }
    spaces.push_back(space);
  }
  return spaces;
}

// The expected backup is input and output: its timestamp, log range and end LSN shape the image
// and the history entry, and its files member receives the paths written here.
void WriteBackup(SampleInstance& instance, const SampleDatabase& database, const StoredState& state,
                 ExpectedBackup& backup) {
  const std::vector<BackupTablespace> spaces = BackupTablespaces(database, state);
  BackupImageWriter writer(SampleBackupHeader(database, backup.timestamp, true), kSampleBackupBuffer);
  // The initial data describes all the table spaces before the pages of the first one follow. Both
  // use the same vector, so descriptions and page data keep the same order.
  writer.AddInitialData(spaces);
  for (const BackupTablespace& space : spaces) writer.AddTablespaceData(space);
  writer.Add(OnlineLogBuffer());
  writer.AddTail();
  const std::string dir = instance.Home() + "/backups";
  backup.files = writer.WriteDisk({dir}, 1);

  HistoryEntry h;
  h.operation = 'B';
  h.opType = 'N';
  // The start time doubles as the backup's id, and the image header is built from the same
  // timestamp. Changing one without the others would separate the history entry from its image.
  h.start = h.backupId = backup.timestamp;
  h.end = LocalTimestamp(backup.endTime);
  h.firstLog = LogFileName(backup.firstFile);
  h.lastLog = LogFileName(backup.lastFile);
  h.location = dir;
  h.lastLsn = Hex12(backup.endLsn);
  for (const BackupTablespace& space : spaces) h.tablespaces.push_back(space.entry.name);
  h.commandText = "BACKUP DATABASE " + database.name + " ONLINE TO " + dir;
  instance.AddHistory(database.name, h);
}

void WriteContainers(SampleInstance& instance, const SampleDatabase& database, const StoredState& state) {
  std::vector<PoolBlockSpec> blocks;
  for (const WorkloadTablespace& ts : state.tablespaces) {
    if (ts.dms) {
      DmsTablespaceWriter writer(DmsSpec(database, ts));
      for (const StoredTable& t : state.tables) {
        if (t.spec.table.tid == ts.id) writer.AddTable(t.Objects(database.seed));
      }
      blocks.push_back(writer.Write());
    } else {
      SmsTablespaceWriter writer(SmsSpec(database, ts));
      for (const StoredTable& t : state.tables) {
        if (t.spec.table.tid == ts.id) writer.AddTable(t.Objects(database.seed));
      }
      blocks.push_back(writer.Write());
    }
  }
  if (!blocks.empty()) AddTablespaces(instance, database, blocks);
}

}  // namespace

std::string ArchiveDirectory(SampleInstance& instance, const SampleDatabase& database) {
  return instance.Home() + "/archive/" + instance.Name() + "/" + database.name + "/" + Node(database.catalogNode) +
         "/C0000000";
}

std::string LogPathOf(const SampleDatabase& database) { return database.Path(database.catalogNode) + "SQLOGDIR"; }

// Needs a close time for each file number below firstActive and throws logic_error at the first
// one without. With fileCount 5 and firstActive 3, files 3 and 4 move to the log path and 0 to 2
// get history entries.
void PlaceLogFiles(SampleInstance& instance, const SampleDatabase& database, const std::string& archive,
                   uint32_t fileCount, uint32_t firstActive, uint32_t pagesPerFile,
                   const std::map<uint32_t, uint32_t>& closeTimes) {
  const std::string logPath = LogPathOf(database);
  // A rename does not copy, so archive and log path have to be on the same file system; otherwise
  // it throws.
  for (uint32_t f = firstActive; f < fileCount; ++f)
    fs::rename(archive + "/" + LogFileName(f), logPath + "/" + LogFileName(f));
  for (uint32_t f = 0; f < firstActive; ++f) {
    auto closed = closeTimes.find(f);
    if (closed == closeTimes.end()) throw std::logic_error("testkit: an archived log file that never closed");
    HistoryEntry h;
    h.operation = 'X';
    h.opType = '1';
    h.start = h.end = LocalTimestamp(closed->second);
    // Runs from 1 to 1000 and starts over: file 999 gets 1000, file 1000 gets 1 again.
    h.sequence = static_cast<int>(f % 1000) + 1;
    h.firstLog = h.lastLog = LogFileName(f);
    h.location = archive + "/" + LogFileName(f);
    instance.AddHistory(database.name, h);
  }
  instance.SetDbConfig(database.name, 105, "str", LogFileName(firstActive), 13);
  instance.SetDbConfig(database.name, 92, "u32", std::to_string(pagesPerFile));
  // Names just the root of the archive. ArchiveDirectory builds its path below the same root, so
  // the two have to change together.
  instance.SetDbConfig(database.name, 822, "str", "DISK:" + instance.Home() + "/archive/", 253);
}

WorkloadTruth InstallWorkload(SampleInstance& instance, const SampleDatabase& database, const Workload& workload) {
  const std::string archive = ArchiveDirectory(instance, database);
  const std::string logPath = LogPathOf(database);
  fs::create_directories(archive);
  fs::create_directories(logPath);
  // The database's own log (if any) makes way for the workload's.
  for (const auto& entry : fs::directory_iterator(logPath)) {
    std::string name = entry.path().filename().string();
    // Folding to upper case first lets s0000001.log match as well. The test then wants twelve
    // characters, an S in front and .LOG from position 8; other entries stay.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() == 12 && name[0] == 'S' && name.substr(8) == ".LOG") fs::remove(entry.path());
  }

  WorkloadResult result;
  {
    // The writer holds a pointer to the catalog, so the catalog is declared first and outlives it.
    // The block ends both before the log files are moved.
    StandinCatalog catalog(database.CatalogFile(), database.codepage);
    WorkloadOptions options = workload.options;
    // The database's code page overrides the one in the workload's options, so that catalog and
    // writer agree.
    options.codepage = database.codepage;
    WorkloadWriter writer(archive, options, &catalog);
    workload.script(writer);
    result = writer.Finish();
  }
  // Moves just the truth out of the result; its close times, backup state and live state are still
  // read below.
  WorkloadTruth truth = std::move(result.truth);
  PlaceLogFiles(instance, database, archive, truth.fileCount, truth.firstActiveFile, workload.options.pagesPerFile,
                result.closeTimes);
  truth.archiveDir = archive;
  truth.logPath = logPath;
  if (result.backup && truth.backup) WriteBackup(instance, database, *result.backup, *truth.backup);
  WriteContainers(instance, database, result.live);
  return truth;
}

}  // namespace testkit
