#ifndef QEV_BACKUP_EXPORTFILE_H
#define QEV_BACKUP_EXPORTFILE_H

// The writer of one table's rows into one export file, in one of DB2's data
// exchange formats (DELFile, IXFFile). The caller creates the file
// (Create), hands over the table description once (AddTable), then one
// parsed row per call (AddData), and ends with Flush, which closes the files
// and reports a failed write.
//
// LOB values go to side files next to the export file. Their names start
// with the export file's own name ("<export file>.001.lob", ".002.lob", ...),
// so the side files of different tables exported into one directory never
// share a name. A side file is created new with the mode the umask gives,
// never through a symbolic link found under its name (an earlier export's
// side file of this user is replaced), and removed when the export fails
// (Discard). In side-file mode a LOB value reaches the writer as the path
// of a temporary file holding the whole value (zero-terminated in pchValue);
// in inline mode as the value's bytes.
//
// Failures throw Exception: a write that fails (a full disk) with
// "QEV0732E", a side file that cannot be created with "QEV0730E", a LOB data
// file that cannot be opened or read with "QEV0731E" or "QEV0735E", and a
// value that is damaged or does not fit its column with a key naming the row
// (counted from 1 since Create) and the column (from 1). A row that fails is
// not written; rows before it stay in the file. A writer that failed keeps
// its failure until the next Create (HasFailed).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "backup/SIDTableObject.h"
#include "db2access/DB2PageFormat.h"
#include "db2access/SFieldValue.h"
#include "foundation/Exception.h"
#include "foundation/Object.h"

class Registrator;

class ExportFile : public Object {
 public:
  // Field type codes of the row values.
  enum EFieldType : uint16_t {
    ftSmallint = 0,
    ftInteger = 1,
    ftDecimal = 2,
    ftDouble = 3,
    ftReal = 4,
    ftBigint = 5,
    ftChar = 256,
    ftVarchar = 257,
    ftLongVarchar = 260,
    ftDate = 261,
    ftTime = 262,
    ftTimestamp = 263,
    ftBlob = 264,
    ftClob = 265,
    ftDatalink = 270,
    ftGraphic = 512,
    ftVargraphic = 513,
    ftLongVargraphic = 514,
    ftDbclob = 515
  };

  // The LOB side file that stays open collects values until its size passes
  // this many bytes; the next value starts a new side file.
  static constexpr uint64_t c_nMaxLOBFileOffset = 2147483646;

  ExportFile();
  // Closes nothing: each writer's own destructor flushes.
  ~ExportFile() override;

  void Dump(Registrator& reg) const override;

  // Flushes what an earlier Create opened, keeps the flags, directory and
  // file name, and opens directory + "/" + file name for writing
  // (truncating). False when it cannot be opened.
  virtual bool Create(const std::string& directory, const std::string& fileName, bool version7,
                      bool inlineLOBs) = 0;
  // Keeps a copy of the table object and notes whether its column checks
  // match the table description column for column.
  virtual void AddTable(const SQLD_TDESCREC* tdesc, const std::string& codeSet, SIDTableObject table) = 0;
  // Writes one row: one value per column, in column order; the values stay
  // the caller's.
  virtual void AddData(std::vector<SFieldValue*>& row) = 0;
  // Closes the export file and the open side file. Throws "QEV0732E" when
  // what was written cannot be flushed or closed; the files are closed
  // either way. The export file is written under a temporary name beside
  // its own and renamed to it here, unless a write failed: a file under the
  // export file's name is always whole.
  virtual void Flush() = 0;
  // Gives up an export that did not end: closes the files and removes the
  // temporary export file and the side files written since Create. After a
  // Flush that succeeded it does nothing.
  void Discard();

  const std::string& GetFileName() const { return m_strFileName; }
  const std::string& GetDirectory() const { return m_strDirectory; }
  std::string GetPath() const { return m_strDirectory + "/" + m_strFileName; }
  bool IsOpen() const { return m_pFile != nullptr; }
  bool IsVersion7() const { return m_bVersion7; }
  bool IsInlineLOBs() const { return m_bInlineLOBs; }
  bool ColumnChecksMatch() const { return m_bChecksMatch; }
  const SIDTableObject& GetTable() const { return m_Table; }
  // A write or a file failed since Create (a value refused with its row
  // does not count).
  bool HasFailed() const { return m_bFailed; }
  // Whether the key is one of a value that cannot be written in its column
  // ("QEV0733E" too long, "QEV0734E" damaged, "QEV0737E" a fixed length
  // changed by the conversion, "QEV0738E" not convertible): AddData refuses
  // that row alone.
  static bool IsValueError(const std::string& key) {
    return key == "QEV0733E" || key == "QEV0734E" || key == "QEV0737E" || key == "QEV0738E";
  }
  // Rows handed to AddData since Create.
  uint64_t GetRowCount() const { return m_nRows; }

  // The name of side file n of an export file: "<export file>.%03u.lob".
  static std::string LOBFileName(const std::string& exportFileName, uint32_t n);

 protected:
  // A LOB value's bytes read from its data file.
  struct SLOBData {
    FILE* pFile = nullptr;
    uint64_t nSize = 0;
  };
  // The parts of a DATALINK value.
  struct SLink {
    int16_t nType = 0;
    std::string_view url;
    std::string_view comment;
  };

