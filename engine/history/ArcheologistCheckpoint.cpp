// The tracker's checkpoints: the base checkpoint of the database directory,
// the node checkpoint and the splitter state of the node directory, saved
// together and restored together, and the positioning of the walk's log
// just after the saved record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileStorage.h"
#include "foundation/KeyDef.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIFormattedMessage.h"
#include "history/Archeologist.h"
#include "history/MetaInformer.h"
#include "history/PackedItems.h"
#include "history/Completisator.h"
#include "history/StagedFileSet.h"
#include "logs/DB2ActiveLog.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogFactory.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"

QEV_REVISION(ArcheologistCheckpoint);

namespace {

constexpr int32_t kSignature = 0x2D293D3E;
constexpr int32_t kVersion = 51;
// A checkpoint file must hold more than its length word and three words.
constexpr long kMinCheckpointSize = 15;
const char* const kSplitterFile = "spltr";

const KeyDef CPOR_NAMES[] = {{Archeologist::CPOR_SUCCESS, "CPOR_SUCCESS"},
                             {Archeologist::CPOR_FBASE, "CPOR_FBASE"},
                             {Archeologist::CPOR_FNODE, "CPOR_FNODE"},
                             {Archeologist::CPOR_FBASE | Archeologist::CPOR_FNODE, "CPOR_FBASE+CPOR_FNODE"},
                             {0, nullptr}};

// The process-wide time before which a non-final save is skipped.
time_t g_NextSaveTime = 0;
// Tests: current storages are walked all the same.
bool g_WalkWhenCurrent = false;

long SizeOf(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The next raw word of the file; false when the file ends first.
bool ReadWord(FILE* f, int32_t& word) { return fread(&word, 4, 1, f) == 1; }

// Writes the block whole into path: a temporary file beside it, renamed into
// place. False (traced) when the file cannot be created; a write error
// throws "QEV0201E" and leaves the file as it was.
bool WriteWhole(const std::string& path, const Block& block, const char* what) {
  StagedFileSet::BeforeWrite(what);
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    const int err = errno;
    Reg.Write("file %s open error #%d: %s. %s not saved\n", path.c_str(), err, strerror(err), what);
    return false;
  }
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    unlink(tmp.c_str());
    Reg.Write("file %s open error #%d: %s. %s not saved\n", path.c_str(), err, strerror(err), what);
    return false;
  }
  try {
    block.Save(f);
  } catch (...) {
    fclose(f);
    unlink(tmp.c_str());
    throw;
  }
  int err = 0;
  if (fflush(f) != 0 || fsync(fileno(f)) != 0) err = errno;
  if (fclose(f) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    throw Exception("QEV0201E", format("%s \"%s\" error# %d: \"%s\"", what, path.c_str(), err, strerror(err)).c_str());
  }
  return true;
}

// Runs at the end of a scope.
template <class F>
struct AtExit {
  F f;
  ~AtExit() { f(); }
};
template <class F>
AtExit(F) -> AtExit<F>;

}  // namespace

std::string Archeologist::CheckpointResultName(int flags) { return ToString(CPOR_NAMES, flags); }

void Archeologist::SetNextSaveTime(time_t t) { g_NextSaveTime = t; }

void Archeologist::SetWalkWhenCurrent(bool on) { g_WalkWhenCurrent = on; }

time_t Archeologist::GetNextSaveTime() { return g_NextSaveTime; }

std::string Archeologist::NodeDirectoryName(short node) const { return format("NODE%04d", static_cast<int>(node)); }

std::string Archeologist::CheckpointSetName(short node) const { return "checkpoints." + NodeDirectoryName(node); }

