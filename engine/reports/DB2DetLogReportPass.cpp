// The detailed pass: the replay of the work storages a summary pass (or a
// minilog build) left, with the header and footer around it, and the
// printing of one operation with its before and after images.
#include <unicode/fmtable.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "backup/BackupManager.h"
#include "backup/BackupManagerFactory.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/AsciiCodepage.h"
#include "foundation/BLConfig.h"
#include "foundation/Block.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Cores.h"
#include "foundation/Exception.h"
#include "foundation/LogUtils.h"
#include "foundation/MemoryStorage.h"
#include "foundation/Pusher.h"
#include "foundation/Registrator.h"
#include "foundation/SigHandler.h"
#include "foundation/TextUtils.h"
#include "foundation/UIDirector.h"
#include "history/Archeologist.h"
#include "history/MetaInformer.h"
#include "history/MetaInformerFactory.h"
#include "logs/DB2LogRecord.h"
#include "reconstruct/Reconstructor.h"
#include "reconstruct/ReconstructorFactory.h"
#include "reconstruct/SRecOutParams.h"
#include "reports/DB2DetLogReport.h"
#include "reports/OperationPipeline.h"
#include "reports/ReportWriter.h"
#include "reports/SessionReadAhead.h"
#include "reports/UIColumn.h"

namespace {

using Image = std::vector<SDB2LogRecordDataField>;

constexpr unsigned short kDataManagerRecord = 78;
// Column kinds of the long-value rebuilds: LONG VARCHAR and LONG
// VARGRAPHIC, and the LOBs.
constexpr short kLongField = 1;
constexpr short kLob = 2;
// Records of this table id belong to no table a report can name.
constexpr unsigned short kNoTable = 0xFFFF;

void Fire(ReportWriter& writer) { UIDirector::fireStatusEvent(writer); }

// Where a shown text of printable ASCII lies in the bytes of an
// operation's texts.
struct ShownCell {
  size_t offset = 0;
  size_t length = 0;
  bool printable = false;
};

// The columns the text takes on a terminal (DisplayWidth). A text of
// printable ASCII, a column a byte, is copied to bytes at used (room made
// for it before) while it is checked, its place in cell, so that its row
// is composed from the bytes.
int ShownWidth(const icu::UnicodeString& text, std::string& bytes, size_t& used, ShownCell& cell) {
  const char16_t* p = text.getBuffer();
  const int32_t n = text.length();
  cell.printable = false;
  if (p != nullptr && used + static_cast<size_t>(n) <= bytes.size() &&
      NarrowPrintable(p, n, bytes.data() + used)) {
    cell.offset = used;
    cell.length = static_cast<size_t>(n);
    cell.printable = true;
    used += cell.length;
    return n;
  }
  return DisplayWidth(text);
}

icu::UnicodeString FromUTF8(const std::string& text) { return icu::UnicodeString::fromUTF8(text); }

std::string ToUTF8(const icu::UnicodeString& text) {
  std::string out;
  return text.toUTF8String(out);
}

icu::Formattable DateParameter(time_t time) {
  return icu::Formattable(static_cast<UDate>(time) * 1000.0, icu::Formattable::kIsDate);
}

// The full table name in the console code page, as the warnings show it.
std::string ConsoleTableName(const icu::UnicodeString& owner, const icu::UnicodeString& table) {
  return ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, getFullTableName(owner, table));
}

bool Listed(const std::vector<icu::UnicodeString>& list, const icu::UnicodeString& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Whether some column of the image has the name and the value text.
bool HasColumnValue(const Image& image, int count, const icu::UnicodeString& name, const icu::UnicodeString& value) {
  const int n = std::min(count, static_cast<int>(image.size()));
  for (int c = 0; c < n; ++c)
    if (image[c].getName() == name && image[c].getValue() == value) return true;
  return false;
}

}  // namespace

// The locals of one detailed pass: the transaction buffer, the log
// catalog, the masked updates of the period, and the replay itself.
class DB2DetLogReport::DetailPass {
 public:
  DetailPass(DB2DetLogReport& report, void* user, OperationCallback callback)
      : r(report), m_pUser(user), m_pCallback(callback) {}
  ~DetailPass() = default;
  DetailPass(const DetailPass&) = delete;
  DetailPass& operator=(const DetailPass&) = delete;

  void Run();

 private:
  using Operation = OperationPipeline::Operation;
  void Prepare();
  // The loop over the stored records.
  void Replay();
  // Hands the operation in hand to the pipeline (action null: only its
  // decoding); false when the pipeline stopped.
  bool HandOver(DB2LogRecord& commit, DB2LogRecord& record, const char16_t* action, const icu::UnicodeString* names,
                const icu::UnicodeString& status, const icu::UnicodeString& authId, int n, bool update);
  // Whether the images of the operation in hand may be decoded by the
  // pipeline's workers: kept images of a structure without long
  // values, no column filter.
  bool Deferrable() const;
  // A worker's decoding of an operation (on its thread, with its spares).
  void DecodeStaged(Operation& op, OperationPipeline::Spares& spares);
  void EmptyBuffers();
  void ProcessTransaction(DB2LogRecord& commit, const icu::UnicodeString& status,
                          const icu::UnicodeString& authId);
  // The next free place of the transaction buffer.
  size_t NextSlot() {
    if (m_nHeld == m_records.size()) {
      m_records.emplace_back();
      m_names.emplace_back();
    }
    return m_nHeld;
  }
  void ProcessRecord(DB2LogRecord& commit, DB2LogRecord& record, const std::vector<std::string>& row,
                     const icu::UnicodeString& status, const icu::UnicodeString& authId, int& counter);
  bool OutsideIndexBounds(int counter) const {
    return (r.m_nLeftIndexBound != -1 && counter < r.m_nLeftIndexBound) ||
           (r.m_nRightIndexBound != -1 && counter > r.m_nRightIndexBound);
  }
  // The images of the operation into *m_pFirst (and *m_pSecond for an
  // update).
  void BuildImages(DB2LogRecord& commit, DB2LogRecord& record, unsigned short function,
                   const icu::UnicodeString& owner, const icu::UnicodeString& table);
  void Decode(DB2LogRecord& record, int operation, bool update, const icu::UnicodeString& owner,
              const icu::UnicodeString& table);
  // Points m_pFirst at the columns of the record's table at the commit
  // (and with second, m_pSecond at the same columns); false when no source
  // knows them (both images are then empty).
  bool LookUpColumns(const DB2LogRecord& commit, const DB2LogRecord& record, bool second);
  // The operation is shown without images: both are empty.
  void ForgetImages();
  // Frees the long texts of the images of the operation before: kept
  // images hold short ones only while other operations are decoded.
  void ReleaseLongValues();
  // The backup images and the reconstructor every rebuild of the pass
  // shares.
  void PrepareReconstruction();
  // The pass's reconstructor, readied for a record of the transaction
  // committed at the time.
  Reconstructor& ReconstructorFor(long commitTime);
  // Rebuilds both images of a masked update and decodes them as a full
  // update by the structure of the table at the commit; false when the
  // rebuild cannot prove them (the reason is left in reason).
  bool BuildMaskedImages(DB2LogRecord& commit, DB2LogRecord& record, const icu::UnicodeString& owner,
                         const icu::UnicodeString& table, std::string& reason);
  // With long values shown, the LONG VARCHAR and LOB values of the record
  // rebuilt into the long-data stores: those inserted by an insert, those
  // before a delete, before and after an update.
  void RebuildLongValues(DB2LogRecord& commit, DB2LogRecord& record, Image& columns, bool insert);

