#ifndef QEV_BACKUP_BACKUPMANAGER_H
#define QEV_BACKUP_BACKUPMANAGER_H

#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "foundation/Object.h"

class DB2BackupImage;
class DB2CLIConnection;

// The known backup images of one or more databases, sorted by start time,
// and the image taken at, last before or first after a time for a
// database, a mode (0 offline, 1 online), a type (0 database, 3 table
// space) and a granularity (0 full, 16 incremental, 48 delta); 254 takes
// any value. Images come from the recovery history of a connected database
// or from a scan of backup directories. The manager owns its images: the
// pointers it hands out live as long as it does (until Reset).
//
// The database argument of the look-ups: null means the database of the
// latest AddLocation (no such call: nothing is found), the empty text any
// database, any other text that database.
class BackupManager : public Object {
 public:
  enum : char { MODE_OFFLINE = 0, MODE_ONLINE = 1, MODE_ANY = 2 };

  BackupManager();
  ~BackupManager() override;
  BackupManager(const BackupManager&) = delete;
  BackupManager& operator=(const BackupManager&) = delete;

  // Access type 0, no images, no databases, option X cleared.
  void Reset() override;
  void Dump(Registrator& reg) const override;

  // Resets the manager first. With a type other than 0 the manager only
  // records the databases added, and builds no images.
  void SetAccessType(unsigned char type);
  unsigned char GetAccessType() const { return m_nAccessType; }
  // Remote-database mode: directory scans take images of any database.
  void SetOptionX(bool on) { m_bOptionX = on; }
  bool GetOptionX() const { return m_bOptionX; }

  // The images the recovery history of the connection's database lists
  // (disk, TSM, vendor) of the mode (MODE_ANY: all). With skipIfKnown a
  // database added before is not read again. Database errors pass through.
  bool AddLocation(DB2CLIConnection* connection, bool skipIfKnown, char mode);
  // The images of the database found in the backup directories by their
  // file names. False for an empty alias or no paths.
  bool AddLocation(const std::string& alias, const std::vector<std::string>& paths, bool skipIfKnown, short node,
                   short catalogNode, char mode);

  DB2BackupImage* Locate(long time, const char* database, unsigned char mode, unsigned char type,
                         unsigned char granularity);
  // The latest image taken before the time; its granularity must be among
  // the bits of the one asked for (15: full only, 16: full and incremental,
  // 48: all three).
  DB2BackupImage* LocateBefore(long time, const char* database, unsigned char mode, unsigned char type,
                               unsigned char granularity);
  DB2BackupImage* LocateAfter(long time, const char* database, unsigned char mode, unsigned char type,
                              unsigned char granularity);
  // The latest image of the database (the empty text: of an image without a
  // database alias); mode, type and granularity are not looked at.
  DB2BackupImage* LocateLast(const char* database, unsigned char mode, unsigned char type,
                             unsigned char granularity);
  // The latest image of the database that holds every named table space.
  DB2BackupImage* LocateLast(const std::string& database, const std::vector<icu::UnicodeString>& tablespaces,
                             unsigned char mode, unsigned char type, unsigned char granularity);

  const std::vector<DB2BackupImage*>& GetImages() const { return m_vImages; }
  const std::vector<std::string>& GetDatabases() const { return m_vDatabases; }
  // The database of the latest AddLocation; null when there is none.
  const char* GetCurrentDatabase() const;

 private:
  // Makes the alias the current database; true when it was known before.
  bool MakeCurrent(const std::string& alias);
  // The database a look-up means; false when it means the current one and
  // there is none.
  bool Resolve(const char* database, std::string& name) const;
  void Sort();

  unsigned char m_nAccessType = 0;
  std::vector<std::string> m_vDatabases;
  int m_nCurrentDatabase = -1;
  std::vector<DB2BackupImage*> m_vImages;
  bool m_bOptionX = false;
};

// The sort order of the images: by start time.
bool CmpBackupByTimestamp(const DB2BackupImage* first, const DB2BackupImage* second);
// {"a", "b"} for the trace.
std::string ToString(const std::vector<std::string>& items);

#endif
