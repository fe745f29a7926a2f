/*
 * Turns a log file name or path into its number by checking only the last twelve characters, so
 * directories before them do not matter.
 */
#include "logs/FName2ID.h"

#include <cctype>
#include <cstring>

#include "foundation/Revisor.h"

QEV_REVISION(FName2ID);

unsigned long FName2ID(const char* name) {
  const unsigned long none = 0xFFFFFFFFul;
  if (name == nullptr) return none;
  const size_t n = std::strlen(name);
  // "S" + 7 digits + ".LOG"
  if (n < 12) return none;
  // For "/a/S0000012.LOG" n is 15, so tail starts at offset 3 and the digits give 12.
  const char* tail = name + n - 12;
  if (std::toupper(static_cast<unsigned char>(tail[0])) != 'S') return none;
  unsigned long id = 0;
  for (int i = 1; i <= 7; ++i) {
    const unsigned char c = static_cast<unsigned char>(tail[i]);
    if (!std::isdigit(c)) return none;
    // Seven digits reach at most 9999999, so no file number can equal the 0xFFFFFFFF returned for
    // other names.
    id = id * 10 + (c - '0');
  }
  const char* ext = tail + 8;
  if (ext[0] != '.') return none;
  const char upper[] = "LOG";
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(ext[1 + i])) != upper[i]) return none;
  }
  return id;
}
