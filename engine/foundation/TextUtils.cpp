/*
 * Converts text between code pages, edits and compares SQL names, matches patterns, and turns
 * numbers and bytes into text. The byte-string helpers mostly share one path: Decode brings the
 * bytes to UTF-16, a Unicode function does the work, and Encode brings the result back under the
 * same code page, so a rule such as trimming or delimiting is written once, for Unicode. MarkChars
 * and Delimited carry the quoting rules, CompileLike and MatchLike the LIKE rules. The functions
 * keep no state between calls, but conversions go through the shared ConverterManager and warnings
 * through Reg.
 */
#include "foundation/TextUtils.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/ConverterManager.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(TextUtils);

namespace {

// The code page a helper was given; null stands for the process default.
std::string CodepageName(const char* codepage) {
  return codepage != nullptr ? std::string(codepage) : std::string(ucnv_getDefaultName());
}

// Empty input returns before the code page is looked up, so a code page that cannot be opened goes
// unnoticed here when there is nothing to convert.
icu::UnicodeString Decode(const std::string& bytes, const char* codepage) {
  icu::UnicodeString text;
  if (bytes.empty()) return text;
  ConverterManager::toUnicodeString(CodepageName(codepage), bytes, text);
  return text;
}

// A bogus text and an empty one both come back as an empty string; a caller that must tell them
// apart has to test before encoding.
std::string Encode(const icu::UnicodeString& text, const char* codepage) {
  if (text.isBogus() || text.isEmpty()) return std::string();
  return ConverterManager::fromUnicodeString(CodepageName(codepage), text);
}

// The code page names a converter that opened.
bool Converts(const char* codepage) {
  return ConverterManager::getInstance()->getConverter(CodepageName(codepage))->getConverter() != nullptr;
}

}  // namespace

// --- Code pages, case and blanks ---

std::string ToString(const icu::UnicodeString& text, const char* codepage) { return Encode(text, codepage); }

icu::UnicodeString ToUnicode(const std::string& bytes, const char* codepage) { return Decode(bytes, codepage); }

// The conversion is ICU's full case mapping in the default locale, so the text may grow: a German
// sharp s becomes "SS". Code that kept lengths or positions from the input cannot reuse them on
// the result.
std::string ToUpper(const std::string& text, const char* codepage) {
  icu::UnicodeString u = Decode(text, codepage);
  return Encode(u.toUpper(), codepage);
}

std::string ToLower(const std::string& text, const char* codepage) {
  icu::UnicodeString u = Decode(text, codepage);
  return Encode(u.toLower(), codepage);
}

namespace {

// char32At gives the whole character when the index falls on either half of a surrogate pair, so
// callers may step one unit at a time in either direction. The Unicode property covers more than
// the blank: tabs, line ends and the no-break space count too.
bool IsWhiteAt(const icu::UnicodeString& text, int32_t index) {
  return u_hasBinaryProperty(text.char32At(index), UCHAR_WHITE_SPACE);
}

}  // namespace

icu::UnicodeString rtrim(const icu::UnicodeString& text) {
  if (text.isBogus()) return icu::UnicodeString();
  // end is exclusive, one past the last unit kept; a text of nothing but white space brings it to
  // 0 and gives an empty result.
  int32_t end = text.length();
  while (end > 0 && IsWhiteAt(text, end - 1)) --end;
  return icu::UnicodeString(text, 0, end);
}

icu::UnicodeString trim(const icu::UnicodeString& text) {
  // With the right side cut first, a text that is all white space is already empty here and the
  // loop for the left side has nothing to scan.
  icu::UnicodeString right = rtrim(text);
  int32_t start = 0;
  while (start < right.length() && IsWhiteAt(right, start)) ++start;
  return icu::UnicodeString(right, start);
}

std::string trim(const std::string& text, const char* codepage) {
  return Encode(trim(Decode(text, codepage)), codepage);
}

std::string rtrim(const std::string& text, const char* codepage) {
  return Encode(rtrim(Decode(text, codepage)), codepage);
}

std::string rfill(const std::string& text, unsigned int width, const char* codepage) {
  icu::UnicodeString u = Decode(text, codepage);
  // The original bytes are returned rather than u encoded again, so a text that needs no padding
  // does not pass through a second conversion.
  if (static_cast<unsigned int>(u.length()) >= width) return text;
  u.padTrailing(static_cast<int32_t>(width), u' ');
  return Encode(u, codepage);
}

// --- Numbers and formatted text ---

