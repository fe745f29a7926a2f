#ifndef QEV_DB2ACCESS_DB2RECHISTORY_H
#define QEV_DB2ACCESS_DB2RECHISTORY_H

#include <map>
#include <string>
#include <vector>

#include <db2ApiDf.h>

#include "db2access/BackupHistoryRec.h"
#include "db2access/HistoryData.h"
#include "foundation/Object.h"

class DB2BackupImage;

// Scans the recovery history of one database alias through DB2's history
// scan and selects what the engine needs of it: the backup images grouped
// by start time, the archived log files by log file number, and the disk
// locations of backups. DB2 is called through the context current in the
// calling thread. One scan at a time; a scanner belongs to one thread.
class DB2RecHistory : public Object {
 public:
  // Listing actions of Open.
  enum { LIST_BACKUP = DB2HISTORY_LIST_BACKUP, LIST_ARCHIVE_LOG = DB2HISTORY_LIST_ARCHIVE_LOG };
  // Modes of GetBackupRecords: offline backups, online backups; any other
  // value keeps both.
  enum { BACKUP_OFFLINE = 0, BACKUP_ONLINE = 1, BACKUP_ALL = 2 };

  explicit DB2RecHistory(const std::string& alias);
  // Ends a scan that is still open, ignoring the result.
  ~DB2RecHistory() override;
  DB2RecHistory(const DB2RecHistory&) = delete;
  DB2RecHistory& operator=(const DB2RecHistory&) = delete;

  void Dump(Registrator& reg) const override;

  // Opens a scan with the listing action (an open scan is closed first).
  // Returns the number of entries; with none the scan is closed again at
  // once. Throws the database error of a failed open.
  int Open(unsigned short action);
  // Fetches the next entry into the entry buffer; false when none is left.
  // Throws "QEV0172E" without an open scan; a failed fetch closes the scan
  // and throws the database error.
  bool GetNextEntry();
  // Ends an open scan; throws the database error of a failed close after
  // the scan state has been cleared.
  void Close();
  bool IsOpen() const { return m_bOpen; }
  // The entry last fetched.
  const db2HistoryData& GetEntry() const { return m_HistData; }

  // Sets up the entry buffer for the given number of table-space names.
  void AllocHistoryData(unsigned long tablespaces);
  // Frees every buffer of the entry and clears it to zeros.
  void DeallocHistoryData();

  // Successful backups on disk, TSM or a vendor library, by start time; the
  // vectors are made with new and belong to the caller. An entry without a
  // start time is left out (and traced).
  void GetBackupRecords(std::map<long, std::vector<HistoryData>*>& backups, char mode);
  // Archived log files by log file number; a later entry replaces an
  // earlier one. Entries of another device type or without a log file name
  // are left out (and traced). True.
  bool GetLogArchivRecords(std::map<unsigned long, HistoryData>& logs);
  // Appends each distinct location of a successful disk backup; true when
  // the vector is then not empty.
  virtual bool GetAllBackupDiskLocations(std::vector<std::string>& locations);
  // Appends the images of the successful backups that the mode keeps (as
  // GetBackupRecords selects them), one per backup in order of start time,
  // made from their entries with the current connection's instance and
  // partitions; an image whose sessions are not all found is left out. True
  // when the vector is then not empty. Throws "QEV0210E" when no connection
  // attached to its instance is current on this thread.
  bool GetBackups(std::vector<DB2BackupImage>& images, char mode);
  // Appends one record per successful backup (as GetBackupRecords selects
  // with every mode), in order of start time, with its files.
  void GetFileHierarchy(std::vector<BackupHistoryRec>& hierarchy);

  // Updates an entry's location, device type and comment (null: unchanged)
  // by its partition and entry number; throws the database error.
  void HistoryUpdate(char* location, char* deviceType, char* comment, short node,
                     unsigned long historyNumber);

 private:
  // Closes an open scan without throwing (on the way out of an error).
  void CloseQuietly();
  // The entry last fetched is a successful backup on disk, TSM or a vendor
  // library that the mode keeps.
  bool IsBackupOf(char mode) const;
  // The start time of the entry last fetched; -1 when its object part does
  // not begin with fourteen digits of a time.
  long StartTime() const;

  std::string m_strAlias;
  db2HistoryGetEntryStruct m_EntryRequest;
  db2HistoryData m_HistData;
  int m_nEntriesLeft = 0;
  bool m_bOpen = false;
};

#endif
