/*
 * Maps the pages of a table's objects onto per-object files striped across the containers of its
 * table space. Open builds m_Containers, one array of file entries per container number, and
 * FileOpen opens those the object flags call for. Reads and writes turn an object page into a
 * container and a file page through RelativePage, then seek and transfer one page. A write first
 * runs PrepareWrite, which raises the object's flag and makes its files writable, then stamps the
 * header and ends in WriteAt. The geometry comes from the base class, so Table::Open has to
 * succeed before pages can be addressed.
 */
#include "db2access/DB2SMSTable.h"

#include <fcntl.h>
#include <sqlutil.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db2access/Tablespace.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"

namespace {

// Indexed by EFile, so the order must match the enum. An enum value added before eFileCount
// without a suffix here would leave a null pointer that FileName hands to the formatter.
const char* const kSuffix[DB2SMSTable::eFileCount] = {".DAT", ".INX", ".LF", ".LBA", ".LB"};

}  // namespace

DB2SMSTable::DB2SMSTable() = default;

// The map holds raw arrays made with new[], which its own destructor would not free.
DB2SMSTable::~DB2SMSTable() { FreeContainers(); }

void DB2SMSTable::CloseFiles() {
  for (auto& [number, files] : m_Containers)
    for (int f = 0; f < eFileCount; ++f) files[f].CloseFile();
}

void DB2SMSTable::FreeContainers() {
  CloseFiles();
  for (auto& [number, files] : m_Containers) delete[] files;
  m_Containers.clear();
}

void DB2SMSTable::Reset() {
  FreeContainers();
  Table::Reset();
}

void DB2SMSTable::Dump(Registrator& reg) const { Table::Dump(reg); }

// Keeps the container entries with their paths, unlike Reset, so that FileOpen can work from them
// again without a new Open.
bool DB2SMSTable::Close() {
  CloseFiles();
  return true;
}

// The number is padded to five digits, which also suffice for the largest fid, 65535, so the name
// fits the buffer with its suffix.
std::string DB2SMSTable::FileName(const std::string& directory, unsigned short fid, EFile file) {
  char name[32];
  std::snprintf(name, sizeof name, "/SQL%05u%s", static_cast<unsigned>(fid), kSuffix[file]);
  return directory + name;
}

// The base class lookup runs only while the owner or the name is still empty; a table already
// named costs nothing here.
bool DB2SMSTable::GetTableName() {
  if (!m_strOwner.isEmpty() && !m_strName.isEmpty()) return true;
  return Table::GetTableName();
}

// Appends the path of the data file in each container, in order of container number, and leaves
// what the vector already holds. The entries must exist, so this throws before a successful Open
// has filled them.
void DB2SMSTable::GetTableContainersPath(std::vector<std::string>& paths) {
  if (m_Containers.empty()) throw Exception("QEV0162E");
  for (auto& [number, files] : m_Containers) paths.push_back(files[eData].strPath);
}

// Reports just the table's own table space, with its ID narrowed to 16 bits.
void DB2SMSTable::CheckSplitAcross(std::vector<unsigned short>& tablespaces) {
  tablespaces.push_back(static_cast<unsigned short>(GetTID()));
}