std::string ToString(int value) { return std::to_string(value); }

// With value -5 the sign is "-" and the digits are "5", so 2 places are used: width 4 gives "-005"
// and width -4 gives "-5" followed by two blanks. The value is widened to long long before it is
// negated because the smallest int has no positive counterpart in int.
std::string ToString(int value, int width) {
  // As "%0*d": zero-padded to width after the sign; a negative width pads
  // with blanks on the right instead.
  std::string digits = std::to_string(static_cast<long long>(value) < 0 ? -static_cast<long long>(value)
                                                                        : static_cast<long long>(value));
  std::string sign = value < 0 ? "-" : "";
  size_t used = sign.size() + digits.size();
  if (width < 0) {
    // Widened before the negation for the same reason as the value: the smallest int would
    // overflow.
    size_t w = static_cast<size_t>(-static_cast<long long>(width));
    return sign + digits + std::string(w > used ? w - used : 0, ' ');
  }
  size_t w = static_cast<size_t>(width);
  // The sizes are unsigned, so w > used must be tested before subtracting; without it a number
  // wider than the width would ask for an enormous fill. Such a number is returned whole, not cut.
  return sign + std::string(w > used ? w - used : 0, '0') + digits;
}

std::string ToString(bool value) { return value ? "true" : "false"; }

// vsnprintf consumes the argument list, so the caller must not read from args again afterwards;
// ending it with va_end stays the caller's job, as the variadic overload below does.
std::string format(const char* fmt, va_list& args) {
  if (fmt == nullptr) return std::string();
  char buffer[4096];
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  if (n < 0) return std::string();
  // vsnprintf returns the length the full text would have had, which can exceed the buffer. The
  // length is therefore capped at 4095, the last byte being the terminator.
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  return text;
}

// Rows are tried in order, so the first one wins when two share a value. A null table acts as an
// empty one: value 7 then gives "unknown#7".
std::string ToString(const KeyDef* table, int value) {
  for (const KeyDef* row = table; row != nullptr && row->name != nullptr; ++row) {
    if (row->value == value) return row->name;
  }
  return "unknown#" + std::to_string(value);
}

std::string GetError() {
  // errno is copied before anything else because building the string or calling strerror may
  // change it.
  int err = errno;
  return "error#" + std::to_string(err) + ": " + std::strerror(err);
}

// A null array, or a count of zero or less, holds nothing and gives false.
bool Exists(int key, const int* array, int count) {
  for (int i = 0; array != nullptr && i < count; ++i) {
    if (array[i] == key) return true;
  }
  return false;
}

// --- Hexadecimal and byte order ---

namespace {
const char c_hexDigits[] = "0123456789ABCDEF";
}

// The return value is the caller's own buffer, so it lives only as long as that does. For byte
// 0x3F the high half picks "3" and the low half "F".
const char* GetHexByte(unsigned char* buffer, unsigned char byte) {
  buffer[0] = static_cast<unsigned char>(c_hexDigits[byte >> 4]);
  buffer[1] = static_cast<unsigned char>(c_hexDigits[byte & 0x0F]);
  buffer[2] = '\0';
  return reinterpret_cast<const char*>(buffer);
}

// The bytes 0x0A and 0xFF with separator ":" become "0A:FF" plus the terminator, 6 bytes in all; a
// count of 0 writes just the terminator. dst must not overlap src, since the output grows faster
// than the input is read and would overwrite bytes still to be converted.
void GetHexBytes(unsigned char* src, unsigned char* dst, unsigned int count, const char* separator) {
  size_t sepLength = separator != nullptr ? std::strlen(separator) : 0;
  unsigned char* out = dst;
  for (unsigned int i = 0; i < count; ++i) {
    if (i > 0 && sepLength > 0) {
      std::memcpy(out, separator, sepLength);
      out += sepLength;
    }
    // This also writes a terminator at out[2]. The next separator or digit pair overwrites it,
    // which is why out advances by 2 and not 3.
    GetHexByte(out, src[i]);
    out += 2;
  }
  *out = '\0';
}

