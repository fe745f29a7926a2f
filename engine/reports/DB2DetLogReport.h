#ifndef QEV_REPORTS_DB2DETLOGREPORT_H
#define QEV_REPORTS_DB2DETLOGREPORT_H

#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/MemoryStorage.h"
#include "history/ArcheoRet.h"
#include "history/HistoryEntry.h"
#include "logs/SDB2LogRecordDataField.h"
#include "logs/SUniqueID.h"
#include "reconstruct/BackupDataKey.h"
#include "reconstruct/DataManager.h"
#include "reconstruct/LongDataKey.h"
#include "reports/ConsoleText.h"
#include "reports/DB2LRStorage.h"
#include "reports/DB2LogReport.h"
#include "reports/ReportWriter.h"
#include "reports/ScriptFile.h"
#include "reports/StatementSpool.h"
#include "reports/StatementText.h"

class BackupManager;
class DB2LogRecord;
class Registrator;
class UnicodeConverter;
struct SReconParams;

// What the detailed report writes besides its printout: nothing, a redo or
// undo SQL script, or a redo or undo CSV file. The fixed underlying type
// keeps any value a caller passes legal; other values are refused where
// they are used.
enum FileGen : int { fgNone = 0, fgRedoSQL = 1, fgUndoSQL = 2, fgRedoCSV = 3, fgUndoCSV = 4 };

// The detailed log-analysis report: the summary report with a second pass
// that replays the operations the summary pass stored, prints before and
// after images and turns every operation into a statement that repeats it
// (redo) or reverses it (undo).
//
// This class holds the detailed report's options, its long-data stores and
// statement buffer, the value formatting, the statement builders and the
// redo and undo output. The detailed pass and the lifecycle (Open, SoftOpen,
// Print, SoftClose, Close) work on the fields declared here; Open and
// SoftOpen call CheckLongDir and OpenStatementBuffer, Close and SoftClose
// call CloseDetailStorages, Close also RemoveCaches.
//
// Generated SQL names every table and column delimited (double quotes,
// inner ones doubled) and writes every character value as a literal with
// its quotes doubled, so no value or name of the log can change what a
// statement does.
class DB2DetLogReport : public DB2LogReport {
 public:
  // The literal length DB2 allows when the database is not asked.
  static constexpr int c_nDefaultMaxLiteralLength = 32672;

  // One catalog change to write into a redo script before the statement of
  // an operation: the history entry with its comment line and statement.
  struct DDLEntry {
    HistoryEntry entry;
    icu::UnicodeString comment;
    icu::UnicodeString statement;
  };
  // Where catalog changes are collected for the operation in hand: by commit
  // time within [from, to], from the begin time or the commit before, to
  // this operation's commit (the detailed pass asks by time only; the
  // identities serve other callers of the history).
  struct DDLSpan {
    bool byTime = true;
    long from = 0;
    long to = 0;
    SUniqueID fromId;
    SUniqueID toId;
  };

  // The writers, buffers and caches of formatting operations (below).
  struct Lane;

  // Receives each operation of the detailed pass in place of its printing:
  // commit record, operation record, action ("INSERT", "UPDATE",
  // "DELETE"), node group, table space, owner, table, the column count and
  // the before and after images, and the user pointer given to PrintBody.
  // The result is ignored.
  using OperationCallback = int (*)(DB2LogRecord* commit, DB2LogRecord* record, const icu::UnicodeString& action,
                                    const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                                    const icu::UnicodeString& owner, const icu::UnicodeString& table, int* count,
                                    std::vector<SDB2LogRecordDataField>* before,
                                    std::vector<SDB2LogRecordDataField>* after, void* user);

  DB2DetLogReport();
  // Closes the detail storage, the statement buffer and the long-data
  // stores (deleting their files) and removes the caches.
  ~DB2DetLogReport() override;

  void Dump(Registrator& reg) const override;