  DB2DetLogReport& r;
  void* m_pUser;
  OperationCallback m_pCallback;
  // The data-manager records of the transaction in hand with their names
  // rows, read straight from the stores into places that are used again
  // (a deque: places stay where they are while it grows).
  std::deque<DB2LogRecord> m_records;
  std::deque<std::vector<std::string>> m_names;
  size_t m_nHeld = 0;
  std::unique_ptr<MetaInformer> m_pMeta;
  // The masked updates of the period, read once: they tell which slots a
  // backup image writes into the slot cache.
  std::vector<TFRT> m_maskedUpdates;
  // LOB objects written out of backup images in this pass.
  std::vector<STIDFIDts> m_cachedLobData;
  SReconParams m_reconParams;
  std::unique_ptr<BackupManager> m_pBackups;
  std::unique_ptr<Reconstructor> m_pReconstructor;
  SRecOutParams m_outParams;
  std::vector<std::string> m_constantRow;
  std::string m_strCodeset;
  // The images of an operation, decoded into columns kept from one
  // operation to the next: per structure the History gives (by its key),
  // so that a record of a table seen before decodes only the values anew.
  // The reports only read the images.
  // With a pipeline, the structure of the kept images as the workers
  // take it, and whether it has long values (made when first asked).
  struct KeptImages {
    Image first;
    Image second;
    bool secondMade = false;
    std::shared_ptr<const Image> shape;
    bool longValues = false;
  };
  std::unordered_map<uint64_t, KeptImages> m_kept;
  // The History's last answer to LookUpColumns per table, with the moments
  // it holds for: the History does not change while the pass runs, and
  // operations on a table mostly come between two of its changes.
  struct LastLookUp {
    bool byPosition = false;
    Archeologist::HistorySpan<long> times;
    Archeologist::HistorySpan<SUniqueID> ids;
    uint64_t key = 0;
  };
  std::unordered_map<uint32_t, LastLookUp> m_lastLookUps;
  // The names row of the operation before (node group, table space, owner,
  // table) as it was stored and as text.
  bool m_nameKnown[4] = {false, false, false, false};
  bool m_namePresent[4] = {false, false, false, false};
  std::string m_nameBytes[4];
  icu::UnicodeString m_nameTexts[4];
  // Columns that come from elsewhere than the History, and the empty images
  // of an operation shown without them.
  Image m_otherFirst;
  Image m_otherSecond;
  // The operation's images: kept ones or the two above. An insert or
  // delete is handed the empty m_noImage as its second image.
  Image* m_pFirst = &m_otherFirst;
  Image* m_pSecond = &m_otherSecond;
  Image m_noImage;
  // The kept images m_pFirst and m_pSecond point into, with their key; null
  // when they point elsewhere.
  KeptImages* m_pKept = nullptr;
  uint64_t m_keptKey = 0;
  // The threads the operations go to instead of ProcessOperation, and the
  // transaction's commit as they share it.
  std::unique_ptr<OperationPipeline> m_pPipe;
  std::shared_ptr<const DB2LogRecord> m_sharedCommit;
  bool m_bPipeStopped = false;
  // The decoding of the operation in hand left to a worker: its
  // SRecOutParams operation, -1 when it was decoded here.
  int m_nDeferred = -1;
};

void DB2DetLogReport::Print() {
  if (!m_bDetail) {
    // The catalog is read while the summary runs: the detailed pass opens
    // it at its start, where every other thread of the pass waits for it.
    // Nothing writes the catalog before the summary ends, when the reading
    // is waited for.
    std::thread ahead;
    if (m_bCatalogCheckAhead && m_pConnection != nullptr && UsableCores() > 1 && Reg.IsSilent() &&
        !BLConf.IsAnyActive()) {
      try {
        ahead = ThreadWithoutSignals(
            [base = m_strSysStoragePath, database = std::string(m_pConnection->GetDatabase()),
             node = static_cast<short>(m_pConnection->GetCurrentNodeNumber())] {
              MetaInformer::CheckTransactionsAhead(base, database, node);
            });
      } catch (const std::system_error&) {
        // No thread to be had: the detailed pass checks the catalog itself.
      }
    }
    const struct Join {
      std::thread& thread;
      ~Join() {
        if (thread.joinable()) thread.join();
      }
    } join{ahead};
    DB2LogReport::Print();
    return;
  }
  BoundLogger bl("DB2DetLogReport::Print", "%p()", static_cast<void*>(this));
  // The output file is made before the long pass, so a target that cannot
  // be written fails the run at once; a run that fails or is interrupted
  // puts none of it in place (an interrupted pass made only some of the
  // statements).
  BeginUndoRedo();
  try {
    PrintHeader();
    PrintBody(nullptr, nullptr);
    PrintFooter();
  } catch (...) {
    DropScript();
    throw;
  }
  if (g_bExitSignalReceived) {
    DropScript();
    return;
  }
  PrintUndoRedo();
}

void DB2DetLogReport::PrintHeader() {
  if (m_nVerbose == 4) return;
  m_nCurrentTime = std::time(nullptr);
  if (m_nCurrentTime < m_nBeginTime) throw Exception("QEV0120E");
  ReportWriter writer("DLREP_HEAD");
  writer.AddParm(DateParameter(m_nCurrentTime));
  Fire(writer);
  if (m_bReplay) {
    writer.NewReport("DLREP_REPLAY");
    writer.AddParm(DateParameter(m_nReplayTime));
    Fire(writer);
    for (const icu::UnicodeString& line : m_replayFilters) {
      writer.NewReport("");
      writer.Append(line);
      Fire(writer);
    }
  }
  writer.NewReport("DLREP_ADD_FILTERS");
  Fire(writer);
  PrintHeaderSelection();
  if (!m_URIDSet.empty()) {
    const int left = m_nLeftIndexBound, right = m_nRightIndexBound;
    const char* key = "DLREP_URID";
    if (left != -1 && left == right)
      key = "DLREP_URID_NR";
    else if (left != -1 && right != -1)
      key = "DLREP_URID_R";
    else if (right != -1)
      key = "DLREP_URID_BEGIN";
    else if (left != -1)
      key = "DLREP_URID_END";
    writer.NewReport(key);
    writer.AddParm(icu::Formattable(FromUTF8(m_URIDSet.ToString())));
    if (left != -1) writer.AddParm(left);
    if (right != -1 && right != left) writer.AddParm(right);
    Fire(writer);
  }
  PrintHeaderPositions();
  if (!m_ustrColumnName.isEmpty() && !m_ustrColumnValue.isEmpty()) {
    writer.NewReport("DLREP_DATA");
    writer.AddParm(icu::Formattable(m_ustrColumnName));
    writer.AddParm(icu::Formattable(m_ustrColumnValue));
    Fire(writer);
  }
  PrintHeaderOptions();
}

void DB2DetLogReport::PrintFooter() {
  if (m_nVerbose == 4) return;
  ReportWriter writer;
  writer.Append("\n\n");
  Fire(writer);
  PrintLeftOut();
  writer.NewReport("REP_FOOT_LINE");
  Fire(writer);
}

void DB2DetLogReport::PrintBody(void* user, OperationCallback callback) {
  BoundLogger bl("DB2DetLogReport::PrintBody", "%p()", static_cast<void*>(this));
  if (m_pArch == nullptr || m_pConnection == nullptr || !m_sessionStorage.IsOpened()) QEV_INTERNAL_ERROR();
  // The operations' writers and texts are made anew for every pass: a
  // writer's columns keep formatters of the thread that printed with them.
  m_pOwnLane = std::make_unique<Lane>();
  DetailPass(*this, user, callback).Run();
  m_detailStorage.Flush();
}

