#ifndef QEV_LOGS_SDB2LOGRECORDDATAFIELD_H
#define QEV_LOGS_SDB2LOGRECORDDATAFIELD_H

#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "foundation/Block.h"
#include "logs/SColConstraint.h"

// One column of a table: name, SQL type, length, scale, code page,
// nullability, generation and identity attributes and the constraints it
// takes part in; it also carries one value of the column as text, so a
// vector of them is both a table's structure and one decoded row.
//
// Packed form (host byte order, a string is a u32 length and its bytes):
// length, scale, constraint count (u32 each), each constraint's packed
// fields, type code (u32), the bytes nullable, null, generated, identity,
// binary, then the strings name, type name, value, comment (UTF-8) and code
// page (its bytes).
struct SDB2LogRecordDataField {
  SDB2LogRecordDataField() = default;
  SDB2LogRecordDataField(const icu::UnicodeString& name, const icu::UnicodeString& typeName,
                         const icu::UnicodeString& comment, bool nullable, int length, int scale,
                         std::vector<SColConstraint>& constraints, char generated,
                         const icu::UnicodeString& value, bool null, const std::string& codepage,
                         bool identity, bool binary);

  const icu::UnicodeString& getName() const { return m_usName; }
  const icu::UnicodeString& getTypeName() const { return m_usTypeName; }
  int getTypeCode() const { return m_nTypeCode; }
  int getLength() const { return m_nLength; }
  int getScale() const { return m_nScale; }
  const std::string& getCodepage() const { return m_strCodepage; }
  const icu::UnicodeString& getComment() const { return m_usComment; }
  const icu::UnicodeString& getValue() const { return m_usValue; }
  // The value as an SQL literal where the text shown is not exact (REAL and
  // DOUBLE: the shortest text that reads back as the same binary value);
  // empty where the text shown is the literal.
  const icu::UnicodeString& getLiteral() const { return m_usLiteral; }
  std::vector<SColConstraint>& getColConstraints() { return m_vConstraints; }
  const std::vector<SColConstraint>& getColConstraints() const { return m_vConstraints; }
  bool isNullable() const { return m_bNullable; }
  bool isNull() const { return m_bNull; }
  bool isIdentity() const { return m_bIdentity; }
  bool isBinary() const { return m_bBinary; }
  char getGeneratedFlag() const { return m_cGenerated; }
  bool isGeneratedAlways() const { return m_cGenerated == 'A'; }
  bool isGeneratedByDefault() const { return m_cGenerated == 'D'; }

  // A new value drops the literal of the one before.
  void setValue(const icu::UnicodeString& value) {
    m_usValue = value;
    m_usLiteral.remove();
  }
  void setLiteral(const icu::UnicodeString& literal) { m_usLiteral = literal; }
  void setComment(const icu::UnicodeString& comment) { m_usComment = comment; }
  void setNull(bool null) { m_bNull = null; }
  void setGenerated(char generated) { m_cGenerated = generated; }
  void setIdentity(bool identity) { m_bIdentity = identity; }
  void setColConstraints(const std::vector<SColConstraint>& constraints) { m_vConstraints = constraints; }

  // The value without trailing white space.
  icu::UnicodeString getValueRTrim() const;
  // The value in the process's default code page read as a decimal number:
  // leading blanks and a sign are taken, reading stops at the first
  // non-digit, no digits give 0, a number beyond the int range gives its
  // nearest bound.
  int getValueAsInt() const;
  // The first byte of the value in the default code page; 0 when empty.
  char getValueAsChar() const;

  Block pack() const;
  // Reads the packed form back; a block that ends early fails with the read
  // cursor's exception.
  void unpack(const Block& block);

  // The type code of an SQL type name (exact, case-sensitive); -1 when the
  // name is not one of the known types.
  static int getTypeCodeByName(const icu::UnicodeString& typeName);

  int m_nLength = 0;
  int m_nScale = 0;
  std::vector<SColConstraint> m_vConstraints;
  int m_nTypeCode = -1;
  bool m_bNull = false;
  char m_cGenerated = ' ';
  bool m_bIdentity = false;
  bool m_bNullable = false;
  bool m_bBinary = false;
  std::string m_strCodepage;
  icu::UnicodeString m_usName = Unset();  // bogus until set
  icu::UnicodeString m_usTypeName = Unset();
  icu::UnicodeString m_usValue = Unset();
  icu::UnicodeString m_usComment = Unset();
  icu::UnicodeString m_usLiteral;  // not packed: the SQL is written from the decoded row

 private:
  static icu::UnicodeString Unset() {
    icu::UnicodeString s;
    s.setToBogus();
    return s;
  }
};

// A 4-byte count item, then one item per column holding its packed form.
Block& operator<<(Block& block, const std::vector<SDB2LogRecordDataField>& v);
// Empties v, then reads the count and the items back.
Block& operator>>(Block& block, std::vector<SDB2LogRecordDataField>& v);

#endif
