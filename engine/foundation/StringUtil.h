#ifndef QEV_FOUNDATION_STRINGUTIL_H
#define QEV_FOUNDATION_STRINGUTIL_H

#include <unicode/unistr.h>

#include <vector>

// Splits user-given lists of names (tables, authorisation identifiers).
class StringUtil {
 public:
  // Names are separated by blanks or commas. An unquoted name is folded to
  // upper case; a part in double quotes or apostrophes keeps its case and
  // the name is stored in double quotes. Characters in front of a quote
  // belong to the quoted name; characters right after a closing quote start
  // a new name. Clears names first; an unclosed quote throws "QEV0357E"
  // with the names completed before it kept. Returns true.
  static bool ParseList(const icu::UnicodeString& list, std::vector<icu::UnicodeString>& names);
};

#endif
