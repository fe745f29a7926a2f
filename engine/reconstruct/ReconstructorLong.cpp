/*
 * Finds the long column values that belong to a logged row change by replaying the log, with one
 * pair of templated walks for both LONG VARCHAR and LOB columns. The two kind structs forward to
 * the helpers of their kind, and the entry points at the end choose the struct. An insert needs
 * just its own transaction. A delete or update follows the row's history up to the target,
 * starting from a backup image where one can be used, and carries the column states from change to
 * change. The URID and LSN of the previous change are what the next one uses to fetch its old
 * values from the data manager.
 */
#include <algorithm>
#include <memory>

#include "backup/DB2BackupImage.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/MemoryStorage.h"
#include "foundation/Revisor.h"
#include "history/MetaInformer.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogRecord.h"
#include "reconstruct/BackupDataKey.h"
#include "reconstruct/DataManager.h"
#include "reconstruct/LongDataKey.h"
#include "reconstruct/LongValueRebuild.h"
#include "reconstruct/Reconstructor.h"
#include "reconstruct/ReplayWalk.h"

QEV_REVISION(ReconstructorLong);

namespace {

// Equals the initial value of m_nStartALFID in the header and means that no start file is set; the
// two must be changed together.
constexpr long kNoStartFile = static_cast<long>(0x80000000u);

// The record functions treated as row changes: 118 is handled as an insert, 106 as a delete, 120
// as an update that can be read directly, and 108 and 114 as masked updates, which must be rebuilt
// before their columns can be read.
bool IsRowFunction(unsigned short f) { return f == 118 || f == 106 || f == 120 || f == 108 || f == 114; }

void Empty(MemoryStorage& s, const char* name) {
  s.Close();
  s.Open(name, somTemporary);
}

// What tells the LONG VARCHAR rebuild from the LOB rebuild.
struct LFKind {
  using Col = SLFColData;
  using Changes = std::vector<bool>;
  static constexpr short kKind = 1;
  static Col PrevDefault() { return {false, true}; }
  static void SetVec(DB2LogRecord* r, const std::vector<Col>& v) { r->SetLFDataVec(v); }
  static void SetPrevVec(DB2LogRecord* r, const std::vector<Col>& v) { r->SetPrevLFDataVec(v); }
  static void Changed(DB2LogRecord* r, std::vector<SDB2LogRecordDataField>& c, Changes& out) {
    r->GetLFFieldsUS(c, out);
  }
  static void PrepareInsert(const std::vector<LFEmptyStatus>& es, std::vector<Col>& out) {
    PrepareLFFieldsInsert(es, out);
  }
  static void PrepareDelete(const std::vector<SDB2LogRecordDataField>& c, std::vector<Col>& out) {
    PrepareLFFieldsDelete(c, out);
  }
  static void PrepareTarget(const Changes& ch, const std::vector<LFEmptyStatus>& es, std::vector<Col>& out) {
    PrepareLFFieldsUpdate(ch, es, out);
  }
  static void PrepareMet(const Changes& ch, const std::vector<LFEmptyStatus>& es, const std::vector<Col>&,
                         std::vector<Col>& out) {
    PrepareLFFieldsUpdate(ch, es, out);
  }
  static bool Insert(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* rec,
                     const std::vector<LFEmptyStatus>& es, DataManager<LongDataKey>* dm, std::vector<Col>& cols,
                     bool v7) {
    return ProcessLFInsert(oper, commit, rec, es, dm, cols, v7);
  }
  static bool Update(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* rec,
                     const std::vector<LFEmptyStatus>& es, const Changes& ch, DataManager<LongDataKey>* dm,
                     std::vector<Col>& cols, bool v7) {
    return ProcessLFUpdate(oper, commit, rec, es, ch, dm, cols, v7);
  }
  static void FromBackup(DB2LogRecord* commit, DB2LogRecord* rec, unsigned long t, unsigned long f,
                         unsigned long rid, long time, const std::vector<bool>& nulls, DataManager<LongDataKey>* dm,
                         DataManager<BackupDataKey>* bdm, std::vector<Col>& cols) {
    CopyPrevLFDataFromBckp(commit, rec, t, f, rid, time, nulls, dm, bdm, cols);
  }
  static void FromStorage(DB2LogRecord* commit, DB2LogRecord* rec, SQLU_LSN u, SQLU_LSN l,
                          DataManager<LongDataKey>* dm, std::vector<Col>& prev, std::vector<Col>& cols) {
    CopyPrevLFDataFromStg(commit, rec, u, l, dm, prev, cols);
  }
  static void FromRecord(DB2LogRecord* commit, DB2LogRecord* rec, DB2LogRecord* o, DataManager<LongDataKey>* dm,
                         bool post) {
    CopyLFDataFromRecord(commit, rec, o, dm, post, post);
  }
};

// Must offer the same static members as LFKind, as the walks reach them through K. Changes holds
// LOBUpdateStatus values where LFKind holds plain flags.
struct LOBKind {
  using Col = SLOBColData;
  using Changes = std::vector<LOBUpdateStatus>;
  static constexpr short kKind = 2;
  static Col PrevDefault() { return {false, false, true}; }
  static void SetVec(DB2LogRecord* r, const std::vector<Col>& v) { r->SetLOBDataVec(v); }
  static void SetPrevVec(DB2LogRecord* r, const std::vector<Col>& v) { r->SetPrevLOBDataVec(v); }
  static void Changed(DB2LogRecord* r, std::vector<SDB2LogRecordDataField>& c, Changes& out) {
    r->GetLOBFieldsUS(c, out);
  }
  static void PrepareInsert(const std::vector<LFEmptyStatus>& es, std::vector<Col>& out) {
    PrepareLOBFieldsInsert(es, out);
  }
  static void PrepareDelete(const std::vector<SDB2LogRecordDataField>& c, std::vector<Col>& out) {
    PrepareLOBFieldsDelete(c, out);
  }
  static void PrepareTarget(const Changes& us, const std::vector<LFEmptyStatus>& es, std::vector<Col>& out) {
    PrepareLOBFieldsUpdate(us, es, out);
  }
  static void PrepareMet(const Changes& us, const std::vector<LFEmptyStatus>& es, const std::vector<Col>& before,
                         std::vector<Col>& out) {
    PrepareLOBFieldsUpdate(us, es, before, out);
  }
  static bool Insert(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* rec,
                     const std::vector<LFEmptyStatus>& es, DataManager<LongDataKey>* dm, std::vector<Col>& cols,
                     bool v7) {
    return ProcessLOBInsert(oper, commit, rec, es, dm, cols, v7);
  }
  static bool Update(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* rec,
                     const std::vector<LFEmptyStatus>& es, const Changes& us, DataManager<LongDataKey>* dm,
                     std::vector<Col>& cols, bool v7) {
    return ProcessLOBUpdate(oper, commit, rec, es, us, dm, cols, v7);
  }
  static void FromBackup(DB2LogRecord* commit, DB2LogRecord* rec, unsigned long t, unsigned long f,
                         unsigned long rid, long time, const std::vector<bool>& nulls, DataManager<LongDataKey>* dm,
                         DataManager<BackupDataKey>* bdm, std::vector<Col>& cols) {
    CopyPrevLOBDataFromBckp(commit, rec, t, f, rid, time, nulls, dm, bdm, cols);
  }
  static void FromStorage(DB2LogRecord* commit, DB2LogRecord* rec, SQLU_LSN u, SQLU_LSN l,
                          DataManager<LongDataKey>* dm, std::vector<Col>& prev, std::vector<Col>& cols) {
    CopyPrevLOBDataFromStg(commit, rec, u, l, dm, prev, cols);
  }
  static void FromRecord(DB2LogRecord* commit, DB2LogRecord* rec, DB2LogRecord* o, DataManager<LongDataKey>* dm,
                         bool post) {
    CopyLOBDataFromRecord(commit, rec, o, dm, post, post);
  }
};

}  // namespace