void DB2DetLogReport::DetailPass::Prepare() {
  m_outParams.nOperation = SRecOutParams::OP_INSERT;
  m_outParams.strDatabase = r.m_pConnection->GetDatabase();
  m_outParams.strWorkPath = r.m_strWorkPath;
  m_outParams.bLongOutput = r.m_bLongOut;
  m_outParams.nLongSize = r.m_nLongOutSize;
  m_outParams.pLFDataManager = r.m_bLongStoresOpen ? &r.m_lfDM : nullptr;
  m_outParams.pLOBDataManager = r.m_bLongStoresOpen ? &r.m_lobDM : nullptr;
  m_strCodeset = r.m_pConnection->GetCodeset();

  // The log catalog is opened once for the whole pass.
  m_pMeta.reset(MetaInformerFactory::Get().Create(r.m_bLiteMetaInfo));
  m_pMeta->SetBasePath(r.m_strSysStoragePath, static_cast<short>(r.m_pConnection->GetCurrentNodeNumber()));
  m_pMeta->OpenCatalog(r.m_pConnection->GetDatabase());

  if (r.m_mprStorage.IsOpened()) {
    const int count = r.m_mprStorage.GetNumRecords();
    std::vector<int> row;
    for (int i = 0; i < count; ++i) {
      r.m_mprStorage.Read(i, row, nullptr);
      // A row cut short names no slot.
      if (row.size() < 4) continue;
      m_maskedUpdates.push_back({static_cast<uint32_t>(row[0]), static_cast<uint32_t>(row[1]),
                                 static_cast<uint32_t>(row[2]), static_cast<long>(row[3])});
    }
  }
  if (!r.m_constantNames.empty()) {
    m_constantRow = {"N"};
    for (const icu::UnicodeString& name : r.m_constantNames) m_constantRow.push_back(ToUTF8(name));
    m_constantRow.push_back("");
  }
  PrepareReconstruction();
}

void DB2DetLogReport::FillReconParams(SReconParams& params) {
  params.bRemoteDatabase = m_bOptionX;
  params.bAmnesic = m_bAmnesic;
  params.bVersion7 = m_pConnection->GetDBMVersion() == 7;
  params.bNeverReadBackups = m_bNeverAccessBackups;
  params.bNeverReadPageFiles = m_bNeverAccessPageFiles;
  params.strLFIDs = m_strLFIDs;
  params.strUserLogPath = m_strUserLogPath;
  params.strSysStoragePath = m_strSysStoragePath;
  if (m_nStartALFID != c_nStartALFIDNotSet) params.nStartALFID = m_nStartALFID;
  params.tBegin = static_cast<long>(m_nBeginTime);
  params.strCachePath = m_strLogCachePath;
  params.nCacheSize = m_nLogCacheSize;
  params.pCachedBackups = &m_cachedBackups;
}

BackupManager* DB2DetLogReport::CreateBackupSet() const {
  DB2CLIConnection& connection = *m_pConnection;
  std::unique_ptr<BackupManager> backups(BackupManagerFactory::Get().Create());
  backups->SetOptionX(m_bOptionX);
  if (!m_bNeverAccessBackups) {
    backups->AddLocation(connection.GetDatabaseAlias(), m_backupBasePaths, true,
                         static_cast<short>(connection.GetCurrentNodeNumber()), -1, BackupManager::MODE_ANY);
    if (!connection.IsRemote()) backups->AddLocation(&connection, true, BackupManager::MODE_ANY);
  }
  return backups.release();
}

void DB2DetLogReport::DetailPass::PrepareReconstruction() {
  DB2CLIConnection& connection = *r.m_pConnection;
  r.FillReconParams(m_reconParams);
  m_reconParams.pTFRT = &m_maskedUpdates;
  m_reconParams.pCachedLBData = &m_cachedLobData;

  const short node = static_cast<short>(connection.GetCurrentNodeNumber());
  m_pBackups.reset(r.CreateBackupSet());
  // One reconstructor serves every rebuild of the pass; each record readies
  // it with its commit time.
  m_pReconstructor.reset(ReconstructorFactory::Get().Create(&connection, r.m_pArch, node, m_pBackups.get(), 0));
  m_pReconstructor->SetReconParams(m_reconParams);
  // The log files stay as they are while the report runs: its rebuilds
  // start from the files its reader listed (a copy: the rebuilds keep the
  // log catalog they ask in it, for this pass only).
  m_pReconstructor->ShareLogListing(DB2ArchiveLog::CopyListing(r.m_pLogFiles));
}

Reconstructor& DB2DetLogReport::DetailPass::ReconstructorFor(long commitTime) {
  m_pReconstructor->SetRecordTime(commitTime);
  return *m_pReconstructor;
}

void DB2DetLogReport::DetailPass::EmptyBuffers() { m_nHeld = 0; }

void DB2DetLogReport::DetailPass::Run() {
  Prepare();
  if (m_pCallback == nullptr && OperationPipeline::Wanted(r)) {
    try {
      m_pPipe = std::make_unique<OperationPipeline>(
          r, m_outParams, [this](Operation& op, OperationPipeline::Spares& spares) { DecodeStaged(op, spares); });
    } catch (const std::system_error&) {
      // No threads to be had: this thread does it all.
    }
  }
  if (!m_pPipe) {
    Replay();
    return;
  }
  std::exception_ptr error;
  try {
    Replay();
  } catch (...) {
    error = std::current_exception();
  }
  // The pipeline finishes the operations handed over before the pass ends.
  std::unique_ptr<OperationPipeline> pipe = std::move(m_pPipe);
  pipe->Finish(error);
}

void DB2DetLogReport::DetailPass::Replay() {
  const int count = r.m_sessionStorage.GetNumRecords();
  // Beside the pipeline's threads the stores are read on one more.
  std::optional<SessionReadAhead> ahead;
  if (m_pPipe) {
    try {
      ahead.emplace(r.m_sessionStorage, m_constantRow.empty() ? &r.m_namesStorage : nullptr, count);
    } catch (const std::system_error&) {
      // No thread to be had: this one reads.
    }
  }
  for (int i = 0; i < count && !g_bExitSignalReceived && !m_bPipeStopped; ++i) {
    const size_t slot = NextSlot();
    DB2LogRecord& record = m_records[slot];
    std::vector<std::string>& row = m_names[slot];
    if (ahead) {
      ahead->Take(record, row);
    } else {
      r.m_sessionStorage.Read(i, &record, nullptr);
      if (m_constantRow.empty()) r.m_namesStorage.Read(i, row, nullptr);
    }
    if (!m_constantRow.empty()) row = m_constantRow;
    const unsigned short type = record.GetType();
    if (type == kDataManagerRecord) {
      ++m_nHeld;
      continue;
    }
    if (!IsCommitType(type)) continue;

    const long commitTime = record.GetTimestamp();
    const icu::UnicodeString authId = row.size() > 4 ? FromUTF8(row[4]) : icu::UnicodeString();
    icu::UnicodeString status(u"C");
    if (m_constantRow.empty() && row.size() > 5) status = FromUTF8(row[5]);
    if (commitTime < r.m_nBeginTime ||
        (!r.m_URIDSet.empty() && !r.m_URIDSet(Key_LSN(record.GetRawURID())))) {
      EmptyBuffers();
      continue;
    }
    // The first commit after the period ends the pass.
    if (commitTime > r.m_nEndTime) break;
    ProcessTransaction(record, status, authId);
    EmptyBuffers();
  }
}

void DB2DetLogReport::DetailPass::ProcessTransaction(DB2LogRecord& commit, const icu::UnicodeString& status,
                                                      const icu::UnicodeString& authId) {
  int counter = 0;
  m_sharedCommit.reset();
  for (size_t k = 0; k < m_nHeld && !m_bPipeStopped; ++k)
    ProcessRecord(commit, m_records[k], m_names[k], status, authId, counter);
}

