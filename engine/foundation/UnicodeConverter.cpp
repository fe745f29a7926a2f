// Conversion between byte strings of one code page and ICU text.
#include "foundation/UnicodeConverter.h"

#include <atomic>
#include <climits>
#include <vector>

#include "foundation/AsciiCodepage.h"
#include "foundation/Revisor.h"

QEV_REVISION(UnicodeConverter);

const char* const UnicodeConverter::UNDEFINED_TO_UNICODE = "<<UNDEFINED CONVERTER>>";
const char* const UnicodeConverter::UNDEFINED_FROM_UNICODE = "<<UNDEFINED CONVERTOR>>";
const char* const UnicodeConverter::CONVERSION_FAILED = "<<CONVERSION FALIED>>";

namespace {

std::atomic<std::uint64_t> s_nOpenings{0};

// The ICU converters a thread opened for converter objects opened on other
// threads, by the objects' opening numbers; closed when the thread ends.
// The few most recent are kept: an object's number is never given again, so
// a converter of an object that is gone is only closed when it ages out.
class OtherThreadConverters {
 public:
  OtherThreadConverters() = default;
  OtherThreadConverters(const OtherThreadConverters&) = delete;
  OtherThreadConverters& operator=(const OtherThreadConverters&) = delete;
  ~OtherThreadConverters() {
    for (const Entry& entry : m_entries) ucnv_close(entry.converter);
    m_entries.clear();
    t_bGone = true;
  }
  // Set once the thread's converters are closed (the thread is ending).
  static inline thread_local bool t_bGone = false;

  UConverter* Find(std::uint64_t opening) const {
    for (const Entry& entry : m_entries)
      if (entry.opening == opening) return entry.converter;
    return nullptr;
  }
  void Add(std::uint64_t opening, UConverter* converter) {
    if (m_entries.size() == kKept) {
      ucnv_close(m_entries.front().converter);
      m_entries.erase(m_entries.begin());
    }
    m_entries.push_back({opening, converter});
  }

 private:
  static constexpr size_t kKept = 16;
  struct Entry {
    std::uint64_t opening;
    UConverter* converter;
  };
  std::vector<Entry> m_entries;
};

thread_local OtherThreadConverters t_otherConverters;

}  // namespace

UnicodeConverter::UnicodeConverter() : m_pConverter(nullptr) {}

UnicodeConverter::UnicodeConverter(const std::string& name) : m_pConverter(nullptr) {
  assign(name);
}

UnicodeConverter::~UnicodeConverter() { clear(); }

UConverter* UnicodeConverter::newUConverter(const std::string& name) {
  if (name.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) {
    if (converter != nullptr) ucnv_close(converter);
    return nullptr;
  }
  return converter;
}

