/*
 * Splits a name list in one pass, gathering characters in current until a separator, a closing
 * quote or the end completes a name. For example, ab"Cd"e, f gives ab"Cd", E and F.
 */
#include "foundation/StringUtil.h"

#include "foundation/Exception.h"
#include "foundation/Revisor.h"

QEV_REVISION(StringUtil);

bool StringUtil::ParseList(const icu::UnicodeString& list, std::vector<icu::UnicodeString>& names) {
  names.clear();
  if (list.isBogus() || list.isEmpty()) return true;

  icu::UnicodeString current;
  UChar32 quote = 0;  // the quote character of an open quoted part, or 0
  auto addUnquoted = [&]() {
    // Empty between neighbouring separators, so ", " adds no empty name.
    if (!current.isEmpty()) {
      names.push_back(current.toUpper());
      current.remove();
    }
  };
  for (int32_t i = 0; i < list.length(); i = list.moveIndex32(i, 1)) {
    UChar32 c = list.char32At(i);
    if (quote == 0) {
      if (c == '"' || c == '\'') {
        quote = c;
        current.append(u'"');
      } else if (c == ' ' || c == ',') {
        addUnquoted();
      } else {
        current.append(c);
      }
    } else if (c == quote) {
      current.append(u'"');
      names.push_back(current);
      current.remove();
      quote = 0;
    } else {
      current.append(c);
    }
  }
  if (quote != 0) throw Exception("QEV0357E");
  addUnquoted();
  return true;
}