void DB2DetLogReport::DetailPass::ProcessRecord(DB2LogRecord& commit, DB2LogRecord& record,
                                                 const std::vector<std::string>& row,
                                                 const icu::UnicodeString& status, const icu::UnicodeString& authId,
                                                 int& counter) {
  record.SetCodeset(m_strCodeset);
  const unsigned short function = record.GetFunctionId();
  const unsigned short tableId = record.GetTableId();
  const unsigned short tablespaceId = record.GetTablespaceId();

  if (!r.m_LSNSet.empty() && !r.m_LSNSet(Key_LSN(record.GetRawLSN()))) return;
  if ((tablespaceId == 0 && r.m_bSysIgnore) || (r.m_nFID != -1 && r.m_nFID != tableId) ||
      (r.m_nTID != -1 && r.m_nTID != tablespaceId) || tableId == kNoTable)
    return;

  const char16_t* action = nullptr;
  switch (function) {
    case DB2LogRecord::IF_INSERT_RECORD:
    case DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE:
      if (r.m_nAction & ACTION_INSERT) action = u"INSERT";
      break;
    case DB2LogRecord::IF_UPDATE_RECORD:
    case DB2LogRecord::IF_FULL_MASKED_UPDATE_RECORD:
    case DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD:
      if (r.m_nAction & ACTION_UPDATE) action = u"UPDATE";
      break;
    case DB2LogRecord::IF_DELETE_RECORD:
    case DB2LogRecord::IF_DELETE_FROM_EMPTY_PAGE:
      if (r.m_nAction & ACTION_DELETE) action = u"DELETE";
      break;
    default:
      break;
  }
  if (action == nullptr) return;

  // A names row cut short names nothing; the filters then treat the names
  // as empty.
  // Operations in a row mostly name the same table: the texts of the names
  // row before are kept, and made anew only where the row differs.
  icu::UnicodeString* names = m_nameTexts;
  for (size_t i = 0; i < 4; ++i) {
    const bool present = row.size() > i + 1;
    if (m_nameKnown[i] && m_namePresent[i] == present && (!present || m_nameBytes[i] == row[i + 1])) continue;
    m_nameKnown[i] = true;
    m_namePresent[i] = present;
    if (present) {
      m_nameBytes[i] = row[i + 1];
      names[i] = FromUTF8(row[i + 1]);
    } else {
      m_nameBytes[i].clear();
      names[i] = icu::UnicodeString();
    }
  }
  const icu::UnicodeString& nodegroup = names[0];
  const icu::UnicodeString& tablespace = names[1];
  const icu::UnicodeString& owner = names[2];
  const icu::UnicodeString& table = names[3];
  if (filteredOutBy(nodegroup, r.m_ustrNodegroup) || filteredOutBy(tablespace, r.m_ustrTablespace) ||
      filteredOutBy(owner, r.m_ustrOwner) || filteredOutBy(table, r.m_ustrTablename))
    return;
  if (r.m_bSysIgnore && tablespace == u"ZELTSP") return;
  if (!r.m_tableList.empty()) {
    const icu::UnicodeString full = getFullTableName(owner, table);
    if (!full.isBogus() && !Listed(r.m_tableList, full)) return;
  }
  if (!r.m_authIdList.empty() && !authId.isEmpty() && !authId.isBogus() && !Listed(r.m_authIdList, authId)) return;

  const bool columnFilter = !r.m_ustrColumnName.isEmpty();
  if (!columnFilter && OutsideIndexBounds(++counter)) return;

  r.m_bOperationLeftOut = false;
  BuildImages(commit, record, function, owner, table);
  const icu::UnicodeString actionText(action);
  Image& first = *m_pFirst;
  Image& second = TextIs(actionText, u"UPDATE") ? *m_pSecond : m_noImage;
  int n = static_cast<int>(first.size());
  if (TextIs(actionText, u"UPDATE")) n = static_cast<int>(std::min(first.size(), second.size()));

  if (columnFilter) {
    const bool match =
        HasColumnValue(first, n, r.m_ustrColumnName, r.m_ustrColumnValue) ||
        (TextIs(actionText, u"UPDATE") && HasColumnValue(second, n, r.m_ustrColumnName, r.m_ustrColumnValue));
    if (!match && n != 0) return;
    if (OutsideIndexBounds(++counter)) return;
  }

  r.m_currentID = record.GetUniqueID();
  const bool report = !TextIs(status, u"P") || r.m_bReportPartial;
  if (m_pPipe && (report || m_nDeferred >= 0)) {
    // An operation not reported still has its decoding warned about.
    if (!HandOver(commit, record, report ? action : nullptr, names, status, authId, n, TextIs(actionText, u"UPDATE")))
      m_bPipeStopped = true;
  } else if (report) {
    if (m_pCallback == nullptr)
      r.ProcessOperation(&commit, &record, actionText, nodegroup, tablespace, owner, table, status, authId, &n,
                         &first, &second);
    else {
      m_pCallback(&commit, &record, actionText, nodegroup, tablespace, owner, table, &n, &first, &second, m_pUser);
      // A callback may change the images: none is kept.
      ForgetImages();
      m_kept.clear();
      m_noImage.clear();
    }
    if (r.m_bOperationLeftOut) ++r.m_nLeftOut;
  }
  r.m_lastID = r.m_currentID;
}

void DB2DetLogReport::DetailPass::BuildImages(DB2LogRecord& commit, DB2LogRecord& record, unsigned short function,
                                               const icu::UnicodeString& owner, const icu::UnicodeString& table) {
  // One operation that cannot be rebuilt or decoded is reported without
  // images; the pass goes on with the next one. The workers' statements may
  // read the long-data stores meanwhile.
  std::unique_lock<std::mutex> stores(r.m_longStores, std::defer_lock);
  if (m_pPipe && r.m_bLongStoresOpen) stores.lock();
  ReleaseLongValues();
  ForgetImages();
  m_nDeferred = -1;
  try {
    switch (function) {
      case DB2LogRecord::IF_INSERT_RECORD:
      case DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE:
      case DB2LogRecord::IF_DELETE_RECORD:
      case DB2LogRecord::IF_DELETE_FROM_EMPTY_PAGE: {
        const bool insert =
            function == DB2LogRecord::IF_INSERT_RECORD || function == DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE;
        if (!LookUpColumns(commit, record, false)) return;
        if (Deferrable()) {
          m_nDeferred = insert ? SRecOutParams::OP_INSERT : SRecOutParams::OP_DELETE;
          return;
        }
        RebuildLongValues(commit, record, *m_pFirst, insert);
        Decode(record, insert ? SRecOutParams::OP_INSERT : SRecOutParams::OP_DELETE, false, owner, table);
        return;
      }
      case DB2LogRecord::IF_UPDATE_RECORD:
        if (!LookUpColumns(commit, record, true)) return;
        record.CorrectFLPSizes(m_pFirst);
        if (Deferrable()) {
          m_nDeferred = SRecOutParams::OP_UPDATE;
          return;
        }
        RebuildLongValues(commit, record, *m_pFirst, false);
        Decode(record, SRecOutParams::OP_UPDATE, true, owner, table);
        return;
      default: {
        std::string reason;
        if (!BuildMaskedImages(commit, record, owner, table, reason)) {
          ForgetImages();
          r.m_bOperationLeftOut = true;
          SendNotRebuiltWarning(record.GetLSN(), ConsoleTableName(owner, table), reason);
        }
        return;
      }
    }
  } catch (Exception& e) {
    ForgetImages();
    r.m_bOperationLeftOut = true;
    SendNotRebuiltWarning(record.GetLSN(), ConsoleTableName(owner, table), e.GetErrorMessage());
  }
}