  // --- Options ---
  void SetDetail(bool detail) { m_bDetail = detail; }
  bool GetDetail() const { return m_bDetail; }
  // "r" redo SQL, "u" undo SQL, "rd" redo CSV, "ud" undo CSV; any other text
  // of at most two characters (and null) means none. A longer text throws
  // "QEV0110E" with the text.
  void SetSQLGen(const char* mode);
  void SetSQLGen(FileGen mode) { m_nSQLGen = mode; }
  FileGen GetSQLGen() const { return m_nSQLGen; }
  // Statements per COMMIT; 0 or less gives one COMMIT after the last
  // statement. The text form reads the leading decimal number; 0 (also for a
  // text without one) throws "QEV0112E" with the text.
  void SetCommitScope(int scope) { m_nCommitScope = scope; }
  void SetCommitScope(const char* scope);
  int GetCommitScope() const { return m_nCommitScope; }
  // 'f...' forward (1), 'b...' backward (2); anything else sets automatic (0)
  // and throws "QEV0144E".
  void SetReconstructionDirection(const char* direction);
  int GetReconstructionDirection() const { return m_nReconstructionDirection; }
  void SetSQLFileName(const char* name) { m_strSQLFileName = name ? name : ""; }
  // The output file: the name set, or the work path, "/" and the mode's
  // default name ("redo.sql", "undo.sql", "redo.csv", "undo.csv"); empty with
  // mode 0. Once built the name stays. A mode outside 0..4 throws "QEV0181E".
  const std::string& GetSQLFileName();
  // The output file's directory ("." for a name without "/"); computed once.
  const std::string& GetSQLFilePath();
  void SetDDLGeneration(bool generate) { m_bDDLGeneration = generate; }
  bool GetDDLGeneration() const { return m_bDDLGeneration; }
  void SetNeverAccessPageFiles(bool never) { m_bNeverAccessPageFiles = never; }
  bool GetNeverAccessPageFiles() const { return m_bNeverAccessPageFiles; }
  void SetNeverAccessBackups(bool never) { m_bNeverAccessBackups = never; }
  bool GetNeverAccessBackups() const { return m_bNeverAccessBackups; }
  // The column-value filter; it applies only when the column name is set.
  void SetColumnName(const icu::UnicodeString& name) { m_ustrColumnName = name; }
  void SetColumnValue(const icu::UnicodeString& value) { m_ustrColumnValue = value; }
  const icu::UnicodeString& GetColumnName() const { return m_ustrColumnName; }
  const icu::UnicodeString& GetColumnValue() const { return m_ustrColumnValue; }
  void SetBackupBasePaths(const std::vector<std::string>& paths) { m_backupBasePaths = paths; }
  const std::vector<std::string>& GetBackupBasePaths() const { return m_backupBasePaths; }
  // Storage names used instead of <work>/csession and <work>/csnames.
  void SetSessionStorage(const char* name) { m_strSessionStorage = name ? name : ""; }
  void SetNamesStorage(const char* name) { m_strNamesStorage = name ? name : ""; }
  // Node group, table space, owner and table that every operation of the
  // pass is reported under; the names storage is then never read.
  void SetConstantNames(const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                        const icu::UnicodeString& owner, const icu::UnicodeString& table);
  const std::vector<icu::UnicodeString>& GetConstantNames() const { return m_constantNames; }
  void SetUseDetailStorage(bool use) { m_bUseDetailStorage = use; }
  bool GetUseDetailStorage() const { return m_bUseDetailStorage; }
  int GetMaxLiteralLength() const { return m_nMaxLiteralLength; }
  // Whether the detailed pass may decode, print its operations, write their
  // statements and their csdetail records on threads of their own beside
  // the one that reads them, in the order of one thread (on by default). It
  // does so only where every listener takes events from any thread
  // (UIListener::AnyThread): the listeners then get the pass's events on
  // one such thread instead of the caller's.
  void SetThreadedPass(bool threaded) { m_bThreadedPass = threaded; }
  bool GetThreadedPass() const { return m_bThreadedPass; }
  // Whether a summary (SetDetail(false)) reads and checks the log catalog's
  // stored transactions on a thread of its own, for the detailed pass that
  // follows it in the same process. Off by default.
  void SetCatalogCheckAhead(bool ahead) { m_bCatalogCheckAhead = ahead; }
  const std::string& GetLobBackupDir() const { return m_strLobBackupDir; }