bool Archeologist::RecoverCheckpointSets() {
  const std::string dir = GetStoragePath(false);
  const short catalogNode = m_pConnection->GetCatalogNodeNumber();
  std::vector<short> nodes{m_Node};
  if (catalogNode != m_Node) nodes.push_back(catalogNode);
  bool whole = true;
  for (const short node : nodes) {
    const std::string name = CheckpointSetName(node);
    if (m_bReadOnly) {
      // Finishing the save would write: the reader takes the checkpoint
      // for one it cannot use.
      if (StagedFileSet::Pending(dir, name)) {
        Reg.Write("an interrupted save of %s%s is pending: the read-only tracker does not use the checkpoint\n",
                  dir.c_str(), name.c_str());
        whole = false;
      }
      continue;
    }
    try {
      StagedFileSet::Recover(dir, name);
    } catch (Exception& e) {
      // The state the save left cannot be completed: it is given up, and the
      // walk builds the History afresh.
      WarnCheckpointLost(dir + name, format("%s %s", e.GetKey().c_str(), e.GetErrorMessage()));
      StagedFileSet::Discard(dir, name);
      whole = false;
    }
  }
  return whole;
}

void Archeologist::WarnCheckpointLost(const std::string& what, const std::string& why) {
  Reg.Write("the saved state %s cannot be used (%s): the walk starts from the first log file\n", what.c_str(),
            why.c_str());
  // A reader builds nothing: it answers from the live catalog instead.
  if (m_bReadOnly || !UIDirector::hasListeners()) return;
  UIFormattedMessage warning("QEV0841W");
  warning.AddParm(what);
  warning.AddParm(why);
  warning.SetLevel(UIEvent::LEVEL_WARNING);
  UIDirector::fireStatusEvent(warning);
}

bool Archeologist::ValidateReadableCheckpoint(bool node) {
  try {
    return ValidateCheckpoint(node);
  } catch (Exception& e) {
    m_strCheckpointProblem = format("%s %s", e.GetKey().c_str(), e.GetErrorMessage());
    WarnCheckpointLost(CheckpointPath(node), m_strCheckpointProblem);
    return false;
  }
}

FILE* Archeologist::OpenCheckpoint(bool node) {
  const std::string path = CheckpointPath(node);
  FILE* f = fopen(path.c_str(), "rb");
  if (f != nullptr) return f;
  const int err = errno;
  if (err == ENOENT) return nullptr;
  // A checkpoint that is there but cannot be read is not taken for a
  // missing one: that would rebuild the storages.
  Exception e("QEV0790E", path.c_str());
  e.AddParm(strerror(err));
  throw e;
}

bool Archeologist::ValidateCheckpoint(bool node) {
  BoundLogger bl("Archeologist::ValidateCheckpoint", "%p(%d)", static_cast<void*>(this), node);
  m_strCheckpointProblem.clear();
  auto refuse = [&](const std::string& why) {
    m_strCheckpointProblem = why;
    Reg.Write("%s\n", why.c_str());
    bl.SetValue_bool(false);
    return false;
  };
  const std::string path = CheckpointPath(node);
  std::unique_ptr<FILE, int (*)(FILE*)> f(OpenCheckpoint(node), fclose);
  if (!f) return refuse("the checkpoint " + path + " does not exist");
  const long size = SizeOf(f.get());
  if (size <= kMinCheckpointSize) return refuse("the checkpoint " + path + " is too small");
  int32_t word = 0;
  if (!ReadWord(f.get(), word) || static_cast<uint32_t>(word) > static_cast<unsigned long>(size))
    return refuse("the checkpoint " + path + " is cut short");
  const int32_t expected[] = {4, kSignature, 4, kVersion};
  for (int32_t want : expected) {
    if (!ReadWord(f.get(), word) || word != want)
      return refuse(format("the checkpoint %s is of another format (%08X != %08X)", path.c_str(),
                           static_cast<unsigned>(word), static_cast<unsigned>(want)));
  }
  if (!node) {
    int32_t birthday = 0;
    if (!ReadWord(f.get(), word) || word != 4 || !ReadWord(f.get(), birthday))
      return refuse("the checkpoint " + path + " is cut short");
    if (birthday != m_Birthday && !m_bOptionX)
      return refuse(format("the checkpoint %s belongs to another database (birthday %d, the database's %d)",
                           path.c_str(), birthday, m_Birthday));
  }
  bl.SetValue_bool(true);
  return true;
}