// The walks of both kinds, one body: Reconstructor::LongInsert and
// LongDelUpd are reached through the entry points below.
struct Reconstructor::LongWalks {
  // Reads just the transaction of the given commit and gathers its records in oper until the
  // insert itself is met; K::Insert then works from what was gathered. The columns are set on the
  // record first as prepared from the row alone, and once more at the end as K::Insert left them.
  template <class K>
  static bool Insert(Reconstructor& r, DB2LogRecord* commit, DB2LogRecord* insert, MetaInformer& meta,
                     std::vector<SDB2LogRecordDataField>& columns, DataManager<LongDataKey>* dm) {
    if (r.m_pConnection != nullptr) insert->SetCodeset(r.m_pConnection->GetCodeset());
    std::vector<LFEmptyStatus> es;
    insert->GetLongFieldsES(columns, es, K::kKind, true);
    std::vector<typename K::Col> cols;
    K::PrepareInsert(es, cols);
    K::SetVec(insert, cols);
    unsigned long first = 0;
    unsigned long last = 0;
    long start = r.m_nStartALFID;
    if (meta.GetLogFilesRange(commit->GetRawURID(), first, last)) {
      // A configured start file is a lower limit: with m_nStartALFID 12, a transaction that begins
      // in file 9 cannot be read whole and the answer is false, while one that begins in file 15
      // moves the start up to 15. When the range is not known, the walk starts at the configured
      // file.
      if (r.m_nStartALFID != kNoStartFile && static_cast<long>(first) < r.m_nStartALFID) return false;
      start = static_cast<long>(first);
    }
    ReplayWalk walk(r.OpenLog(commit->GetTimestamp(), commit->GetTimestamp(), start), true);
    MemoryStorage oper;
    long time = 0;
    bool done = false;
    while (!done && walk.NextTransaction(time)) {
      // Several transactions can share the commit time the log was opened for, so the LSN of the
      // commit record picks the right one.
      if (walk.Commit().GetRawLSN() != commit->GetRawLSN()) continue;
      oper.Open("oper", somTemporary);
      for (int i = 0; i < walk.Count() && !done; ++i) {
        DB2LogRecord& rec = walk.Record(i);
        const unsigned short type = rec.GetType();
        if (type == DB2LogRecord::RT_NORMAL || type == DB2LogRecord::RT_REDO) oper.Add(rec, -1);
        if (rec.GetComponentId() != DB2LogRecord::COMP_DATA_MANAGER || !IsRowFunction(rec.GetFunctionId()))
          continue;
        // Another row change ends a group: what was gathered so far belongs to it, and if left in
        // oper it would be taken for data of the insert sought.
        if (rec.GetRawLSN() != insert->GetRawLSN() || rec.GetFunctionId() != 118 || !rec.IsValidInsDel()) {
          Empty(oper, "oper");
          continue;
        }
        if (!K::Insert(oper, commit, insert, es, dm, cols, r.m_bVersion7)) return false;
        done = true;
      }
      oper.Close();
      if (!done) continue;
    }
    K::SetVec(insert, cols);
    return true;
  }