namespace {

std::string HexLine(const unsigned char* bytes, unsigned int count) {
  std::string text;
  text.reserve(count * 3);
  for (unsigned int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += c_hexDigits[bytes[i] >> 4];
    text += c_hexDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

void PrintHexBytes(unsigned char* bytes, unsigned int count) {
  std::fputs(HexLine(bytes, count).c_str(), stdout);
}

void PrintHexBytesToRegistrator(unsigned char* bytes, unsigned int count) {
  // The text goes in as an argument to "%s" so that it is not itself taken as the format.
  Reg.Write("%s", HexLine(bytes, count).c_str());
}

// i is the front position and j is one past the back one, so for 4 bytes the swaps are 0 with 3,
// then 1 with 2. Testing i + 1 < j instead of subtracting from j keeps a count of 0 from wrapping
// around; the middle byte of an odd count stays in place.
char* ToUniform(char* buffer, unsigned long count) {
  for (unsigned long i = 0, j = count; i + 1 < j; ++i, --j) {
    char c = buffer[i];
    buffer[i] = buffer[j - 1];
    buffer[j - 1] = c;
  }
  return buffer;
}

long ToUniform(long value) { return value; }

// --- SQL names ---

namespace {

// The text with a mark inserted in front of every character that is in set.
icu::UnicodeString MarkChars(const icu::UnicodeString& text, const icu::UnicodeString& set, UChar mark) {
  // The walk goes by whole characters, so a mark lands before a surrogate pair and not between its
  // halves. With set "%_" and a backslash as the mark, a_b becomes a\_b; the mark character itself
  // is marked only if the set contains it.
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    UChar32 c = text.char32At(i);
    if (set.indexOf(c) >= 0) out.append(mark);
    out.append(c);
  }
  return out;
}

// The name a"b becomes "a""b", and an empty name becomes a bare pair of quotes. Applying this to a
// name that is already delimited treats its quotes as part of the name and doubles them.
icu::UnicodeString Delimited(const icu::UnicodeString& name) {
  icu::UnicodeString quoted(u'"');
  quoted.append(MarkChars(name, icu::UnicodeString(u'"'), u'"'));
  quoted.append(u'"');
  return quoted;
}

// An ordinary identifier: an upper-case letter (or @, #, $) followed by
// upper-case letters, digits, '_', '@', '#' or '$'. Anything else must be
// delimited to name the same object in a statement.
bool IsOrdinaryIdentifier(const icu::UnicodeString& name) {
  // An empty name counts as ordinary so that QuoteMixedCase leaves it empty instead of turning it
  // into a pair of quotes.
  if (name.isEmpty()) return true;
  // toUpper changes the string in place, so the comparison needs a copy. A name that differs from
  // its upper-case form holds a lower-case letter and fails here; the loop then only has to check
  // the kinds of characters.
  icu::UnicodeString upper(name);
  if (upper.toUpper() != name) return false;
  for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
    UChar32 c = name.char32At(i);
    bool national = c == '@' || c == '#' || c == '$';
    if (i == 0) {
      if (!u_isalpha(c) && !national) return false;
    } else if (!u_isalnum(c) && c != '_' && !national) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ValidateUNameForSQL(icu::UnicodeString& name) { name = Delimited(name); }

void ValidateNameForSQL(std::string* name, const char* codepage) {
  if (name == nullptr) return;
  *name = Encode(Delimited(Decode(*name, codepage)), codepage);
}

icu::UnicodeString CreateFullName(const icu::UnicodeString& schema, const icu::UnicodeString& name) {
  icu::UnicodeString full = Delimited(schema);
  full.append(u'.');
  full.append(Delimited(name));
  return full;
}

// Each part is delimited separately before joining, so a dot inside a name stays within its quotes
// and cannot be mistaken for the one between schema and name.
std::string CreateFullName(const std::string& schema, const std::string& name, const char* codepage) {
  return Encode(CreateFullName(Decode(schema, codepage), Decode(name, codepage)), codepage);
}

void QuoteUString(icu::UnicodeString& text) {
  text.insert(0, u'"');
  text.append(u'"');
}

void QuoteString(std::string* text, const char* codepage) {
  if (text == nullptr) return;
  icu::UnicodeString u = Decode(*text, codepage);
  QuoteUString(u);
  *text = Encode(u, codepage);
}

void QuoteMixedCase(icu::UnicodeString* name) {
  if (name == nullptr || IsOrdinaryIdentifier(*name)) return;
  *name = Delimited(*name);
}

void QuoteMixedCase(std::string* name, const char* codepage) {
  if (name == nullptr) return;
  icu::UnicodeString u = Decode(*name, codepage);
  // Returns before the assignment, so an ordinary name keeps its original bytes instead of being
  // converted back.
  if (IsOrdinaryIdentifier(u)) return;
  *name = Encode(Delimited(u), codepage);
}

// Strips only the plain blank, unlike rtrim, which takes any white space: a trailing tab is part
// of the name here.
icu::UnicodeString WithoutTrailingBlanks(const icu::UnicodeString& name) {
  if (name.isBogus()) return icu::UnicodeString();
  int32_t end = name.length();
  while (end > 0 && name.charAt(end - 1) == u' ') --end;
  return icu::UnicodeString(name, 0, end);
}

// CHAR(8) padding is ignored, so "SYS" followed by five blanks equals "SYS", while leading blanks
// and case still count. A bogus name is reduced to an empty one and therefore equals it.
bool SameCatalogName(const icu::UnicodeString& a, const icu::UnicodeString& b) {
  return WithoutTrailingBlanks(a) == WithoutTrailingBlanks(b);
}

// The owner is taken as it stands, trailing blanks included, so a padded and an unpadded owner
// give different keys. Callers must settle on one form before building or looking up a key.
icu::UnicodeString getFullTableName(const icu::UnicodeString& owner, const icu::UnicodeString& table) {
  icu::UnicodeString full(owner);
  full.append(u'.');
  full.append(table);
  return full;
}

void SingularizeQuotes(std::string* text, const char* codepage) {
  if (text == nullptr) return;
  icu::UnicodeString u = Decode(*text, codepage);
  u.findAndReplace(icu::UnicodeString(u'"'), icu::UnicodeString(u'\''));
  *text = Encode(u, codepage);
}

// The backslash does not make '%' or '_' literal for like below, whose pattern compiler drops it
// and still reads the wildcard.
void MaskUChars(icu::UnicodeString& text, icu::UnicodeString& set) { text = MarkChars(text, set, u'\\'); }

// The set is decoded with the same code page as the text, so a character of several bytes is
// compared whole and not byte by byte.
void MaskChars(std::string* text, const std::string& set, const char* codepage) {
  if (text == nullptr) return;
  *text = Encode(MarkChars(Decode(*text, codepage), Decode(set, codepage), u'\\'), codepage);
}

void DoubleUChars(icu::UnicodeString& text, icu::UnicodeString& set) { text = MarkChars(text, set, u'"'); }

void DoubleChars(std::string* text, const std::string& set, const char* codepage) {
  if (text == nullptr) return;
  *text = Encode(MarkChars(Decode(*text, codepage), Decode(set, codepage), u'"'), codepage);
}

// --- Filters and patterns ---

bool filteredOutBy(const icu::UnicodeString& name, const icu::UnicodeString& filter) {
  if (filter.isBogus() || filter.isEmpty()) return false;
  if (filter == name) return false;
  auto isQuote = [](UChar c) { return c == u'"' || c == u'\''; };
  // The name must begin right after the opening quote, and the length tests then rule out anything
  // longer: for T1, the filters 'T1 and 'T1' admit it but 'T10' does not. The two quotes need not
  // be of the same kind.
  if (filter.indexOf(name) == 1 && isQuote(filter.charAt(0))) {
    if (filter.length() == name.length() + 1) return false;
    if (filter.length() == name.length() + 2 && isQuote(filter.charAt(filter.length() - 1))) return false;
  }
  return true;
}

namespace {

// One element of a compiled LIKE pattern.
struct LikeToken {
  // ch has a meaning only for LITERAL. NEVER is a token that no text unit satisfies and that the
  // end check cannot skip, so a pattern holding it fails even after a '%'.
  enum Kind { ANY_RUN, ONE, LITERAL, NEVER } kind;
  char32_t ch;
};

// Compiles the pattern: a backslash is dropped and the character after it
// keeps its meaning, except that a second backslash is a plain backslash; a
// backslash at the very end can match nothing.
template <typename C>
std::vector<LikeToken> CompileLike(const C* pattern, size_t length) {
  std::vector<LikeToken> tokens;
  // Each pass consumes at least one pattern unit and adds at most one token, so this capacity
  // suffices.
  tokens.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t c = pattern[i];
    if (c == '\\') {
      if (i + 1 == length) {
        tokens.push_back({LikeToken::NEVER, 0});
        break;
      }
      // The escaped character falls through to the wildcard tests below, so a backslash before '%'
      // still yields ANY_RUN. Only a second backslash is settled here, as a literal.
      c = pattern[++i];
      if (c == '\\') {
        tokens.push_back({LikeToken::LITERAL, c});
        continue;
      }
    }
    if (c == '%') {
      // Neighbouring '%' signs collapse into one token, since a run of any length already covers
      // what the next would match: "a%%b" compiles like "a%b".
      if (tokens.empty() || tokens.back().kind != LikeToken::ANY_RUN) tokens.push_back({LikeToken::ANY_RUN, 0});
    } else if (c == '_') {
      // Tokens and text are compared by UTF-16 unit, so a character stored as a surrogate pair
      // needs two '_'.
      tokens.push_back({LikeToken::ONE, 0});
    } else {
      tokens.push_back({LikeToken::LITERAL, c});
    }
  }
  return tokens;
}

// Wildcard matching that remembers only the last '%': on a mismatch the
// text position after that '%' moves one further. Each text position is
// tried against each pattern position at most once, so the time is at worst
// the product of the two lengths, never exponential.
template <typename C>
bool MatchLike(const C* text, size_t n, const std::vector<LikeToken>& tokens) {
  // starToken is the last '%' passed and starText the text position where matching after it was
  // last started; none means no '%' has been met, so there is nothing to go back to.
  const size_t none = static_cast<size_t>(-1);
  size_t t = 0, p = 0, starToken = none, starText = 0;
  while (t < n) {
    if (p < tokens.size() &&
        (tokens[p].kind == LikeToken::ONE ||
         (tokens[p].kind == LikeToken::LITERAL && tokens[p].ch == static_cast<char32_t>(text[t])))) {
      ++t;
      ++p;
    } else if (p < tokens.size() && tokens[p].kind == LikeToken::ANY_RUN) {
      starToken = p++;
      starText = t;
    } else if (starToken != none) {
      // Text "aab" against "%ab": the '%' first takes nothing, "a" matches, then the second "a"
      // fails against "b". The pattern returns to the token after '%' and the text to position 1,
      // where "ab" matches to the end. The same step applies when the pattern runs out before the
      // text does.
      p = starToken + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < tokens.size() && tokens[p].kind == LikeToken::ANY_RUN) ++p;
  // The text is used up here. Remaining '%' tokens can match nothing and were skipped; any other
  // token left over means the pattern wanted more text.
  return p == tokens.size();
}

// The text must end with a zero unit, as nothing else stops the scan.
template <typename C>
size_t TerminatedLength(const C* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

template <typename C>
bool Like(const C* text, size_t n, const C* pattern, size_t m) {
  return MatchLike(text, n, CompileLike(pattern, m));
}

}  // namespace

bool like(const unsigned short* text, const unsigned short* pattern) {
  if (text == nullptr || pattern == nullptr) return false;
  return Like(text, TerminatedLength(text), pattern, TerminatedLength(pattern));
}

bool like(const icu::UnicodeString& text, const icu::UnicodeString& pattern) {
  if (text.isBogus() || pattern.isBogus()) return false;
  // getBuffer does not promise a terminating zero, so the lengths are passed along instead of
  // being measured.
  return Like(text.getBuffer(), static_cast<size_t>(text.length()), pattern.getBuffer(),
              static_cast<size_t>(pattern.length()));
}

bool like(const char* text, const char* pattern, const char* codepage) {
  if (text == nullptr || pattern == nullptr) {
    Reg.Write("*warning* like - one of args is NULL\n");
    return false;
  }
  // Checked ahead of decoding so that an unusable code page leaves a warning in the log; the false
  // result alone would look like an ordinary mismatch.
  if (!Converts(codepage)) {
    Reg.Write("*warning* like(\"%s\", \"%s\") failed!\n", text, pattern);
    return false;
  }
  return like(Decode(text, codepage), Decode(pattern, codepage));
}

bool MaskCompliant(const char* name, const char* mask) {
  if (name == nullptr) {
    Reg.Write("MaskCompliant(NULL, ...)! return false\n");
    return false;
  }
  if (mask == nullptr) {
    Reg.Write("MaskCompliant(..., NULL)! return false\n");
    return false;
  }
  if (*name == '\0') {
    Reg.Write("MaskCompliant(\"\", ...)! return false\n");
    return false;
  }
  if (*mask == '\0') {
    Reg.Write("MaskCompliant(..., \"\")! return false\n");
    return false;
  }
  // i and j count the characters not yet compared, so the current ones sit at i - 1 and j - 1. The
  // comparison is by byte and case counts.
  size_t i = std::strlen(name), j = std::strlen(mask);
  while (i > 0 && j > 0) {
    char m = mask[j - 1];
    char c = name[i - 1];
    // Whatever stands to the left of this '*' in the mask is not compared: A*.LOG accepts B1.LOG,
    // because ".LOG" matches from the right and the '*' ends the check.
    if (m == '*') return true;
    if (m == '#') {
      if (c < '0' || c > '9') return false;
    } else if (m != '?' && m != c) {
      return false;
    }
    --i;
    --j;
  }
  // With the mask used up, the name must be used up too. If the name ran out first, only a '*' can
  // match the nothing that is left: mask *A accepts A, while ?A does not.
  if (j == 0) return i == 0;
  return mask[j - 1] == '*';
}

// Takes the arguments in the opposite order to MaskCompliant; both are const char*, so the
// compiler will not notice a swap.
bool match(const char* mask, const char* name) { return MaskCompliant(name, mask); }

// --- Types ---

namespace {

struct TypeName {
  const char* name;
  int code;
};

// Names here have at most 8 characters, hence shortened forms such as TIMESTMP and VARGRAPH. The
// codes must agree with those GetFieldType returns for the long names; 261 to 263 are also the
// ones tstamp2str switches on to format dates and times.
const TypeName c_shortTypeNames[] = {
    {"SMALLINT", 0},    {"INTEGER", 1},   {"DECIMAL", 2},   {"DOUBLE", 3},     {"REAL", 4},
    {"BIGINT", 5},      {"CHAR", 256},    {"VARCHAR", 257}, {"LONGVAR", 260},  {"DATE", 261},
    {"TIME", 262},      {"TIMESTMP", 263}, {"BLOB", 264},   {"CLOB", 265},     {"DATALINK", 270},
    {"GRAPHIC", 512},   {"VARGRAPH", 513}, {"LONGVARG", 514}, {"DBCLOB", 515},
};

}  // namespace

// The match is exact, so lower case or trailing blanks give -1.
int SQLTypeStringToInt(const std::string& name) {
  for (const TypeName& row : c_shortTypeNames) {
    if (name == row.name) return row.code;
  }
  return -1;
}

namespace {

// Whether the units (as many as the name has) are the ASCII name's: one
// compare of the bytes, of a length known when compiled.
template <size_t N>
bool Is(const char16_t* units, const char16_t (&name)[N]) {
  // N includes the literal's terminator, so N - 1 units are compared. No length is checked here:
  // the caller must have made sure that units holds that many.
  return std::memcmp(units, name, (N - 1) * sizeof(char16_t)) == 0;
}

}  // namespace

uint16_t GetFieldType(const icu::UnicodeString& name) {
  // Asked for every column of every row image decoded: the name is compared
  // in place, only with the catalog type names of its length.
  const char16_t* units = name.getBuffer();
  const size_t length = static_cast<size_t>(name.length());
  // getBuffer gives null for a bogus text. 0xFFFF lies well above the largest code, 515, so it
  // cannot be confused with a type.
  if (units == nullptr || length == 0) return 0xFFFF;
  // The length chosen here is what makes each compare stay inside the name, so a new type name
  // must go under the case of its exact length. Blanks count: "CHAR" with one trailing blank has
  // length 5 and is unknown.
  switch (length) {
    case 4:
      if (Is(units, u"REAL")) return 4;
      if (Is(units, u"CHAR")) return 256;
      if (Is(units, u"DATE")) return 261;
      if (Is(units, u"TIME")) return 262;
      if (Is(units, u"BLOB")) return 264;
      if (Is(units, u"CLOB")) return 265;
      break;
    case 6:
      if (Is(units, u"DOUBLE")) return 3;
      if (Is(units, u"BIGINT")) return 5;
      if (Is(units, u"DBCLOB")) return 515;
      break;
    case 7:
      if (Is(units, u"INTEGER")) return 1;
      if (Is(units, u"DECIMAL")) return 2;
      if (Is(units, u"VARCHAR")) return 257;
      if (Is(units, u"GRAPHIC")) return 512;
      break;
    case 8:
      if (Is(units, u"SMALLINT")) return 0;
      if (Is(units, u"DATALINK")) return 270;
      break;
    case 9:
      // The catalog's long form shares code 256 with CHAR above; SQLTypeStringToInt knows only the
      // short one.
      if (Is(units, u"CHARACTER")) return 256;
      if (Is(units, u"TIMESTAMP")) return 263;
      break;
    case 10:
      if (Is(units, u"VARGRAPHIC")) return 513;
      break;
    case 12:
      if (Is(units, u"LONG VARCHAR")) return 260;
      break;
    case 15:
      if (Is(units, u"LONG VARGRAPHIC")) return 514;
      break;
    default:
      break;
  }
  return 0xFFFF;
}