// Entries of an earlier table are dropped first, so the object can be opened again for another
// fid. A failure part way leaves the containers entered so far in the map; the next Open, Reset or
// the destructor frees them.
bool DB2SMSTable::Open(Tablespace* tablespace, unsigned short fid) {
  BoundLogger bl("DB2SMSTable::Open", "%p(Tablespace* pTbs=%p, unsigned short nFID=%d)", static_cast<void*>(this),
                 static_cast<void*>(tablespace), fid);
  FreeContainers();
  if (!Table::Open(tablespace, fid)) {
    bl.SetValue_bool(false);
    return false;
  }
  const int n = tablespace->GetContainers();
  for (int i = 0; i < n; ++i) {
    SQLB_TBSCONTQRY_DATA* description = tablespace->GetContainer(static_cast<unsigned short>(i));
    if (description == nullptr) {
      bl.SetValue_bool(false);
      return false;
    }
    std::string directory;
    // The name is a fixed array that may be filled to its last byte without a NUL, hence the
    // bounded length. It arrives in the database's code page and has to be converted before it can
    // serve as a path.
    ConverterManager::convertString(ConverterManager::DATABASE, ConverterManager::CONSOLE,
                                    std::string(description->name, strnlen(description->name, sizeof description->name)),
                                    directory);
    // A container that names no directory would put the table's files at
    // the file system's root.
    if (directory.empty()) {
      bl.SetValue_bool(false);
      return false;
    }
    EnterContainer(static_cast<unsigned short>(i), directory, false, description);
  }
  // A table space that yields no container counts as a failure, since FileOpen alone would loop
  // over nothing and return true.
  const bool result = !m_Containers.empty() && FileOpen();
  bl.SetValue_bool(result);
  return result;
}

// Replaces the entry of this container number if there is one, closing its files before the array
// is freed. With baseName the suffix is appended to the given path as it stands; otherwise the
// name is built from m_nFID, which must be set by then. The map owns the new array, but the
// description is kept as a pointer and not copied.
void DB2SMSTable::EnterContainer(unsigned short number, const std::string& directoryOrBase, bool baseName,
                                 SQLB_TBSCONTQRY_DATA* description) {
  STableContainer*& slot = m_Containers[number];
  if (slot != nullptr) {
    for (int f = 0; f < eFileCount; ++f) slot[f].CloseFile();
    delete[] slot;
  }
  slot = new STableContainer[eFileCount];
  for (int f = 0; f < eFileCount; ++f) {
    slot[f].strPath = baseName ? directoryOrBase + kSuffix[f] : FileName(directoryOrBase, m_nFID, static_cast<EFile>(f));
    slot[f].pContainer = description;
    slot[f].nBaseOffset = 0;
    slot[f].nReserved = 0;
    Reg.Write("Tablespace path: %s after\n", slot[f].strPath.c_str());
  }
}

// The two LOB files share one flag because LOB data and its allocation pages are opened together.
bool DB2SMSTable::ShouldBeOpen(EFile file) const {
  switch (file) {
    case eData: return true;
    case eIndex: return m_bIndex;
    case eLongField: return m_bLF;
    case eLobAlloc:
    case eLob: return m_bLOB;
    default: return false;
  }
}