  // Carries cur, the column states after the latest change, through the row's history to the
  // target. Take an image started at 1000 whose row could be read, and changes committed at 1000,
  // 1100 and 1200, the last being the target: the first is passed over, the one at 1100 takes its
  // old values from the image, and the target fetches its old values under the key left by the
  // 1100 change. If K::Insert or K::Update fails on the way, the answer is false.
  template <class K>
  static bool DelUpd(Reconstructor& r, DB2LogRecord* commit, DB2LogRecord* target, MetaInformer& meta,
                     DataManager<LongDataKey>* dm, DataManager<BackupDataKey>* bdm,
                     std::vector<SDB2LogRecordDataField>& columns, const std::string& workPath,
                     const std::string& database,
                     bool (*readBackup)(Reconstructor&, DB2BackupImage*, unsigned long, unsigned long, unsigned long,
                                        const std::string&, std::vector<bool>&, DataManager<BackupDataKey>*)) {
    using Col = typename K::Col;
    // Overflow records are rebuilt first, each by a walk of its own, because their values are
    // copied onto the target from dm at the end.
    for (DB2LogRecord* o : {target->GetFDOverflowRec(), target->GetSDOverflowRec()}) {
      if (o == nullptr) continue;
      const unsigned short f = o->GetFunctionId();
      if (f == 118 || f == 130)
        Insert<K>(r, commit, o, meta, columns, dm);
      else
        DelUpd<K>(r, commit, o, meta, dm, bdm, columns, workPath, database, readBackup);
    }
    SReconParams nested = r.GetReconParams();
    if (r.m_pConnection != nullptr) nested.bVersion7 = r.m_pConnection->GetDBMVersion() == 7;

    std::vector<Col> cur;
    std::vector<LFEmptyStatus> es;
    if (target->GetFunctionId() == 106) {
      K::PrepareDelete(columns, cur);
    } else {
      if (r.m_pConnection != nullptr) target->SetCodeset(r.m_pConnection->GetCodeset());
      target->GetLongFieldsES(columns, es, K::kKind, true);
      typename K::Changes ch;
      K::Changed(target, columns, ch);
      K::PrepareTarget(ch, es, cur);
    }
    // No change has been met yet, so each long column of this kind has its default state and the
    // key of the previous change is zero.
    std::vector<Col> prev(static_cast<size_t>(GetLongColCount(columns, K::kKind)), K::PrevDefault());
    K::SetVec(target, cur);
    SQLU_LSN prevURID = ZeroLSN;
    SQLU_LSN prevLSN = ZeroLSN;
    const unsigned long T = target->GetTablespaceId();
    const unsigned long F = target->GetTableId();
    const uint32_t RID = target->GetRID();
    const bool hasOverflow = target->GetFDOverflowRec() != nullptr || target->GetSDOverflowRec() != nullptr;

    DB2BackupImage* image = nullptr;
    std::vector<bool> nulls;
    bool backupBase = false;
    if (!r.m_bNeverReadBackups && r.m_pBackups != nullptr) {
      image = r.LocateBefore(r.m_tRecord, 15);
      if (image != nullptr) {
        // An empty nulls vector means that the image gives no base, so a failed read must clear
        // whatever it may have filled in.
        if (!readBackup(r, image, T, F, RID, workPath, nulls, bdm)) nulls.clear();
        backupBase = !nulls.empty();
      }
    }
    // With an image started at 1000 and m_tBegin at 1500, an amnesic rebuild reads from 1500 and
    // any other from 1000; with neither an image nor amnesia the log is read from 0.
    long from = image != nullptr ? image->GetStartTimestamp() : 0;
    if (r.m_bAmnesic && r.m_tBegin > from) from = r.m_tBegin;
    const bool dropEarly = r.m_bAmnesic && r.m_tBegin > 0;
    ReplayWalk walk(r.OpenLog(from, r.m_tRecord, r.m_nStartALFID), true);
    MemoryStorage oper;
    long time = 0;
    bool stop = false;
    while (!stop && walk.NextTransaction(time)) {
      if (time > r.m_tRecord) break;
      if (dropEarly && time < r.m_tBegin) continue;
      DB2LogRecord* txCommit = const_cast<DB2LogRecord*>(&walk.Commit());
      oper.Open("oper", somTemporary);
      for (int i = 0; i < walk.Count() && !stop; ++i) {
        DB2LogRecord& rec = walk.Record(i);
        const unsigned short type = rec.GetType();
        if (type == DB2LogRecord::RT_NORMAL || type == DB2LogRecord::RT_REDO) oper.Add(rec, -1);
        const unsigned short f = rec.GetFunctionId();
        if (rec.GetComponentId() != DB2LogRecord::COMP_DATA_MANAGER || !IsRowFunction(f)) continue;
        // Changes to other rows, and inserts or deletes that fail IsValidInsDel, end their group
        // as well; their long data must not be credited to the next change of this row.
        if (rec.GetRID() != RID || rec.GetTableId() != F || rec.GetTablespaceId() != T ||
            ((f == 118 || f == 106) && !rec.IsValidInsDel())) {
          Empty(oper, "oper");
          continue;
        }
        // Changes committed up to the start of the image are taken as already contained in it, so
        // they are not replayed over its values.
        if (backupBase && time <= image->GetStartTimestamp()) {
          Empty(oper, "oper");
          continue;
        }
        // An insert starts the row afresh: cur is prepared from the record alone, with nothing
        // taken from prev or from the image.
        if (f == 118) {
          if (r.m_pConnection != nullptr) rec.SetCodeset(r.m_pConnection->GetCodeset());
          std::vector<LFEmptyStatus> ies;
          rec.GetLongFieldsES(columns, ies, K::kKind, true);
          K::PrepareInsert(ies, cur);
          if (!K::Insert(oper, txCommit, &rec, ies, dm, cur, r.m_bVersion7)) return false;
        } else {
          // The image serves as the source of old values once; later changes fetch theirs from dm
          // under the URID and LSN of the change before, so prevURID and prevLSN must name the
          // last change applied.
          if (backupBase) {
            K::FromBackup(txCommit, &rec, T, F, RID, image->GetStartTimestamp(), nulls, dm, bdm, cur);
            backupBase = false;
          } else {
            K::FromStorage(txCommit, &rec, prevURID, prevLSN, dm, prev, cur);
          }
          const bool isTarget = rec.IsSameURID(target->GetRawURID()) &&
                                rec.IsSamePrevTranLSN(target->GetRawPrevTranLSN());
          if (f == 106) {
            if (txCommit->GetRawURID() == target->GetRawURID() && rec.GetRawLSN() == target->GetRawLSN()) {
              K::SetVec(target, cur);
              stop = true;
              break;
            }
          } else {
            // At this point cur still holds the state before the update; PrepareMet overwrites it
            // below, so the copy must be taken now.
            std::vector<Col> before = cur;
            if (isTarget) K::SetPrevVec(target, before);
            rec.CorrectFLPSizes(&columns);
            DB2LogRecord faked;
            DB2LogRecord* update = &rec;
            // An XOR mask alone does not give the row images the column checks below need. A
            // separate Reconstructor, set to this transaction's commit time, rebuilds both images,
            // and a copy of the record is turned into a full update with the same URID,
            // PrevTranLSN and LSN. The copy is declared outside this block because update points
            // to it until the change has been processed.
            if (f == 108 || f == 114) {
              Reconstructor inner(r.m_pConnection, r.m_pHistory, r.m_nNode, r.m_pBackups, time);
              inner.SetReconParams(nested);
              if (!inner.ReconstructMaskedUpdate(&rec, meta, rd_Automatic)) {
                // The rest of this transaction is not applied.
                Empty(oper, "oper");
                break;
              }
              faked = rec;
              faked.FakeUpdate(inner.GetPreUpdateRowImage(), inner.GetPreUpdateSize(),
                               inner.GetPostUpdateRowImage(), inner.GetPostUpdateSize(),
                               static_cast<unsigned short>(T), static_cast<unsigned short>(F), RID,
                               rec.GetRawURID(), rec.GetRawPrevTranLSN(), rec.GetRawLSN());
              update = &faked;
            }
            if (r.m_pConnection != nullptr) update->SetCodeset(r.m_pConnection->GetCodeset());
            typename K::Changes ch;
            K::Changed(update, columns, ch);
            std::vector<LFEmptyStatus> ues;
            update->GetLongFieldsES(columns, ues, K::kKind, true);
            K::PrepareMet(ch, ues, before, cur);
            if (isTarget) K::SetVec(target, cur);
            if (!K::Update(oper, txCommit, update, ues, ch, dm, cur, r.m_bVersion7)) return false;
            if (isTarget) {
              K::SetVec(target, cur);
              stop = true;
              break;
            }
          }
        }
        // An applied change becomes the predecessor of the next one, and oper is emptied so that
        // it gathers just what is logged afterwards.
        prev = cur;
        prevURID = txCommit->GetRawURID();
        prevLSN = rec.GetRawLSN();
        Empty(oper, "oper");
      }
      oper.Close();
    }
    walk.Finish();
    if (!stop || hasOverflow) {
      // The overflow records' values, rebuilt by the recursion at the top, are put on the target
      // only now, after the walk has set its own columns.
      if (target->GetFDOverflowRec() != nullptr) K::FromRecord(commit, target, target->GetFDOverflowRec(), dm, false);
      if (target->GetSDOverflowRec() != nullptr) K::FromRecord(commit, target, target->GetSDOverflowRec(), dm, true);
    }
    return true;
  }