  // --- The run. With the detail flag off each is the summary report's own.
  // With it on:
  // Open connects (refusing a database without archive logging), prepares
  // the long-data directory and stores when long values are shown, opens
  // csession and csnames (names only without constant names) read-only,
  // creates csdetail empty, opens csmpr read-only, creates the tracker and
  // brings its history up to date (never rebuilding it) and, with a
  // generation mode, opens the statement buffer. No log reader is made:
  // the detailed pass reads only the stored work storages.
  void Open();
  // Reopens for the detailed pass after a summary pass closed by SoftClose
  // on this object: the tracker and csmpr of that pass are used again.
  void SoftOpen();
  // The summary report's Close, then csdetail and the statement buffer are
  // closed, the long-data stores deleted and the caches removed.
  void Close();
  // The summary report's SoftClose, then csdetail and the statement buffer
  // closed and the long-data stores deleted; the caches stay.
  void SoftClose();
  // With a generation mode the output file is opened first ("QEV0113E"
  // before the pass when it cannot be created); then the header, the replay
  // of the stored operations, footer, and the redo or undo output.
  void Print();
  // The report time and the filters; "QEV0120E" when the begin time lies in
  // the future. Nothing at level 4.
  void PrintHeader();
  void PrintFooter();
  // Replays csession: each stored transaction committed in the period and
  // each of its operations passing the filters gets its column structure as
  // of its commit, its decoded images and goes to ProcessOperation, or to
  // the callback when one is given. Masked updates and, with long values
  // shown, LONG VARCHAR and LOB values are rebuilt by one reconstructor
  // (ReconstructorFactory) over one set of backup images
  // (BackupManagerFactory) and the log catalog, each made once per pass. An
  // operation that cannot be rebuilt or decoded is reported without images,
  // with a warning naming its LSN, and the pass goes on.
  void PrintBody(void* user, OperationCallback callback);
  // Prints one operation with its images (PrintOperation), hands it to the
  // redo/undo generation and writes its rows to csdetail. Returns 1.
  int ProcessOperation(DB2LogRecord* commit, DB2LogRecord* record, const icu::UnicodeString& action,
                       const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                       const icu::UnicodeString& owner, const icu::UnicodeString& table,
                       const icu::UnicodeString& status, const icu::UnicodeString& authId, int* count,
                       std::vector<SDB2LogRecordDataField>* before, std::vector<SDB2LogRecordDataField>* after);

  // --- Value formatting ---
  // The display texts of column n of a before and an after image (empty
  // where an image has no column n): the value text, a DATALINK with its
  // comment (in double quotes before; delimiters doubled after), and no text
  // for a null graphic value after.
  void PrepareValues(const std::vector<SDB2LogRecordDataField>* before,
                     const std::vector<SDB2LogRecordDataField>* after, int n, icu::UnicodeString& beforeText,
                     icu::UnicodeString& afterText) const;
  // The same texts without a copy where they are the columns' own values
  // (or empty): the pointers go to those; else PrepareValues writes them
  // into the scratch strings and the pointers go there.
  void ShownValues(const std::vector<SDB2LogRecordDataField>* before, const std::vector<SDB2LogRecordDataField>* after,
                   int n, const icu::UnicodeString*& beforeText, const icu::UnicodeString*& afterText,
                   icu::UnicodeString& beforeScratch, icu::UnicodeString& afterScratch) const;
  // The bytes of the hexadecimal text (decoded as HexToString) read in the
  // code page "IBM-" + codepage, or in the connection's code set when there
  // is no such code page.
  icu::UnicodeString HexToUString(const std::string& hex, const char* codepage) const;

  // --- Statement builders ---
  // "-- <label> <"schema"."table"> IN URID <urid> AT LSN <lsn>".
  icu::UnicodeString CreateSQLComment(const icu::UnicodeString& label, const icu::UnicodeString& schema,
                                      const icu::UnicodeString& table, const DB2LogRecord& record) const;
  // A DELETE identified by the image, an INSERT of the image, an UPDATE
  // setting the new image's changed values where the old image's key
  // matches. Layout by the mode (SQL or CSV) and the partial flag (commented
  // out). Values too long for a literal go to parameter files beside the
  // output file (SQL layouts); over-long literals are cut in the CSV modes.
  // An image without data gives "-- NOT ENOUGH DATA TO GENERATE ...".
  icu::UnicodeString CreateDeleteStatement(const icu::UnicodeString& schema, const icu::UnicodeString& table,
                                           const std::vector<SDB2LogRecordDataField>* image,
                                           const DB2LogRecord& record, bool partial);
  icu::UnicodeString CreateInsertStatement(const icu::UnicodeString& schema, const icu::UnicodeString& table,
                                           const std::vector<SDB2LogRecordDataField>* image,
                                           const DB2LogRecord& record, bool partial);
  icu::UnicodeString CreateUpdateStatement(const icu::UnicodeString& schema, const icu::UnicodeString& table,
                                           const std::vector<SDB2LogRecordDataField>* oldImage,
                                           const std::vector<SDB2LogRecordDataField>* newImage,
                                           const DB2LogRecord& record, bool partial);
  // Cuts a literal longer than the maximum literal length for the CSV
  // layout, by the column's type, and warns ("QEV0001W").
  void GetTruncateFieldValue(const DB2LogRecord& record, const SDB2LogRecordDataField& column,
                             icu::UnicodeString& literal) const;

