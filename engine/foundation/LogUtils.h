#ifndef QEV_FOUNDATION_LOGUTILS_H
#define QEV_FOUNDATION_LOGUTILS_H

#include <cstdint>
#include <string>

// Free helpers of the recovery-log code: record types that end or commit a
// transaction, the log-file range option, the DB2 page checksum and the XOR
// helpers that apply the mask of a partially logged update.

// The log record type commits a transaction (inline: asked at every
// record read).
inline bool IsCommitType(int type) {
  switch (type) {
    case 0x4D: case 0x59: case 0x45: case 0x63: case 0x73: case 0x84: case 0x85: case 0x87: case 0x88: case 0x8A:
      return true;
    default:
      return false;
  }
}
// The log record type ends a transaction: a commit, or one of the two
// aborts 0x41 and 0x49.
inline bool IsTerminalType(int type) { return type == 0x41 || type == 0x49 || IsCommitType(type); }

// Checks the log-file range option text: "min:max", "min:", ":max", ":",
// "min:A", ":A", a single number "n", "nA" or "A" (A = the active log).
// The outputs are first set to their defaults (switches true, numbers -1)
// and then as far as the text goes, also when it is rejected part way.
// Numbers are decimal digits only and must fit a signed 32-bit int.
bool ParseLFIDs(const std::string& text, bool& pActLog, bool& pArchLog, int& minID, int& maxID,
                int& lastID);
// The range text is accepted and leaves archived or active logs switched on.
bool IsLFIDsBoundsValid(const std::string& text);

// DB2 page checksum: XOR of the whole 32-bit words in host order, then of
// each trailing byte.
int32_t sqlbCheckSum(void* data, unsigned int length);

// buffer[i] ^= data[i] for i < n; returns buffer.
char* memxor(char* buffer, const char* data, unsigned int n);
// As memxor, but stops before the first zero byte of buffer.
char* strnxor(char* buffer, const char* data, unsigned int n);

#endif
