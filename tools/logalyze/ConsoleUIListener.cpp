#include "logalyze/ConsoleUIListener.h"

#include <unicode/ustream.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>

#include "foundation/AsciiCodepage.h"
#include "foundation/ConverterManager.h"
#include "foundation/Revisor.h"
#include "foundation/UIEvent.h"
#include "foundation/UnicodeConverter.h"

QEV_REVISION(ConsoleUIListener);

namespace {

// Standard output's own stream buffer, which writes into the C library's
// stdout: held bytes are written to its descriptor only while std::cout
// still writes there.
std::streambuf* const g_pStdoutBuffer = std::cout.rdbuf();

// Ranges and bytes held at most before they are written.
constexpr size_t kHeldRanges = 256;
constexpr size_t kHeldBytes = 1 << 20;

}  // namespace

ConsoleUIListener::ConsoleUIListener() = default;

ConsoleUIListener::~ConsoleUIListener() { WriteHeld(); }

void ConsoleUIListener::holdRuns(bool hold) {
  WriteHeld();
  m_bHolding = hold;
}

void ConsoleUIListener::flushRuns() { WriteHeld(); }

void ConsoleUIListener::WriteHeld() {
  if (m_held.empty()) return;
  std::ostream& out = std::cout;
  // What the stream holds goes first.
  if (std::fflush(stdout) != 0) out.setstate(std::ios::badbit);
  iovec ranges[kHeldRanges];
  size_t first = 0;
  size_t skip = 0;  // bytes of the first range written already
  while (out.good() && first < m_held.size()) {
    int n = 0;
    for (size_t k = first; k < m_held.size() && n < static_cast<int>(kHeldRanges); ++k, ++n) {
      const size_t from = k == first ? skip : 0;
      ranges[n].iov_base = const_cast<char*>(m_held[k].data() + from);
      ranges[n].iov_len = m_held[k].size() - from;
    }
    const ssize_t written = ::writev(STDOUT_FILENO, ranges, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      out.setstate(std::ios::badbit);
      break;
    }
    size_t left = static_cast<size_t>(written);
    while (first < m_held.size() && left >= m_held[first].size() - skip) {
      left -= m_held[first].size() - skip;
      skip = 0;
      ++first;
    }
    skip += left;
  }
  m_held.clear();
  m_nHeldBytes = 0;
}

int ConsoleUIListener::prompt(UIEvent& event) {
  WriteHeld();
  icu::UnicodeString text;
  std::cout << event.GetMessage(text) << std::endl;
  for (int i = 0; i < event.getPromptCount(); ++i) std::cout << i << " - " << event.getPrompt(i) << "\n";
  std::cout.flush();
  short answer = 0;
  if (std::cin >> answer) return answer;
  // Not a number: drop the rest of the line so the next question starts afresh.
  if (!std::cin.eof()) {
    std::cin.clear();
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

ConsoleUIListener::Passes ConsoleUIListener::PassesOf(UConverter* converter, bool withZero) {
  if (converter == nullptr) return Passes::kNothing;
  if (ucnv_getType(converter) == UCNV_UTF8) return Passes::kAll;
  char16_t ascii[128];
  char bytes[512];
  for (int c = 0; c < 128; ++c) ascii[c] = static_cast<char16_t>(c);
  const int32_t first = withZero ? 0 : 1;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(converter, bytes, sizeof bytes, ascii + first, 128 - first, &status);
  if (U_FAILURE(status) || n != 128 - first) return Passes::kNothing;
  for (int32_t c = first; c < 128; ++c)
    if (static_cast<unsigned char>(bytes[c - first]) != c) return Passes::kNothing;
  return Passes::kASCII;
}

ConsoleUIListener::Passes ConsoleUIListener::CurrentPasses() {
  if (m_pConverter) return m_eConverterPasses;
  const char* name = ucnv_getDefaultName();
  if (name == nullptr) return Passes::kNothing;
  if (m_strDefaultName != name) {
    m_strDefaultName = name;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    m_eDefaultPasses = U_SUCCESS(status) ? PassesOf(converter, false) : Passes::kNothing;
    if (converter != nullptr) ucnv_close(converter);
  }
  return m_eDefaultPasses;
}

bool ConsoleUIListener::WriteBytesAsIs(std::string_view bytes, Passes passes, unsigned known, bool mayHold) {
  if (passes == Passes::kNothing) return false;
  if (passes == Passes::kASCII && (known & UIEvent::KNOWN_ASCII) == 0 && !IsAsciiOnly(bytes)) return false;
  // The stream operator writes through ICU's default converter, chunk by
  // chunk as C strings: a zero byte ends its chunk, so lines with one are
  // left to it.
  if (!m_pConverter && (known & UIEvent::KNOWN_NO_ZERO) == 0 && bytes.find('\0') != std::string_view::npos)
    return false;
  std::ostream& out = std::cout;
  if (mayHold && m_bHolding && out.rdbuf() == g_pStdoutBuffer) {
    if (!out.good()) return true;
    if (!m_held.empty() && m_held.back().data() + m_held.back().size() == bytes.data())
      m_held.back() = std::string_view(m_held.back().data(), m_held.back().size() + bytes.size());
    else
      m_held.push_back(bytes);
    m_nHeldBytes += bytes.size();
    if (m_held.size() >= kHeldRanges || m_nHeldBytes >= kHeldBytes) WriteHeld();
    return true;
  }
  // What std::ostream::write does, without its sentry (std::cout is tied to
  // no stream): millions of writes.
  if (out.good() && out.rdbuf()->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())) !=
                        static_cast<std::streamsize>(bytes.size()))
    out.setstate(std::ios::badbit);
  return true;
}