  // --- Redo and undo output ---
  // Adds the statement of one replayed operation ("INSERT", "UPDATE" or
  // "DELETE"; the old image for a delete, the new one for an insert, both
  // for an update) to the statement buffer, after the catalog changes met
  // since the previous operation (redo modes on the catalog partition):
  // those given in ddl, or when it is null those the History holds.
  // True when the statement is left out (not enough data, a value cut).
  bool GenerateUndoRedo(const DB2LogRecord* commit, const DB2LogRecord* record, const icu::UnicodeString& schema,
                        const icu::UnicodeString& table, const icu::UnicodeString& action,
                        const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                        const icu::UnicodeString& authId, const std::vector<SDB2LogRecordDataField>* oldImage,
                        const std::vector<SDB2LogRecordDataField>* newImage, const icu::UnicodeString& status,
                        const std::vector<DDLEntry>* ddl = nullptr);
  // Writes the statements to the output file: redo in log order, undo in
  // reverse; SQL with COMMIT lines by the commit scope, or CSV with a header
  // line. Rows that went straight into the file since BeginUndoRedo are
  // finished and the file put in place; otherwise the buffered rows are
  // written to the file BeginUndoRedo opened, or to one opened here. A file
  // that cannot be created throws "QEV0113E"; a failed write "QEV0355E",
  // leaving no cut-short file in place.
  void PrintUndoRedo();

  // --- Clean-up: each removes one cache directory of the work path and
  // tells whether it is gone. ---
  bool DeleteCachedSlots();
  bool DeleteEDatCasheDir();
  bool DeleteCachedLBData();

 protected:
  // Creates <work>/LONG/<database> with its probe file ("QEV0262E" when
  // either fails) and the four long-data stores in it, empty and open.
  void CheckLongDir();
  // With a generation mode, makes sure the output file can be written
  // before any pass starts (it is written beside its name and renamed into
  // place): "QEV0844E" with its name and the reason otherwise.
  void CheckSQLFile();
  // Tells the user where the output of the generation mode went, when the
  // name was not given (level 0: at every report level).
  void ReportSQLFile(const std::string& name) const;
  // Sets the string delimiter and, with a generation mode, opens the
  // statement buffer; with askDatabase the maximum literal length comes from
  // the connection. An output file opened before is dropped.
  void OpenStatementBuffer(bool askDatabase);
  // With a generation mode, opens the output file before the pass
  // ("QEV0113E" when it cannot be created). In a redo mode, when the file is
  // written beside its name and the buffer holds no rows yet, the rows of
  // the pass then go straight into the file as they are made instead of
  // through the statement buffer (its bytes are the same); undo needs them
  // last to first and keeps the buffer.
  void BeginUndoRedo();
  // Default names of csession, csnames and csdetail, and their opening:
  // csession and csnames (without constant names) read-only, csdetail
  // created empty when it is used.
  void OpenReplayStorages();
  // The column structure of the table at the commit: by the commit's log
  // position on the catalog partition, by its time elsewhere.
  ArcheoRet LookUpStructure(const DB2LogRecord& commit, int tablespaceId, int tableId,
                            std::vector<SDB2LogRecordDataField>* out);

  // The report's settings for a row reconstruction: remote and amnesic
  // modes, the instance version, what may not be read, log files and
  // paths, begin time, log cache and the backups already cached; the lists
  // of masked updates and of cached long data are the caller's.
  void FillReconParams(SReconParams& params);
  // A set of backup images from its factory: none when backups are never
  // read, else those below the backup base paths and, for a local database,
  // those of its recovery history.
  BackupManager* CreateBackupSet() const;

  // Closes the detail storage and the statement buffer; closes and deletes
  // the long-data stores when they are open.
  void CloseDetailStorages();
  // Removes the slot cache, the extracted-data cache and the LOB values
  // copied from backups.
  void RemoveCaches();

