#ifndef QEV_DB2ACCESS_ROWFORMAT_H
#define QEV_DB2ACCESS_ROWFORMAT_H

// The row parser: splits one DB2 table row (the record of a data-page slot or
// a row image of a log record) into one SFieldValue per column, in the
// normal layout (fixed part and variable part) or the value-compressed
// layout (offset array).
//
// A record's extent is its record length (bytes 2-3); no value is read
// outside it. Callers that hold the record in a buffer of known size use the
// form with nRecordSize, which also checks the record length against it.
// Every parse appends exactly one value per column; after a false result the
// values appended so far stay for the caller to delete.
//
// In the normal layout a column whose entry lies past the end of the record
// is NULL (it was added after the row was written). The row's fixed-part
// length (bytes 6-7) also ends the fixed part, for a row written before an
// ADD COLUMN that has variable data, but only where the row confirms it:
// it equals the offset at which the row's variable data begins. Logged row
// images do not always carry it right. ParseField on its own sees one column
// only and bounds the fixed part by the record length alone.

#include <cstddef>
#include <vector>

#include "db2access/DB2PageFormat.h"
#include "db2access/SFieldValue.h"

class Registrator;

// With a pool, the values are taken from it instead of made anew.
bool ParseSlot(const SQLD_TDESCREC* pTDesc, const char* record, std::vector<SFieldValue*>& values);
bool ParseSlot(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record,
               std::vector<SFieldValue*>& values, FieldValuePool* pool = nullptr);
bool ParseSlot(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record, size_t nRecordSize,
               std::vector<SFieldValue*>& values, FieldValuePool* pool = nullptr);

bool ParseRectypeNORMAL(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record,
                        std::vector<SFieldValue*>& values, FieldValuePool* pool = nullptr);
bool ParseIRectypeFIXEDVAR(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record,
                           std::vector<SFieldValue*>& values, FieldValuePool* pool = nullptr);
bool ParseIRectypeVALCOMPRESS(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record,
                              std::vector<SFieldValue*>& values, FieldValuePool* pool = nullptr);
bool ParseField(unsigned short nCol, const SQLD_COLUMN* pColumns, const char* record, SFieldValue* pField);

void DumpTdatarecV8(const SQLD_TDATAREC_V8* record, Registrator& reg);
void DumpColumn(unsigned short nCols, const SQLD_COLUMN* pColumns, Registrator& reg);

#endif