bool ConsoleUIListener::WriteAsIs(UIEvent& event) {
  const Passes passes = CurrentPasses();
  if (passes == Passes::kNothing) return false;
  std::string_view line;
  unsigned known = 0;
  if (event.PreparedUTF8(line)) {
    known = event.PreparedKnown();
  } else {
    if (!event.GetMessageUTF8(m_strLine)) return false;
    line = m_strLine;
  }
  return WriteBytesAsIs(line, passes, known);
}

bool ConsoleUIListener::statusRun(UIEvent* const* events, size_t count) {
  const Passes passes = CurrentPasses();
  size_t i = 0;
  while (i < count) {
    // Report lines prepared one after another in one buffer are written
    // together when they pass as they are; any other event, or lines that
    // do not pass together, one at a time as status writes them.
    std::string_view line;
    if (events[i]->GetLevel() != UIEvent::LEVEL_OUTPUT || !events[i]->PreparedUTF8(line)) {
      status(*events[i++]);
      continue;
    }
    const char* begin = line.data();
    size_t size = line.size();
    // What holds of every line of the run, as their composition found.
    unsigned known = events[i]->PreparedKnown();
    size_t j = i + 1;
    while (j < count && events[j]->GetLevel() == UIEvent::LEVEL_OUTPUT && events[j]->PreparedUTF8(line) &&
           line.data() == begin + size) {
      size += line.size();
      known &= events[j]->PreparedKnown();
      ++j;
    }
    if (!WriteBytesAsIs(std::string_view(begin, size), passes, known, true))
      for (size_t k = i; k < j; ++k) status(*events[k]);
    i = j;
  }
  return true;
}

void ConsoleUIListener::status(UIEvent& event) {
  // Anything shown otherwise comes after the bytes held.
  WriteHeld();
  const UIEvent::eLevel level = event.GetLevel();
  if (level == UIEvent::LEVEL_OUTPUT) {
    if (WriteAsIs(event)) return;
    icu::UnicodeString text;
    event.GetMessage(text);
    if (m_pConverter) {
      // All the bytes: a code page such as UTF-16 has zero bytes inside.
      // The converter is asked for on the delivering thread, which may be
      // a thread of its own with converters of its own.
      const std::string bytes = ConverterManager::getInstance()->getConverter(m_strCodepage)->fromUnicodeString(text);
      std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } else {
      std::cout << text;
    }
  } else if (level == UIEvent::LEVEL_WARNING || level == UIEvent::LEVEL_ERROR) {
    // One message a line: the texts carry no line end of their own. The
    // report lines before it are written out first (stdout may be buffered
    // in large blocks), so that where both streams meet the order holds.
    icu::UnicodeString text;
    event.GetMessage(text);
    std::cout.flush();
    std::cerr << text;
    if (!text.endsWith(u"\n")) std::cerr << '\n';
  }
}

void ConsoleUIListener::SetCodepage(const char* codepage) {
  WriteHeld();
  m_strCodepage = codepage ? codepage : "";
  m_pConverter = codepage ? ConverterManager::getInstance()->getConverter(codepage) : nullptr;
  m_eConverterPasses = m_pConverter ? PassesOf(m_pConverter->getConverter(), true) : Passes::kNothing;
}