  // The catalog changes recorded within the span for the report's
  // table-space id, node group and table space, in history order, each with
  // its DDL texts. The result is narrowed to the selected tables (and their
  // table spaces) afterwards.
  virtual void CollectDDLEntries(const DDLSpan& span, std::vector<DDLEntry>& out);

  // Whether the catalog change concerns what the report selects: a table
  // passing the id, owner and table filters and the table list; a table
  // space holding a selected table (any table space when no table is
  // singled out).
  bool IsDDLEntrySelected(const HistoryEntry& entry, const std::vector<icu::UnicodeString>& tablespaces) const;

  bool IsCSVMode() const { return m_nSQLGen == fgRedoCSV || m_nSQLGen == fgUndoCSV; }
  bool IsRedoMode() const { return m_nSQLGen == fgRedoSQL || m_nSQLGen == fgRedoCSV; }
  bool IsUndoMode() const { return m_nSQLGen == fgUndoSQL || m_nSQLGen == fgUndoCSV; }

  // Fields in declaration order.
  icu::UnicodeString m_ustrColumnName;
  icu::UnicodeString m_ustrColumnValue;
  StatementSpool m_rusqlStorage;  // "rusql": one row per generated statement, on disk
  // The output file from BeginUndoRedo (or PrintUndoRedo) to its Commit;
  // dropping it removes what was written of it.
  std::optional<ScriptFile> m_script;
  // Rows go straight into m_script (through m_scriptOut) instead of
  // m_rusqlStorage; m_nScriptRows counts the rows since the last COMMIT
  // line.
  bool m_bStreamRows = false;
  int m_nScriptRows = 0;
  std::string m_scriptOut;
  DB2LRStorage m_detailStorage;  // csdetail
  // The writer of an operation's image rows for one column layout: an
  // operation reuses the writer of its table's columns, whose titles are
  // looked up once and whose header is composed again only when the widths
  // change.
  // A table structure images are copied from, shared by the images' users.
  using SharedImage = std::shared_ptr<const std::vector<SDB2LogRecordDataField>>;
  struct OperationRows {
    std::vector<icu::UnicodeString> names;
    std::vector<int> nameWidths;  // DisplayWidth of each name
    ReportWriter writer;
    // Structures last found to have these column names (tables may share
    // them), held so that their addresses name no others while they are here.
    std::vector<SharedImage> shapes;
    bool Knows(const std::vector<SDB2LogRecordDataField>* shape) const {
      for (const auto& known : shapes)
        if (known.get() == shape) return true;
      return false;
    }
  };
  static constexpr size_t c_nOperationRows = 8;
  static constexpr size_t c_nOperationRowsShapes = 16;
  // The csdetail records of a table structure (column names, types,
  // constraints, generated flags) as packed, with the columns'
  // descriptions they were packed from.
  struct StructureRecords {
    std::vector<icu::UnicodeString> names, types;
    std::vector<std::vector<SColConstraint>> constraints;
    std::string generated;
    std::string packed[4];
  };
  static constexpr size_t c_nStructureRecords = 8;
  static constexpr size_t c_nShapedRecords = 256;
  // The structure the lane's images were copied from when image is one of
  // them shown whole (count of its columns), else null.
  static const SharedImage* ShapeOfImage(const Lane& lane, const std::vector<SDB2LogRecordDataField>& image,
                                         size_t count);
  // The csdetail records of the first count columns.
  static std::unique_ptr<StructureRecords> MakeStructureRecords(const std::vector<SDB2LogRecordDataField>& columns,
                                                                size_t count);
  // The csdetail texts of a commit.
  struct CommitTexts {
    bool valid = false;
    long timestamp = 0;
    std::string lsn, urid, date, time, authId;
  };
  // The row writer of the columns of image (its first n), made when new.
  static OperationRows& OperationRowsFor(Lane& lane, const std::vector<SDB2LogRecordDataField>& image, int n);
  // The csdetail records of the structure (its first count columns), made
  // when new.
  static const StructureRecords& StructureRecordsFor(Lane& lane, const std::vector<SDB2LogRecordDataField>& columns,
                                                     size_t count);
  // The parts of ProcessOperation, each on what it alone uses: the report
  // lines of an operation (n columns), its statement (true when it is left
  // out; the catalog changes before it as GenerateUndoRedo takes them), and
  // its csdetail records when csdetail is used.
  void PrintOperation(const DB2LogRecord* commit, const DB2LogRecord* record, const icu::UnicodeString& action,
                      const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                      const icu::UnicodeString& owner, const icu::UnicodeString& table,
                      const icu::UnicodeString& status, const icu::UnicodeString& authId, int n,
                      const std::vector<SDB2LogRecordDataField>* before,
                      const std::vector<SDB2LogRecordDataField>* after);
  bool OperationStatement(const DB2LogRecord* commit, const DB2LogRecord* record, const icu::UnicodeString& action,
                          const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                          const icu::UnicodeString& owner, const icu::UnicodeString& table,
                          const icu::UnicodeString& status, const icu::UnicodeString& authId,
                          const std::vector<SDB2LogRecordDataField>* before,
                          const std::vector<SDB2LogRecordDataField>* after, const std::vector<DDLEntry>* ddl);
  void StoreOperationRows(const DB2LogRecord* commit, const DB2LogRecord* record, const icu::UnicodeString& action,
                          const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                          const icu::UnicodeString& owner, const icu::UnicodeString& table, int n,
                          const std::vector<SDB2LogRecordDataField>* before,
                          const std::vector<SDB2LogRecordDataField>* after);
  // Whether the statements of the pass take catalog changes in front.
  bool WantsDDLRows() const;
  // The csdetail records of one operation, packed from the images.
  void StoreOperation(const DB2LogRecord* commit, const DB2LogRecord* record, const icu::UnicodeString& action,
                      const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                      const icu::UnicodeString& owner, const icu::UnicodeString& table, int n,
                      const std::vector<SDB2LogRecordDataField>* columns,
                      const std::vector<SDB2LogRecordDataField>* oldImage,
                      const std::vector<SDB2LogRecordDataField>* newImage);
  icu::UnicodeString m_ustrStringDelimiter;  // "'" while open
  bool m_bDetail = false;
  std::vector<icu::UnicodeString> m_constantNames;
  std::string m_strDetailStorage;
  bool m_bUseDetailStorage = true;
  bool m_bDDLGeneration = true;
  SUniqueID m_currentID;  // the operation in hand (set by the detailed pass)
  SUniqueID m_lastID;     // the operation before it; zero until the first
  // DDL rows written so far, and the commit time up to which the history was
  // asked for them: each catalog change goes into the script once, before
  // the rows of the first transaction committed after it.
  std::set<std::string> m_ddlWritten;
  long m_nDDLUpTo = -1;  // -1: not asked yet in this pass
  // The commit m_nDDLUpTo was last asked for: its next operations find
  // nothing new (the History does not change while the pass runs).
  bool m_bDDLCommitKnown = false;
  SQLU_LSN m_ddlCommit{};
  DataManager<LongDataKey> m_lobDM;       // lobdm: LOB values of the log
  DataManager<BackupDataKey> m_lobBckpDM;  // lobbckpdm: LOB values of backups
  DataManager<LongDataKey> m_lfDM;        // lfdm: LONG values of the log
  DataManager<BackupDataKey> m_lfBckpDM;   // lfbckpdm: LONG values of backups
  bool m_bLongStoresOpen = false;
  // Held by whoever uses the long-data stores while the detailed pass runs
  // on threads: the rebuilds and decoding on the pass's thread, the
  // statements of operations with long values on the workers.
  std::mutex m_longStores;
  int m_nMaxLiteralLength = c_nDefaultMaxLiteralLength;
  std::vector<long> m_cachedBackups;
  std::string m_strLobBackupDir;  // <work>/LONG/<database>/LOBBCKP
  int m_nReconstructionDirection = 0;
  std::vector<std::string> m_backupBasePaths;
  FileGen m_nSQLGen = fgNone;
  int m_nCommitScope = 1;
  std::string m_strSQLFileName;
  bool m_bNeverAccessBackups = false;
  bool m_bNeverAccessPageFiles = false;
  std::string m_strSQLFilePath;
  // The operation in hand could not be reported or written as a statement
  // (set by the detailed pass and the generation; counted once per
  // operation).
  bool m_bOperationLeftOut = false;
  // The output file's name was made from the work path, not given.
  bool m_bDefaultSQLFileName = false;
  bool m_bThreadedPass = true;
  bool m_bCatalogCheckAhead = false;
  // A detailed run opened on its own replays the summary of an earlier run:
  // the time and filter lines of its stamp, printed in the header.
  bool m_bReplay = false;
  time_t m_nReplayTime = 0;
  std::vector<icu::UnicodeString> m_replayFilters;

