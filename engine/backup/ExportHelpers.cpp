/*
 * Finds and reads the pages of a table in a backup image. WalkImage opens the image and passes its
 * objects one after another to a callback, which can take an object's pages with PagesOf and tell
 * system pages apart with IsSystemPage. The Verify functions test pages and extent maps against
 * each other or the object table record, and such a map then turns object page numbers into pool
 * page numbers. ProcessLFLocator and LOBSegments decode where long values lie. Nothing is kept
 * between calls.
 */
#include "backup/ExportHelpers.h"

#include <cstring>
#include <string>

#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupObject.h"
#include "backup/ExceptionExtract.h"
#include "backup/ExtentMapPage.h"
#include "db2access/DB2TablePage.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(ExportHelpers);

namespace {

uint32_t Word(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The map page's first entry is the object's first page, and it was read
// from the object's anchor.
bool MapMatches(const DB2Page& emp, uint32_t a, uint32_t anchor, uint32_t page0) {
  const ExtentMapPage map(emp);
  return a == anchor && map.GetEntryCount() > 0 && map.GetEntry(0) == page0;
}

// LOB segments: the first is 1024 * 2^k bytes, each next one twice the one
// before while that stays within 64 MiB.
constexpr uint32_t kLOBBlock = 1024;
constexpr uint32_t kLOBMaxSegment = 64u << 20;
constexpr uint32_t kLOBDirectoryAt = 56;
constexpr uint32_t kLOBUnused = 0xFFFFFFFF;

uint32_t NextSegment(uint32_t size) { return size <= kLOBMaxSegment - 1 ? size * 2 : size; }

}  // namespace

bool VerifyOTagainstOTEMP(DB2TablePage& otPage, const DB2Page& otEmp, uint32_t extentSize) {
  if (!otPage.IsBPSPage() || extentSize == 0) return false;
  const uint32_t o = otPage.GetObjectPageNumber();
  const ExtentMapPage map(otEmp);
  // With extents of 32 pages, object page 70 lies in extent 2 at offset 6, so entry 2 must be this
  // page's pool number less 6.
  const uint32_t extent = o / extentSize;
  return extent < map.GetEntryCount() && map.GetEntry(extent) == otPage.GetPoolPageNumber() - o % extentSize;
}

bool VerifyDAT0againstOTR(DB2TablePage& page, const ObjectTableRecord& otr) {
  return page.IsBPSPage() && page.GetPoolPageNumber() == otr.GetDataPoolPage0();
}

bool VerifyDATEMPagainstOTR(const DB2Page& emp, const ObjectTableRecord& otr, uint32_t a) {
  return MapMatches(emp, a, otr.GetDataExtentAnchor(), otr.GetDataPoolPage0());
}

bool VerifyLFEMPagainstOTR(const DB2Page& emp, const ObjectTableRecord& otr, uint32_t a) {
  return MapMatches(emp, a, otr.GetLfExtentAnchor(), otr.GetLfPoolPage0());
}

bool VerifyLOBEMPagainstOTR(const DB2Page& emp, const ObjectTableRecord& otr, uint32_t a) {
  return MapMatches(emp, a, otr.GetLobExtentAnchor(), otr.GetLobPoolPage0());
}

uint32_t GetPoolPageNumber(uint32_t page, const DB2Page& emp, uint32_t extentSize) {
  if (extentSize == 0) return UINT32_MAX;
  const ExtentMapPage map(emp);
  const uint32_t extent = page / extentSize;
  if (extent >= map.GetEntryCount()) return UINT32_MAX;
  return map.GetEntry(extent) + page - extent * extentSize;
}

void GetPoolPageNumbers(const DB2Page* emp, uint32_t extentSize, uint32_t unused, std::vector<uint32_t>& pages) {
  (void)unused;
  pages.clear();
  if (emp == nullptr || extentSize == 0) return;
  const ExtentMapPage map(*emp);
  // Pages come in object order: with extents of 32, pages[70] is entry 2 plus 6, the number
  // GetPoolPageNumber gives. Whole extents are listed, however many pages the object uses.
  for (uint32_t k = 0; k < map.GetEntryCount(); ++k)
    for (uint32_t j = 0; j < extentSize; ++j) pages.push_back(map.GetEntry(k) + j);
}

int ProcessLFLocator(std::vector<SFieldValue*>& row, std::vector<SLFLocator*>& locators) {
  int damaged = 0;
  for (size_t c = 0; c < row.size(); ++c) {
    const SFieldValue* v = row[c];
    if (v == nullptr || (v->Field.type != 260 && v->Field.type != 514)) continue;
    // One locator per long column, NULL or not, keeps the list in step with those columns. It is
    // appended to what the list holds and not freed here.
    auto* locator = new SLFLocator;
    locators.push_back(locator);
    if (v->bNULL) {
      locator->bNULL = true;
      continue;
    }
    // Twelve bytes reach the end of the word at 8. A bad descriptor is passed on as NULL; the
    // column of the first one, counted from 1, is returned, and later columns are still decoded.
    if (v->pchValue == nullptr || v->nSize < 12 || Word(v->pchValue) > c_nMaxLongFieldLength) {
      locator->bNULL = true;
      if (damaged == 0) damaged = static_cast<int>(c) + 1;
      continue;
    }
    locator->nLength = Word(v->pchValue);
    locator->nPosition = Word(v->pchValue + 8);
  }
  return damaged;
}

bool LOBSegments(const char* d, uint32_t size, std::vector<SLOBSegment>& segments) {
  segments.clear();
  if (d == nullptr || size < kLOBDirectoryAt) return false;
  const bool extended = static_cast<uint8_t>(d[0]) == 0x49 && static_cast<uint8_t>(d[1]) == 6;
  const uint32_t n = static_cast<uint8_t>(d[2]);
  const uint32_t m = static_cast<uint8_t>(d[20]);
  const uint32_t k = static_cast<uint8_t>(d[21]);
  const uint32_t last = Word(d + 28);
  // 1024 << 16 is 64 MiB, the largest segment; a greater shift is refused.
  if (k > 16) return false;
  // The directory must lie inside the descriptor: N entries, or in the
  // extended form N - 1 regular ones and the M + 1 of the extended part.
  const uint64_t entries = extended ? uint64_t{n} + m : n;
  if (extended && n == 0) return false;
  if (kLOBDirectoryAt + 4 * entries > size) return false;
  auto entry = [&](uint32_t i) { return Word(d + kLOBDirectoryAt + 4 * i); };

  uint32_t segment = kLOBBlock << k;
  const uint32_t regular = extended ? n - 1 : n;
  for (uint32_t e = 0; e < regular; ++e) {
    // The final segment is cut to last bytes: n = 3, k = 0 and last = 500 give 1024, 2048 and 500.
    // In the extended form that cut belongs to the second part.
    const bool isLast = !extended && e + 1 == n;
    if (isLast && last > segment) return false;
    segments.push_back({entry(e), isLast ? last : segment});
    segment = NextSegment(segment);
  }
  if (!extended) return true;

  // Unused slots can follow the last used one, so that one is found first; the length in last
  // applies to it.
  int lastInUse = -1;
  for (uint32_t l = 0; l <= m; ++l)
    if (entry(n - 1 + l) != kLOBUnused) lastInUse = static_cast<int>(l);
  segment = kLOBBlock;
  for (uint32_t l = 0; l <= m; ++l) {
    const uint32_t block = entry(n - 1 + l);
    if (block != kLOBUnused) {
      const bool isLast = static_cast<int>(l) == lastInUse;
      if (isLast && last > segment) return false;
      segments.push_back({block, isLast ? last : segment});
    }
    // Unused slots double the size too, as a slot's position sets it: slots used, unused, used
    // with last = 3000 give 1024 and 3000, the latter checked against 4096.
    segment = NextSegment(segment);
  }
  return true;
}

int WritePageToFile(const char* bytes, FILE* file, uint32_t length, const char* fileName) {
  if (length != 0 && (bytes == nullptr || file == nullptr || std::fwrite(bytes, 1, length, file) != length))
    throw Exception("QEV0243E", fileName != nullptr ? fileName : "");
  return 1;
}

void DumpVValue(std::vector<SFieldValue*> row) {
  Reg.Write("Dump VValue: %d\n", static_cast<int>(row.size()));
  for (const SFieldValue* v : row) {
    if (v == nullptr) continue;
    // The bytes are no C string: never printed past their count.
    Reg.Write("%d: %.*s\n", static_cast<int>(v->nSize), v->pchValue != nullptr ? static_cast<int>(v->nSize) : 0,
              v->pchValue != nullptr ? v->pchValue : "");
  }
}

// ------------------------------------------------------------ image walks

namespace {

// Object types of the table data in an image.
constexpr unsigned char kSmsData = 0, kSmsLongField = 2, kDmsPages = 12, kSmsLob = 16;
constexpr uint8_t kExtentMapClass = 0x40;
constexpr uint16_t kSystemObject = 0xFFFF;
// The image's answers of its object stream.
constexpr int kMoreObjects = 21, kEndOfImage = 22;

}  // namespace

ObjectPages PagesOf(DB2BackupImage& image, const DB2BackupObject& object) {
  ObjectPages pages;
  pages.pageSize = image.GetPageSize(object);
  // Every page is carried with a 16-bit length.
  if (pages.pageSize == 0 || pages.pageSize > 0xFFFF)
    throw Exception("QEV0697E", static_cast<int>(object.GetTID())).AddParm(std::to_string(pages.pageSize));
  pages.data = object.GetData();
  // The division drops a partial page at the end: 10000 bytes of 4096-byte pages count as 2.
  pages.count = pages.data != nullptr ? object.GetDataSize() / pages.pageSize : 0;
  pages.first = object.GetFileOffset();
  return pages;
}

bool WalkImage(DB2BackupImage& image, bool extraction,
               const std::function<bool(DB2BackupObject&, uint32_t)>& visit) {
  const int rc = image.Open(true);
  if (rc != 0) {
    if (extraction) throw ExceptionExtract("QEV0352E", rc);
    throw Exception("QEV0113E", std::to_string(rc).c_str());
  }
  // Closes the image on each way out, a throwing visit included. It is declared before the cursor,
  // so the cursor is destroyed while the image is still open.
  struct Closer {
    DB2BackupImage& image;
    ~Closer() { image.Close(); }
  } closer{image};
  DB2BackupObject cursor(&image);
  if (!image.ReadInitialData(cursor)) throw Exception("QEV0114E");
  const uint32_t seed = image.GetMediaHeader().GetDatabaseSeed();
  // Without an end marker the initial data end on the first data object.
  const unsigned char type = cursor.GetType();
  // That object is already in the cursor and the loop begins by reading the next one, so it has to
  // be visited here.
  if (cursor.IsValid() && !cursor.IsEndOfInitialData() &&
      (type == kSmsData || type == kSmsLongField || type == kDmsPages || type == kSmsLob) && !visit(cursor, seed))
    return false;
  int next;
  // The one cursor is refilled for each object, so a visitor must take what it needs before it
  // returns. A false from it ends the walk early without an error.
  while ((next = image.GetNextObject(cursor, false)) == kMoreObjects)
    if (!visit(cursor, seed)) return false;
  // A pass that ends anywhere but at the image's end misses pages: never
  // taken for a whole table.
  if (next != kEndOfImage) throw Exception("QEV0762E", next).AddParm(image.GetError());
  return true;
}

bool IsSystemPage(const char* bytes, uint32_t size, uint32_t n, uint32_t seed) {
  if (n == 1) return true;
  DB2TablePage page;
  if (!page.Open(bytes, static_cast<unsigned short>(size))) return false;
  // Class and object ID count only after the page has passed the seed check; a page that cannot be
  // opened is answered as no system page.
  return page.IsRealSQLBPage(seed, true) &&
         (page.GetObjectClass() == kExtentMapClass || page.GetObjectId() == kSystemObject);
}
