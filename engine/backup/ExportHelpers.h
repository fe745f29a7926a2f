#ifndef QEV_BACKUP_EXPORTHELPERS_H
#define QEV_BACKUP_EXPORTHELPERS_H

// What the extraction of tables from backup images shares outside the image
// class: the consistency checks of a DMS table's pages against its object
// table record, pool page arithmetic of extent map pages, the LONG VARCHAR
// locators and the LOB segment plan of a row, and block writes.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "backup/ObjectTableRecord.h"
#include "backup/SLFLocator.h"
#include "db2access/SFieldValue.h"

class DB2BackupImage;
class DB2BackupObject;
class DB2Page;
class DB2TablePage;

// The longest LONG VARCHAR or LONG VARGRAPHIC value, in bytes.
constexpr uint32_t c_nMaxLongFieldLength = 32700;

// The object table page agrees with the extent map page of the object
// table: with o its object page number, entry o / E of the map is the
// page's pool page number - o mod E.
bool VerifyOTagainstOTEMP(DB2TablePage& otPage, const DB2Page& otEmp, uint32_t extentSize);
// The data page's pool page number is the record's first data page.
bool VerifyDAT0againstOTR(DB2TablePage& page, const ObjectTableRecord& otr);
// The extent map page read from page a is the object's map: a is its
// extent anchor and the map's first entry is its first page.
bool VerifyDATEMPagainstOTR(const DB2Page& emp, const ObjectTableRecord& otr, uint32_t a);
bool VerifyLFEMPagainstOTR(const DB2Page& emp, const ObjectTableRecord& otr, uint32_t a);
bool VerifyLOBEMPagainstOTR(const DB2Page& emp, const ObjectTableRecord& otr, uint32_t a);

// The pool page of page n of an object whose extents the map page lists
// directly; UINT32_MAX when the page lies beyond them.
uint32_t GetPoolPageNumber(uint32_t page, const DB2Page& emp, uint32_t extentSize);
// Every page of every extent the map page lists directly, in map order;
// empty without a map page.
void GetPoolPageNumbers(const DB2Page* emp, uint32_t extentSize, uint32_t unused, std::vector<uint32_t>& pages);

// Appends one locator per LONG VARCHAR or LONG VARGRAPHIC value of the row
// (length from the descriptor's word at 0, position from its word at 8).
// Returns 0, or the number (from 1) of the first column whose descriptor is
// too short to hold both words or gives a length beyond the longest value;
// that column gets a NULL locator.
int ProcessLFLocator(std::vector<SFieldValue*>& row, std::vector<SLFLocator*>& locators);

// One piece of a LOB value: its 1024-byte block in the LOB object and its
// length.
struct SLOBSegment {
  uint32_t nBlock = 0;
  uint32_t nLength = 0;
};
// The segments of a LOB value from its descriptor (the column's bytes), in
// value order. False when the descriptor is damaged: shorter than its fixed
// part or its directory, a first segment beyond 64 MiB, or a last segment
// longer than its place.
bool LOBSegments(const char* descriptor, uint32_t size, std::vector<SLOBSegment>& segments);

// Writes length bytes to the open file; a short write throws "QEV0243E"
// with the file name. Returns 1.
int WritePageToFile(const char* bytes, FILE* file, uint32_t length, const char* fileName);

// The row's values to the trace.
void DumpVValue(std::vector<SFieldValue*> row);

// The pages of one backup object: its data cut into pages of the size the
// image gives for the object, numbered from the object's file offset.
struct ObjectPages {
  const char* data = nullptr;
  uint32_t pageSize = 0;
  uint32_t count = 0;
  uint32_t first = 0;
  const char* Page(uint32_t i) const { return data + static_cast<size_t>(i) * pageSize; }
};
// Throws "QEV0697E" for an object page size that no page can have.
ObjectPages PagesOf(DB2BackupImage& image, const DB2BackupObject& object);

// One pass over the image: opens it at its first session, reads the initial
// data and hands every object behind it to visit, with the database seed,
// until the image ends or visit answers false. The image is closed again.
// Returns false when visit stopped the pass. An image that does not open
// throws ExceptionExtract "QEV0352E" (extraction) or "QEV0113E"; initial
// data that do not read "QEV0114E"; a stream that breaks off "QEV0762E".
bool WalkImage(DB2BackupImage& image, bool extraction,
               const std::function<bool(DB2BackupObject&, uint32_t)>& visit);

// The object table and extent map pages of a DMS table space: page 1, and
// every page of this database that is an extent map page or belongs to the
// object table.
bool IsSystemPage(const char* bytes, uint32_t size, uint32_t n, uint32_t seed);

#endif
