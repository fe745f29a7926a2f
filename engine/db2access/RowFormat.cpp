/*
 * Splits a stored table row into one SFieldValue per column, guided by the table's column
 * descriptors. ParseSlot checks the record type and passes the row to ParseRectypeNORMAL, which
 * picks the layout: fixed part with variable data behind it, or value-compressed with an array of
 * offsets. Each value is appended to the caller's list before it is parsed, so after a failure the
 * list can hold a partial row that the caller still has to release. Values come from the pool when
 * one is given, otherwise from new.
 */
#include "db2access/RowFormat.h"

#include <cstdint>
#include <cstring>

#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(RowFormat);

namespace {

// Row bytes 0-7 are the record header and the layout header; column entries,
// variable data and value-compressed positions count from here.
constexpr unsigned kRowDataAt = 8;

// Reads through memcpy because the numbers in a row need not be aligned; the bytes are taken in
// host order.
uint16_t Get16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The length at bytes 2 and 3 covers the whole record, including the eight header bytes, hence the
// subtractions of kRowDataAt elsewhere.
unsigned RecLength(const char* record) { return Get16(record + 2); }

// Tells how a column sits in the fixed part: in place with the descriptor's length, in place with
// a length derived from the precision, or as a four-byte entry pointing to data elsewhere in the
// row.
enum class Kind { eFixed, eDecimal, eVariable, eUnknown };

Kind KindOf(uint16_t type) {
  switch (type) {
    case 0: case 1: case 3: case 4: case 5: case 256: case 261: case 262: case 263: case 512:
      return Kind::eFixed;
    case 2:
      return Kind::eDecimal;
    case 257: case 260: case 264: case 265: case 270: case 513: case 514: case 515:
      return Kind::eVariable;
    default:
      return Kind::eUnknown;
  }
}

// Packed decimal stores two digits per byte and a sign in the last half byte: precision 5 takes 5
// / 2 + 1 = 3 bytes, precision 31 takes 16.
unsigned DecimalSize(const SQLD_COLUMN_DESCR& d) { return d.length.dec.precision / 2u + 1u; }

// Bytes of a column's value in the fixed part (without its indicator).
unsigned EntryValueSize(const SQLD_COLUMN_DESCR& d) {
  switch (KindOf(d.type)) {
    case Kind::eFixed: return d.length.clen;
    case Kind::eDecimal: return DecimalSize(d);
    // Two 16-bit numbers, the offset of the data counted from byte 8 and its length, whatever the
    // size of the value.
    case Kind::eVariable: return 4;
    default: return 0;
  }
}

// The extra bytes asked for in zeros are allocated behind the value but not counted in nSize, so
// nSize remains the length of the data itself.
void CopyValue(SFieldValue* f, const char* from, unsigned n, unsigned zeros) {
  f->nSize = static_cast<unsigned short>(n);
  char* buf = f->Allocate(static_cast<size_t>(n) + zeros);
  if (n > 0) std::memcpy(buf, from, n);
}

// Traces the field, the row header and the column descriptor together. It changes nothing; marking
// the value as NULL is left to ParseFieldWithin.
void WarnSlotNotValid(unsigned short nCol, const SQLD_COLUMN* pColumns, const char* record, const SFieldValue* f) {
  const SQLD_TDATAREC* r = reinterpret_cast<const SQLD_TDATAREC*>(record);
  Reg.WriteStr("WARNING: Slot is not valid!");
  Reg.Write("pField:\n");
  Reg.Write("\tpField->Field.type = %d\n", f->Field.type);
  Reg.Write("\tpField->Field.length.clen = %d\n", f->Field.length.clen);
  Reg.Write("\tpField->Field.nullable = %d\n", f->Field.nullable);
  Reg.Write("\tpField->nSize = %d\n", f->nSize);
  Reg.Write("\tpField->pchValue = %x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(f->pchValue)));
  Reg.Write("\tpField->bNULL = %x\n\n", f->bNULL ? 1u : 0u);
  Reg.Write("pSlotN:\n");
  Reg.Write("\tpSlotN->rec_hdr.rec_type = %d\n", r->rec_hdr.rec_type);
  Reg.Write("\tpSlotN->rec_hdr.rec_length = %d\n", r->rec_hdr.rec_length);
  Reg.Write("\tpSlotN->header.rectype = %d\n", r->header.rectype);
  Reg.Write("\tpSlotN->header.reserved = %d\n", r->header.reserved);
  Reg.Write("\tpSlotN->fxlen = %d\n\n", r->fxlen);
  Reg.Write("pColumns:\n");
  Reg.Write("\tpColumns[nCol].descr.type = %d\n", pColumns[nCol].descr.type);
  Reg.Write("\tpColumns[nCol].descr.length.clen = %d\n", pColumns[nCol].descr.length.clen);
  Reg.Write("\tpColumns[nCol].descr.nullable = %d\n", pColumns[nCol].descr.nullable);
  Reg.Write("\tpColumns[nCol].offset = %d\n", pColumns[nCol].offset);
  Reg.Write("\tnCol] = %d\n", nCol);
}

void WarnCompressed(const char* what, unsigned short nCol, unsigned offset, int length, unsigned short nCols,
                    const SQLD_COLUMN* pColumns, const char* record) {
  Reg.WriteStr(what);
  Reg.Write("nCol    :%d\n", nCol);
  Reg.Write("nOffset :%d\n", offset);
  Reg.Write("nLength :%d\n", length);
  DumpTdatarecV8(reinterpret_cast<const SQLD_TDATAREC_V8*>(record), Reg);
  DumpColumn(nCols, pColumns, Reg);
}

// Where the fixed part of a normal-layout row ends, counted from byte 8: at
// the row's own fixed-part length when the row confirms it (its variable
// data, of the variable-length entries inside that length, begins exactly
// there), else at the end of the record.
unsigned FixedPartEnd(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record) {
  // The subtraction needs a record length of at least 8, which ParseIRectypeFIXEDVAR checks before
  // calling.
  const unsigned dataLength = RecLength(record) - kRowDataAt;
  const unsigned fxlen = reinterpret_cast<const SQLD_TDATAREC*>(record)->fxlen;
  // A fixed part cannot reach past the record, so such a length is cut to the end of the data.
  if (fxlen >= dataLength) return dataLength;
  unsigned firstData = dataLength;
  bool anyData = false;
  for (unsigned short c = 0; c < nCols; ++c) {
    const SQLD_COLUMN_DESCR& d = pColumns[c].descr;
    if (KindOf(d.type) != Kind::eVariable) continue;
    const bool nullable = (d.nullable & 1) != 0;
    // An entry outside the claimed fixed part may belong to a column added later; its bytes would
    // be variable data, not an offset.
    if (pColumns[c].offset + 4u + (nullable ? 1u : 0u) > fxlen) continue;
    const char* entry = record + kRowDataAt + pColumns[c].offset;
    // A NULL or empty value has no data, so its offset says nothing about where the data begins.
    if ((nullable && entry[4] == 1) || Get16(entry + 2) == 0) continue;
    anyData = true;
    if (Get16(entry) < firstData) firstData = Get16(entry);
  }
  // For a 30-byte record the data length is 22. With fxlen 12 and the lowest data offset also 12
  // the fixed part ends at 12; with a lowest offset of 14, or without variable data, 22 is
  // returned.
  return anyData && firstData == fxlen ? fxlen : dataLength;
}

// ParseField with the end of the fixed part given.
bool ParseFieldWithin(unsigned short nCol, const SQLD_COLUMN* pColumns, const char* record, unsigned fixedEnd,
                      SFieldValue* f);

// The value joins the list at once, which makes the list its owner during parsing and keeps the
// list in column order.
SFieldValue* NewValue(const SQLD_COLUMN& column, std::vector<SFieldValue*>& values, FieldValuePool* pool) {
  SFieldValue* f = pool != nullptr ? pool->Take() : new SFieldValue;
  values.push_back(f);
  f->Field = column.descr;
  return f;
}

}  // namespace

bool ParseSlot(const SQLD_TDESCREC* pTDesc, const char* record, std::vector<SFieldValue*>& values) {
  if (pTDesc == nullptr) return false;
  // The descriptors counted must lie inside the description record.
  if (sizeof(SQLD_TDESCREC) + sizeof(SQLD_COLUMN) * static_cast<size_t>(pTDesc->numColumns) >
      pTDesc->rec_hdr.rec_length)
    return false;
  // The column descriptors follow directly behind the fixed part of the description record.
  const SQLD_COLUMN* columns =
      reinterpret_cast<const SQLD_COLUMN*>(reinterpret_cast<const char*>(pTDesc) + sizeof(SQLD_TDESCREC));
  return ParseSlot(pTDesc->numColumns, columns, record, values);
}

bool ParseSlot(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record,
               std::vector<SFieldValue*>& values, FieldValuePool* pool) {
  if (pColumns == nullptr || record == nullptr) return false;
  // Only the low four bits hold the type, so a first byte of 0x14 counts as type 4 and is
  // accepted.
  const unsigned type = static_cast<unsigned char>(record[0]) & 0x0F;
  if (type != 0 && type != 4) return false;
  return ParseRectypeNORMAL(nCols, pColumns, record, values, pool);
}

// The overload for a buffer of known size: it makes sure that the record's own length fits the
// buffer before anything reads by that length. The other overloads receive no size and go by the
// record's length alone.
bool ParseSlot(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record, size_t nRecordSize,
               std::vector<SFieldValue*>& values, FieldValuePool* pool) {
  if (record == nullptr || nRecordSize < kRowDataAt) return false;
  const unsigned length = RecLength(record);
  if (length < kRowDataAt || length > nRecordSize) return false;
  return ParseSlot(nCols, pColumns, record, values, pool);
}

bool ParseRectypeNORMAL(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record,
                        std::vector<SFieldValue*>& values, FieldValuePool* pool) {
  const unsigned length = RecLength(record);
  if (length < kRowDataAt) return false;
  // Byte 4 names the layout: 2 is value-compressed, 3 and above are refused, and 0 and 1 continue
  // below as the normal layout.
  const unsigned rectype = static_cast<unsigned char>(record[4]);
  if (rectype == 2) return ParseIRectypeVALCOMPRESS(nCols, pColumns, record, values, pool);
  if (rectype >= 3) return false;
  // A row whose word after n offsets equals the data length reads as a
  // value-compressed row: try that first.
  const unsigned lastOffsetAt = kRowDataAt + 2u * nCols;
  // With three columns the word lies at 8 + 6 = 14; in a 40-byte record it must equal 32. A normal
  // row can hold that number by chance, so a failed attempt falls back to the normal layout.
  if (lastOffsetAt + 2 <= length && Get16(record + lastOffsetAt) == length - kRowDataAt) {
    Reg.WriteStr("WARNING: Wrong slot type!");
    DumpTdatarecV8(reinterpret_cast<const SQLD_TDATAREC_V8*>(record), Reg);
    DumpColumn(nCols, pColumns, Reg);
    if (ParseIRectypeVALCOMPRESS(nCols, pColumns, record, values, pool)) return true;
    // The failed attempt may have appended some values. Unless they are removed, the second parse
    // would add its columns behind them. The whole list is emptied, including anything the caller
    // had in it, so it should be passed in empty.
    if (pool != nullptr)
      pool->Give(values);
    else
      CleanVectorP(values);
  }
  return ParseIRectypeFIXEDVAR(nCols, pColumns, record, values, pool);
}

bool ParseIRectypeFIXEDVAR(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record,
                           std::vector<SFieldValue*>& values, FieldValuePool* pool) {
  // A length below 8 gives an end of 0, which makes every column NULL and avoids the unsigned
  // subtraction in FixedPartEnd.
  const unsigned fixedEnd = RecLength(record) >= kRowDataAt ? FixedPartEnd(nCols, pColumns, record) : 0;
  for (unsigned short c = 0; c < nCols; ++c)
    ParseFieldWithin(c, pColumns, record, fixedEnd, NewValue(pColumns[c], values, pool));
  // The results of the single fields are not passed on, so a column of unknown type does not fail
  // the row.
  return true;
}

// Parses one column on its own. Without the number of columns FixedPartEnd cannot be asked, so the
// fixed part is taken to reach to the end of the record.
bool ParseField(unsigned short nCol, const SQLD_COLUMN* pColumns, const char* record, SFieldValue* f) {
  const unsigned length = RecLength(record);
  return ParseFieldWithin(nCol, pColumns, record, length >= kRowDataAt ? length - kRowDataAt : 0, f);
}

namespace {

bool ParseFieldWithin(unsigned short nCol, const SQLD_COLUMN* pColumns, const char* record, unsigned fixedEnd,
                      SFieldValue* f) {
  const SQLD_COLUMN& col = pColumns[nCol];
  const SQLD_COLUMN_DESCR& d = col.descr;
  const unsigned length = RecLength(record);
  const Kind kind = KindOf(d.type);
  // A column whose entry does not lie inside the fixed part was added after
  // the row was written.
  const bool nullable = (d.nullable & 1) != 0 && kind != Kind::eUnknown;
  const unsigned valueSize = EntryValueSize(d);
  // The null indicator is one byte behind the value, so a nullable four-byte column at offset 8
  // ends at 13.
  const unsigned entryEnd = col.offset + valueSize + (nullable ? 1u : 0u);
  if (col.offset >= fixedEnd || entryEnd > fixedEnd) {
    // With a fixed part of 12 bytes, a column at offset 12 is quietly NULL, as one added later. A
    // four-byte column at offset 10 starts inside but ends at 14, which fits no row format, so it
    // is traced as well.
    if (col.offset < fixedEnd) WarnSlotNotValid(nCol, pColumns, record, f);
    f->bNULL = true;
    return true;
  }
  const char* entry = record + kRowDataAt + col.offset;
  if (nullable && entry[valueSize] == 1) f->bNULL = true;
  unsigned dataOffset = 0, dataLength = 0;
  if (kind == Kind::eVariable && !f->bNULL) {
    dataOffset = Get16(entry);
    dataLength = Get16(entry + 2);
    // Data reaching past the record is not read: the value becomes NULL with a warning, and the
    // row as a whole still parses.
    if (kRowDataAt + dataOffset + dataLength > length) {
      f->bNULL = true;
      WarnSlotNotValid(nCol, pColumns, record, f);
    }
  }
  if (kind == Kind::eUnknown) return false;
  if (f->bNULL) return true;
  // Meaningful for variable-length columns only; the in-place types below copy from entry.
  const char* data = record + kRowDataAt + dataOffset;
  switch (d.type) {
    case 0: case 1: case 3: case 4: case 5:
      if (d.length.clen == 0) f->bNULL = true; else CopyValue(f, entry, d.length.clen, 0);
      break;
    case 2:
      CopyValue(f, entry, DecimalSize(d), 0);
      break;
    case 256: case 261: case 262: case 263:
      if (d.length.clen == 0) f->bNULL = true; else CopyValue(f, entry, d.length.clen, 1);
      break;
    case 512:
      if (d.length.clen == 0) f->bNULL = true; else CopyValue(f, entry, d.length.clen, 0);
      break;
    // An empty VARCHAR or VARGRAPHIC is an empty value: only the null
    // indicator makes a value NULL.
    case 257:
      CopyValue(f, data, dataLength, 1);
      break;
    case 513:
      // Two extra bytes, since a character of this type takes two bytes and so does its
      // terminator.
      CopyValue(f, data, dataLength, 2);
      break;
    default:  // 260, 264, 265, 270, 514, 515: the value or descriptor as stored
      if (dataLength == 0) f->bNULL = true; else CopyValue(f, data, dataLength, 0);
      break;
  }
  return true;
}

}  // namespace

// The row starts at byte 8 with one 16-bit offset per column and a closing one, so three columns
// need at least 8 + 8 = 16 bytes. A value runs from its own offset to the next. Position errors
// end the parse at once with a short list, while an unknown type gives false but lets the
// remaining columns be read.
bool ParseIRectypeVALCOMPRESS(unsigned short nCols, const SQLD_COLUMN* pColumns, const char* record,
                              std::vector<SFieldValue*>& values, FieldValuePool* pool) {
  const unsigned length = RecLength(record);
  // The offset array itself must lie inside the record.
  if (length < kRowDataAt || kRowDataAt + 2u * (nCols + 1u) > length) {
    WarnCompressed("WARNING: Wrong offset!", 0, kRowDataAt, 2 * (nCols + 1), nCols, pColumns, record);
    return false;
  }
  const unsigned dataLength = length - kRowDataAt;
  bool result = true;
  for (unsigned short c = 0; c < nCols; ++c) {
    const SQLD_COLUMN_DESCR& d = pColumns[c].descr;
    SFieldValue* f = NewValue(pColumns[c], values, pool);
    const unsigned entry = Get16(record + kRowDataAt + 2u * c);
    // The low 15 bits are the position, counted from byte 8. The top bit says that an attribute
    // byte stands there instead of a value.
    const unsigned pos = entry & 0x7FFF;
    if (entry & 0x8000) {
      if (pos >= dataLength) {
        WarnCompressed("WARNING: Wrong offset!", c, pos, 1, nCols, pColumns, record);
        return false;
      }
      const unsigned char attribute = static_cast<unsigned char>(record[kRowDataAt + pos]);
      if (attribute == 1) {
        // Attribute 1 is NULL; no buffer is allocated.
        f->bNULL = true;
      } else if (attribute == 4) {
        f->bNULL = false;
        // With attribute 4 the row stores no bytes for the value, so its size has to come from the
        // descriptor.
        f->nSize = static_cast<unsigned short>(d.type == 2 ? DecimalSize(d) : d.length.clen);
        switch (d.type) {
          case 0: case 1: case 2: case 3: case 4: case 5: case 260: case 264: case 265: case 514: case 515:
            f->Allocate(f->nSize);
            break;
          case 256: case 512:
            // These types are padded with blanks, so the value is filled with them; the one byte
            // more is not part of nSize.
            std::memset(f->Allocate(f->nSize + 1u), 0x20, f->nSize);
            break;
          case 257: case 261: case 262: case 263: case 270: case 513:
            break;
          default:
            result = false;
            break;
        }
      }
      continue;
    }
    // The next offset may carry the flag bit itself and is masked too. For two columns with words
    // 0x0006, 0x800A and 0x000B, the first value is the 4 bytes at 6 and the second column has its
    // attribute byte at 10.
    const unsigned end = Get16(record + kRowDataAt + 2u * (c + 1u)) & 0x7FFF;
    const int valueLength = static_cast<int>(end) - static_cast<int>(pos);
    // A position equal to the data length is allowed: it is an empty value at the very end of the
    // row.
    if (pos > dataLength) {
      WarnCompressed("WARNING: Wrong offset!", c, pos, valueLength, nCols, pColumns, record);
      return false;
    }
    // Descending offsets give a negative length, which has to be caught before the conversion to
    // unsigned. The position was checked above, so dataLength - pos cannot wrap.
    if (valueLength < 0 || static_cast<unsigned>(valueLength) > dataLength - pos) {
      WarnCompressed("WARNING: Wrong slot length!", c, pos, valueLength, nCols, pColumns, record);
      return false;
    }
    const char* data = record + kRowDataAt + pos;
    switch (d.type) {
      case 0: case 1: case 2: case 3: case 4: case 5:
        // The size is what the row holds, not the descriptor's length.
        CopyValue(f, data, static_cast<unsigned>(valueLength), 0);
        break;
      case 256: case 257: case 260: case 261: case 262: case 263: case 264: case 265: case 270:
      case 512: case 513: case 514: case 515:
        CopyValue(f, data, static_cast<unsigned>(valueLength), 1);
        break;
      default:
        // Only the size is noted for an unknown type; no bytes are copied.
        f->nSize = static_cast<unsigned short>(valueLength);
        result = false;
        break;
    }
  }
  return result;
}

void DumpTdatarecV8(const SQLD_TDATAREC_V8* r, Registrator& reg) {
  reg.WriteStr("Dump SQLD_TDATAREC_V8");
  reg.Write("\trec_hdr.rec_type     :0x%X\n", r->rec_hdr.rec_type);
  reg.Write("\trec_hdr.rec_length   :0x%X\n", r->rec_hdr.rec_length);
  reg.Write("\tdmsRecHeader.rectype :0x%X\n", r->dmsRecHeader.rectype);
  reg.Write("\tdmsRecFixedLen       :%d\n", r->dmsRecFixedLen);
  reg.Write("\tdmsRecNumCols        :%d\n", r->dmsRecNumCols);
  reg.WriteStr("Dump content of the record:");
  // Dumps as many bytes as the record claims to have, so the record's length must not exceed its
  // buffer.
  reg.WriteDump(r, r->rec_hdr.rec_length, 0);
}

void DumpColumn(unsigned short nCols, const SQLD_COLUMN* pColumns, Registrator& reg) {
  reg.WriteStr("Dump Columns:");
  reg.Write("\tColumns :%d\n", nCols);
  for (unsigned short c = 0; c < nCols; ++c) {
    reg.Write("\tnCol = %d\n", c);
    reg.Write("\tpColumns[nCol].descr.type        :%d\n", pColumns[c].descr.type);
    reg.Write("\tpColumns[nCol].descr.length.clen :%d\n", pColumns[c].descr.length.clen);
    reg.Write("\tpColumns[nCol].descr.nullable    :%d\n", pColumns[c].descr.nullable);
    reg.Write("\tpColumns[nCol].offset            :%d\n", pColumns[c].offset);
  }
}
