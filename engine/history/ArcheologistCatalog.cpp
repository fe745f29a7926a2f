// The tracker's node directory check and the progress trace of its walk.
#include <ctime>

#include "foundation/BoundLogger.h"
#include "foundation/FileHelpers.h"
#include "foundation/Revisor.h"
#include "history/Archeologist.h"

// Checks the storage directory, and counts the walk's records in runs that share a label.
// ashow_Start opens a placeholder run; ashow_Check counts one record per call and reports the old
// run when the label changes. The last run is reported by ashow_Finish.
QEV_REVISION(ArcheologistCatalog);

void Archeologist::CheckForSysStorageDir() {
  BoundLogger bl("Archeologist::CheckForSysStorageDir", "%p()", static_cast<void*>(this));
  const std::string path = GetStoragePath(true);
  bl("storage path is \"%s\"", path.c_str());
  if (m_bReadOnly || m_bAmnesic) {
    // Such a tracker writes nothing below the path: it only looks.
    if (!DirectoryExists(path.c_str())) bl("\"%s\" not exist or not a directory", path.c_str());
    return;
  }
  CheckDir(path);
}

void Archeologist::ashow_SetUp(const std::string& label) {
  m_ashowName = label;
  m_ashowStart = std::time(nullptr);
  m_ashowCount = 0;
}

void Archeologist::ashow_Start() { ashow_SetUp("?"); }

bool Archeologist::ashow_Check(const std::string& label) {
  bool shown = false;
  if (label != m_ashowName) {
    // Leaving the placeholder reports nothing, so the first real label returns false.
    if (m_ashowName != "?") {
      ashow_Show();
      shown = true;
    }
    ashow_SetUp(label);
  }
  // Counted after the switch: labels A, A, B report A with 2 and leave B at 1.
  ++m_ashowCount;
  return shown;
}

void Archeologist::ashow_Show() {
  BoundLogger bl("Archeologist::ashow_Show", "%p()", static_cast<void*>(this));
  const time_t now = std::time(nullptr);
  // A clock set back gives 0, not a wrapped unsigned difference.
  const unsigned long secs = now > m_ashowStart ? static_cast<unsigned long>(now - m_ashowStart) : 0;
  // Zero seconds would divide by zero, so 999999 stands in.
  const unsigned long speed = secs ? m_ashowCount / secs : 999999;
  bl("%s with %lu records proceed in %lu secs at speed %lu rec/sec.", m_ashowName.c_str(), m_ashowCount, secs,
     speed);
}

void Archeologist::ashow_Finish() { ashow_Show(); }