bool DB2DetLogReport::DetailPass::LookUpColumns(const DB2LogRecord& commit, const DB2LogRecord& record,
                                                bool second) {
  if (r.m_pArch == nullptr) QEV_INTERNAL_ERROR();
  const int tid = record.GetTablespaceId(), fid = record.GetTableId();
  const bool byPosition = r.m_pConnection != nullptr && r.m_pConnection->IsCatalogNode();
  const uint32_t table = static_cast<uint32_t>(tid & 0xFFFF) << 16 | static_cast<uint32_t>(fid & 0xFFFF);
  const SUniqueID id = byPosition ? commit.GetUniqueID() : SUniqueID();
  const long time = byPosition ? 0 : commit.GetTimestamp();
  auto last = m_lastLookUps.find(table);
  if (last != m_lastLookUps.end() && last->second.byPosition == byPosition &&
      (byPosition ? last->second.ids.Holds(id) : last->second.times.Holds(time))) {
    // The answer of the last question on the table holds: the images kept
    // for it, while they are.
    const auto found = m_kept.find(last->second.key);
    if (found != m_kept.end() && (!second || found->second.secondMade)) {
      m_pFirst = &found->second.first;
      m_pSecond = &found->second.second;
      m_pKept = &found->second;
      m_keptKey = found->first;
      return true;
    }
  }
  if (last != m_lastLookUps.end()) m_lastLookUps.erase(last);
  uint64_t key = 0;
  LastLookUp answer;
  answer.byPosition = byPosition;
  const Image* columns = byPosition ? r.m_pArch->GetHistoryTableStructure(tid, fid, id, key, answer.ids)
                                    : r.m_pArch->GetHistoryTableStructure(time, tid, fid, key, answer.times);
  if (columns != nullptr) {
    answer.key = key;
    constexpr size_t kMostTables = 4096;
    if (m_lastLookUps.size() >= kMostTables) m_lastLookUps.clear();
    m_lastLookUps.emplace(table, answer);
    // The History's columns: decoded into the images kept for them.
    constexpr size_t kMostKept = 64;
    auto found = m_kept.find(key);
    if (found == m_kept.end()) {
      if (m_kept.size() >= kMostKept) m_kept.clear();
      found = m_kept.emplace(key, KeptImages()).first;
      found->second.first = *columns;
    }
    KeptImages& kept = found->second;
    if (second && !kept.secondMade) {
      kept.second = *columns;
      kept.secondMade = true;
    }
    m_pFirst = &kept.first;
    m_pSecond = &kept.second;
    m_pKept = &kept;
    m_keptKey = key;
    return true;
  }
  // Any other answer is looked up in full, into emptied images as fresh
  // ones would be.
  m_otherFirst.clear();
  m_otherSecond.clear();
  m_pFirst = &m_otherFirst;
  m_pSecond = &m_otherSecond;
  m_pKept = nullptr;
  const ArcheoRet ret =
      byPosition ? r.m_pArch->GetCorrectTableStructure(tid, fid, commit.GetUniqueID(), &m_otherFirst)
                 : r.m_pArch->GetCorrectTableStructure(commit.GetTimestamp(), tid, fid, &m_otherFirst);
  if (ret == aret_NoDataFound) {
    m_otherFirst.clear();
    return false;
  }
  if (second) m_otherSecond = m_otherFirst;
  return true;
}

void DB2DetLogReport::DetailPass::ReleaseLongValues() {
  // Texts longer than this keep no buffer in a kept image.
  constexpr int32_t kLongText = 1024;
  for (Image* image : {m_pFirst, m_pSecond})
    for (SDB2LogRecordDataField& column : *image)
      if (column.m_usValue.getCapacity() > kLongText) column.m_usValue = icu::UnicodeString();
}

void DB2DetLogReport::DetailPass::ForgetImages() {
  m_otherFirst.clear();
  m_otherSecond.clear();
  m_pFirst = &m_otherFirst;
  m_pSecond = &m_otherSecond;
  m_pKept = nullptr;
}

bool DB2DetLogReport::DetailPass::HandOver(DB2LogRecord& commit, DB2LogRecord& record, const char16_t* action,
                                           const icu::UnicodeString* names, const icu::UnicodeString& status,
                                           const icu::UnicodeString& authId, int n, bool update) {
  Operation* op = m_pPipe->Next();
  if (op == nullptr) return false;
  if (!m_sharedCommit) m_sharedCommit = std::make_shared<const DB2LogRecord>(commit);
  op->commit = m_sharedCommit;
  // The record goes whole (long-value states too); its place is read into
  // again and takes the spent record's body.
  op->record.Swap(record);
  op->action = action;
  for (int i = 0; i < 4; ++i) op->names[i] = names[i];
  op->status = status;
  op->authId = authId;
  op->count = n;
  op->leftOut = r.m_bOperationLeftOut;
  if (m_nDeferred >= 0) {
    op->decoding = update ? OperationPipeline::Decoding::kTwo : OperationPipeline::Decoding::kOne;
    op->operation = m_nDeferred;
    op->shape = m_pKept->shape;  // made by Deferrable
    op->mainFirst.clear();
    op->mainSecond.clear();
  } else {
    op->mainFirst = *m_pFirst;
    if (update)
      op->mainSecond = *m_pSecond;
    else
      op->mainSecond.clear();
    // An update's second image has the columns of its first.
    op->longValues = r.m_bLongStoresOpen &&
                     (HasLongColumnType(op->mainFirst, kLongField) || HasLongColumnType(op->mainFirst, kLob));
  }
  if (action != nullptr && r.m_nSQLGen != fgNone && r.WantsDDLRows()) r.SelectDDLRows(&commit, names[1], op->ddl);
  m_pPipe->Push();
  return true;
}

bool DB2DetLogReport::DetailPass::Deferrable() const {
  if (!m_pPipe || m_pKept == nullptr || !r.m_ustrColumnName.isEmpty()) return false;
  KeptImages& kept = *m_pKept;
  if (!kept.shape) {
    kept.longValues = HasLongColumnType(kept.first, kLongField) || HasLongColumnType(kept.first, kLob);
    // The structure without the values decoded last, as the History gives
    // it: the workers decode into copies of it, which then share no text
    // with each other.
    auto shape = std::make_shared<Image>(kept.first);
    for (SDB2LogRecordDataField& column : *shape) {
      column.m_usValue.setToBogus();
      column.m_usComment.setToBogus();
      column.m_usLiteral.remove();
    }
    kept.shape = std::move(shape);
  }
  return !kept.longValues;
}

void DB2DetLogReport::DetailPass::DecodeStaged(Operation& op, OperationPipeline::Spares& spares) {
  if (op.decoding == OperationPipeline::Decoding::kDone) {
    op.first = &op.mainFirst;
    op.second = &op.mainSecond;
    return;
  }
  const bool update = op.decoding == OperationPipeline::Decoding::kTwo;
  // Images the place still holds go back to the spares of their structure;
  // the operation takes spares of its own structure, or copies of it.
  spares.TakeBack(op);
  if (spares.staged.size() >= OperationPipeline::Spares::kMostShapes &&
      spares.staged.find(op.shape.get()) == spares.staged.end())
    spares.staged.clear();
  OperationPipeline::Spares::Staged& staged = spares.staged[op.shape.get()];
  if (!staged.shape) staged.shape = op.shape;
  auto take = [&op](Image& image, std::vector<Image>& spares) {
    if (spares.empty()) {
      image = *op.shape;
      return;
    }
    image.swap(spares.back());
    spares.pop_back();
  };
  take(op.stagedFirst, staged.first);
  if (update) take(op.stagedSecond, staged.second);
  // The place's hold on the structure moves to the staged images (nothing
  // reads op.shape after this): one count less to change on a line that
  // the reading thread and every worker share.
  op.stagedShape = std::move(op.shape);
  op.stagedTwo = update;

  spares.params.nOperation = op.operation;
  op.record.SetRecOutParams(spares.params);
  bool decoded = false;
  try {
    decoded = update ? op.record.GetFullDetailsUpdate(&op.stagedFirst, &op.stagedSecond)
                     : op.record.GetFullDetailsInsDel(&op.stagedFirst);
    if (!decoded) SendUnsupportedTypeWarning(ConsoleTableName(op.names[2], op.names[3]), op.record.GetLSN());
  } catch (Exception& e) {
    SendNotRebuiltWarning(op.record.GetLSN(), ConsoleTableName(op.names[2], op.names[3]), e.GetErrorMessage());
  }
  if (!decoded) {
    // Reported without images, as the pass reports it.
    op.first = &op.mainFirst;
    op.second = &op.mainSecond;
    op.count = 0;
    op.leftOut = true;
    return;
  }
  op.first = &op.stagedFirst;
  op.second = update ? &op.stagedSecond : &op.mainSecond;
  op.count = static_cast<int>(update ? std::min(op.stagedFirst.size(), op.stagedSecond.size())
                                     : op.stagedFirst.size());
}