 private:
  // One statement being built: its layout, text and parameter files.
  class StatementBuilder;
  // The locals and per-transaction work of one detailed pass.
  class DetailPass;
  // The threads that print, write the statements and csdetail records of
  // the operations a detailed pass decodes.
  class OperationPipeline;

  // What the statements need of a table's names and columns, kept per
  // table for the tables met again (DB2DetLogReportSQL.cpp).
  struct TableShape;
  class ShapeCache;
  TableShape& ShapeOf(const icu::UnicodeString& schema, const icu::UnicodeString& table) const;

 public:
  // What making the lines, the statement and the csdetail records of an
  // operation changes as it goes: writers, buffers and caches kept from one
  // operation to the next. The report has one for the thread that runs its
  // pass; a detailed pass on threads gives each thread that formats
  // operations a lane of its own (SetThreadLane), and there the statement
  // rows and csdetail records go into the lane's capture instead of the
  // outputs, for the pass to write in order.
  struct Lane {
    // The writers of an operation's leading empty line, divider and header
    // line, whose columns stay the same for every operation; of its place
    // line; of its image rows for the column layouts met last (the latest
    // first).
    ReportWriter opGap, opDivider, opHeader, opPlace;
    std::vector<std::unique_ptr<OperationRows>> opRows;
    // The row labels as the row writers' bundle gives them.
    const void* opLabelBundle = nullptr;
    icu::UnicodeString postChange, preChange;
    // The row of the statement in hand: its items in the bytes of the
    // console code page, each as the output writes it (in the CSV layouts
    // with double quotes doubled and the statement without its closing ";").
    std::vector<std::string> statementRow;
    ConsoleText consoleText;
    // The commit time of the rows last made, and its text.
    bool rowTimeKept = false;
    long rowTime = 0;
    std::string rowTimeText;
    // The comment and statement of the operation in hand, and the lines put
    // in front of a statement, built into buffers kept from one to the next.
    StatementText sqlComment, sqlText, sqlHead;
    // The statement built last is no statement: not enough data, or a value
    // in it had to be cut.
    bool statementLeftOut = false;
    // What the statements need of the tables met.
    std::shared_ptr<ShapeCache> shapes;
    // The csdetail records of the structures met last (the latest first),
    // and the texts of the commit the last operation belonged to.
    std::vector<std::unique_ptr<StructureRecords>> structureRecords;
    // The csdetail records of the structures images were copied from, by
    // structure (held, so that an address names no other while it is here).
    struct ShapedRecords {
      SharedImage shape;
      std::unique_ptr<StructureRecords> records;
    };
    std::unordered_map<const void*, ShapedRecords> shapedRecords;
    // The structure the operation in hand's images were copied from (their
    // names, types, constraints and generated flags are its own), or null.
    // What was found to match it need not be compared with them again.
    const SharedImage* imageShape = nullptr;
    CommitTexts commitTexts;
    // Where statement rows and csdetail records go instead of the outputs:
    // the rows as the output file takes them (one after another, with where
    // each ends) while rows are streamed into it, else rows[0, rowCount);
    // the records' bytes one after another with their sizes. Null: to the
    // outputs.
    struct Capture {
      std::string scriptText;
      std::vector<size_t> scriptRowEnds;
      std::vector<std::vector<std::string>> rows;
      size_t rowCount = 0;
      std::string detail;
      std::vector<unsigned int> detailSizes;
      void Clear() {
        scriptText.clear();
        scriptRowEnds.clear();
        rowCount = 0;
        detail.clear();
        detailSizes.clear();
      }
    };
    Capture* capture = nullptr;
    // Whether the rows were streamed into the output file when the pass
    // began (the capture then keeps them as the file takes them).
    bool streamRows = false;
  };
  // The calling thread's lane: the one set for it, else the report's own.
  Lane& CurrentLane() const { return t_pLane != nullptr ? *t_pLane : *m_pOwnLane; }
  // Sets the calling thread's lane (null: the report's own again).
  static void SetThreadLane(Lane* lane) { t_pLane = lane; }
  // Writes one statement row (its ITEM_COUNT items) to the statement buffer
  // or, while rows are streamed, into the output file.
  void WriteStatementRow(const std::vector<std::string>& row);
  // Writes the rows a capture kept as the output file takes them, with
  // their COMMIT lines.
  void WriteStatementText(const Lane::Capture& capture);

