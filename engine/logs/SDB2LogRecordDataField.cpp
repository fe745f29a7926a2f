/*
 * Builds, converts and packs column descriptions that also carry one value as text. The
 * constructor derives the type code from the type name, while unpack takes the code from the bytes
 * without looking the name up again. pack and unpack walk the fields in the same order and must
 * change together, since nothing in the bytes names a field. The vector operators store a count
 * and then each column's packed form as an item of its own.
 */
#include "logs/SDB2LogRecordDataField.h"

#include <climits>
#include <cstdlib>

#include "foundation/Pusher.h"
#include "foundation/Revisor.h"
#include "foundation/Shifter.h"
#include "foundation/TextUtils.h"
#include "logs/PackedText.h"

QEV_REVISION(SDB2LogRecordDataField);

namespace {

// One SQL type name and its code. Code -1 marks the end of the table, so no real type may use it.
struct TypeRow {
  const char16_t* name;
  int code;
};

// Searched in this order; the empty row ends the search.
const TypeRow c_TypeNames[] = {
    {u"SMALLINT", 0},   {u"INTEGER", 1},      {u"BIGINT", 5},      {u"REAL", 4},
    {u"DOUBLE", 3},     {u"DECIMAL", 2},      {u"DATE", 261},      {u"TIME", 262},
    {u"TIMESTAMP", 263}, {u"CHAR", 256},      {u"CHARACTER", 256}, {u"VARCHAR", 257},
    {u"GRAPHIC", 512},  {u"VARGRAPHIC", 513}, {u"LONG VARCHAR", 260}, {u"LONG VARGRAPHIC", 514},
    {u"DBCLOB", 515},   {u"BLOB", 264},       {u"CLOB", 265},      {u"DATALINK", 270},
    {u"", -1},
};

void PushText(Pusher& p, const icu::UnicodeString& text) { p.PushString(PackedText::ToUTF8(text)); }

char ShiftByte(Shifter& s) {
  char c = 0;
  s.ShiftTo(&c, 1);
  return c;
}

}  // namespace

// The type code is looked up from the parameter, not from m_usTypeName: members are initialized in
// declaration order, and that one comes later. The constraints are copied, and the literal starts
// empty.
SDB2LogRecordDataField::SDB2LogRecordDataField(const icu::UnicodeString& name, const icu::UnicodeString& typeName,
                                               const icu::UnicodeString& comment, bool nullable, int length,
                                               int scale, std::vector<SColConstraint>& constraints, char generated,
                                               const icu::UnicodeString& value, bool null,
                                               const std::string& codepage, bool identity, bool binary)
    : m_nLength(length),
      m_nScale(scale),
      m_vConstraints(constraints),
      m_nTypeCode(getTypeCodeByName(typeName)),
      m_bNull(null),
      m_cGenerated(generated),
      m_bIdentity(identity),
      m_bNullable(nullable),
      m_bBinary(binary),
      m_strCodepage(codepage),
      m_usName(name),
      m_usTypeName(typeName),
      m_usValue(value),
      m_usComment(comment) {}

int SDB2LogRecordDataField::getTypeCodeByName(const icu::UnicodeString& typeName) {
  // The loop has no bound of its own and relies on the -1 row. "CHAR" and "CHARACTER" both give
  // 256, while "char" matches nothing and runs to the end, giving -1.
  for (const TypeRow* row = c_TypeNames;; ++row) {
    if (row->code == -1) return -1;
    if (typeName == icu::UnicodeString(row->name)) return row->code;
  }
}

icu::UnicodeString SDB2LogRecordDataField::getValueRTrim() const { return rtrim(m_usValue); }

int SDB2LogRecordDataField::getValueAsInt() const {
  const std::string text = ToString(m_usValue, nullptr);
  // Where long has 64 bits, "3000000000" is parsed whole and then cut to 2147483647. A number
  // beyond long itself is already held at that type's bound by strtol, so the checks below still
  // give the right end of the int range.
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

char SDB2LogRecordDataField::getValueAsChar() const {
  const std::string text = ToString(m_usValue, nullptr);
  // One byte, not one character: in a multibyte code page a non-ASCII first character gives just
  // its lead byte.
  return text.empty() ? 0 : text[0];
}

Block SDB2LogRecordDataField::pack() const {
  Pusher p(4096);
  p.PushInt(m_nLength);
  p.PushInt(m_nScale);
  p.PushSize(static_cast<unsigned int>(m_vConstraints.size()));
  // The constraints go straight into this cursor with no length of their own, so only the count
  // before them tells unpack where they end.
  for (const SColConstraint& c : m_vConstraints) c.PushTo(p);
  p.PushInt(m_nTypeCode);
  // One byte each, read back one at a time by ShiftByte in this same order.
  p << m_bNullable << m_bNull << m_cGenerated << m_bIdentity << m_bBinary;
  PushText(p, m_usName);
  PushText(p, m_usTypeName);
  PushText(p, m_usValue);
  PushText(p, m_usComment);
  p.PushString(m_strCodepage);
  return Block(p.GetSize(), p.GetBase());
}

void SDB2LogRecordDataField::unpack(const Block& block) {
  Shifter s(block);
  m_nLength = s.ShiftInt();
  m_nScale = s.ShiftInt();
  // Without this, unpacking into an object already in use would add to its old constraints.
  m_vConstraints.clear();
  const unsigned int n = s.ShiftSize();
  for (unsigned int i = 0; i < n; ++i) {
    SColConstraint c;
    c.ShiftFrom(s);
    m_vConstraints.push_back(c);
  }
  m_nTypeCode = s.ShiftInt();
  // The flag bytes are taken as stored: any byte other than 0 is true.
  m_bNullable = ShiftByte(s) != 0;
  m_bNull = ShiftByte(s) != 0;
  // Kept as the character itself, not reduced to true or false, because 'A' and 'D' mean different
  // kinds of generation.
  m_cGenerated = ShiftByte(s);
  m_bIdentity = ShiftByte(s) != 0;
  m_bBinary = ShiftByte(s) != 0;
  m_usName = PackedText::FromUTF8(s.ShiftString());
  m_usTypeName = PackedText::FromUTF8(s.ShiftString());
  // An unset value comes back as empty text; whether the column is null is told by m_bNull, not by
  // this text.
  m_usValue = PackedText::FromUTF8(s.ShiftString());
  m_usComment = PackedText::FromUTF8(s.ShiftString());
  m_strCodepage = s.ShiftString();
}

Block& operator<<(Block& block, const std::vector<SDB2LogRecordDataField>& v) {
  block.PushSize(static_cast<unsigned int>(v.size()));
  for (const SDB2LogRecordDataField& f : v) block.Push(f.pack());
  return block;
}

Block& operator>>(Block& block, std::vector<SDB2LogRecordDataField>& v) {
  v.clear();
  const unsigned int n = block.ShiftSize();
  for (unsigned int i = 0; i < n; ++i) {
    SDB2LogRecordDataField f;
    f.unpack(block.Shift());
    // Reached only after a complete unpack, so a failure part way leaves v with the whole columns
    // read so far.
    v.push_back(f);
  }
  return block;
}
