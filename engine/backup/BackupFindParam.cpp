/*
 * Decides whether one backup image answers a search question by its time, database, mode, type and
 * granularity. The three predicates test the time themselves, exact, before or after, and leave
 * the rest to Compare, which stops at the first test that fails. BackupManager runs them over its
 * sorted images, and the direction of that scan picks the nearest match.
 */
#include "backup/BackupFindParam.h"

#include "backup/DB2BackupImage.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(BackupFindParam);

namespace {

enum class Verdict { kPassed, kTime, kName, kMode, kType, kGranularity, kUnreadable };

// The tests of a search after the time's, in their order. An image that
// does not know its mode or granularity yet reads them from its media
// header when the question asks for them; one whose header cannot be read
// matches nothing. byBits: the image's granularity must be among the bits
// of the question's.
Verdict Compare(DB2BackupImage* image, const BackupFindParam& p, bool byBits, unsigned char& value) {
  // This test stands outside the try block, so only an Exception from the three getters below
  // turns into kUnreadable.
  if (!p.database.empty() && p.database != image->GetDatabase()) return Verdict::kName;
  try {
    // The assignment leaves the image's own figure in value, so the caller can trace a mismatch
    // without asking the image again.
    if (p.mode != BackupFindParam::ANY && p.mode != (value = image->GetMode())) return Verdict::kMode;
    if (p.type != BackupFindParam::ANY && p.type != (value = image->GetType())) return Verdict::kType;
    if (p.granularity != BackupFindParam::ANY) {
      value = image->GetGranularity();
      // For a question of 16, an image of 0 or 16 keeps its value under the mask and passes, while
      // 48 & 16 gives 16, not 48, and fails.
      if (byBits ? (value & p.granularity) != value : value != p.granularity) return Verdict::kGranularity;
    }
  } catch (const Exception&) {
    return Verdict::kUnreadable;
  }
  return Verdict::kPassed;
}

}  // namespace

bool FindByParam::operator()(DB2BackupImage* image) const {
  if (image == nullptr) return false;
  Reg.Write("timestamp find - %d backup - %d\n", static_cast<int>(m_Param.time),
            static_cast<int>(image->GetStartTimestamp()));
  Reg.Write("database  find - %s backup - %s\n", m_Param.database.c_str(), image->GetDatabase().c_str());
  unsigned char value = 0;
  // The time goes first: an image of another time is refused without the header read that Compare
  // may cause.
  return image->GetStartTimestamp() == m_Param.time && Compare(image, m_Param, false, value) == Verdict::kPassed;
}

bool FindBeforeByParam::operator()(DB2BackupImage* image) const {
  if (image == nullptr) return false;
  // An image taken at the very time is refused too.
  if (image->GetStartTimestamp() >= m_Param.time) {
    Reg.Write("filtered out by timestamp: param(%s) <= backup(%s)\n", TSStr(m_Param.time).c_str(),
              TSStr(image->GetStartTimestamp()).c_str());
    return false;
  }
  unsigned char value = 0;
  switch (Compare(image, m_Param, true, value)) {
    case Verdict::kPassed:
      Reg.WriteStr("This backup passed all filters\n");
      return true;
    case Verdict::kName:
      Reg.Write("filtered out by name: param(%s) != backup(%s)\n", m_Param.database.c_str(),
                image->GetDatabase().c_str());
      return false;
    case Verdict::kMode:
      Reg.Write("filtered out by mode: param(%d) != backup(%d)\n", m_Param.mode, value);
      return false;
    case Verdict::kType:
      Reg.Write("filtered out by type: param(%d) != backup(%d)\n", m_Param.type, value);
      return false;
    case Verdict::kGranularity:
      Reg.Write("filtered out by granularity: param(%d) != backup(%d)\n", m_Param.granularity, value);
      return false;
    // kUnreadable ends here: the image is refused without a trace line.
    default:
      return false;
  }
}

bool FindAfterByParam::operator()(DB2BackupImage* image) const {
  unsigned char value = 0;
  return image != nullptr && image->GetStartTimestamp() > m_Param.time &&
         Compare(image, m_Param, false, value) == Verdict::kPassed;
}