void UnicodeConverter::assign(const std::string& name) {
  clear();
  m_pConverter = newUConverter(name);
  m_strName = name;
  m_owner = std::this_thread::get_id();
  m_nOpening = ++s_nOpenings;
  if (m_pConverter == nullptr) {
    m_strCodeset = "BAD_CONVERTER_{" + name + "}";
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const char* icuName = ucnv_getName(m_pConverter, &status);
  m_strCodeset = (U_FAILURE(status) || icuName == nullptr) ? "GET_NAME_ERROR" : icuName;
  m_bKeepsASCII = KeepsASCII(m_pConverter);
}

void UnicodeConverter::clear() {
  if (m_pConverter != nullptr) ucnv_close(m_pConverter);
  m_pConverter = nullptr;
  m_strCodeset.clear();
  m_bKeepsASCII = false;
  m_strName.clear();
  m_owner = std::thread::id();
  m_nOpening = 0;
}

UConverter* UnicodeConverter::OtherThreadConverter() {
  if (m_pConverter == nullptr || OtherThreadConverters::t_bGone) return nullptr;
  UConverter* converter = t_otherConverters.Find(m_nOpening);
  if (converter == nullptr) {
    // Opened by name: the object's own converter may be converting on its
    // thread right now, so it is not copied.
    converter = newUConverter(m_strName);
    if (converter != nullptr) t_otherConverters.Add(m_nOpening, converter);
  }
  return converter;
}

bool UnicodeConverter::KeepsASCII(UConverter* converter) {
  if (converter == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  switch (ucnv_getType(converter)) {
    case UCNV_UTF8:
    case UCNV_LATIN_1:
    case UCNV_US_ASCII:
    case UCNV_SBCS:
      break;
    case UCNV_MBCS: {
      // Table-driven and stateless; no byte of the range may begin a
      // sequence of several bytes.
      UBool starters[256];
      ucnv_getStarters(converter, starters, &status);
      if (U_FAILURE(status)) return false;
      for (int b = 0; b < 0x80; ++b)
        if (starters[b]) return false;
      break;
    }
    default:
      // Stateful or multi-unit forms (ISO-2022, HZ, UTF-7, UTF-16, EBCDIC
      // with shifts, ...) go through the converter.
      return false;
  }
  char bytes[0x80];
  for (int b = 0; b < 0x80; ++b) bytes[b] = static_cast<char>(b);
  UChar text[0x80 + 1];
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(converter, text, 0x80 + 1, bytes, 0x80, &status);
  ucnv_resetToUnicode(converter);
  if (U_FAILURE(status) || n != 0x80) return false;
  for (int b = 0; b < 0x80; ++b)
    if (text[b] != static_cast<UChar>(b)) return false;
  return true;
}

icu::UnicodeString& UnicodeConverter::toUnicodeString(const std::string& bytes,
                                                      icu::UnicodeString& out) {
  if (m_pConverter == nullptr) {
    out = icu::UnicodeString(UNDEFINED_TO_UNICODE, -1, US_INV);
    return out;
  }
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    out = icu::UnicodeString(CONVERSION_FAILED, -1, US_INV);
    return out;
  }
  if (m_bKeepsASCII && IsAsciiOnly(bytes)) {
    // Names, ids and most values are ASCII: widened byte by byte, as the
    // converter would read them.
    const int32_t n = static_cast<int32_t>(bytes.size());
    out.remove();
    if (n == 0) return out;
    char16_t* text = out.getBuffer(n);
    if (text != nullptr) {
      for (int32_t k = 0; k < n; ++k) text[k] = static_cast<char16_t>(bytes[static_cast<size_t>(k)]);
      out.releaseBuffer(n);
      return out;
    }
    // No room for the text: as the converter would fail.
    out = icu::UnicodeString(CONVERSION_FAILED, -1, US_INV);
    return out;
  }
  UConverter* converter = ThreadConverter();
  if (converter == nullptr) {
    out = icu::UnicodeString(CONVERSION_FAILED, -1, US_INV);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString converted(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
  if (U_FAILURE(status))
    out = icu::UnicodeString(CONVERSION_FAILED, -1, US_INV);
  else
    out = converted;
  return out;
}

icu::UnicodeString UnicodeConverter::toUnicodeString(const std::string& bytes) {
  icu::UnicodeString out;
  return toUnicodeString(bytes, out);
}

std::string& UnicodeConverter::fromUnicodeString(const icu::UnicodeString& text, std::string& out) {
  if (m_pConverter == nullptr) {
    out = UNDEFINED_FROM_UNICODE;
    return out;
  }
  UConverter* converter = ThreadConverter();
  if (converter == nullptr) {
    out = CONVERSION_FAILED;
    return out;
  }
  const int64_t wanted = static_cast<int64_t>(ucnv_getMaxCharSize(converter)) * text.length() + 1;
  if (text.isBogus() || wanted > INT32_MAX) {
    out = CONVERSION_FAILED;
    return out;
  }
  std::vector<char> buffer(static_cast<size_t>(wanted));
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = ucnv_fromUChars(converter, buffer.data(), static_cast<int32_t>(buffer.size()),
                                    text.getBuffer(), text.length(), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR && written > 0 && written < INT32_MAX) {
    // A stateful code page can need more than the largest character size per
    // unit (shift sequences); convert again into a buffer of the size ICU asked for.
    buffer.assign(static_cast<size_t>(written) + 1, '\0');
    status = U_ZERO_ERROR;
    written = ucnv_fromUChars(converter, buffer.data(), static_cast<int32_t>(buffer.size()),
                              text.getBuffer(), text.length(), &status);
  }
  if (U_FAILURE(status) || written < 0 || static_cast<size_t>(written) > buffer.size())
    out = CONVERSION_FAILED;
  else
    out.assign(buffer.data(), static_cast<size_t>(written));
  return out;
}

std::string UnicodeConverter::fromUnicodeString(const icu::UnicodeString& text) {
  std::string out;
  return fromUnicodeString(text, out);
}