bool DB2DetLogReport::DetailPass::BuildMaskedImages(DB2LogRecord& commit, DB2LogRecord& record,
                                                    const icu::UnicodeString& owner, const icu::UnicodeString& table,
                                                    std::string& reason) {
  Reconstructor& rebuild = ReconstructorFor(commit.GetTimestamp());
  if (!rebuild.ReconstructMaskedUpdate(&record, *m_pMeta,
                                       static_cast<ReconstructionDirection>(r.m_nReconstructionDirection))) {
    reason = rebuild.GetError().empty() ? "masked update" : rebuild.GetError();
    return false;
  }
  // The rebuilt images as the full update the log would have held.
  DB2LogRecord update(record);
  update.FakeUpdate(rebuild.GetPreUpdateRowImage(), rebuild.GetPreUpdateSize(), rebuild.GetPostUpdateRowImage(),
                    rebuild.GetPostUpdateSize(), record.GetTablespaceId(), record.GetTableId(),
                    static_cast<long>(record.GetRID()), record.GetRawURID(), record.GetRawPrevTranLSN(),
                    record.GetRawLSN());
  update.SetCodeset(m_strCodeset);
  if (!LookUpColumns(commit, record, true)) return true;
  update.CorrectFLPSizes(m_pFirst);
  update.SetLFDataVec(record.GetLFDataVec());
  RebuildLongValues(commit, update, *m_pFirst, false);
  Decode(update, SRecOutParams::OP_UPDATE, true, owner, table);
  return true;
}

void DB2DetLogReport::DetailPass::RebuildLongValues(DB2LogRecord& commit, DB2LogRecord& record, Image& columns,
                                                    bool insert) {
  if (!r.m_bLongOut || !r.m_bLongStoresOpen) return;
  const bool longFields = HasLongColumnType(columns, kLongField);
  const bool lobs = HasLongColumnType(columns, kLob);
  if (!longFields && !lobs) return;
  const std::string database = r.m_pConnection->GetDatabase();
  if (longFields) {
    Reconstructor& rebuild = ReconstructorFor(commit.GetTimestamp());
    if (insert)
      rebuild.ReconstructLFFieldInsert(&commit, &record, *m_pMeta, columns, &r.m_lfDM);
    else
      rebuild.ReconstructLFFieldDelUpd(&commit, &record, *m_pMeta, &r.m_lfDM, &r.m_lfBckpDM, columns,
                                       r.m_strWorkPath, database);
  }
  if (lobs) {
    Reconstructor& rebuild = ReconstructorFor(commit.GetTimestamp());
    if (insert)
      rebuild.ReconstructLOBFieldInsert(&commit, &record, *m_pMeta, columns, &r.m_lobDM);
    else
      rebuild.ReconstructLOBFieldDelUpd(&commit, &record, *m_pMeta, &r.m_lobDM, &r.m_lobBckpDM, columns,
                                        r.m_strWorkPath, database);
  }
}

void DB2DetLogReport::DetailPass::Decode(DB2LogRecord& record, int operation, bool update,
                                          const icu::UnicodeString& owner, const icu::UnicodeString& table) {
  m_outParams.nOperation = operation;
  record.SetRecOutParams(m_outParams);
  const bool decoded =
      update ? record.GetFullDetailsUpdate(m_pFirst, m_pSecond) : record.GetFullDetailsInsDel(m_pFirst);
  if (decoded) return;
  ForgetImages();
  r.m_bOperationLeftOut = true;
  SendUnsupportedTypeWarning(ConsoleTableName(owner, table), record.GetLSN());
}

int DB2DetLogReport::ProcessOperation(DB2LogRecord* commit, DB2LogRecord* record, const icu::UnicodeString& action,
                                      const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                                      const icu::UnicodeString& owner, const icu::UnicodeString& table,
                                      const icu::UnicodeString& status, const icu::UnicodeString& authId, int* count,
                                      std::vector<SDB2LogRecordDataField>* before,
                                      std::vector<SDB2LogRecordDataField>* after) {
  const int n = count != nullptr ? *count : 0;
  if (m_nVerbose != 4)
    PrintOperation(commit, record, action, nodegroup, tablespace, owner, table, status, authId, n, before, after);
  if (OperationStatement(commit, record, action, nodegroup, tablespace, owner, table, status, authId, before, after,
                         nullptr))
    m_bOperationLeftOut = true;
  StoreOperationRows(commit, record, action, nodegroup, tablespace, owner, table, n, before, after);
  return 1;
}

bool DB2DetLogReport::OperationStatement(const DB2LogRecord* commit, const DB2LogRecord* record,
                                         const icu::UnicodeString& action, const icu::UnicodeString& nodegroup,
                                         const icu::UnicodeString& tablespace, const icu::UnicodeString& owner,
                                         const icu::UnicodeString& table, const icu::UnicodeString& status,
                                         const icu::UnicodeString& authId,
                                         const std::vector<SDB2LogRecordDataField>* before,
                                         const std::vector<SDB2LogRecordDataField>* after,
                                         const std::vector<DDLEntry>* ddl) {
  if (TextIs(action, u"INSERT"))
    return GenerateUndoRedo(commit, record, owner, table, action, nodegroup, tablespace, authId, nullptr, before,
                            status, ddl);
  if (TextIs(action, u"DELETE"))
    return GenerateUndoRedo(commit, record, owner, table, action, nodegroup, tablespace, authId, before, nullptr,
                            status, ddl);
  return GenerateUndoRedo(commit, record, owner, table, action, nodegroup, tablespace, authId, before, after,
                          status, ddl);
}

void DB2DetLogReport::StoreOperationRows(const DB2LogRecord* commit, const DB2LogRecord* record,
                                         const icu::UnicodeString& action, const icu::UnicodeString& nodegroup,
                                         const icu::UnicodeString& tablespace, const icu::UnicodeString& owner,
                                         const icu::UnicodeString& table, int n,
                                         const std::vector<SDB2LogRecordDataField>* before,
                                         const std::vector<SDB2LogRecordDataField>* after) {
  if (!m_bUseDetailStorage || !m_detailStorage.IsOpened()) return;
  const bool insert = TextIs(action, u"INSERT");
  const bool remove = TextIs(action, u"DELETE");
  StoreOperation(commit, record, action, nodegroup, tablespace, owner, table, n, before, insert ? nullptr : before,
                 insert ? before : remove ? nullptr : after);
}

