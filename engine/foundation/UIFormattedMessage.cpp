// UI events formatted from the message bundle.
#include "foundation/UIFormattedMessage.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <unicode/fieldpos.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>

#include "foundation/QEVApplication.h"
#include "foundation/Revisor.h"

// Turns a message key and its arguments into display text through the application's ICU resource
// bundle. GetMessage passes the key and m_args to FormatWithFallbacks, which finds the pattern
// with LookupPattern, formats it with FormatPattern and puts a fallback text in out where either
// step fails. The composed text is not kept, so key and arguments may change between two requests.
// Patterns that involve no date or time share formatters cached per thread.
QEV_REVISION(UIFormattedMessage);

const char* const UIFormattedMessage::TEXT_NOT_AVAILABLE = "Message text not available";

namespace {

// US_INV converts without the default code page, which suits the fixed ASCII text passed here; -1
// reads up to the terminating zero.
icu::UnicodeString Invariant(const char* text) { return icu::UnicodeString(text, -1, US_INV); }

}  // namespace

UIFormattedMessage::UIFormattedMessage() : m_pBundle(nullptr), m_nArgs(0) { TakeBundle(); }

UIFormattedMessage::UIFormattedMessage(const char* key)
    : m_pBundle(nullptr), m_nArgs(0), m_strKey(key != nullptr ? key : "") {
  TakeBundle();
}

UIFormattedMessage::UIFormattedMessage(const std::string& key)
    : m_pBundle(nullptr), m_nArgs(0), m_strKey(key) {
  TakeBundle();
}

UIFormattedMessage::UIFormattedMessage(const icu::UnicodeString& text)
    : UIEvent(text), m_pBundle(nullptr), m_nArgs(0) {
  TakeBundle();
}

UIFormattedMessage::~UIFormattedMessage() = default;

// The event borrows the bundle: the pointer is fetched at construction, copied along with the
// event and not deleted here, so the bundle must outlive the events that look up keys in it.
void UIFormattedMessage::TakeBundle() {
  m_pBundle = QEVApplication::GetInstance()->GetResourceBundle();
}

void UIFormattedMessage::SetMessageKey(const char* key) { m_strKey = key != nullptr ? key : ""; }

// Only the count goes back; old values stay in m_args until AddParm overwrites them, and
// formatting reads just the first m_nArgs.
void UIFormattedMessage::SetArgCount(int) { m_nArgs = 0; }

bool UIFormattedMessage::AddParm(const icu::Formattable& value) {
  // Checked before the write, so index 15 is the last slot filled and m_nArgs stops at 16.
  if (m_nArgs >= MAX_ARGS) return false;
  m_args[m_nArgs++] = value;
  return true;
}

bool UIFormattedMessage::AddParm(int value) {
  return AddParm(icu::Formattable(static_cast<int32_t>(value)));
}

bool UIFormattedMessage::AddParm(const char* value) {
  // A null text still takes up its position as an empty argument, so the arguments after it keep
  // their numbers.
  if (value == nullptr) value = "";
  return AddParm(icu::Formattable(FromDefaultCodepage(value, strlen(value))));
}

bool UIFormattedMessage::AddParm(const std::string& value) {
  return AddParm(icu::Formattable(FromDefaultCodepage(value.data(), value.size())));
}

void UIFormattedMessage::NewMessage(const char* key) {
  m_nArgs = 0;
  SetMessageKey(key);
}

void UIFormattedMessage::NewMessage(const char* key, const char* value) {
  // The reset has to come first, since it would discard an argument added earlier; after it there
  // is room, so AddParm's result needs no check.
  NewMessage(key);
  AddParm(value);
}

void UIFormattedMessage::NewMessage(const char* key, int value) {
  NewMessage(key);
  AddParm(value);
}

void UIFormattedMessage::NewMessage(const char* key, const icu::Formattable& value) {
  NewMessage(key);
  AddParm(value);
}

void UIFormattedMessage::NewMessage(const char* key, const std::string& value) {
  NewMessage(key);
  AddParm(value);
}

bool UIFormattedMessage::LookupPattern(const char* key, icu::UnicodeString& pattern) const {
  if (m_pBundle == nullptr || key == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  // Read into a local, so that pattern stays unchanged when the lookup fails.
  icu::UnicodeString found = m_pBundle->getStringEx(key, status);
  if (U_FAILURE(status)) return false;  // warnings count as success
  pattern = found;
  return true;
}

namespace {

// The formatter of a pattern in the default locale, built once per thread:
// a report line of a key (a repeated-line note, say) is formatted many
// times. Null when ICU refuses the pattern.
const icu::MessageFormat* CachedFormat(const icu::UnicodeString& pattern) {
  thread_local std::map<std::pair<std::string, icu::UnicodeString>, std::unique_ptr<icu::MessageFormat>> cache;
  const icu::Locale& locale = icu::Locale::getDefault();
  // The locale name is part of the key, so a changed default locale gets its own formatter. The
  // entry starts out null and stays null when ICU refuses the pattern, which spares later calls a
  // second parse.
  auto [it, added] = cache.try_emplace({locale.getName(), pattern});
  if (added) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::MessageFormat>(pattern, locale, status);
    if (U_SUCCESS(status)) it->second = std::move(format);
  }
  return it->second.get();
}

}  // namespace

