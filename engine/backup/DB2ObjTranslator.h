#ifndef QEV_BACKUP_DB2OBJTRANSLATOR_H
#define QEV_BACKUP_DB2OBJTRANSLATOR_H

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/SIDTableObject.h"
#include "backup/SMapTranslate.h"
#include "foundation/SQLU_LSN.h"
#include "reports/DB2DetLogReport.h"

class DB2BackupImage;
class DB2CLIConnection;
class DB2TablePage;
class DB2Tables;

// The engine object behind table extraction and translated recovery. A
// front end builds one, gives it the source connection (SetConnection) and
// its options, calls PreConfigure, and then runs Extract (the rows of
// tables held in a backup image into IXF or DEL files) or Recover (table
// objects of a backup restored into a target database under other ids).
//
// It keeps the detailed report's bookkeeping only: the source connection,
// the owner and table filters, the table-space and table id filters, the
// work path and the backup base paths. It never reads a log.
//
// The translation map names the tables: entries separated by blanks, each
//   TID:FID                 a table kept under its own ids,
//   TID:FID-TID:FID         a table and its target ids,
//   TID:FID-[schema.]name   a table and its target by name (found in the
//                           target database); a part in single quotes may
//                           hold blanks and dots; the schema is upper-cased,
//                           the name taken as written; without a schema the
//                           target connection's current schema.
// Ids are decimal numbers of 0 to 65535.
class DB2ObjTranslator : public DB2DetLogReport {
 public:
  DB2ObjTranslator();
  // Deletes the target connection; the source connection is the caller's.
  ~DB2ObjTranslator() override;

  void Dump(Registrator& reg) const override;

  // --- Settings.
  void SetSourceTime(long time) { m_tSourceTime = time; }
  // Fourteen digits yyyymmddhhmmss, or "yyyy/mm/dd hh:mm:ss", local time,
  // every field within its range. Any other text stores 0 and throws
  // "QEV0119E" with the text.
  long SetSourceTime(const char* text);
  long GetSourceTime() const { return m_tSourceTime; }
  // Upper-cased; empty means the source database.
  void SetTargetDatabase(const char* alias);
  const std::string& GetTargetDatabase() const { return m_strTargetDatabase; }
  void SetOutputFileName(const char* directory) { m_strOutputDirectory = directory != nullptr ? directory : ""; }
  const std::string& GetOutputFileName() const { return m_strOutputDirectory; }
  // -1 takes the source connection's current partition.
  void SetTargetNodeNumber(int number) { m_nTargetNodeNumber = number; }
  // A decimal number, nothing else: "QEV0135E" with the text otherwise.
  void SetTargetNodeNumber(const char* text);
  int GetTargetNodeNumber() const;
  void SetSLPath(const char* path) { m_strSLPath = path != nullptr ? path : ""; }
  const std::string& GetSLPath() const { return m_strSLPath; }
  // Upper-cased; Extract accepts "IXF" and "DEL".
  void SetExportFormat(const char* format);
  const std::string& GetExportFormat() const { return m_strExportFormat; }
  // Appends the entries of the map text (syntax above). A bad entry throws
  // "QEV0149E" naming it; the entries before it stay.
  void SetTranslationMap(const char* text);
  const std::vector<SIDTableObject>& GetTranslationMap() const { return m_vTranslationMap; }

  // --- Connections.
  // Finds the target ids of the entries given by name on the target
  // connection ("QEV0149E" naming a table that is not there); nothing
  // without a target connection.
  void ProcessTranslationMap();
  // Takes the thread's current connection when none is set ("QEV0349E"
  // without one) and connects it.
  void Open();
  void Close();
  // Creates (once) and connects the target connection: the target
  // database (the source's when none is set) with the source's user and
  // password, on GetTargetNodeNumber().
  void OpenTargetConn();
  void CloseTargetConn();
  DB2CLIConnection* GetTargetConnection() const { return m_pTargetConnection.get(); }

  // --- Extraction: the mapped tables (or the table of the owner and table
  // filters, or of the id filters) of the source image taken at the source
  // time, into the output directory in the export format.
  void Extract(bool unused = false);

  // --- Translated recovery: the mapped tables of the source image taken at
  // the source time go into the target database under their target ids,
  // through a table-space restore of the target's latest backup that holds
  // every target table space, with the translation library as its vendor
  // library and the option file as its vendor options. True when the
  // restore returned 0 (GetRestoreRC gives what it returned); every other
  // failure is thrown. The option file and the object-table files are
  // removed on every path.
  bool Recover();
  int GetRestoreRC() const { return m_nRestoreRC; }
  // Checks every mapped table of the source image against its target table
  // and writes one translated object-table file per DMS table space, named
  // by nameOf(source TID), into files (source TID -> name). False without
  // a target connection. The files written stay only when the whole call
  // succeeds.
  bool PrepareToTranslate(DB2BackupImage* image, const std::string& workPath, std::vector<SMapTranslate>& records,
                          DB2CLIConnection* target, SQLU_LSN& unused, const std::string& tag,
                          std::map<unsigned long, std::string>& files);
  // The source table (its object page 0) and the opened target table have
  // the same columns; "QEV0250E" when a description or directory record is
  // missing or does not hold its columns, "QEV0255E" when the source table
  // cannot be translated.
  bool CompareTableDescriptions(DB2TablePage& page, DB2Tables& table);

 private:
  // Reads the target table's columns into the entry's column checks.
  void ReadColumnChecks(SIDTableObject& entry);

  time_t m_tSourceTime = 0;
  std::string m_strOutputDirectory;
  std::string m_strTargetDatabase;
  std::vector<SIDTableObject> m_vTranslationMap;
  int m_nTargetNodeNumber = -1;
  std::unique_ptr<DB2CLIConnection> m_pTargetConnection;
  std::string m_strSLPath;
  std::string m_strExportFormat;
  int m_nRestoreRC = 0;
};

#endif
