#ifndef QEV_FOUNDATION_TEXTUTILS_H
#define QEV_FOUNDATION_TEXTUTILS_H

#include <unicode/unistr.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KeyDef.h"

// Free text helpers of the engine. A helper that works on bytes and takes a
// trailing code-page name converts the bytes to Unicode with that code page
// (or alias such as "generic:console"), does its work on the UTF-16 text and
// converts the result back; a null name means the process's default code
// page. Positions, lengths and widths count UTF-16 code units.

// --- Code pages, case and blanks ---
std::string ToString(const icu::UnicodeString& text, const char* codepage);
icu::UnicodeString ToUnicode(const std::string& bytes, const char* codepage);
std::string ToUpper(const std::string& text, const char* codepage);
std::string ToLower(const std::string& text, const char* codepage);
icu::UnicodeString trim(const icu::UnicodeString& text);
icu::UnicodeString rtrim(const icu::UnicodeString& text);
std::string trim(const std::string& text, const char* codepage);
std::string rtrim(const std::string& text, const char* codepage);
// Pads with blanks on the right to width; a longer text is returned unchanged.
std::string rfill(const std::string& text, unsigned int width, const char* codepage);

// --- Numbers and formatted text ---
std::string ToString(int value);
// Zero-filled to the width ("%0*d").
std::string ToString(int value, int width);
std::string ToString(bool value);
// printf-style; the result is limited to 4,095 characters.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, va_list& args);
// The name of value in a table ended by a row with a null name, or
// "unknown#<value>".
std::string ToString(const KeyDef* table, int value);
// The last C library error: "error#<errno>: <text>".
std::string GetError();
// key is among the first count elements of array.
bool Exists(int key, const int* array, int count);

// --- Hexadecimal and byte order ---
// Two upper-case digits and a terminator into the three-byte buffer.
const char* GetHexByte(unsigned char* buffer, unsigned char byte);
// count bytes as two digits each with the separator between them and a
// terminator; dst holds 2*count + (count-1)*strlen(separator) + 1 bytes.
void GetHexBytes(unsigned char* src, unsigned char* dst, unsigned int count, const char* separator);
void PrintHexBytes(unsigned char* bytes, unsigned int count);
void PrintHexBytesToRegistrator(unsigned char* bytes, unsigned int count);
// Reverses count bytes in place.
char* ToUniform(char* buffer, unsigned long count);
long ToUniform(long value);

// --- SQL names ---
// Delimits the name for a generated statement: double quotes around it and
// every inner double quote doubled.
void ValidateUNameForSQL(icu::UnicodeString& name);
void ValidateNameForSQL(std::string* name, const char* codepage);
// Both parts delimited, joined by ".".
icu::UnicodeString CreateFullName(const icu::UnicodeString& schema, const icu::UnicodeString& name);
std::string CreateFullName(const std::string& schema, const std::string& name, const char* codepage);
// Encloses in double quotes without doubling (for values whose quotes have
// been doubled already).
void QuoteUString(icu::UnicodeString& text);
void QuoteString(std::string* text, const char* codepage);
// Delimits a catalog name that is not an ordinary upper-case identifier
// (lower-case letters, blanks, quotes or other special characters), doubling
// inner double quotes; an ordinary name and a null pointer are left alone.
void QuoteMixedCase(icu::UnicodeString* name);
void QuoteMixedCase(std::string* name, const char* codepage);
// Catalog names as DB2 compares them: trailing blanks do not count, on
// either side (some catalog columns keep names as CHAR(8), others as
// VARCHAR, and the tools pad a schema to 8 characters).
icu::UnicodeString WithoutTrailingBlanks(const icu::UnicodeString& name);
bool SameCatalogName(const icu::UnicodeString& a, const icu::UnicodeString& b);
// owner + "." + table, unquoted: the key form of table names.
icu::UnicodeString getFullTableName(const icu::UnicodeString& owner, const icu::UnicodeString& table);
// Every double quote becomes a single quote.
void SingularizeQuotes(std::string* text, const char* codepage);
// A backslash in front of every character of text that is in the set.
void MaskUChars(icu::UnicodeString& text, icu::UnicodeString& set);
void MaskChars(std::string* text, const std::string& set, const char* codepage);
// A double quote in front of every character of text that is in the set.
void DoubleUChars(icu::UnicodeString& text, icu::UnicodeString& set);
void DoubleChars(std::string* text, const std::string& set, const char* codepage);

// --- Filters and patterns ---
// Whether a table-name filter excludes the name: an empty filter excludes
// nothing; the name itself, or the name after an opening quote (with or
// without a closing one), admits it.
bool filteredOutBy(const icu::UnicodeString& name, const icu::UnicodeString& filter);
// SQL LIKE on UTF-16 texts: '%' any run, '_' one character, '\' before a
// character is skipped (that character keeps its meaning; "\\" is one
// backslash). Exact comparison. Time is proportional to the product of the
// text and pattern lengths at worst.
bool like(const char* text, const char* pattern, const char* codepage);
bool like(const unsigned short* text, const unsigned short* pattern);
bool like(const icu::UnicodeString& text, const icu::UnicodeString& pattern);
// File-name mask compared from the right: '#' a digit, '?' any character,
// '*' accepts the rest.
bool MaskCompliant(const char* name, const char* mask);
bool match(const char* mask, const char* name);

// --- Types ---
// The field type code of a short catalog type name ("VARCHAR", "LONGVAR"),
// -1 when unknown.
int SQLTypeStringToInt(const std::string& name);
// The field type code of a catalog view type name ("LONG VARCHAR"), 0xFFFF
// when unknown.
uint16_t GetFieldType(const icu::UnicodeString& name);

// --- Comparisons with constants, without making a string of them ---
// The text's units (none for a bogus text).
inline std::u16string_view UnitsOf(const icu::UnicodeString& text) {
  const char16_t* p = text.getBuffer();
  return p != nullptr ? std::u16string_view(p, static_cast<size_t>(text.length())) : std::u16string_view();
}
// Whether the text is the constant; a bogus text is none.
inline bool TextIs(const icu::UnicodeString& text, std::u16string_view constant) {
  return !text.isBogus() && UnitsOf(text) == constant;
}

#endif