  // Has the same signature as ReadLOB so that DelUpd can take either through one pointer; reading
  // LONG VARCHAR data needs neither the work path nor the reconstructor.
  static bool ReadLF(Reconstructor&, DB2BackupImage* image, unsigned long t, unsigned long f, unsigned long rid,
                     const std::string&, std::vector<bool>& nulls, DataManager<BackupDataKey>* bdm) {
    return ReadBackupLFData(image, t, f, rid, nulls, bdm);
  }

  static bool ReadLOB(Reconstructor& r, DB2BackupImage* image, unsigned long t, unsigned long f, unsigned long rid,
                      const std::string& workPath, std::vector<bool>& nulls, DataManager<BackupDataKey>* bdm) {
    STIDFIDts entry{static_cast<uint16_t>(t), static_cast<uint16_t>(f),
                    static_cast<int32_t>(image->GetStartTimestamp())};
    // The list names the tables whose LOB data was already read from an image, keyed by table and
    // image start; for those, ReadBackupLOBData gets false as its last argument. Without a list,
    // each call counts as the first. An entry is added only when nulls was filled, so a read that
    // brought nothing does not mark the table as cached.
    const bool cached = r.m_pCachedLBData != nullptr &&
                        std::find(r.m_pCachedLBData->begin(), r.m_pCachedLBData->end(), entry) !=
                            r.m_pCachedLBData->end();
    const bool ok = ReadBackupLOBData(image, t, f, rid, workPath, nulls, bdm, !cached);
    if (!cached && !nulls.empty() && r.m_pCachedLBData != nullptr) r.m_pCachedLBData->push_back(entry);
    return ok;
  }
};