 private:
  // The report's own lane, made anew for every pass.
  std::unique_ptr<Lane> m_pOwnLane = std::make_unique<Lane>();
  static thread_local Lane* t_pLane;

  // The builders of the comment and statements above, into a text kept in
  // the console's bytes where it can be.
  void MakeSQLComment(StatementText& out, const icu::UnicodeString& label, const icu::UnicodeString& schema,
                      const icu::UnicodeString& table, const DB2LogRecord& record) const;
  void MakeDeleteStatement(StatementText& out, const icu::UnicodeString& schema, const icu::UnicodeString& table,
                           const std::vector<SDB2LogRecordDataField>* image, const DB2LogRecord& record,
                           bool partial);
  void MakeInsertStatement(StatementText& out, const icu::UnicodeString& schema, const icu::UnicodeString& table,
                           const std::vector<SDB2LogRecordDataField>* image, const DB2LogRecord& record,
                           bool partial);
  void MakeUpdateStatement(StatementText& out, const icu::UnicodeString& schema, const icu::UnicodeString& table,
                           const std::vector<SDB2LogRecordDataField>* oldImage,
                           const std::vector<SDB2LogRecordDataField>* newImage, const DB2LogRecord& record,
                           bool partial);

  // The converter of graphic data of the code page: "IBM-" + codepage, else
  // the connection's code set, else the database alias.
  UnicodeConverter* GraphicConverter(const std::string& codepage) const;
  // Adds one row to the statement buffer.
  // Its items shared by the operation are those GenerateUndoRedo put into
  // the lane's statementRow.
  void AddStatementRow(const icu::UnicodeString& comment, const icu::UnicodeString& statement,
                       const icu::UnicodeString& action);
  // The same for a statement built here; a CSV row drops its closing ";".
  void AddStatementRow(const StatementText& comment, StatementText& statement, const icu::UnicodeString& action);
  // The row in the lane's statementRow: captured, else written.
  void KeepStatementRow();
  // Hands the output file's gathered bytes to its writer once they fill a
  // block; drops the file when that fails.
  void WriteScriptBlock();
  // Creates the output file in m_script: "QEV0113E" with its name and the
  // reason when it cannot be.
  void OpenScript(const std::string& name);
  // Drops the output file (removing what was written of it unless it was
  // put in place) and ends the streaming of rows.
  void DropScript();
  // The rows of catalog changes before the operation in hand.
  void GenerateDDLRows(const DB2LogRecord* commit, const icu::UnicodeString& tablespace);
  // The catalog changes GenerateDDLRows writes, appended to out.
  void SelectDDLRows(const DB2LogRecord* commit, const icu::UnicodeString& tablespace, std::vector<DDLEntry>& out);
};