void DB2DetLogReport::PrintOperation(const DB2LogRecord* commit, const DB2LogRecord* record,
                                     const icu::UnicodeString& action, const icu::UnicodeString& nodegroup,
                                     const icu::UnicodeString& tablespace, const icu::UnicodeString& owner,
                                     const icu::UnicodeString& table, const icu::UnicodeString& status,
                                     const icu::UnicodeString& authId, int n,
                                     const std::vector<SDB2LogRecordDataField>* before,
                                     const std::vector<SDB2LogRecordDataField>* after) {
  const bool insert = TextIs(action, u"INSERT");
  const bool remove = TextIs(action, u"DELETE");
  const unsigned short function = record->GetFunctionId();
  const bool newValueShown = !(function == DB2LogRecord::IF_INSERT_RECORD ||
                               function == DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE ||
                               function == DB2LogRecord::IF_DELETE_RECORD ||
                               function == DB2LogRecord::IF_DELETE_FROM_EMPTY_PAGE);
  const long commitTime = commit->GetTimestamp();
  Lane& lane = CurrentLane();

  if (lane.opHeader.GetColumnCount() == 0) {
    lane.opGap.Append("\n");
    for (const char* column : {"ACTION_COL", "DATE_COL", "TIME_COL", "URID_COL", "LSN_COL", "STATUS_COL",
                               "AUTHID_COL"})
      lane.opHeader.AddColumn(column);
  }
  Fire(lane.opGap);
  lane.opDivider.SetPrintFooterDivider(true);
  Fire(lane.opDivider);
  ReportWriter& writer = lane.opHeader;
  writer.RepeatHeader();
  writer.SetColumnValueRef(0, action);
  writer.SetColumnValueDate(1, commitTime);
  writer.SetColumnValueDate(2, commitTime);
  writer.SetColumnValue(3, commit->GetURID());
  writer.SetColumnValue(4, record->GetLSN());
  writer.SetColumnValue(5, TextIs(status, u"P") ? "PARTIAL " : "COMPLETE");
  writer.SetColumnValueRef(6, authId);
  Fire(writer);
  // The table column is as wide as this operation's table name needs.
  ReportWriter& place = lane.opPlace;
  if (place.GetColumnCount() == 0)
    for (const char* column : {"NGNAME_COL", "TSNAME_COL", "TABLE_OWNER_COL", "TABLE_NAME_COL"})
      place.AddColumn(column);
  place.RepeatHeader();
  place.ResetColumnWidths();
  place.SetColumnValueRef(0, nodegroup);
  place.SetColumnValueRef(1, tablespace);
  place.SetColumnValueRef(2, owner);
  place.SetColumnValueRef(3, table);
  place.SetColumnWidth(3, std::max(19, DisplayWidth(table)));
  Fire(place);

  if (n > 0) {
    // The display texts of both images, reused from one operation to the next.
    // The columns' own values where they are the texts shown, else texts
    // composed into these strings.
    thread_local std::vector<icu::UnicodeString> beforeScratch, afterScratch;
    thread_local std::vector<const icu::UnicodeString*> beforeTexts, afterTexts;
    // The texts of printable ASCII as their bytes, measured while copied
    // (a column a byte); each text's place in them, or none.
    thread_local std::string shownBytes;
    thread_local std::vector<ShownCell> beforeCells, afterCells;
    if (beforeTexts.size() < static_cast<size_t>(n)) {
      beforeScratch.resize(static_cast<size_t>(n));
      afterScratch.resize(static_cast<size_t>(n));
      beforeTexts.resize(static_cast<size_t>(n));
      afterTexts.resize(static_cast<size_t>(n));
      beforeCells.resize(static_cast<size_t>(n));
      afterCells.resize(static_cast<size_t>(n));
    }
    OperationRows& shape = OperationRowsFor(lane, *before, n);
    ReportWriter& rows = shape.writer;
    rows.RepeatHeader();
    rows.ResetColumnWidths();
    // The texts after are shown in the row after an update; they widen
    // the columns where the operation shows a new value.
    const bool afterShown = !insert && !remove;
    const bool afterMeasured = afterShown || newValueShown;
    size_t room = 0;
    for (int c = 0; c < n; ++c) {
      const size_t i = static_cast<size_t>(c);
      ShownValues(before, after, c, beforeTexts[i], afterTexts[i], beforeScratch[i], afterScratch[i]);
      room += static_cast<size_t>(beforeTexts[i]->length());
      if (afterMeasured) room += static_cast<size_t>(afterTexts[i]->length());
    }
    if (shownBytes.size() < room) shownBytes.resize(room);
    size_t used = 0;
    for (int c = 0; c < n; ++c) {
      const size_t i = static_cast<size_t>(c);
      int width = std::max(shape.nameWidths[i], ShownWidth(*beforeTexts[i], shownBytes, used, beforeCells[i]));
      if (afterMeasured) {
        const int afterWidth = ShownWidth(*afterTexts[i], shownBytes, used, afterCells[i]);
        if (newValueShown) width = std::max(width, afterWidth);
      }
      rows.SetColumnWidth(c + 1, width);
    }
    if (rows.GetResourceBundle() != lane.opLabelBundle) {
      lane.opLabelBundle = rows.GetResourceBundle();
      rows.GetBasicRBMessage("DLREP_POST_CHANGE", lane.postChange);
      rows.GetBasicRBMessage("DLREP_PRE_CHANGE", lane.preChange);
    }
    // One image row: its label and the texts, or "-" in every column.
    auto printRow = [&](const icu::UnicodeString& label, const std::vector<const icu::UnicodeString*>* texts,
                        const std::vector<ShownCell>& cells) {
      rows.SetColumnValueRef(0, label);
      for (int c = 0; c < n; ++c) {
        const size_t i = static_cast<size_t>(c);
        if (texts == nullptr)
          rows.SetColumnValuePrintableRef(c + 1, "-");
        else if (cells[i].printable)
          rows.SetColumnValuePrintableRef(c + 1, std::string_view(shownBytes).substr(cells[i].offset, cells[i].length));
        else
          rows.SetColumnValueRef(c + 1, *(*texts)[i]);
      }
      Fire(rows);
    };
    printRow(lane.postChange, insert ? &beforeTexts : remove ? nullptr : &afterTexts,
             insert ? beforeCells : afterCells);
    printRow(lane.preChange, insert ? nullptr : &beforeTexts, beforeCells);
  } else {
    // No columns: the rows say so.
    ReportWriter rows;
    rows.AddColumn("DLREP_ROW_STATUS_COL");
    if (n == 0) rows.SetMessageKey("DLREP_NO_STRUCTURE");
    auto printRow = [&](const char* label, bool image) {
      rows.SetColumnValueRB(0, label);
      if (image && n == 0) rows.SetMessageKey("DLREP_NO_DETAILS");
      Fire(rows);
    };
    printRow("DLREP_POST_CHANGE", !remove);
    printRow("DLREP_PRE_CHANGE", !insert);
  }
}

