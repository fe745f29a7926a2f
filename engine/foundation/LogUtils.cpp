/*
 * Parses the log-file range option and does the XOR work on log and page bytes. ParseLFIDs splits
 * the text at a colon or at the letter A and leaves each number to ReadNumber.
 */
#include "foundation/LogUtils.h"

#include <climits>
#include <cstring>

#include "foundation/Revisor.h"

QEV_REVISION(LogUtils);

namespace {

// A non-empty run of decimal digits that fits an int.
bool ReadNumber(const std::string& text, int& value) {
  if (text.empty()) return false;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Testing after each digit keeps n far from overflowing: 2147483648 is refused at its tenth
    // digit, and value is then left untouched.
    if (n > INT_MAX) return false;
  }
  value = static_cast<int>(n);
  return true;
}

}  // namespace

bool ParseLFIDs(const std::string& text, bool& pActLog, bool& pArchLog, int& minID, int& maxID,
                int& lastID) {
  pActLog = true;
  pArchLog = true;
  minID = -1;
  maxID = -1;
  lastID = -1;
  if (text.empty()) return false;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    if (text.find(':', colon + 1) != std::string::npos) return false;
    std::string low = text.substr(0, colon);
    std::string high = text.substr(colon + 1);
    if (!low.empty() && !ReadNumber(low, minID)) return false;
    // Only a high end of exactly A switches the active log on: "5:A" gives minimum 5 with both
    // switches true, "5:9" and "5:" turn it off.
    pActLog = high == "A";
    if (!high.empty() && !pActLog) {
      if (!ReadNumber(high, maxID)) return false;
      // An omitted minimum is -1 and so passes with any parsed maximum.
      if (minID > maxID) return false;
    }
    return true;
  }
  size_t active = text.find('A');
  if (active == std::string::npos) {
    if (!ReadNumber(text, lastID)) return false;
    pActLog = false;
    return true;
  }
  std::string number = text.substr(0, active);
  if (!number.empty() && !ReadNumber(number, lastID)) return false;
  if (text.compare(active, std::string::npos, "A") != 0) return false;
  // "12A" keeps archived logs on with lastID 12; a bare "A" leaves lastID at -1 and turns them
  // off.
  pArchLog = lastID != -1;
  pActLog = true;
  return true;
}

bool IsLFIDsBoundsValid(const std::string& text) {
  bool act = false, arch = false;
  int minID = -1, maxID = -1, lastID = -1;
  return ParseLFIDs(text, act, arch, minID, maxID, lastID) && (act || arch);
}

int32_t sqlbCheckSum(void* data, unsigned int length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  uint32_t sum = 0;
  unsigned int words = length / 4;
  for (unsigned int i = 0; i < words; ++i) {
    uint32_t word;
    std::memcpy(&word, bytes + 4 * i, sizeof word);  // host order, any alignment
    sum ^= word;
  }
  // Trailing bytes change only the low eight bits of the sum.
  for (unsigned int i = 4 * words; i < length; ++i) sum ^= bytes[i];
  return static_cast<int32_t>(sum);
}

char* memxor(char* buffer, const char* data, unsigned int n) {
  for (unsigned int i = 0; i < n; ++i) buffer[i] ^= data[i];
  return buffer;
}

char* strnxor(char* buffer, const char* data, unsigned int n) {
  // The test sees each byte before it is changed, so a byte that becomes zero here does not end
  // the loop.
  for (unsigned int i = 0; i < n && buffer[i] != 0; ++i) buffer[i] ^= data[i];
  return buffer;
}