bool Archeologist::LoadCheckpoint(bool node, Block& block, const char* what) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(OpenCheckpoint(node), fclose);
  const std::string path = CheckpointPath(node);
  if (!f) {
    Reg.Write("file \"%s\" open error. %s not restored.\n", path.c_str(), what);
    return false;
  }
  if (SizeOf(f.get()) <= kMinCheckpointSize) {
    Reg.Write("file \"%s\" is too small. %s not restored.\n", path.c_str(), what);
    return false;
  }
  try {
    block.Load(f.get());
  } catch (Exception& e) {
    Reg.Write("Error during loading of data block: %s\n", e.GetErrorMessage());
    return false;
  }
  const int32_t signature = block.ShiftInt();
  const int32_t version = block.ShiftInt();
  if (signature != kSignature || version != kVersion) {
    Reg.Write("version mismatch (%08X:%d != %08X:%d).%s not restored.\n", static_cast<unsigned>(signature), version,
              static_cast<unsigned>(kSignature), kVersion, what);
    return false;
  }
  return true;
}

bool Archeologist::WriteCheckpoint(bool node, const Block& block, const char* what) {
  std::string path;
  if (m_pCheckpointSet != nullptr)
    path = node ? m_pCheckpointSet->StageDir(NodeDirectoryName(m_Node)) + "/checkpoint"
                : m_pCheckpointSet->StagePath("checkpoint");
  else
    path = CheckpointPath(node);
  return WriteWhole(path, block, what);
}

bool Archeologist::SaveBaseCheckpoint() {
  BoundLogger bl("Archeologist::SaveBaseCheckpoint", "%p()", static_cast<void*>(this));
  if (m_pHistory == nullptr) {
    Reg.Write("History storage is undefined.BaseCheckpoint not saved.\n");
    bl.SetValue_bool(false);
    return false;
  }
  Block block;
  block.Push(kSignature);
  block.Push(kVersion);
  block.Push(static_cast<int>(m_Birthday));
  block.Push(static_cast<int>(m_HistorySize));
  block.Push(std::string());  // the internal code set, always empty
  m_RIDMap.Pack(block);
  m_TFTMap.Pack(block);
  block << m_TSIxs;
  const bool ok = WriteCheckpoint(false, block, "BaseCheckpoint");
  bl.SetValue_bool(ok);
  return ok;
}

bool Archeologist::SaveNodeCheckpoint() {
  BoundLogger bl("Archeologist::SaveNodeCheckpoint", "%p()", static_cast<void*>(this));
  Block block;
  block.Push(kSignature);
  block.Push(kVersion);
  block.Push(static_cast<int>(m_StartALFID));
  block.Push(static_cast<int>(m_ALFID));
  PackedItems::PushLSN(block, m_LastLSN);
  block.Push(static_cast<int>(m_LastTranTime));
  PackedItems::PushLSN(block, m_LastTranURID);
  block.Push(m_MetaBlock);
  m_URIDSet.pack(block);
  const bool ok = WriteCheckpoint(true, block, "NodeCheckpoint");
  bl.SetValue_bool(ok);
  return ok;
}

