/*
 * Appends each line given to a constructor to one static text shared by the objects, until a line
 * no longer fits; then a note ends the text and later lines are dropped.
 */
#include "foundation/Revisor.h"

#include <cstring>

// Zeroed before any constructor runs, so units initialised earlier than this one can already add
// lines.
char Revisor::m_chaRevText[Revisor::MAX_REVLIST_SIZE];
bool Revisor::c_overflow = false;
Revisor Rev;

namespace {
// Room kept free for the overflow note and the terminator.
const size_t kReserve = 106;
const char kOverflowNote[] =
    "etc. (increase MAX_REVLIST_SIZE and recompile library \n"
    "if you need to see all inserted revision string)\n";
}  // namespace

Revisor::Revisor(const char* line) {
  if (c_overflow || line == nullptr) return;
  size_t used = strlen(m_chaRevText);
  size_t len = strlen(line);
  // A line fits while used + len is at most 8192 - 106 = 8086.
  if (used + len + kReserve > MAX_REVLIST_SIZE) {
    static_assert(sizeof kOverflowNote <= kReserve, "overflow note must fit the reserve");
    memcpy(m_chaRevText + used, kOverflowNote, sizeof kOverflowNote);
    c_overflow = true;
    return;
  }
  memcpy(m_chaRevText + used, line, len);
  m_chaRevText[used + len] = '\n';
  m_chaRevText[used + len + 1] = '\0';
}

const char* Revisor::GetText() const { return m_chaRevText; }

void Revisor::ResetForTest() {
  m_chaRevText[0] = '\0';
  c_overflow = false;
}