bool Reconstructor::ReconstructLFFieldInsert(DB2LogRecord* commit, DB2LogRecord* insert, MetaInformer& meta,
                                             std::vector<SDB2LogRecordDataField>& columns,
                                             DataManager<LongDataKey>* lfdm) {
  return LongWalks::Insert<LFKind>(*this, commit, insert, meta, columns, lfdm);
}

bool Reconstructor::ReconstructLFFieldDelUpd(DB2LogRecord* commit, DB2LogRecord* record, MetaInformer& meta,
                                             DataManager<LongDataKey>* lfdm, DataManager<BackupDataKey>* lfbckpdm,
                                             std::vector<SDB2LogRecordDataField>& columns,
                                             const std::string& workPath, const std::string& database) {
  return LongWalks::DelUpd<LFKind>(*this, commit, record, meta, lfdm, lfbckpdm, columns, workPath, database,
                                   &LongWalks::ReadLF);
}

bool Reconstructor::ReconstructLOBFieldInsert(DB2LogRecord* commit, DB2LogRecord* insert, MetaInformer& meta,
                                              std::vector<SDB2LogRecordDataField>& columns,
                                              DataManager<LongDataKey>* lobdm) {
  return LongWalks::Insert<LOBKind>(*this, commit, insert, meta, columns, lobdm);
}

bool Reconstructor::ReconstructLOBFieldDelUpd(DB2LogRecord* commit, DB2LogRecord* record, MetaInformer& meta,
                                              DataManager<LongDataKey>* lobdm, DataManager<BackupDataKey>* lobbckpdm,
                                              std::vector<SDB2LogRecordDataField>& columns,
                                              const std::string& workPath, const std::string& database) {
  return LongWalks::DelUpd<LOBKind>(*this, commit, record, meta, lobdm, lobbckpdm, columns, workPath, database,
                                    &LongWalks::ReadLOB);
}