bool Archeologist::RestoreBaseCheckpoint() {
  BoundLogger bl("Archeologist::RestoreBaseCheckpoint", "%p()", static_cast<void*>(this));
  if (m_pHistory == nullptr) {
    Reg.Write("History storage is undefined.BaseCheckpoint not saved.\n");
    bl.SetValue_bool(false);
    return false;
  }
  Block block;
  if (!LoadCheckpoint(false, block, "BaseCheckpoint")) {
    bl.SetValue_bool(false);
    return false;
  }
  const int32_t birthday = block.ShiftInt();
  m_HistorySize = block.ShiftInt();
  block.ShiftString();  // the internal code set is not used
  m_RIDMap.Unpack(block);
  m_TFTMap.Unpack(block);
  block >> m_TSIxs;
  if (birthday != m_Birthday) {
    Reg.Write("Archeologist: birthday saved (%d) != current (%d)\n", birthday, m_Birthday);
    if (!m_bOptionX) {
      bl.SetValue_bool(false);
      return false;
    }
    Reg.Write("... but OptionX is set. ignore this incident\n");
  }
  const int records = m_pHistory->GetNumRecords();
  if (m_HistorySize < 0 || m_HistorySize > records) {
    Reg.Write("CP HistSize(%d) > HistNumRec(%d). Storage seems corrupt. Checkpoint not restored.\n", m_HistorySize, records);
    bl.SetValue_bool(false);
    return false;
  }
  // Entries written after the checkpoint are dropped: the walk parses their
  // transactions again.
  if (!m_bReadOnly && m_pConnection->IsCatalogNode()) m_pHistory->Truncate(m_HistorySize);
  ForgetHistoryCaches();
  bl.SetValue_bool(true);
  return true;
}

bool Archeologist::ReadNodeCheckpoint() {
  Block block;
  if (!LoadCheckpoint(true, block, "NodeCheckpoint")) return false;
  m_StartALFID = block.ShiftInt();
  m_ALFID = block.ShiftInt();
  PackedItems::ShiftLSN(block, m_LastLSN);
  m_LastTranTime = block.ShiftInt();
  PackedItems::ShiftLSN(block, m_LastTranURID);
  m_MetaBlock = block.Shift();
  m_URIDSet.unpack(block);
  return true;
}

bool Archeologist::RestoreNodeCheckpoint() {
  BoundLogger bl("Archeologist::RestoreNodeCheckpoint", "%p()", static_cast<void*>(this));
  if (!ReadNodeCheckpoint()) {
    bl.SetValue_bool(false);
    return false;
  }
  if (!m_bReadOnly && m_MetaBlock.GetSize() != 0) {
    if (m_pMetaInformer != nullptr) {
      // What the catalog knew of the active log goes first: the walk reads
      // it again. Dropped only afterwards, a transaction that ran from the
      // archived files into the active log would be taken for one the
      // catalog holds, left out of the open ones, and then dropped.
      m_pMetaInformer->RemoveActiveLog();
      // The block stays as read: while the walk reads the active log it is
      // saved again as it is.
      Block data(m_MetaBlock);
      if (!m_pMetaInformer->ReturnToCheckpoint(data)) {
        Reg.Write("ReturnToCheckpoint() failed. NodeCheckpoint not restored.\n");
        bl.SetValue_bool(false);
        return false;
      }
    } else {
      Reg.Write("*WARNING* MetaInformer not attached to Archeologist.\n");
    }
  }
  bl.SetValue_bool(true);
  return true;
}

int Archeologist::SaveCheckpoint(bool final) { return SaveCheckpointWith(final, nullptr); }