// Whether column n of the image exists and has a graphic type (GRAPHIC,
// VARGRAPHIC, LONG VARGRAPHIC, DBCLOB).
bool IsGraphicField(const std::vector<SDB2LogRecordDataField>* image, int n);
// Writes every occurrence of the separator in the text twice.
void DoubleSeparator(icu::UnicodeString& text, const icu::UnicodeString& separator);
// The bytes of the hexadecimal digits, two per byte ('0'-'9', 'A'-'F'); a
// last odd digit is ignored.
void HexToString(const std::string& hex, std::string& bytes);
// Fills columns with the indexes of the columns that identify a row of the
// image: those of its primary key, else of its unique constraint with the
// fewest columns (the smaller name on a tie). False when there is none.
bool DetermineConstrCols(const std::vector<SDB2LogRecordDataField>* image, std::vector<uint16_t>& columns);
// The CSV form of a field's text: every double quote doubled. The caller
// encloses it in double quotes, so any delimiter, quote or line break in it
// stays data.
icu::UnicodeString ProcessCsvField(const icu::UnicodeString& text);

// Report warnings at level 1: "QEV0001W" (a CSV literal was cut: the
// record's LSN and the column name) and "QEV0002W" (a row image cannot be
// decoded: the table's full name).
void SendTruncateWarning(const DB2LogRecord& record, const SDB2LogRecordDataField& column);
// The detailed pass names the record's LSN as second parameter.
void SendUnsupportedTypeWarning(const std::string& table, const std::string& lsn = "");
// "QEV0772W": the operation of the record's LSN on the table cannot be
// rebuilt (the reason as third parameter); it is reported without images.
void SendNotRebuiltWarning(const std::string& lsn, const std::string& table, const std::string& reason);

#endif