// A file already open with sufficient access is left alone, so callers may ask before every write.
// A read-only stream is closed and reopened with "r+b", which keeps the contents where "w+b"
// through fopen would truncate them.
bool DB2SMSTable::OpenFile(STableContainer& entry, bool forWrite, bool create) {
  if (entry.pFile != nullptr && (entry.bWritable || !forWrite)) return true;
  if (entry.pFile != nullptr) entry.CloseFile();
  if (FileExists(entry.strPath.c_str())) {
    entry.pFile = std::fopen(entry.strPath.c_str(), forWrite ? "r+b" : "rb");
  } else if (create) {
    // Only a write creates a file, and never over one that appeared since.
    const int fd = ::open(entry.strPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
    if (fd >= 0) {
      entry.pFile = fdopen(fd, "w+b");
      if (entry.pFile == nullptr) ::close(fd);
    }
  } else {
    // Gives the error message below a reason, as no system call has failed on this path.
    errno = ENOENT;
  }
  if (entry.pFile == nullptr) {
    SetError(ExceptionFileSystem(entry.strPath.c_str(), errno).GetErrorMessage());
    return false;
  }
  entry.bWritable = forWrite;
  return true;
}

bool DB2SMSTable::FileOpen() {
  BoundLogger bl("DB2SMSTable::FileOpen", "%p(void)", static_cast<void*>(this));
  for (auto& [number, files] : m_Containers) {
    for (int f = 0; f < eFileCount; ++f) {
      const EFile file = static_cast<EFile>(f);
      // Skipping files that are already open makes a repeated call harmless to their streams. On
      // failure, files opened earlier in the loop stay open until CloseFiles.
      if (!ShouldBeOpen(file) || files[f].pFile != nullptr) continue;
      // A reopened table keeps writing the objects it has written.
      const bool written = file != eData || !IsLive();
      if (!OpenFile(files[f], written, written)) {
        bl.SetValue_bool(false);
        return false;
      }
    }
  }
  bl.SetValue_bool(true);
  return true;
}

// The flag is raised before the files are opened and stays raised if that fails, so a later
// FileOpen includes the object. The file is prepared in every container, not just the one that
// will receive the page. A live table's data file must already exist; the other objects' files may
// be created.
bool DB2SMSTable::PrepareWrite(EFile file) {
  switch (file) {
    case eIndex: m_bIndex = true; break;
    case eLongField: m_bLF = true; break;
    case eLobAlloc:
    case eLob: m_bLOB = true; break;
    default: break;
  }
  for (auto& [number, files] : m_Containers) {
    if (file == eLobAlloc || file == eLob) {
      if (!OpenFile(files[eLobAlloc], true, true) || !OpenFile(files[eLob], true, true)) return false;
    } else if (!OpenFile(files[file], true, file != eData || !IsLive())) {
      return false;
    }
  }
  return true;
}

// Extents go round the containers, starting at one chosen by the fid so that different tables
// begin in different places. With E = 32, n = 3 and m_nFID = 4, object page 100 lies in extent 3:
// the container is (4 + 3) % 3 = 1 and the file page 3 / 3 * 32 + 100 % 32 = 36. A zero extent
// size or container count is refused because both are divisors.
bool DB2SMSTable::RelativePage(uint32_t objectPage, uint32_t& container, uint32_t& filePage) {
  const uint32_t E = GetExtentSize();
  const uint32_t n = GetContainers();
  if (E == 0 || n == 0) return false;
  const uint32_t extent = objectPage / E;
  container = static_cast<uint32_t>((uint64_t{m_nFID} + extent) % n);
  filePage = extent / n * E + objectPage % E;
  return true;
}

// Opens nothing itself: a page whose file is not open yet gives false.
bool DB2SMSTable::ReadObject(EFile file, uint32_t objectPage, DB2Page& page) {
  uint32_t container = 0, filePage = 0;
  const int pageSize = GetPageSize();
  if (pageSize <= 0 || !RelativePage(objectPage, container, filePage)) return false;
  auto it = m_Containers.find(static_cast<unsigned short>(container));
  if (container > 0xFFFF || it == m_Containers.end() || it->second[file].pFile == nullptr) return false;
  STableContainer& entry = it->second[file];
  // Computed in 64 bits, since page 1048576 of 4096 bytes already starts at 4 GiB, beyond a 32-bit
  // offset.
  const int64_t position = int64_t{filePage} * pageSize + entry.nBaseOffset;
  if (fseeko(entry.pFile, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  return page.Open(entry.pFile, static_cast<unsigned int>(pageSize));
}

bool DB2SMSTable::ReadDatPage(DB2TablePage& page, uint32_t objectPage) { return ReadObject(eData, objectPage, page); }

// Changes the caller's page in place. The seed replaces the signature when it is nonzero or
// alwaysSeed is set; otherwise a zero seed leaves the signature the page came with.
bool DB2SMSTable::StampHeader(DB2Page& page, bool lsnFlag, bool alwaysSeed) {
  SQLB_PAGE_HEAD* header = page.GetHeader();
  if (header == nullptr) return false;
  header->objectId = m_nFID;
  header->poolId = static_cast<uint32_t>(GetTID());
  header->pageLSN = lsnFlag ? ToLSN(1) : m_LoadLSN;
  const uint32_t seed = GetDBSeed();
  if (alwaysSeed || seed != 0) header->signature = seed;
  header->poolPageNum = header->objectPageNum;
  return true;
}

bool DB2SMSTable::WriteAt(EFile file, uint32_t objectPage, uint32_t byteInPage, DB2Page& page) {
  uint32_t container = 0, filePage = 0;
  const int pageSize = GetPageSize();
  if (pageSize <= 0 || !RelativePage(objectPage, container, filePage)) return false;
  auto it = m_Containers.find(static_cast<unsigned short>(container));
  if (it == m_Containers.end()) return false;
  STableContainer& entry = it->second[file];
  // Normally PrepareWrite has done this and the call returns at once. The seek that follows is
  // also what C requires between reading and writing on one update stream.
  if (!OpenFile(entry, true, file != eData || !IsLive())) return false;
  const int64_t position = int64_t{filePage} * pageSize + byteInPage + entry.nBaseOffset;
  if (fseeko(entry.pFile, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  // A write that the file system refuses is reported by this write, not
  // lost in a later close.
  return page.Write(entry.pFile) && std::fflush(entry.pFile) == 0;
}

bool DB2SMSTable::WriteDatPage(DB2TablePage& page, bool lsnFlag, bool clearIndex) {
  BoundLogger bl("DB2SMSTable::WriteDatPage", "%p(DB2TablePage& page, bool bLSN=%d, bool bClearIndex=%d)",
                 static_cast<void*>(this), lsnFlag, clearIndex);
  if (!PrepareWrite(eData) || !StampHeader(page, lsnFlag, true)) {
    bl.SetValue_bool(false);
    return false;
  }
  if (SQLD_TDIRREC* directory = page.GetTableDirectoryRecord()) {
    // Its state word at record byte 12, and the index mark at byte 6.
    char* record = reinterpret_cast<char*>(directory);
    // The state word takes bytes 12 to 15, so a shorter record is left untouched. Copying with
    // memcpy avoids assuming that the record is aligned.
    if (directory->rec_hdr.rec_length >= 16) {
      const uint32_t state = 3;
      std::memcpy(record + 12, &state, sizeof state);
      if (clearIndex) {
        const uint16_t none = 0;
        std::memcpy(record + 6, &none, sizeof none);
      }
    }
  }
  const bool result = WriteAt(eData, page.GetObjectPageNumber(), 0, page);
  bl.SetValue_bool(result);
  return result;
}

bool DB2SMSTable::WriteInxPage(DB2Page& page, bool lsnFlag) {
  if (!PrepareWrite(eIndex) || !StampHeader(page, lsnFlag, false)) return false;
  // StampHeader has already returned false for a page without a header, so the pointer can be used
  // here.
  return WriteAt(eIndex, page.GetHeader()->objectPageNum, 0, page);
}

// The caller gives the page number because a page without a header is accepted here and written
// unstamped.
bool DB2SMSTable::WriteLfPage(DB2Page& page, uint32_t objectPage, bool lsnFlag) {
  if (!PrepareWrite(eLongField)) return false;
  if (page.GetHeader() != nullptr) StampHeader(page, lsnFlag, false);
  return WriteAt(eLongField, objectPage, 0, page);
}

bool DB2SMSTable::WriteLOBAPage(DB2Page& page, bool lsnFlag) {
  if (!PrepareWrite(eLobAlloc) || !StampHeader(page, lsnFlag, false)) return false;
  return WriteAt(eLobAlloc, page.GetHeader()->objectPageNum, 0, page);
}

// Blocks are 1024 bytes and the page is written without stamping. With 4096-byte pages there are 4
// blocks to a page, so block 10 goes to object page 2 at byte 2048. The lower bound on the page
// size keeps blocksPerPage from being zero.
bool DB2SMSTable::WriteLBPage(DB2Page& page, uint32_t block) {
  const int pageSize = GetPageSize();
  if (pageSize < 1024 || !PrepareWrite(eLob)) return false;
  const uint32_t blocksPerPage = static_cast<uint32_t>(pageSize) / 1024;
  return WriteAt(eLob, block / blocksPerPage, (block % blocksPerPage) * 1024, page);
}