int Archeologist::SaveCheckpointWith(bool final, const std::function<void(StagedFileSet&)>& extra) {
  BoundLogger bl("Archeologist::SaveCheckpoint", "%p(%d)", static_cast<void*>(this), final);
  if (m_bReadOnly) {
    Reg.Write("read-only tracker: no checkpoint is saved\n");
    bl.SetValue_string(CheckpointResultName(CPOR_FBASE).c_str());
    return CPOR_FBASE;
  }
  m_bCheckpointed = true;
  const time_t start = time(nullptr);
  if (m_pHistory != nullptr) m_pHistory->Flush();
  if (!final && start < g_NextSaveTime) return CPOR_SUCCESS;
  if (m_LastTranTime == -1) {
    bl.SetValue_string(CheckpointResultName(CPOR_FNODE).c_str());
    return CPOR_FNODE;
  }

  // The log catalog first, through its own save: a catalog saved beyond the
  // checkpoint is taken back when the checkpoint is restored, one saved
  // short of it would not be.
  if (m_pMetaInformer != nullptr) {
    if (m_bMetaBlockFrozen) {
      m_pMetaInformer->SaveCatalog();
    } else {
      Block data;
      if (m_pMetaInformer->MakeCheckpoint(data)) m_MetaBlock = data;
    }
  } else {
    Reg.Write("*WARNING* MetaInformer not attached to Archeologist.\n");
  }

  // Then the checkpoint files, written into one stage and replaced
  // together.
  const std::string dir = GetStoragePath(false);
  StagedFileSet set(dir, CheckpointSetName(m_Node));
  set.Begin();
  m_pCheckpointSet = &set;
  AtExit detach{[this] { m_pCheckpointSet = nullptr; }};
  if (extra) extra(set);
  int flags = CPOR_SUCCESS;
  if (m_pConnection->IsCatalogNode() && !SaveBaseCheckpoint()) flags |= CPOR_FBASE;
  if (!SaveNodeCheckpoint()) flags |= CPOR_FNODE;
  if (m_pSplitter != nullptr) {
    const std::string path = set.StageDir(NodeDirectoryName(m_Node)) + "/" + kSplitterFile;
    StagedFileSet::BeforeWrite(kSplitterFile);
    if (!m_pSplitter->SaveState(path.c_str())) {
      // Without the open transactions the checkpoint cannot be resumed:
      // nothing is replaced, and the walk ends.
      Exception e("QEV0791E", (GetStoragePath(true) + kSplitterFile).c_str());
      e.AddParm(m_pSplitter->GetError());
      throw e;
    }
  }
  if (flags == CPOR_SUCCESS) {
    // The History records the base checkpoint counts reach the disk before
    // the checkpoint that counts them.
    if (m_pHistory != nullptr) {
      StagedFileSet::Sync(m_pHistory->GetDataFileName(), "History");
      StagedFileSet::Sync(m_pHistory->GetIndexFileName(), "History");
    }
    set.Commit();
    set.Install();
  } else {
    Reg.Write("checkpoint not saved (%s); the previous one stays in force\n", CheckpointResultName(flags).c_str());
  }

  const time_t end = time(nullptr);
  const time_t took = end > start ? end - start : 0;
  g_NextSaveTime = end + (took != 0 ? 100 * took : 30);
  bl.SetValue_string(CheckpointResultName(flags).c_str());
  return flags;
}

