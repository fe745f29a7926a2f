#ifndef QEV_RECONSTRUCT_RECONSTRUCTOR_H
#define QEV_RECONSTRUCT_RECONSTRUCTOR_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/SQLU_LSN.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/TIDFID.h"
#include "reconstruct/SReconParams.h"
#include "reconstruct/STIDFIDts.h"
#include "reconstruct/TFRT.h"

class Archeologist;
class BackupDataKey;
class BackupManager;
class DB2BackupImage;
class DB2CLIConnection;
class DB2Log;
class DB2LogRecord;
class DB2Tables;
class LongDataKey;
class MetaInformer;
struct SDB2LogRecordDataField;
template <class Key>
class DataManager;

// The direction a masked update is rebuilt in: forward only from an
// earlier image, backward only from a later image or the live table; any
// other value lets the rebuild choose.
enum ReconstructionDirection { rd_Automatic = 0, rd_Forward = 1, rd_Backward = 2 };

// Rebuilds what one log record leaves out: the before and after row images
// of an update DB2 logged as an XOR mask (ReconstructMaskedUpdate), and the
// LONG VARCHAR and LOB values of an insert, delete or update
// (Reconstruct{LF,LOB}Field*). One object serves one record: construct,
// give it the report's parameters, ask for one rebuild, read, destroy.
//
// A rebuild that cannot prove its result answers false; the reason, where
// there is one, is left in GetError() as a message key and its text.
class Reconstructor : public Object {
 public:
  enum { IMAGE_SIZE = 0x8000 };
  static constexpr long TIME_END = 0x7fffffff;
  // The RIDs wanted per table, in the order met.
  using SlotMap = std::map<TIDFID, std::vector<uint32_t>>;

  Reconstructor(DB2CLIConnection* connection, Archeologist* history, short node, BackupManager* backups,
                long recordTime);
  ~Reconstructor() override;
  Reconstructor(const Reconstructor&) = delete;
  Reconstructor& operator=(const Reconstructor&) = delete;

  void Dump(Registrator& reg) const override;

  // --- Parameters ---
  void SetReconParams(const SReconParams& params);
  // The parameters as set: the version 7 flag and the vectors included.
  SReconParams GetReconParams() const;
  void SetUserLogPath(const char* path) { m_strUserLogPath = path ? path : ""; }
  void SetSysStoragePath(const char* path) { m_strSysStoragePath = path ? path : ""; }
  void SetTFRT(std::vector<TFRT>* rows) { m_pTFRT = rows; }
  void SetCachedBackups(std::vector<long>* times) { m_pCachedBackups = times; }
  void SetCachedLBData(std::vector<STIDFIDts>* tables) { m_pCachedLBData = tables; }
  void SetCachePath(const std::string& path) { m_strCachePath = path; }
  // The log readers of this object's rebuilds learn the database's log
  // files once and share them, with the log catalog opened once and its
  // last answer (DB2ArchiveLog::Listing): for an object that serves the
  // rebuilds of one report, over log files and a catalog that do not
  // change meanwhile. A listing given (DB2ArchiveLog::CopyListing of the
  // report's own; null: none) spares the first rebuild the listing.
  void ShareLogListing(std::shared_ptr<DB2ArchiveLog::Listing> learnt);

  // --- Masked updates ---
  // Rebuilds both images of a masked update (108, 114). Throws "QEV0145E",
  // "QEV0146E" or "QEV0147E" when the catalog history bars the way asked.
  bool ReconstructMaskedUpdate(DB2LogRecord* record, MetaInformer& meta, ReconstructionDirection direction);
  // The replays from a base image (null: an empty row at the base time, or
  // for RollBack the live table when the base time is "now").
  bool RollForward(DB2BackupImage* image);
  bool RollBack(DB2BackupImage* image);

  // Many masked updates in one forward pass from the base time (set with
  // SetBaseTime) and the base image (null: rows empty at the base time), as
  // RollForward rebuilds each alone: one result per target, in order. The
  // log is read once, from the base time to the record time (give the
  // latest target's commit time); a target not met stays unknown.
  struct MaskedImages {
    bool known = false;
    std::vector<char> before;
    std::vector<char> after;
  };
  std::vector<MaskedImages> RollForwardMany(DB2BackupImage* image, const std::vector<DB2LogRecord*>& targets);
  // Log records the last RollForwardMany read.
  long GetRecordsRead() const { return m_nRecordsRead; }

  const char* GetPreUpdateRowImage() const { return m_pBefore.get(); }
  const char* GetPostUpdateRowImage() const { return m_pAfter.get(); }
  uint16_t GetPreUpdateSize() const { return m_nBeforeSize; }
  uint16_t GetPostUpdateSize() const { return m_nAfterSize; }
  // Drops trailing zero bytes of both images down to the record length in
  // their row headers.
  void TrimImages();

  long GetRecordTime() const { return m_tRecord; }
  // Readies the object for the next record of a pass: the record's time,
  // the base "now", no current record, both images empty and zero-filled
  // as after construction. The parameters stay.
  void SetRecordTime(long recordTime);
  long GetBaseTime() const { return m_tBase; }
  void SetBaseTime(long t) { m_tBase = t; }
  void SetCurrentRecord(DB2LogRecord* record) { m_pRecord = record; }

