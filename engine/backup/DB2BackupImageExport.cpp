// The export driver of DB2BackupImage: reads the image once per pass,
// stages and decodes the pages of one table, completes its LONG VARCHAR and
// LOB values from the staged pages of those objects and hands the table
// description and each row to the export file; and writes a table's LOB
// object for row reconstruction.
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupObject.h"
#include "backup/ExceptionExtract.h"
#include "backup/ExportFile.h"
#include "backup/ExportHelpers.h"
#include "backup/ObjectTableRecord.h"
#include "backup/SLFLocator.h"
#include "backup/TableExportData.h"
#include "db2access/DB2TablePage.h"
#include "db2access/RowFormat.h"
#include "foundation/BoundLogger.h"
#include "foundation/CleanVectorP.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2BackupImageExport);

namespace {

// Object types of the table data in an image.
constexpr unsigned char kSmsData = 0, kSmsLongField = 2, kDmsPages = 12, kSmsLob = 16;
// Record types of a data page that hold no row of their own: control
// records, and pointers to a row moved into an overflow record (the row is
// taken where its overflow record stands).
constexpr unsigned kControlRecord = 1, kPointerRecord = 2;
constexpr uint32_t kLOBBlock = 1024;
constexpr size_t kCopyBuffer = 64 * 1024;

// Values and locators of one row, deleted with it.
template <class T>
struct OwnedVector {
  std::vector<T*> v;
  OwnedVector() = default;
  OwnedVector(const OwnedVector&) = delete;
  OwnedVector& operator=(const OwnedVector&) = delete;
  ~OwnedVector() { CleanVectorP(v); }
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

void SetNull(SFieldValue* v) {
  v->bNULL = true;
  v->apValue.release();
  v->pchValue = nullptr;
  v->nSize = 0;
}

std::string Number(uint64_t n) { return std::to_string(n); }

bool IsLossKey(const std::string& key) { return key == "QEV0760E" || key == "QEV0761E"; }

}  // namespace

// ------------------------------------------------------------ tables

size_t DB2BackupImage::Extract(std::vector<SIDTableObject> tables, const char* exportPath, const char* exportFormat,
                               const char* workDir) {
  BoundLogger bl("DB2BackupImage::Extract", "%p(%zu tables, exportPath=\"%s\", exportFormat=\"%s\", workDir=\"%s\")",
                 static_cast<void*>(this), tables.size(), exportPath ? exportPath : "",
                 exportFormat ? exportFormat : "", workDir ? workDir : "");
  m_strWorkDir = workDir != nullptr && *workDir != '\0' ? workDir : ".";
  m_strExportFormat = exportFormat != nullptr ? exportFormat : "";
  const std::string path = exportPath != nullptr ? exportPath : "";
  // Rows a table could not give are reported once all tables are out, so
  // that a damaged row in one table does not cost the tables behind it.
  std::unique_ptr<Exception> loss;
  for (const SIDTableObject& table : tables) {
    try {
      Extract(table, path);
    } catch (Exception& e) {
      if (!IsLossKey(e.GetKey())) throw;
      if (!loss) loss = std::make_unique<Exception>(e);
    }
  }
  if (loss) throw Exception(*loss);
  return tables.size();
}

void DB2BackupImage::Extract(SIDTableObject table, const std::string& exportPath) {
  BoundLogger bl("DB2BackupImage::Extract", "%p(table %hu.%hu, exportPath=\"%s\")", static_cast<void*>(this),
                 table.nSourceTablespaceId, table.nSourceTableId, exportPath.c_str());
  TableExportData data(std::move(table), exportPath, m_strExportFormat);
  try {
    PrepareToExport(data);
    ReadExportData(data);
    WriteExportData(data);
    FinalizeExport();
    data.FlushExportFile();
  } catch (Exception& e) {
    FinalizeExport();
    throw Exception(e);
  } catch (...) {
    FinalizeExport();
    throw;
  }
  uint32_t firstPage = 0;
  const uint32_t missing = data.GetMissingDataPages(firstPage);
  const std::string file = data.GetExportFileObject() != nullptr ? data.GetExportFileObject()->GetPath() : "";
  if (missing != 0)
    throw Exception("QEV0761E", data.GetTID(), data.GetFID())
        .AddParm(Number(missing))
        .AddParm(Number(firstPage))
        .AddParm(file)
        .AddParm(Number(data.GetRowsLeftOut()));
  if (data.GetRowsLeftOut() != 0)
    throw Exception("QEV0760E", data.GetTID(), data.GetFID())
        .AddParm(Number(data.GetRowsLeftOut()))
        .AddParm(Number(data.GetFirstRIDLeftOut()))
        .AddParm(file);
}

// ------------------------------------------------------------ passes

namespace {

// What the passes over the image share for one table.
struct SExportPass {
  DB2BackupImage& image;
  TableExportData& data;
  bool found = false;
  uint32_t dataPageSize = 0;
  uint32_t longPageSize = 0;
};

void StageLOBPage(SExportPass& x, const char* bytes, uint32_t size, uint32_t n) {
  x.image.CreateECacheDir(ectLOB);
  x.image.WriteCachePage(ectLOB, bytes, size, n);
  x.data.AddCLobPage(n);
  x.data.SetLOBPageSize(static_cast<uint16_t>(size));
}

void StageLongFieldPage(SExportPass& x, const char* bytes, uint32_t size, uint32_t n) {
  x.image.CreateECacheDir(ectLongField);
  x.image.WriteCachePage(ectLongField, bytes, size, n);
  x.data.SetLFPageSize(size);
}

// The page that holds the table description becomes the null page; the
// export file writes its table header.
void LoadNullPage(SExportPass& x, const char* bytes, uint32_t size, uint32_t n) {
  TableExportData& d = x.data;
  if (!d.SetNullPage(bytes, size)) throw Exception("QEV0245E", static_cast<int>(n), static_cast<int>(size));
  d.AddTable();
  x.found = true;
}

// A data page of the table: finds the table description on the way, then
// stages the page or decodes it at once.
void DataPageStep(SExportPass& x, const char* bytes, uint32_t size, uint32_t n, DB2TablePage& page) {
  TableExportData& d = x.data;
  const bool dms = d.GetType() == TableExportData::tsDMS;
  if (!d.IsNullPage()) {
    if (d.IsNullDatPage(n)) {
      d.SetPageSize(size);
      if (dms && !VerifyDAT0againstOTR(page, ObjectTableRecord(d.GetOTR(), d.GetOTRLength())))
        throw Exception("QEV0244E");
      if (!d.CheckPointerRec(page)) {
        LoadNullPage(x, bytes, size, n);
      } else if (d.DatPageInCache(d.GetNullDatPage())) {
        uint32_t length = 0;
        std::unique_ptr<char[]> staged = x.image.ReadCachePage(ectData, d.GetNullDatPage(), length);
        LoadNullPage(x, staged.get(), length, d.GetNullDatPage());
      }
    } else if (n == d.GetNullDatPage()) {
      LoadNullPage(x, bytes, size, n);
    }
  }
  if (d.IsCacheDATPages()) {
    x.image.CreateECacheDir(ectData);
    x.image.WriteCachePage(ectData, bytes, size, n);
    d.AddCDatPage(n);
  } else {
    x.image.ProcessExportPages(d, bytes, size, n, true);
  }
}

// One object of an SMS table space.
void SmsObject(SExportPass& x, DB2BackupObject& object) {
  TableExportData& d = x.data;
  if (object.GetTID() != d.GetTID() || object.GetFID() != d.GetFID()) return;
  const unsigned char type = object.GetType();
  if (type != kSmsData && type != kSmsLongField && type != kSmsLob) return;
  const ObjectPages pages = PagesOf(x.image, object);
  for (uint32_t i = 0; i < pages.count; ++i) {
    const char* bytes = pages.Page(i);
    const uint32_t n = pages.first + i;
    if (type == kSmsLongField) {
      d.SetLF(true);
      StageLongFieldPage(x, bytes, pages.pageSize, n);
    } else if (type == kSmsLob) {
      d.SetLOB(true);
      StageLOBPage(x, bytes, pages.pageSize, n);
    } else {
      // A page that is no data page is not one of the table's data pages;
      // one that should have been is missed by the page count. A page of
      // zero bytes is a hole of the file, which never held that page.
      if (std::any_of(bytes, bytes + pages.pageSize, [](char b) { return b != 0; })) d.NoteHeldPage(n);
      DB2TablePage page;
      if (page.Open(bytes, static_cast<unsigned short>(pages.pageSize))) DataPageStep(x, bytes, pages.pageSize, n, page);
    }
  }
}

// The pages of a DMS table space, in the given pass.
void DmsObject(SExportPass& x, DB2BackupObject& object, int pass, uint32_t seed) {
  TableExportData& d = x.data;
  if (object.GetType() != kDmsPages) return;
  const uint16_t tid = object.GetTID();
  const bool longSpace = d.IsExtLONG() && tid == d.GetLONGTID() && tid != d.GetTID();
  if (!longSpace && tid != d.GetTID()) return;
  const ObjectPages pages = PagesOf(x.image, object);
  (longSpace ? x.longPageSize : x.dataPageSize) = pages.pageSize;
  for (uint32_t i = 0; i < pages.count; ++i) {
    const char* bytes = pages.Page(i);
    const uint32_t n = pages.first + i;
    const uint32_t size = pages.pageSize;
    if (longSpace) {
      if (pass == 2) {
        if (IsSystemPage(bytes, size, n, seed)) StageLongFieldPage(x, bytes, size, n);
      } else if (pass == 3) {
        if (d.GetLF() && d.IsLfPage(n)) StageLongFieldPage(x, bytes, size, n);
        if (d.GetLOB() && d.IsLobPage(n)) StageLOBPage(x, bytes, size, n);
      }
    } else if (pass == 1) {
      if (IsSystemPage(bytes, size, n, seed)) x.image.WriteCachePage(ectData, bytes, size, n);
    } else if (pass == 2) {
      if (!d.IsExtLONG() && d.GetLF() && d.IsLfPage(n)) StageLongFieldPage(x, bytes, size, n);
      if (!d.IsExtLONG() && d.GetLOB() && d.IsLobPage(n)) StageLOBPage(x, bytes, size, n);
      if (d.IsDatPage(n)) {
        DB2TablePage page;
        if (page.Open(bytes, static_cast<unsigned short>(size))) DataPageStep(x, bytes, size, n, page);
      }
    }
  }
}

}  // namespace

void DB2BackupImage::ReadExportData(TableExportData& data) {
  BoundLogger bl("DB2BackupImage::ReadExportData", "%p(table %hu.%hu)", static_cast<void*>(this), data.GetTID(),
                 data.GetFID());
  SExportPass x{*this, data};
  const bool dms = data.GetType() == TableExportData::tsDMS;
  int lastPass = dms ? 2 : 1;
  for (int pass = 1; pass <= lastPass; ++pass) {
    if (dms) CreateECacheDir(ectData);
    WalkImage(*this, true, [&](DB2BackupObject& object, uint32_t seed) {
      if (dms)
        DmsObject(x, object, pass, seed);
      else
        SmsObject(x, object);
      return true;
    });
    bl("pass %d done, %llu pages staged", pass, static_cast<unsigned long long>(GetStagedPageCount()));
    if (dms && pass == 1) {
      // No page of the table space: the table cannot be in the image.
      if (x.dataPageSize == 0) break;
      LoadEMPPages(data, x.dataPageSize);
      data.SetPageSize(x.dataPageSize);
      if (data.IsExtLONG()) {
        CreateECacheDir(ectLongField);
        lastPass = 3;
      }
    } else if (dms && pass == 2 && data.IsExtLONG()) {
      if (x.longPageSize == 0) throw Exception("QEV0230E", static_cast<int>(data.GetLONGTID()));
      LoadLONGEMPPages(data, x.longPageSize, true);
      LoadLONGEMPPages(data, x.longPageSize, false);
    }
  }
  if (!x.found) throw Exception("QEV0246E", data.GetTID(), data.GetFID());
}

bool DB2BackupImage::WriteExportData(TableExportData& data) {
  BoundLogger bl("DB2BackupImage::WriteExportData", "%p(table %hu.%hu)", static_cast<void*>(this), data.GetTID(),
                 data.GetFID());
  if (!data.GetLF() && !data.GetLOB()) {
    bl.SetValue_bool(true);
    return true;
  }
  if (data.GetLOB()) {
    GenerateExportLOBFile(data);
    const std::string path = m_strLOBCacheDir + "/lbfile";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw Exception("QEV0243E", path.c_str());
    data.SetLOBFile(f);
  }
  ProcessExportPages(data, nullptr, 0, 0, false);
  data.CloseLOBFile();
  bl.SetValue_bool(true);
  return true;
}

// ------------------------------------------------------------ rows

namespace {

// Writes a LOB value of the row into its value file, whose name then
// stands in the value; false when the descriptor is damaged or names bytes
// beyond the LOB object.
bool WriteLOBValue(TableExportData& d, const std::string& dir, SFieldValue* v, unsigned column) {
  char name[32];
  std::snprintf(name, sizeof name, "[%u].lob", column);
  const std::string path = dir + "/" + name;
  std::vector<SLOBSegment> segments;
  if (!LOBSegments(v->pchValue, v->pchValue != nullptr ? v->nSize : 0, segments)) return false;
  FILE* lob = d.GetLOBFile();
  if (lob == nullptr) throw Exception("QEV0243E", (dir + "/lbfile").c_str());
  OwnedFile out(std::fopen(path.c_str(), "wb"));
  if (!out) throw Exception("QEV0243E", path.c_str());
  std::vector<char> buffer(kCopyBuffer);
  for (const SLOBSegment& s : segments) {
    if (fseeko(lob, static_cast<off_t>(uint64_t{s.nBlock} * kLOBBlock), SEEK_SET) != 0) return false;
    for (uint32_t left = s.nLength; left > 0;) {
      const size_t n = std::min<size_t>(left, buffer.size());
      if (std::fread(buffer.data(), 1, n, lob) != n) return false;
      WritePageToFile(buffer.data(), out.get(), static_cast<uint32_t>(n), path.c_str());
      left -= static_cast<uint32_t>(n);
    }
  }
  if (std::fclose(out.release()) != 0) throw Exception("QEV0243E", path.c_str());
  std::memcpy(v->Allocate(path.size() + 1), path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool DB2BackupImage::FillExportLongData(TableExportData& data, SLFLocator* locator, SFieldValue* value) {
  if (locator == nullptr || value == nullptr) return false;
  if (locator->bNULL) {
    SetNull(value);
    return true;
  }
  value->bNULL = false;
  // The length was checked against the longest value before this buffer.
  const uint32_t length = locator->nLength;
  if (length > c_nMaxLongFieldLength) return false;
  const uint32_t pageSize = data.GetLFPageSize();
  if (pageSize == 0) return false;
  value->nSize = static_cast<unsigned short>(length);
  char* out = value->Allocate(size_t{length} + 1);
  const uint64_t at = uint64_t{locator->nPosition} * 512;
  uint64_t logical = at / pageSize;
  uint32_t offset = static_cast<uint32_t>(at % pageSize);
  uint32_t copied = 0;
  while (copied < length) {
    if (logical > UINT32_MAX) return false;
    uint32_t size = 0;
    std::unique_ptr<char[]> page;
    try {
      page = ReadCachePage(ectLongField, data.GetCLfPage(static_cast<uint32_t>(logical)), size);
    } catch (Exception& e) {
      Reg.Write("FillExportLongData: %s\n", e.GetErrorMessage());
      return false;
    }
    if (size != pageSize) return false;
    const uint32_t n = std::min(length - copied, pageSize - offset);
    std::memcpy(out + copied, page.get() + offset, n);
    copied += n;
    offset = 0;
    ++logical;
  }
  out[length] = '\0';
  return true;
}

namespace {

// Completes the LONG VARCHAR and LOB values of a decoded row; false when
// the row's long descriptors are damaged.
bool CompleteLongValues(DB2BackupImage& image, TableExportData& d, std::vector<SFieldValue*>& row) {
  if (!d.GetLF() && !d.GetLOB()) return true;
  OwnedVector<SLFLocator> locators;
  if (d.GetLF() && ProcessLFLocator(row, locators.v) != 0) return false;
  size_t next = 0;
  for (size_t c = 0; c < row.size(); ++c) {
    const uint16_t column = static_cast<uint16_t>(c);
    if (IsLongColumnType(d.GetTDESC(), column, 1)) {
      if (next >= locators.v.size()) return false;
      if (!image.FillExportLongData(d, locators.v[next++], row[c])) throw Exception("QEV0242E");
    } else if (IsLongColumnType(d.GetTDESC(), column, 2)) {
      if (row[c]->bNULL)
        SetNull(row[c]);
      else if (!WriteLOBValue(d, image.GetLOBCacheDir(), row[c], column))
        return false;
    }
  }
  return true;
}

// The rows of one data page, in slot order, to the export file.
void DecodeExportPage(DB2BackupImage& image, TableExportData& d, DB2TablePage& page, uint32_t n) {
  const SQLD_TDESCREC* tdesc = d.GetTDESC();
  const auto* columns = reinterpret_cast<const SQLD_COLUMN*>(tdesc + 1);
  const uint32_t logical = d.GetDatPage(n);
  d.NoteDecodedPage(logical);
  const uint32_t slots = page.GetSlotCount();
  for (uint32_t j = 0; j < slots; ++j) {
    if (d.IsNullDatPage(n) && j < 4)
      j = 4;
    else if (n == d.GetNullDatPage() && j == d.GetNullDatSlot())
      ++j;
    else if (logical % 500 == 0 && j == 0)
      j = 1;
    if (j >= slots) break;
    const unsigned short size = page.GetSlotSize(static_cast<unsigned short>(j));
    if (size == 0) continue;
    const char* record = page.GetSlotImage(static_cast<unsigned short>(j));
    const unsigned type = static_cast<unsigned char>(record[0]) & 0x0F;
    if (type == kControlRecord || type == kPointerRecord) continue;
    OwnedVector<SFieldValue> row;
    if (!ParseSlot(tdesc->numColumns, columns, record, size, row.v) || !CompleteLongValues(image, d, row.v)) {
      d.NoteRowLeftOut(n, j);
      continue;
    }
    try {
      d.AddData(row.v);
    } catch (Exception& e) {
      // A value that cannot be written in its column costs its row only.
      if (!ExportFile::IsValueError(e.GetKey())) throw;
      Reg.Write("DecodeExportPage: %s\n", e.GetErrorMessage());
      d.NoteRowLeftOut(n, j);
    }
  }
}

}  // namespace

void DB2BackupImage::ProcessExportPages(TableExportData& data, const char* bytes, uint32_t length,
                                        uint32_t pageNumber, bool direct) {
  BoundLogger bl("DB2BackupImage::ProcessExportPages", "%p(page %u, length %u, direct %d)", static_cast<void*>(this),
                 pageNumber, length, direct ? 1 : 0);
  data.SortCDatPages();
  for (size_t i = 0; i < data.GetCDatPageCount(); ++i) {
    const uint32_t n = data.GetCDatPage(i);
    // The pages staged are decoded, as far as they belong to the table's
    // page count; pages missing from them are counted afterwards.
    if (!direct && data.GetDatPage(n) >= data.GetDatPageCount()) continue;
    DB2TablePage page;
    ReadCachePage(ectData, page, n);
    DecodeExportPage(*this, data, page, n);
  }
  if (direct) {
    DB2TablePage page;
    if (bytes == nullptr || length == 0 || length > 0xFFFF ||
        !page.Open(bytes, static_cast<unsigned short>(length)))
      throw Exception("QEV0241E", static_cast<int>(pageNumber), static_cast<int>(length));
    DecodeExportPage(*this, data, page, pageNumber);
  }
  data.ClearCDatPages();
}

void DB2BackupImage::GenerateExportLOBFile(TableExportData& data) {
  BoundLogger bl("DB2BackupImage::GenerateExportLOBFile", "%p(table %hu.%hu)", static_cast<void*>(this),
                 data.GetTID(), data.GetFID());
  CreateECacheDir(ectLOB);
  const std::string path = m_strLOBCacheDir + "/lbfile";
  OwnedFile f(std::fopen(path.c_str(), "wb"));
  if (!f) throw Exception("QEV0243E", path.c_str());
  data.SortCLobPages();
  const uint32_t count = data.GetCLobPageCount();
  const uint32_t pageSize = data.GetLOBPageSize();
  std::vector<char> page;
  try {
    page.assign(pageSize, '\0');
  } catch (const std::bad_alloc&) {
    throw Exception("QEV0187E");
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Logical LOB page i lies at byte i * page size; a page the image did
    // not hold reads as zeros.
    std::fill(page.begin(), page.end(), '\0');
    if (data.LobPageInCache(i)) {
      uint32_t length = 0;
      std::unique_ptr<char[]> staged = ReadCachePage(ectLOB, data.GetCLobPage(i), length);
      std::memcpy(page.data(), staged.get(), std::min(length, pageSize));
    }
    WritePageToFile(page.data(), f.get(), pageSize, path.c_str());
  }
  if (std::fclose(f.release()) != 0) throw Exception("QEV0243E", path.c_str());
  bl("%u LOB pages of %u bytes", count, pageSize);
}

// ------------------------------------------------------------ LOB image

uint64_t DB2BackupImage::WriteLOBImage(unsigned short tid, unsigned short fid, FILE* out) {
  BoundLogger bl("DB2BackupImage::WriteLOBImage", "%p(tid=%hu, fid=%hu)", static_cast<void*>(this), tid, fid);
  Reg.Write("Writing LOB data for TID = %hd, FID = %hd\n", tid, fid);
  const STbsEntry* block = GetTablespaceInfo(tid);
  if (block == nullptr) throw Exception("QEV0230E", static_cast<int>(tid));
  const bool dms = block->IsDMS();
  const uint32_t extentSize = block->GetExtentSize();
  m_strWorkDir.assign(1, '.');
  ConstructECacheDirs();
  uint64_t total = 0;
  try {
    PageMap lobMap;
    uint32_t pageSize = 0;
    const int passes = dms ? 2 : 1;
    // Writes bytes at a place of the output; false when that fails.
    auto put = [&](const char* bytes, uint64_t at, uint32_t size) {
      if (out == nullptr || fseeko(out, static_cast<off_t>(at), SEEK_SET) != 0 ||
          std::fwrite(bytes, 1, size, out) != size)
        return false;
      total += size;
      return true;
    };
    for (int pass = 1; pass <= passes; ++pass) {
      if (dms) CreateECacheDir(ectData);
      const bool whole = WalkImage(*this, false, [&](DB2BackupObject& object, uint32_t seed) {
        if (object.GetTID() != tid) return true;
        if (dms && object.GetType() == kDmsPages) {
          const ObjectPages pages = PagesOf(*this, object);
          pageSize = pages.pageSize;
          for (uint32_t i = 0; i < pages.count; ++i) {
            const uint32_t n = pages.first + i;
            if (pass == 1) {
              if (IsSystemPage(pages.Page(i), pageSize, n, seed)) WriteCachePage(ectData, pages.Page(i), pageSize, n);
              continue;
            }
            auto logical = lobMap.find(n);
            if (logical != lobMap.end() && !put(pages.Page(i), uint64_t{logical->second} * pageSize, pageSize))
              return false;
          }
        } else if (!dms && object.GetType() == kSmsLob && object.GetFID() == fid) {
          const ObjectPages pages = PagesOf(*this, object);
          if (!put(pages.data, uint64_t{pages.first} * pages.pageSize, pages.count * pages.pageSize)) return false;
        }
        return true;
      });
      if (!whole) break;
      if (dms && pass == 1) {
        if (pageSize == 0) break;
        LoadEMPPages(pageSize, extentSize, tid, fid, nullptr, nullptr, &lobMap);
      }
    }
  } catch (...) {
    FinalizeExport();
    throw;
  }
  FinalizeExport();
  bl("%llu bytes written", static_cast<unsigned long long>(total));
  return total;
}