int Archeologist::RestoreCheckpoint() {
  BoundLogger bl("Archeologist::RestoreCheckpoint", "%p()", static_cast<void*>(this));
  auto result = [&](int flags) {
    bl.SetValue_string(CheckpointResultName(flags).c_str());
    return flags;
  };
  if (!RecoverCheckpointSets()) return result(CPOR_FBASE | CPOR_FNODE);
  bool base = false, node = false;
  try {
    base = RestoreBaseCheckpoint();
    node = RestoreNodeCheckpoint();
  } catch (Exception& e) {
    // A checkpoint that cannot be read or whose content is damaged makes
    // the walk start afresh.
    Reg.Write("checkpoint not restored: %s %s\n", e.GetKey().c_str(), e.GetErrorMessage());
    WarnCheckpointLost(GetStoragePath(false), format("%s %s", e.GetKey().c_str(), e.GetErrorMessage()));
  }
  if (!base || !node) return result((base ? 0 : CPOR_FBASE) | (node ? 0 : CPOR_FNODE));

  if (m_pMetaInformer != nullptr) m_pMetaInformer->RemoveActiveLog();
  if (m_bReadOnly) return result(CPOR_SUCCESS);

  if (m_pSplitter != nullptr) {
    // Without the transactions open at the checkpoint the walk cannot
    // resume: a state file missing, unreadable or damaged makes it start
    // afresh.
    const std::string path = GetStoragePath(true) + kSplitterFile;
    std::string problem;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      problem = strerror(errno);
    } else {
      try {
        if (!m_pSplitter->RestoreState(path.c_str())) problem = m_pSplitter->GetError();
      } catch (Exception& e) {
        problem = format("%s %s", e.GetKey().c_str(), e.GetErrorMessage());
      }
    }
    if (!problem.empty()) {
      Reg.Write("logsplitter not restored its saved state\n");
      WarnCheckpointLost(path, problem);
      return result(CPOR_FBASE);
    }
  }

  if (m_pLog == nullptr) throw Exception("QEV0181E", "Archeologist", __LINE__);
  m_bSourceAtStart = false;
  m_pLog->SetLFIDs(format("%u:A", static_cast<unsigned>(m_ALFID)));
  if (!m_pLog->Open(*m_pConnection)) {
    Reg.Write("Log::Open() error\n");
    throw Exception("QEV0108E", m_pLog->GetError().c_str());
  }
  m_pLog->SetSysStoragePath(m_SysStoragePath);
  // The saved file, at its first record; when it is gone, the whole log.
  if (m_ALFID == -1 || !m_pLog->SetCurALFID(static_cast<unsigned long>(m_ALFID), true)) {
    m_pLog->Close();
    m_pLog->SetPeriodTime(0, 0x7fffffff);
    m_pLog->SetLFIDs("");
    m_pLog->SetStartALFID(m_StartALFID);
    if (!m_pLog->Open(*m_pConnection)) {
      Reg.Write("Log::Open() error\n");
      throw Exception("QEV0108E", m_pLog->GetError().c_str());
    }
  }
  ashow_Start();

  // The records up to the saved one were walked before. Those read after
  // the walk left its archived files are counted again by the log catalog,
  // whose checkpoint data stands where the archived files ended. A record
  // of the last archived file walked whose end the reader now finds in the
  // next archived file was read from the active log then: the catalog
  // followed its transaction but counted it for no file. Files read as the
  // active log then and archived since count as walked from now on, as a
  // walk that read them archived would count them.
  const int walked = m_ALFID;
  DB2LogRecord rec;
  bool any = false;
  SQLU_LSN last = ZeroLSN;
  while (RetrieveRecord(rec)) {
    if (!chkrec(rec)) continue;
    any = true;
    last = rec.GetRawLSN();
    if (m_LastLSN < last) break;
    const int file = rec.GetALFID();
    if (m_pMetaInformer != nullptr) {
      if (walked == -1 || file == -1 || file > walked) {
        m_pMetaInformer->Process(m_pLog, &rec);
      } else {
        // A file the reader is in past the last walked (none: NO_LOG, which
        // the catalog passes over).
        const uint32_t current = static_cast<uint32_t>(m_pLog->GetCurrentLogFileID());
        if (current > static_cast<uint32_t>(walked)) m_pMetaInformer->CountRecordOfActiveLog(m_pLog, &rec);
      }
    }
    if (file != -1 && file > m_ALFID) m_ALFID = file;
    if (last == m_LastLSN) break;
  }
  if (any ? last == m_LastLSN : m_LastLSN == ZeroLSN) {
    m_bCheckpointed = true;
    m_bMetaBlockFrozen = any && m_pMetaInformer != nullptr && !m_pLog->IsArchiveLog();
    return result(CPOR_SUCCESS);
  }
  Reg.Write("incorrect positioning. (rec.lsn(%s) != LastLSN(%s))\n", ToString(last).c_str(), ToString(m_LastLSN).c_str());
  RewindSource();
  return result(CPOR_FBASE);
}