  // The work of Create: Flush, keep the arguments, open with the mode.
  bool OpenExportFile(const std::string& directory, const std::string& fileName, bool version7,
                      bool inlineLOBs, const char* mode);
  // The work of AddTable shared by the writers: checks that the column
  // descriptors (and with lobDescriptors the LOB descriptors behind them)
  // lie inside the description record ("QEV0736E"), keeps the table and
  // sets the column-checks flag.
  void StoreTable(const SQLD_TDESCREC* tdesc, SIDTableObject& table, bool lobDescriptors);
  // Starts a row: the file must be open; counts the row.
  void BeginRow();
  // Runs the writing of a row or of the table header; a failure marks the
  // writer failed before it goes on to the caller. A value that cannot be
  // written in its column (IsValueError) refuses its row alone: nothing of
  // the row was written, and the rows after it can be.
  template <class F>
  void Guarded(F&& write) {
    try {
      write();
    } catch (Exception& e) {
      if (!IsValueError(e.GetKey())) m_bFailed = true;
      throw;
    } catch (...) {
      m_bFailed = true;
      throw;
    }
  }
  // Writes bytes to the export file; "QEV0732E" when they cannot be written.
  void WriteExport(std::string_view bytes);
  // Closes both files, the side file first; "QEV0732E" for the first that
  // fails. Marks the writer failed then. Then the export file gets its name
  // (see Flush).
  void CloseFiles();

  // LOB side files.
  // Before a LOB value: closes a full side file (not in version 7 mode) and
  // creates the next one when none is open ("QEV0730E").
  void PrepareLOBFile();
  // Flushes and closes the open side file ("QEV0732E").
  void CloseLOBFile();
  // Opens the LOB data file named by the value ("QEV0731E") and takes its
  // size; larger than maxLength: "QEV0733E".
  SLOBData OpenLOBData(const SFieldValue& value, unsigned column, uint64_t maxLength) const;
  // Appends the whole data file to the side file and closes the data file;
  // returns the bytes copied ("QEV0735E", "QEV0732E").
  uint64_t CopyLOBData(SLOBData& data, const char* path);
  // Reads the whole data file into out and closes it ("QEV0735E").
  void ReadLOBData(SLOBData& data, const char* path, std::string& out) const;
  // Appends bytes to the open side file ("QEV0732E").
  void WriteLOBFile(std::string_view bytes);
  // The LOB location specifier of a value of length bytes at the side
  // file's current offset ("<side file>.<offset>.<length>/", length -1 for
  // NULL), and moves the offset past the value.
  std::string LocationSpecifier(bool isNull, uint64_t length);

  // Values.
  static bool IsNull(const SFieldValue& v) { return (v.Field.nullable & 1) != 0 && v.bNULL; }
  static bool IsLOB(uint16_t type) { return type == ftBlob || type == ftClob || type == ftDbclob; }
  // The value's bytes; none when it has no buffer.
  static std::string_view Bytes(const SFieldValue& v) {
    return v.pchValue != nullptr ? std::string_view(v.pchValue, v.nSize) : std::string_view();
  }
  // The value's bytes, which must be exactly n ("QEV0734E").
  std::string_view FixedBytes(const SFieldValue& v, unsigned column, size_t n) const;
  // The value's bytes, which must be at least n ("QEV0734E").
  std::string_view LeadingBytes(const SFieldValue& v, unsigned column, size_t n) const;
  // A DATALINK value's link type, URL and comment ("QEV0734E" when they do
  // not lie inside the value).
  SLink ParseLink(const SFieldValue& v, unsigned column) const;
  static const char* LinkPrefix(int16_t linkType);
  // Appends the printf result (at most 63 characters: numbers and short
  // fields).
  static void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

  [[noreturn]] void ThrowDamaged(unsigned column, uint64_t size) const;
  [[noreturn]] void ThrowTooLong(unsigned column, uint64_t size, uint64_t limit) const;

  FILE* m_pFile = nullptr;
  FILE* m_pLOBFile = nullptr;
  std::string m_strFileName;
  std::string m_strDirectory;
  bool m_bInlineLOBs = false;
  bool m_bVersion7 = false;
  bool m_bChecksMatch = false;
  SIDTableObject m_Table;

  // Number of the next side file; never reset, so one writer never reuses
  // a side-file name.
  uint32_t m_nLOBFileCounter = 1;
  // Bytes written to the open side file.
  uint64_t m_nLOBOffset = 0;
  // Name (without directory) of the open or last side file.
  std::string m_strLOBFileName;

  bool m_bFailed = false;
  uint64_t m_nRows = 0;
  // The export file's temporary name while it is written; empty when it is
  // written in place (a device or pipe given as its name) or closed.
  std::string m_strTempPath;
  // The side files created since Create, for Discard.
  std::vector<std::string> m_sideFiles;
  // A write failed since Create: the export file does not get its name.
  bool m_bWriteFailed = false;

 private:
  // Renames the temporary export file to its name, or removes it after a
  // failed write ("QEV0732E" when the rename fails).
  void InstallExportFile();
};

#endif
