/*
 * Declares free functions that hold no object state between them, so what one step learns reaches
 * the next through reference parameters. The Prepare functions fill a vector of column states from
 * a record's statuses or fields, and vectors of that same type then go through the Process and
 * CopyPrev functions. The LONG VARCHAR and LOB halves mirror each other, with separate column
 * types but the same LongDataKey manager type. For values taken from a backup, the ReadBackup
 * function comes first: it fills the null flags and receives the BackupDataKey manager that the
 * matching CopyPrev function takes.
 */
#ifndef QEV_RECONSTRUCT_LONGVALUEREBUILD_H
#define QEV_RECONSTRUCT_LONGVALUEREBUILD_H

// The steps of the LONG VARCHAR and LOB rebuilds of a Reconstructor: the
// column states of a record, the cursors over its long columns, the walks
// over the long-field and LOB managers' records of a transaction ("oper",
// the record itself last) and the copies of values between keys and from
// backup images. Column number n is the n-th long column of its kind.
//
// Lengths read from records are checked against the record's body: a
// length beyond it throws "QEV0882E".

#include <string>
#include <vector>

#include "foundation/SQLU_LSN.h"
#include "logs/DB2LogRecord.h"
#include "reconstruct/SLFColData.h"
#include "reconstruct/SLOBColData.h"

// Forward declarations are enough because these types appear here only behind pointers and
// references, or as elements of vectors passed by reference. Code that builds or indexes such a
// vector, or calls into a manager, needs the full definitions.
class BackupDataKey;
class DB2BackupImage;
class LongDataKey;
class MemoryStorage;
struct SDB2LogRecordDataField;
template <class Key>
class DataManager;

// --- LONG VARCHAR ---
void PrepareLFFieldsInsert(const std::vector<LFEmptyStatus>& es, std::vector<SLFColData>& out);
// Works from the record's column fields, where the insert and update variants work from empty
// statuses.
void PrepareLFFieldsDelete(const std::vector<SDB2LogRecordDataField>& columns, std::vector<SLFColData>& out);
void PrepareLFFieldsUpdate(const std::vector<bool>& changed, const std::vector<LFEmptyStatus>& es,
                           std::vector<SLFColData>& out);
// The cursor position n belongs to the caller and is passed by reference. Use the same es that the
// column states were prepared from, or n would point at a different column.
bool MoveNextInsertLong(const std::vector<LFEmptyStatus>& es, int& n);
bool MoveNextUpdateLF(const std::vector<bool>& changed, const std::vector<LFEmptyStatus>& es, int& n);
bool ProcessLFInsert(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* insert,
                     const std::vector<LFEmptyStatus>& es, DataManager<LongDataKey>* lfdm,
                     std::vector<SLFColData>& cols, bool version7);
bool ProcessLFUpdate(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* update,
                     const std::vector<LFEmptyStatus>& es, const std::vector<bool>& changed,
                     DataManager<LongDataKey>* lfdm, std::vector<SLFColData>& cols, bool version7);
bool ReadBackupLFData(DB2BackupImage* image, unsigned long tid, unsigned long fid, unsigned long rid,
                      std::vector<bool>& nulls, DataManager<BackupDataKey>* lfbckpdm);
// The null flags are input here. They must come from a ReadBackupLFData call for the same tid, fid
// and rid, or they would describe another row.
bool CopyPrevLFDataFromBckp(DB2LogRecord* commit, DB2LogRecord* record, unsigned long tid, unsigned long fid,
                            unsigned long rid, long backupTime, const std::vector<bool>& nulls,
                            DataManager<LongDataKey>* lfdm, DataManager<BackupDataKey>* lfbckpdm,
                            std::vector<SLFColData>& cols);
// Finds the earlier value by the transaction and log position of a previous change, where the
// backup variant goes by row address and backup time.
bool CopyPrevLFDataFromStg(DB2LogRecord* commit, DB2LogRecord* record, SQLU_LSN prevURID, SQLU_LSN prevLSN,
                           DataManager<LongDataKey>* lfdm, std::vector<SLFColData>& prev,
                           std::vector<SLFColData>& cols);
bool CopyLFDataFromRecord(DB2LogRecord* commit, DB2LogRecord* record, DB2LogRecord* overflow,
                          DataManager<LongDataKey>* lfdm, bool post, bool overflowPost);

// --- LOB ---
void PrepareLOBFieldsInsert(const std::vector<LFEmptyStatus>& es, std::vector<SLOBColData>& out);
void PrepareLOBFieldsDelete(const std::vector<SDB2LogRecordDataField>& columns, std::vector<SLOBColData>& out);
void PrepareLOBFieldsUpdate(const std::vector<LOBUpdateStatus>& us, const std::vector<LFEmptyStatus>& es,
                            std::vector<SLOBColData>& out);
// This overload also takes the column states from before the update, as const, so they stay usable
// after the call.
void PrepareLOBFieldsUpdate(const std::vector<LOBUpdateStatus>& us, const std::vector<LFEmptyStatus>& es,
                            const std::vector<SLOBColData>& before, std::vector<SLOBColData>& out);
bool MoveNextUpdateLOB(const std::vector<LOBUpdateStatus>& us, const std::vector<LFEmptyStatus>& es, int& n);
// Takes n by value, so it can be asked about a column without moving the caller's cursor, unlike
// MoveNextUpdateLOB.
bool NeedMoveUpdateLOB(const std::vector<LOBUpdateStatus>& us, const std::vector<LFEmptyStatus>& es, int n);
bool ProcessLOBInsert(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* insert,
                      const std::vector<LFEmptyStatus>& es, DataManager<LongDataKey>* lobdm,
                      std::vector<SLOBColData>& cols, bool version7);
bool ProcessLOBUpdate(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* update,
                      const std::vector<LFEmptyStatus>& es, const std::vector<LOBUpdateStatus>& us,
                      DataManager<LongDataKey>* lobdm, std::vector<SLOBColData>& cols, bool version7);
// <work>/LONG/<database>/LOBBCKP/<start, 14 digits>/<tid %05u><fid %05u>;
// the directory is made (CheckDir).
std::string MakeLOBFileNameFromBackup(const std::string& workPath, const DB2BackupImage& image,
                                      unsigned short tid, unsigned short fid);
// Unlike ReadBackupLFData, this one also takes a work path and a switch for writing a file.
bool ReadBackupLOBData(DB2BackupImage* image, unsigned long tid, unsigned long fid, unsigned long rid,
                       const std::string& workPath, std::vector<bool>& nulls, DataManager<BackupDataKey>* lobbckpdm,
                       bool writeFile);
bool CopyPrevLOBDataFromBckp(DB2LogRecord* commit, DB2LogRecord* record, unsigned long tid, unsigned long fid,
                             unsigned long rid, long backupTime, const std::vector<bool>& nulls,
                             DataManager<LongDataKey>* lobdm, DataManager<BackupDataKey>* lobbckpdm,
                             std::vector<SLOBColData>& cols);
bool CopyPrevLOBDataFromStg(DB2LogRecord* commit, DB2LogRecord* record, SQLU_LSN prevURID, SQLU_LSN prevLSN,
                            DataManager<LongDataKey>* lobdm, std::vector<SLOBColData>& prev,
                            std::vector<SLOBColData>& cols);
bool CopyLOBDataFromRecord(DB2LogRecord* commit, DB2LogRecord* record, DB2LogRecord* overflow,
                           DataManager<LongDataKey>* lobdm, bool post, bool overflowPost);

#endif
