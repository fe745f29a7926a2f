#ifndef QEV_BACKUP_BACKUPFINDPARAM_H
#define QEV_BACKUP_BACKUPFINDPARAM_H

#include <string>

class DB2BackupImage;

// The question of one search for a backup image: a time, a database (empty:
// any) and the image's mode, type and granularity (ANY: any value). Values
// as the images report them: mode 0 offline, 1 online; type 0 database, 3
// table space; granularity 0 full, 16 incremental, 48 delta.
struct BackupFindParam {
  enum : unsigned char { ANY = 254 };

  BackupFindParam() = default;
  BackupFindParam(long t, const std::string& database, unsigned char mode, unsigned char type,
                  unsigned char granularity)
      : time(t), database(database), mode(mode), type(type), granularity(granularity) {}

  long time = 0;
  std::string database;
  unsigned char mode = ANY;
  unsigned char type = ANY;
  unsigned char granularity = ANY;
};

// An image taken exactly at the time that matches the rest of the question.
class FindByParam {
 public:
  explicit FindByParam(const BackupFindParam& param) : m_Param(param) {}
  bool operator()(DB2BackupImage* image) const;

 private:
  BackupFindParam m_Param;
};

// An image taken before the time; its granularity must be one of those the
// question's granularity holds as bits (15: full only, 16: full and
// incremental, 48: all).
class FindBeforeByParam {
 public:
  explicit FindBeforeByParam(const BackupFindParam& param) : m_Param(param) {}
  bool operator()(DB2BackupImage* image) const;

 private:
  BackupFindParam m_Param;
};

// An image taken after the time that matches the rest of the question.
class FindAfterByParam {
 public:
  explicit FindAfterByParam(const BackupFindParam& param) : m_Param(param) {}
  bool operator()(DB2BackupImage* image) const;

 private:
  BackupFindParam m_Param;
};

#endif