DB2DetLogReport::OperationRows& DB2DetLogReport::OperationRowsFor(Lane& lane,
                                                                   const std::vector<SDB2LogRecordDataField>& image,
                                                                   int n) {
  std::vector<std::unique_ptr<OperationRows>>& known = lane.opRows;
  const size_t count = static_cast<size_t>(n);
  const auto* shape = ShapeOfImage(lane, image, count);
  for (size_t k = 0; k < known.size(); ++k) {
    const std::vector<icu::UnicodeString>& names = known[k]->names;
    bool same = shape != nullptr && known[k]->Knows(shape->get());
    if (!same) {
      same = names.size() == count;
      for (size_t i = 0; same && i < count; ++i) same = names[i] == image[i].getName();
      if (same && shape != nullptr) {
        std::vector<SharedImage>& shapes = known[k]->shapes;
        if (shapes.size() >= c_nOperationRowsShapes) shapes.erase(shapes.begin());
        shapes.push_back(*shape);
      }
    }
    if (!same) continue;
    if (k != 0) std::rotate(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(k),
                            known.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    return *known.front();
  }
  if (known.size() >= c_nOperationRows) known.pop_back();
  auto rows = std::make_unique<OperationRows>();
  if (shape != nullptr) rows->shapes.push_back(*shape);
  rows->writer.AddColumn("DLREP_ROW_STATUS_COL");
  for (size_t i = 0; i < count; ++i) {
    rows->names.push_back(image[i].getName());
    rows->nameWidths.push_back(DisplayWidth(image[i].getName()));
    rows->writer.AddColumn(image[i].getName());
  }
  known.insert(known.begin(), std::move(rows));
  return *known.front();
}

namespace {

// csdetail records are packed as Storage::Add packs lists: a 4-byte length
// and the 4-byte count, then each item as its 4-byte length and its bytes.
void PushItem(Pusher& p, const char* bytes, size_t n) {
  if (n > UINT32_MAX) throw Exception("QEV0187E");
  p.PushSize(static_cast<unsigned int>(n));
  p.Push(bytes, static_cast<unsigned int>(n));
}

void PushCount(Pusher& p, size_t n) {
  const unsigned int count = static_cast<unsigned int>(n);
  p.PushSize(4);
  p.Push(&count, 4);
}

// A text as UTF-8, the way UnicodeString::toUTF8String writes it; ASCII
// (nearly every name and value) byte by byte.
void PushText(Pusher& p, const icu::UnicodeString& text) {
  const char16_t* u = text.getBuffer();
  const int32_t n = text.length();
  if (u != nullptr) {
    // The length and the bytes narrowed in place, in one pass; taken back
    // when a character is not ASCII.
    const unsigned int mark = p.GetSize();
    char* to = p.Extend(4u + static_cast<unsigned int>(n));
    const unsigned int size = static_cast<unsigned int>(n);
    std::memcpy(to, &size, 4);
    if (NarrowAscii(u, size, to + 4)) return;
    p.Truncate(mark);
  }
  thread_local std::string utf8;
  utf8.clear();
  text.toUTF8String(utf8);
  PushItem(p, utf8.data(), utf8.size());
}

// Text that is UTF-8 already: ASCII is its own UTF-8; anything else goes
// the way of a round trip through UTF-16, as it went before.
void PushUTF8(Pusher& p, const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return PushText(p, icu::UnicodeString::fromUTF8(text));
  PushItem(p, text.data(), text.size());
}

Pusher& DetailPacker() {
  thread_local Pusher packer(4096);
  packer.Reset();
  return packer;
}

}  // namespace

const DB2DetLogReport::SharedImage* DB2DetLogReport::ShapeOfImage(
    const Lane& lane, const std::vector<SDB2LogRecordDataField>& image, size_t count) {
  return lane.imageShape != nullptr && count != 0 && count == image.size() && *lane.imageShape &&
                 (*lane.imageShape)->size() == count
             ? lane.imageShape
             : nullptr;
}

const DB2DetLogReport::StructureRecords& DB2DetLogReport::StructureRecordsFor(
    Lane& lane, const std::vector<SDB2LogRecordDataField>& columns, size_t count) {
  if (const auto* shaped = ShapeOfImage(lane, columns, count)) {
    // Images copied from a structure have its columns: their records are
    // found by the structure, whichever tables came between.
    const SharedImage& shape = *shaped;
    auto found = lane.shapedRecords.find(shape.get());
    if (found != lane.shapedRecords.end()) return *found->second.records;
    if (lane.shapedRecords.size() >= c_nShapedRecords) lane.shapedRecords.clear();
    Lane::ShapedRecords& made = lane.shapedRecords[shape.get()];
    made.shape = shape;
    made.records = MakeStructureRecords(columns, count);
    return *made.records;
  }
  std::vector<std::unique_ptr<StructureRecords>>& cache = lane.structureRecords;
  for (size_t k = 0; k < cache.size(); ++k) {
    const StructureRecords& known = *cache[k];
    bool same = known.names.size() == count;
    for (size_t i = 0; same && i < count; ++i) {
      const SDB2LogRecordDataField& column = columns[i];
      same = known.names[i] == column.getName() && known.types[i] == column.getTypeName() &&
             known.generated[i] == column.getGeneratedFlag() && known.constraints[i] == column.getColConstraints();
    }
    if (!same) continue;
    if (k != 0)
      std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(k),
                  cache.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    return *cache.front();
  }
  if (cache.size() >= c_nStructureRecords) cache.pop_back();
  cache.insert(cache.begin(), MakeStructureRecords(columns, count));
  return *cache.front();
}

std::unique_ptr<DB2DetLogReport::StructureRecords> DB2DetLogReport::MakeStructureRecords(
    const std::vector<SDB2LogRecordDataField>& columns, size_t count) {
  auto made = std::make_unique<StructureRecords>();
  for (size_t i = 0; i < count; ++i) {
    made->names.push_back(columns[i].getName());
    made->types.push_back(columns[i].getTypeName());
    made->constraints.push_back(columns[i].getColConstraints());
    made->generated += columns[i].getGeneratedFlag();
  }
  Pusher& p = DetailPacker();
  PushCount(p, count);
  for (size_t i = 0; i < count; ++i) PushText(p, made->names[i]);
  made->packed[0].assign(p.GetBase(), p.GetSize());
  p.Reset();
  PushCount(p, count);
  for (size_t i = 0; i < count; ++i) PushText(p, made->types[i]);
  made->packed[1].assign(p.GetBase(), p.GetSize());
  Block constraints(false);
  constraints.PushSize(static_cast<unsigned int>(count));
  for (size_t i = 0; i < count; ++i) constraints << made->constraints[i];
  made->packed[2].assign(constraints.GetPtr(), constraints.GetSize());
  Block generated(false);
  generated.PushSize(static_cast<unsigned int>(count));
  for (size_t i = 0; i < count; ++i) generated.Push(made->generated[i]);
  made->packed[3].assign(generated.GetPtr(), generated.GetSize());
  return made;
}

void DB2DetLogReport::StoreOperation(const DB2LogRecord* commit, const DB2LogRecord* record,
                                     const icu::UnicodeString& action, const icu::UnicodeString& nodegroup,
                                     const icu::UnicodeString& tablespace, const icu::UnicodeString& owner,
                                     const icu::UnicodeString& table, int n,
                                     const std::vector<SDB2LogRecordDataField>* columns,
                                     const std::vector<SDB2LogRecordDataField>* oldImage,
                                     const std::vector<SDB2LogRecordDataField>* newImage) {
  // The rows of csdetail: the operation, column names, types, constraints,
  // generated flags, old values and new values.
  m_detailStorage.MustBeOpened(true);
  const size_t count = static_cast<size_t>(std::max(n, 0));
  const std::string lsn = commit->GetLSN();
  const std::string urid = commit->GetURID();
  const long timestamp = commit->GetTimestamp();
  Lane& lane = CurrentLane();
  CommitTexts& texts = lane.commitTexts;
  // The records go to the lane's capture, else into csdetail.
  auto add = [this, &lane](const char* bytes, unsigned int size) {
    if (lane.capture == nullptr) {
      m_detailStorage.AddBytes(bytes, size, -1);
      return;
    }
    lane.capture->detail.append(bytes, size);
    lane.capture->detailSizes.push_back(size);
  };
  if (!texts.valid || texts.timestamp != timestamp || texts.lsn != lsn || texts.urid != urid) {
    texts.valid = true;
    texts.timestamp = timestamp;
    texts.lsn = lsn;
    texts.urid = urid;
    texts.date = commit->GetDate();
    texts.time = commit->GetTime();
    texts.authId.clear();
    commit->GetAuthId().toUTF8String(texts.authId);
  }

  Pusher& p = DetailPacker();
  PushCount(p, 10);
  PushText(p, nodegroup);
  PushText(p, tablespace);
  PushText(p, owner);
  PushText(p, table);
  PushText(p, action.tempSubString(0, 1));
  PushUTF8(p, texts.date);
  PushUTF8(p, texts.time);
  PushUTF8(p, urid);
  PushUTF8(p, record->GetLSN());
  PushItem(p, texts.authId.data(), texts.authId.size());
  add(p.GetBase(), p.GetSize());

  static const std::vector<SDB2LogRecordDataField> c_noColumns;
  const StructureRecords& structure = StructureRecordsFor(lane, count != 0 ? *columns : c_noColumns, count);
  for (const std::string& bytes : structure.packed)
    add(bytes.data(), static_cast<unsigned int>(bytes.size()));

  // Raw values and null flags of an image; one empty item for no image.
  auto values = [&](const std::vector<SDB2LogRecordDataField>* image) {
    p.Reset();
    if (image == nullptr) {
      PushCount(p, 1);
      PushItem(p, "", 0);
    } else {
      const size_t shown = std::min(count, image->size());
      thread_local std::string nulls;
      nulls.clear();
      PushCount(p, shown + 1);
      for (size_t i = 0; i < shown; ++i) {
        PushText(p, (*image)[i].getValue());
        nulls += (*image)[i].isNull() ? 'Y' : 'N';
      }
      PushItem(p, nulls.data(), nulls.size());
    }
    add(p.GetBase(), p.GetSize());
  };
  values(oldImage);
  values(newImage);
}
