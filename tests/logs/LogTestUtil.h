#ifndef QEV_TESTS_LOGS_LOGTESTUTIL_H
#define QEV_TESTS_LOGS_LOGTESTUTIL_H

// Shared fixtures of the log record tests: records decoded from testkit
// bytes, the key of an exception thrown by a call, and a trace captured in a
// private file.
#include <functional>
#include <string>

#include "ExceptionKey.h"
#include "LogRecordBuilder.h"
#include "RowWriter.h"
#include "TestUtil.h"
#include "TraceFile.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "logs/DB2LogRecord.h"
#include "logs/SDB2LogRecordDataField.h"

namespace logtest {

using testkit::Bytes;

// A header of a type with URID 0x1000, PrevTranLSN 0x0FF0 and LSN 0x2000.
inline testkit::LogHeader Header(uint16_t type = testkit::LogType::kNormal, uint16_t flags = 0) {
  testkit::LogHeader h;
  h.type = type;
  h.flags = flags;
  h.lsn = testkit::LsnOf(0x2000);
  h.prevTranLsn = testkit::LsnOf(0x0FF0);
  h.urid = testkit::LsnOf(0x1000);
  h.compensationLsn = testkit::LsnOf(0x0C0C);
  h.propagatableLsn = testkit::LsnOf(0x0D0D);
  return h;
}

inline void Decode(DB2LogRecord& r, const Bytes& raw) {
  r.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned int>(raw.size()));
}

inline void Decode(DB2LogRecord& r, const testkit::LogHeader& h, const Bytes& body) {
  Decode(r, testkit::LogRecordBuilder::Raw(h, body));
}

// A normal record with the given body.
inline void Normal(DB2LogRecord& r, const Bytes& body) { Decode(r, Header(), body); }

using qevtest::KeyOf;

using qevtest::TraceFile;

// A column descriptor named "C" of the given type, as a column list holds it.
inline SDB2LogRecordDataField ColumnField(const char* typeName, int length = 0, int scale = 0, bool nullable = false,
                                          const std::string& codepage = "", bool binary = false) {
  SDB2LogRecordDataField c;
  c.m_usName = icu::UnicodeString("C");
  c.m_usTypeName = icu::UnicodeString(typeName);
  c.m_nTypeCode = SDB2LogRecordDataField::getTypeCodeByName(c.m_usTypeName);
  c.m_nLength = length;
  c.m_nScale = scale;
  c.m_bNullable = nullable;
  c.m_strCodepage = codepage;
  c.m_bBinary = binary;
  return c;
}

inline std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Two-column row writer used for row images: INTEGER, VARCHAR(20).
inline testkit::RowWriter SmallTable() {
  using namespace testkit;
  return RowWriter({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 20)});
}

inline Bytes SmallRow(int32_t id, const std::string& text, uint8_t layout = 1) {
  using namespace testkit;
  NormalOptions o;
  o.layout = layout;
  return SmallTable().Normal({Value::Data(RowWriter::Int32(id)), Value::Data(RowWriter::Text(text))}, o);
}

}  // namespace logtest

#endif