bool Archeologist::RestoreIfCurrent(MetaInformer& catalog) {
  BoundLogger bl("Archeologist::RestoreIfCurrent", "%p()", static_cast<void*>(this));
  // The node checkpoint's fields that a walk would not set anew.
  const int32_t startALFID = m_StartALFID;
  const URIDSet urids = m_URIDSet;
  auto walk = [&](const std::string& why) {
    m_StartALFID = startALFID;
    m_URIDSet = urids;
    Reg.Write("the log is walked from the checkpoint: %s\n", why.c_str());
    bl.SetValue_bool(false);
    return false;
  };
  if (m_pHistory == nullptr) return walk("no History store");
  if (g_WalkWhenCurrent) return walk("asked for");
  try {
    if (!ReadNodeCheckpoint()) return walk("the node checkpoint cannot be read");
    if (m_LastLSN == ZeroLSN) return walk("the checkpoint holds no position");
    if (!catalog.StandsAtCheckpoint(m_MetaBlock)) return walk("the log catalog does not stand at the checkpoint");
    {
      // A splitter state that cannot be restored makes the walk start afresh.
      DB2LogSplitter splitter;
      if (!splitter.RestoreState((GetStoragePath(true) + kSplitterFile).c_str()))
        return walk("the splitter state cannot be restored");
    }
    // The archived files: the last one walked is the last there is.
    if (m_ALFID < 0) return walk("no archived log file was walked");
    std::unique_ptr<DB2Log> log(DB2LogFactory::Get().Create());
    log->SetOptionX(false);
    log->SetUserLogPath(m_UserLogPath.c_str());
    DB2ArchiveLog::Cache_SetBase(m_LogCacheBase.c_str());
    log->SetLFIDs(format("%u:%u", static_cast<unsigned>(m_ALFID), static_cast<unsigned>(m_ALFID)));
    if (!log->Open(*m_pConnection)) return walk("the log cannot be opened: " + log->GetError());
    if (log->GetFirstLogFileID() != static_cast<unsigned long>(m_ALFID))
      return walk("the last archived file walked is gone");
    // A window that ends before the end of the list names its last file.
    if (log->GetLastLogFileID() != 0xFFFFFFFFul) return walk("archived log files follow the checkpoint");
    log->Close();
    // The active log. A saved record that begins there (the archived files
    // end before its first record) must still be its last one; one in the
    // last archived file was walked to the file's end (no file in progress
    // in the checkpoint), and nothing may have been written since.
    DB2ActiveLog active;
    if (!active.Open(*m_pConnection)) return walk("the active log cannot be opened: " + active.GetError());
    DB2LogRecord rec;
    if (!(m_LastLSN < active.GetStartLSN())) {
      active.SetStartLSN(m_LastLSN);
      if (!active.Read(rec) || rec.GetRawLSN() != m_LastLSN)
        return walk("the checkpoint's record is not in the active log");
    } else {
      SQLU_LSN next = m_LastLSN;
      IncrementLSN(next);
      active.SetStartLSN(next);
    }
    if (active.Read(rec)) return walk("the log holds records behind the checkpoint");
    active.Close();
  } catch (Exception& e) {
    return walk(format("%s %s", e.GetKey().c_str(), e.GetErrorMessage()));
  }
  bool restored = false;
  try {
    restored = RestoreBaseCheckpoint();
  } catch (Exception& e) {
    Reg.Write("checkpoint not restored: %s %s\n", e.GetKey().c_str(), e.GetErrorMessage());
  }
  if (!restored) {
    // The walk restores it again, or starts afresh and empties the indexes.
    return walk("the base checkpoint cannot be restored");
  }
  // What a walk that found nothing to read leaves.
  m_RIDMap.Clear();
  m_HistorySize = m_pHistory->GetNumRecords();
  delete m_pCompletisator;
  m_pCompletisator = new Completisator();
  Reg.Write("the system storages are current up to the end of the log (%s): nothing is walked\n",
            ToString(m_LastLSN).c_str());
  bl.SetValue_bool(true);
  return true;
}