  // --- Slot cache ---
  void AddCachedBackup(long start);
  bool IsBackupCached(long start) const;
  // The cached slot into the buffer (IMAGE_SIZE bytes): its size, or -1
  // when the slot is not cached (or would not fit).
  int ReadCachedSlot(unsigned long tid, unsigned long fid, unsigned long rid, const std::string& alias, long start,
                     char* buffer);
  SQLU_LSN ReadCachedLSN(unsigned long tid, unsigned long fid, unsigned long page, const std::string& alias,
                         long start);
  // The masked-update rows with begin <= time <= end, per table.
  SlotMap GetMSlotData(long begin, long end) const;
  // Start of the newest image before t (0 when none) and of the oldest
  // image after t (TIME_END when none).
  long GetBeginTime(long t) const;
  long GetEndTime(long t) const;

  // --- LONG VARCHAR and LOB values ---
  bool ReconstructLFFieldInsert(DB2LogRecord* commit, DB2LogRecord* insert, MetaInformer& meta,
                                std::vector<SDB2LogRecordDataField>& columns, DataManager<LongDataKey>* lfdm);
  bool ReconstructLFFieldDelUpd(DB2LogRecord* commit, DB2LogRecord* record, MetaInformer& meta,
                                DataManager<LongDataKey>* lfdm, DataManager<BackupDataKey>* lfbckpdm,
                                std::vector<SDB2LogRecordDataField>& columns, const std::string& workPath,
                                const std::string& database);
  bool ReconstructLOBFieldInsert(DB2LogRecord* commit, DB2LogRecord* insert, MetaInformer& meta,
                                 std::vector<SDB2LogRecordDataField>& columns, DataManager<LongDataKey>* lobdm);
  bool ReconstructLOBFieldDelUpd(DB2LogRecord* commit, DB2LogRecord* record, MetaInformer& meta,
                                 DataManager<LongDataKey>* lobdm, DataManager<BackupDataKey>* lobbckpdm,
                                 std::vector<SDB2LogRecordDataField>& columns, const std::string& workPath,
                                 const std::string& database);

  short GetNode() const { return m_nNode; }
  bool IsVersion7() const { return m_bVersion7; }

 protected:
  // Where a replay gets its base row. ReadImageRow: the cached slot or the
  // image's page of the row; found when the slot cache or the table had
  // it. ReadLiveRow: the live table's slot between a quiesce and its
  // release: -1 the table does not open, 0 the quiesce or its release
  // failed, 1 read. Tests replace them to script a base.
  virtual bool ReadImageRow(DB2BackupImage* image, char* buffer, uint16_t& size, SQLU_LSN& pageLSN, bool& found,
                            const char* trace);
  virtual int ReadLiveRow(char* buffer, uint16_t& size, SQLU_LSN& pageLSN);
  // Writes the slots of the masked updates around the image into the slot
  // cache, once per image and report.
  virtual void CacheImageSlots(DB2BackupImage* image);
  // The image before or after t for the rebuild's database.
  virtual DB2BackupImage* LocateBefore(long t, unsigned char granularity) const;
  virtual DB2BackupImage* LocateAfter(long t) const;
  // Whether the table opens in the image.
  virtual bool TableInImage(DB2BackupImage* image, unsigned short tid, unsigned short fid);

 private:
  struct LongWalks;
  // A log reader over [from, to] set up from the parameters; "QEV0108E"
  // when it cannot be opened.
  std::unique_ptr<DB2Log> OpenLog(long from, long to, long startALFID);
  // Whether the log the reader covers reaches the base (see the replays).
  bool LogReachesBase(DB2Log& log, DB2BackupImage* image, bool forward, bool fromLive) const;
  // Applies one record of the row to the image; false when it cannot be
  // applied (a row or mask beyond the buffer).
  bool ApplyForward(DB2LogRecord& rec, char* image, uint16_t& size, bool& known);
  bool ApplyBackward(DB2LogRecord& rec, bool& known);
  bool XorMask(const DB2LogRecord& rec, char* image, uint16_t& size);
  bool SetImage(char* image, uint16_t& size, const char* row, unsigned short length);

  long m_tRecord;
  long m_tBase = TIME_END;
  DB2CLIConnection* m_pConnection;
  BackupManager* m_pBackups;
  DB2LogRecord* m_pRecord = nullptr;
  Archeologist* m_pHistory;
  bool m_bNeverReadBackups = false;
  bool m_bNeverReadPageFiles = false;
  std::unique_ptr<char[]> m_pBefore;
  std::unique_ptr<char[]> m_pAfter;
  uint16_t m_nBeforeSize = 0;
  uint16_t m_nAfterSize = 0;
  std::string m_strUserLogPath;
  std::string m_strSysStoragePath;
  short m_nNode;
  bool m_bRemoteDatabase = false;
  bool m_bAmnesic = false;
  bool m_bVersion7 = true;
  std::string m_strLFIDs;
  long m_nStartALFID = static_cast<long>(0x80000000u);
  long m_tBegin = 0;
  std::vector<STIDFIDts>* m_pCachedLBData = nullptr;
  std::vector<TFRT>* m_pTFRT = nullptr;
  std::string m_strCachePath;
  long m_nCacheSize = 0;
  std::vector<long>* m_pCachedBackups = nullptr;
  long m_nRecordsRead = 0;
  std::shared_ptr<DB2ArchiveLog::Listing> m_pLogListing;
};

// The page LSN of data page n of the open table; six zero bytes when the
// page cannot be read.
SQLU_LSN GetPageLSN(DB2Tables& table, uint32_t page);

#endif