bool UIFormattedMessage::FormatPattern(const icu::UnicodeString& pattern,
                                       const icu::Formattable* args, int count,
                                       icu::UnicodeString& out) {
  // Dates are shown in the time zone of the moment, which a formatter
  // built earlier would not follow: with a date among the arguments, or a
  // date or time in the pattern, the formatter is built afresh.
  bool dated = false;
  for (int i = 0; i < count; ++i) dated = dated || args[i].getType() == icu::Formattable::kDate;
  if (!dated) {
    icu::UnicodeString lower(pattern);
    lower.toLower(icu::Locale::getRoot());
    dated = lower.indexOf(u"date") >= 0 || lower.indexOf(u"time") >= 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::MessageFormat> fresh;
  const icu::MessageFormat* format = nullptr;
  if (dated) {
    fresh = std::make_unique<icu::MessageFormat>(pattern, icu::Locale::getDefault(), status);
    format = fresh.get();
  } else {
    // This path reports a refused pattern by null and leaves status untouched, while the fresh one
    // reports it through status; hence the double test below.
    format = CachedFormat(pattern);
  }
  // A pattern that does not parse is a formatting failure; the half-built
  // format object is not used.
  if (U_FAILURE(status) || format == nullptr) return false;
  status = U_ZERO_ERROR;
  // Formatted apart from out, so that out changes only on success.
  icu::UnicodeString result;
  icu::FieldPosition position(0);
  format->format(args, count, result, position, status);
  if (U_FAILURE(status)) return false;
  out = result;
  return true;
}

icu::UnicodeString& UIFormattedMessage::FormatWithFallbacks(const char* key,
                                                            const icu::Formattable* args,
                                                            int count, icu::UnicodeString& out) {
  icu::UnicodeString pattern;
  // A missing key "ABC" gives the QEV0002E pattern formatted with "ABC". ReportFormatError does
  // not call back into this method, so a bundle that lacks QEV0002E as well ends at the fixed text
  // instead of recursing.
  if (!LookupPattern(key, pattern)) {
    if (key == nullptr) key = "";
    icu::Formattable missing(FromDefaultCodepage(key, strlen(key)));
    return ReportFormatError("QEV0002E", missing, out);
  }
  if (FormatPattern(pattern, args, count, out)) return out;
  icu::UnicodeString fallback;
  // This pattern is shown as stored: formatting has just failed, and the fallback must not depend
  // on it again.
  if (LookupPattern("QEV0005E", fallback))
    out = fallback;
  else
    out = Invariant(TEXT_NOT_AVAILABLE);
  return out;
}

icu::UnicodeString& UIFormattedMessage::GetMessage(icu::UnicodeString& out) {
  // An event that only stores a text has no key and must not be reported as a missing one.
  // GetFormatMessage makes no such check itself.
  if (m_strKey.empty()) {
    out.remove();
    return out;
  }
  return GetFormatMessage(out);
}

icu::UnicodeString& UIFormattedMessage::GetFormatMessage(icu::UnicodeString& out) {
  return FormatWithFallbacks(m_strKey.c_str(), m_args, m_nArgs, out);
}

icu::UnicodeString& UIFormattedMessage::AdhocFormat(const char* key, icu::Formattable arg,
                                                    icu::UnicodeString& out) {
  // The by-value argument serves as an array of one; the event's own key and arguments are neither
  // read nor changed.
  return FormatWithFallbacks(key, &arg, 1, out);
}

icu::UnicodeString& UIFormattedMessage::GetBasicRBMessage(const std::string& key,
                                                          icu::UnicodeString& out) {
  // On success out holds the raw pattern, with placeholders such as {0} still in it.
  if (LookupPattern(key.c_str(), out)) return out;
  icu::Formattable missing(FromDefaultCodepage(key.data(), key.size()));
  return ReportFormatError("QEV0002E", missing, out);
}

// The end of the fallback chain: a null bundle, a missing key and a pattern that fails to format
// all lead to the fixed text, so out is set in every case.
icu::UnicodeString& UIFormattedMessage::ReportFormatError(const char* key, icu::Formattable arg,
                                                          icu::UnicodeString& out) {
  icu::UnicodeString pattern;
  if (!LookupPattern(key, pattern) || !FormatPattern(pattern, &arg, 1, out))
    out = Invariant(TEXT_NOT_AVAILABLE);
  return out;
}
